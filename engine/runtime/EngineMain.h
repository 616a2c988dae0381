// The engine program's main function.
//
// Start-up, in order: the engine's process-wide tables; the program tag
// "VANTOR_ENGINE" and the crash handler; the processor probe; the
// small-object pools; LLVM; the "Detected instruction set: " line; the
// command line (EngineArguments.h); in normal mode the first connection
// (the control-surface service, or the connection id) with the MIDI
// service client (MidiProvider) on it; the model root with the engine's modules; the plug-in
// audio area of this process; the "Object Manager" thread (15 ms period);
// the client (the engine configuration's, or in render mode the project's on
// a dummy device); its threads, then the model thread; and the plug-in
// host's loop on the main thread until the engine is stopped. Teardown runs
// in the reverse order.
//
// The process normally ends elsewhere: the configuration's link ends it with
// 0, a refused login with 1 (EngineClients.h). A connection the server
// refuses or cannot give at start-up, and a plug-in audio area that cannot
// be made, end it with 1 and one line; other exceptions that escape reach
// the crash handler.
#pragma once

namespace zrv::core {

int engineMain(int argc, char** argv);

} // namespace zrv::core
