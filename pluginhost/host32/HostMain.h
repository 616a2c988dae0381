// The plug-in host program's entry (VantorPluginHost64, VantorPluginHost32):
//
//   host GROUP RATE BLOCK BASE WORKERS dpi-aware|not-dpi-aware CODE TEXT1 TEXT2 [trace|debug|debug-trace]
//   metadata PORT SERVICE-ID CONNECTION-ID
//   test PATH | test-local PATH | check-dpi-aware [ID] PATH | appd-list PATH | appd-scan PATH
//
// Exit codes: -1 for a wrong argument count, a malformed number, a block
// size outside 1 ... 1024, a missing path or an unknown action (after the
// usage); `host` 0 after Shutdown and 1 when the engine link fails;
// `metadata` 1 when the service cannot be reached or a request cannot be
// read, else 0; `appd-list` / `appd-scan` 1 when the library cannot be
// loaded, else the number of failed preset records; `check-dpi-aware`
// 1 / 0, or 255, 253, 254 for a base, standard or other exception; `test`
// and `test-local` the number of failed plug-ins. The codes that end the
// process at once go through exitPluginHost.
//
// In `host` the process dies with the engine (PR_SET_PDEATHSIG) and ends at
// start when its parent is not the engine that the base name names.
#pragma once

#include "base/core/text/String.h"

#include <cstdint>

namespace pluginhost {
class PluginApi;
class PluginHost;
} // namespace pluginhost

namespace pluginhost::host32 {

inline constexpr const char* PROCESS_TAG = "VANTOR_PLUGIN_HOST";
// The shared buffers hold 1024 frames.
inline constexpr int32_t MAXIMUM_BLOCK_SIZE = 1024;

int pluginHostMain(int argc, char** argv);
void printPluginHostUsage();
// The check-dpi-aware exit code for the plug-in.
int checkDpiAware(bool isVst3, const base::core::String& nativePath, const base::core::String& pluginId);
// Rate 44100, block 256, audio device 0, "Dummy", "Dummy".
void setupDummyPluginHost(PluginHost& host);
// ".vst3" (a file or a bundle folder) VST 3; ".vst", ".dll" and ".so" VST 2;
// null for a name that starts with a dot or has none of these endings.
PluginApi* pluginApiFromExtension(const base::core::String& fileName);
// The process's current directory as a virtual path; IOException "Could not
// determine the current working directory".
base::core::String getCurrentWorkingDirectory();

} // namespace pluginhost::host32
