// SIGTERM and SIGINT as input on a descriptor, so that a program's own loop
// ends it in order rather than the signal ending it where it stands.
//
// The handlers only write the signal's number, one byte, into a pipe (write
// is async-signal-safe; errno is kept); the loop watches the pipe's read end
// for input and calls takeStopSignal. The handlers restart interrupted calls
// (SA_RESTART). Signals that come before the loop watches wait in the pipe;
// when it is full (a flood of them) further ones are dropped, not blocked on.
#pragma once

namespace base::core {

// Installs the handlers of SIGTERM and SIGINT (once per process) and answers
// the read end of their pipe (non-blocking, close-on-exec; the process owns
// it). Throws IOException when the pipe cannot be made. Start-up thread.
int installStopSignals();

// The first signal that the pipe holds, taking everything it holds; 0 when
// none is pending (or the handlers are not installed). The loop's thread.
int takeStopSignal();

} // namespace base::core
