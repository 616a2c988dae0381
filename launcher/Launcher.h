// The launcher's program entry: the single-instance rule with the hand-over,
// the job, the folders, the splash window and the Java virtual machine.
//
// The first instance for a user and test-bot identifier keeps the lock for
// its whole run; a second one hands its arguments to the first and ends with
// 0. The virtual machine runs on a thread of its own with an 8 MiB stack
// while the main thread waits for it; the launcher ends with 0 after a normal
// run of the user interface and with -1 after any failure of the start.
#pragma once

#include <cstddef>

namespace launcher {

inline constexpr size_t JAVA_MAIN_STACK_SIZE = size_t{8} << 20;

int launcherMain(int argc, const char* const argv[]);

} // namespace launcher
