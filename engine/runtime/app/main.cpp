// VantorAudioEngine: the audio engine program, started by the user interface
// with the port of its server.
#include "engine/runtime/EngineMain.h"

int main(int argc, char* argv[]) { return zrv::core::engineMain(argc, argv); }
