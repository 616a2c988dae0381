// The launcher's job: every process started below the launcher ends with it.
//
// createJobObject makes the launcher a child subreaper, so that descendants
// whose parents end are handed to the launcher rather than to init.
// closeJobObject, called at the launcher's end and (once the job exists) at
// process exit, as when the user interface calls System.exit, sends SIGTERM
// to every remaining descendant, waits up to the grace period for them to
// end, then sends SIGKILL to what is left and reaps it. A launcher ended by
// SIGKILL cannot do this; its descendants then end through their broken
// links. Any thread; the first close does the work, later ones return at once.
#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace launcher {

inline constexpr std::chrono::milliseconds JOB_GRACE_PERIOD{3000};

// Answers false (errno says why) when the system refuses.
bool createJobObject();
void closeJobObject(std::chrono::milliseconds gracePeriod = JOB_GRACE_PERIOD);

// The processes below root that have not ended (zombies left out), parents
// before their children, read from /proc.
std::vector<pid_t> listDescendants(pid_t root);

// Signals the descendants of this process, as closeJobObject does, whether or
// not a job was made. Answers how many processes were sent SIGKILL.
size_t terminateDescendants(std::chrono::milliseconds gracePeriod);

} // namespace launcher
