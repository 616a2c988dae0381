// The metadata service of the `metadata` action: requests from the user
// interface, one at a time, on the connection that the action opened.
//
//   1 plug-in metadata      byte API (0 VST 2, 1 VST 3), String library path  host main thread
//   2 APPD declarations     String library path                              this thread
//   3 preset-file scan      String preset path, library path, file type id   this thread
//   4 quit
//
// Answers: 1 -> 0, several flag, items (2 + metadata record | 4 + id +
// reason), 3, bool preset discovery [+ declarations block]; or 1, int32
// error kind, message. 2 -> 0 + declarations block, or 1, 0, message. 3 ->
// 0 + scan records up to the end record 3, or 1, 0, message. Each complete
// answer is written under one lock, since commands 1 and 2-3 answer from
// two threads. A request that cannot be read ends the process with 1.
#pragma once

#include "base/core/threads/Thread.h"
#include "pluginhost/host32/appd/APPDDynamicLibrary.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {
class AbstractInputStream;
class OutputStream;
} // namespace base::core

namespace pluginhost {
class PluginHost;
}

namespace pluginhost::host32 {

// Scan records of command 3.
inline constexpr int RECORD_ERROR = 1;
inline constexpr int RECORD_END = 3;
inline constexpr int RECORD_TAG = 7;
inline constexpr int RECORD_DEVICE_TYPE = 8;
inline constexpr int RECORD_CREATOR = 9;
inline constexpr int RECORD_PLUGIN_ID_SET = 10;
inline constexpr int RECORD_DESCRIPTION = 11;
inline constexpr int RECORD_BEGIN_PRESET = 12;
inline constexpr int RECORD_BANK = 13;
inline constexpr int RECORD_CONTAINER = 14;

// Turns what a parse function reports into scan records; only end flushes.
class MetadataSender final : public APPDDynamicLibrary::MetadataReceiver {
public:
    MetadataSender(const base::core::String& presetPath, base::core::OutputStream& out)
        : mPresetPath(presetPath), mOut(out)
    {
    }
    void invalidArgument(const base::core::String& name, const base::core::String& message) override;
    void error(const base::core::String& message) override;
    void markAsBank() override;
    void markAsContainer() override;
    void beginContainedPreset(const base::core::String& path, const base::core::String& loadId) override;
    void setDeviceType(int32_t code) override;
    void addTag(const base::core::String& tag) override;
    void addCreator(const base::core::String& creator) override;
    void setDescription(const base::core::String& text) override;
    void setPluginIdSet(const APPDDynamicLibrary::PluginIdSet& set) override;
    void end() override;

private:
    base::core::String mPresetPath;
    base::core::OutputStream& mOut;
};

class PluginMetadataCommandThread final : public base::core::Thread {
public:
    PluginMetadataCommandThread(base::core::SmartPtr<PluginHost> host,
                                base::core::SmartPtr<base::core::AbstractInputStream> input,
                                base::core::SmartPtr<base::core::OutputStream> output);

    void run() override;

    // Host main thread.
    void handleMetadataRequest(int32_t api, const base::core::String& path);
    // This thread.
    void listAppdLibrary(const base::core::String& path);
    void scanPresetFile(const base::core::String& presetPath, const base::core::String& libraryPath,
                        const base::core::String& fileTypeId);

private:
    struct LoadedAPPDLibrary {
        base::core::String path;
        base::core::SmartPtr<APPDDynamicLibrary> library;
    };
    // The library loaded for exactly this path, else a new load (kept only
    // when it succeeds). Raises the load's failure.
    base::core::SmartPtr<APPDDynamicLibrary> getLoadedAppdLibrary(const base::core::String& path);
    // getLoadedAppdLibrary, or null after answering the failure
    // "Could not open APPD library ...". Under mOutputMutex.
    base::core::SmartPtr<APPDDynamicLibrary> openAppdLibrary(const base::core::String& path);
    // Writes 1, 0, the message and flushes; the message also goes to the
    // error stream. Under mOutputMutex.
    void writeFailure(const base::core::String& message);
    void quitHost();

    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<base::core::AbstractInputStream> mInput;
    base::core::SmartPtr<base::core::OutputStream> mOutput;
    // Held for each complete request, the library calls included: the
    // answers of the two threads never interleave, and neither do their
    // registrations and parses (the library slots are process-wide).
    std::mutex mOutputMutex;
    // This thread only.
    std::vector<LoadedAPPDLibrary> mLibraries;
};

} // namespace pluginhost::host32
