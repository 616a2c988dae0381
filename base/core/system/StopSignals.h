// SIGTERM and SIGINT as input on a descriptor, so that a program's own loop
// ends it in order rather than the signal ending it where it stands.
//
// The handlers only write the signal's number, one byte, into a pipe (write
// is async-signal-safe; errno is kept); the loop watches the pipe's read end
// for input and calls takeStopSignal. The handlers restart interrupted calls
// (SA_RESTART). Only the loop's thread takes the two signals: the others
// block them, so a handler never runs on an audio thread. Signals that come
// before the loop's thread accepts them stay pending; when the pipe is full
// (a flood of them) further ones are dropped, not blocked on.
#pragma once

namespace base::core {

// Installs the handlers of SIGTERM and SIGINT (once per process), blocks
// both on the calling thread, so that every thread it starts afterwards
// blocks them too, and answers the read end of their pipe (non-blocking,
// close-on-exec; the process owns it). Call it before the program starts
// any thread. Throws IOException when the pipe cannot be made.
int installStopSignals();
// Unblocks both on the calling thread: the one whose loop watches the pipe.
void acceptStopSignals();

// The first signal that the pipe holds, taking everything it holds; 0 when
// none is pending (or the handlers are not installed). The loop's thread.
int takeStopSignal();
// As takeStopSignal, after waiting at most timeoutMillis for one to come.
// For a thread that has no loop of its own any more.
int waitForStopSignal(int timeoutMillis);

} // namespace base::core
