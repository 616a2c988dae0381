// The engine restart as the audio back-ends of the preferences ask for it
// (a server that changed its buffer size): the engine configuration installs
// the poster that sends restart_engine on its model thread; until then, and
// when none is installed, a request does nothing.
#pragma once

namespace zrv::preferences {

// Any thread but the audio thread (the poster allocates and takes a lock).
using EngineRestartPoster = void (*)();
// Installs the poster (null: none). Any thread.
void setEngineRestartPoster(EngineRestartPoster poster);
// Runs the installed poster, if any. Any thread but the audio thread.
void requestEngineRestart();

} // namespace zrv::preferences
