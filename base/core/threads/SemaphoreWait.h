// The timed wait that Semaphore and StoppableSleep share: takes a unit of
// the semaphore, waiting until an absolute time on the clock at most and
// retrying after signals; answers whether it took one. A failure of the wait
// itself ends the process. Internal to base/core/threads.
#pragma once

#include <ctime>
#include <semaphore.h>

namespace base::core {

bool semaphoreClockWait(sem_t* handle, clockid_t clock, const timespec& deadline);

} // namespace base::core
