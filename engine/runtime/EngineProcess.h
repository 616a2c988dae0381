// What the engine program's start-up sets up for the whole process: the
// address of the user interface's server, the model root, the plug-in audio
// area, and the connections to the server.
//
// Start-up writes these before the client threads start; afterwards they are
// read-only (any thread).
#pragma once

#include "base/core/ipc/SharedMemory.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <string>

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace zrv::core {

// ---- the server -----------------------------------------------------------

// The host stays empty, which means the local host.
void setServerAddress(const base::core::String& host, int32_t port);
const base::core::String& serverHost();
int32_t serverPort();

// A socket to the server: an empty host is 127.0.0.1 (no name lookup).
// Raises base::core::IOException.
base::core::SmartPtr<base::core::Socket> connectToServer(const base::core::String& host, int32_t port);

// ---- the model ------------------------------------------------------------

// Registers the engine's model modules in the model: the core modules, the
// preferences and engine-configuration modules, the DSP-language modules
// (tresk, tresk_cache, tresk_test, in that order), the common atoms. Each
// module exists once per process; a module registered before is left as it
// is. Start-up thread.
void registerEngineModules(ostrel::core::Model& model);

void setEngineModel(ostrel::core::Model* model);
ostrel::core::Model* engineModel();

// ---- the plug-in audio area -------------------------------------------------

// n processors (at least 1) x 1,079,920 + 15 bytes (the plug-in audio
// layout's blocks).
uint64_t pluginAudioAreaSize(int32_t processorCount);
// "vantor-plugin-audio-" and the process id: every engine process has its
// own (a render engine beside an interactive one never shares it).
std::string pluginAudioAreaName(int64_t processId);

// What the plug-in host side reads: the mapped area and the processor count.
struct PluginAudioArea {
    void* base = nullptr;
    int32_t processorCount = 0;
};

// Removes the areas of this user that no engine holds any more (a killed
// engine leaves its area behind), told apart by the creator's lock rather
// than by the process id in the name, which the system reuses; answers how
// many. Start-up thread.
int32_t removeStalePluginAudioAreas();
// Creates the area of this process (mode 0600), zeroed, and publishes it,
// also to the plug-in audio contexts; from then on a crash report removes
// its name first.
// Raises base::core::IOException, also when a section of that name belongs
// to another user.
void createPluginAudioArea(int32_t processorCount);
// Null before createPluginAudioArea.
base::core::SharedMemory* pluginAudioMemory();
PluginAudioArea pluginAudioArea();
// Unmaps and removes the area (teardown; tests).
void releasePluginAudioArea();
// Removes the area's name, leaving the mapping to the process's end: the
// exits that skip the teardown call it, so no engine leaves its area
// behind. Nothing before createPluginAudioArea. Any thread but the audio
// threads.
void unlinkPluginAudioArea();

// ---- the start-up log ---------------------------------------------------------

// The name of a processor level of the probe: -1 "Insufficient", 0 "SSE2
// (Insufficient)", 1 "SSE3", 2 "SSSE3", 3 "SSE4.1", 4 "SSE4.2", 5 "AVX",
// other values "Unknown (Insufficient)".
const char* instructionSetName(int32_t level);

// Writes one line on the output stream (whole, under a lock). Any thread
// but the audio threads.
void logLine(const std::string& line);

} // namespace zrv::core
