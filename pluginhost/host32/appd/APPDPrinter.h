// appd-list and appd-scan: print what a preset-discovery library declares
// and, for appd-scan, walk its preset locations, print every preset its
// parse functions report, check the reporting rules and sum up.
#pragma once

#include "pluginhost/host32/appd/APPDDynamicLibrary.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace base::core {
class OutputStream;
}

namespace pluginhost::host32 {

// Counts of one appd-scan run.
class PresetScanSummary {
public:
    struct FailedRecord {
        base::core::String path;
        std::vector<base::core::String> errors;
    };
    void addSuccess() { ++mSuccessCount; }
    void addFailure(const base::core::String& path, const std::vector<base::core::String>& errors)
    {
        mFailed.push_back({path, errors});
    }
    int32_t getSuccessCount() const { return mSuccessCount; }
    const std::vector<FailedRecord>& getFailedRecords() const { return mFailed; }
    void print(base::core::OutputStream& out) const;

    // Directories met in this run (device, inode), so that a link loop is
    // walked once.
    std::set<std::pair<uint64_t, uint64_t>> visitedDirectories;

private:
    int32_t mSuccessCount = 0;
    std::vector<FailedRecord> mFailed;
};

// Prints the presets of one file and checks the reporting rules.
class APPDMetadataPrinter final : public APPDDynamicLibrary::MetadataReceiver {
public:
    APPDMetadataPrinter(const base::core::String& filePath, PresetScanSummary& summary,
                        const APPDDynamicLibrary::PluginIdSet* locationSet, base::core::OutputStream& out)
        : mFilePath(filePath), mSummary(summary), mPluginIdSet(locationSet), mOut(out)
    {
    }
    void invalidArgument(const base::core::String& name, const base::core::String& message) override;
    void error(const base::core::String& message) override;
    void markAsBank() override { mBank = true; }
    void markAsContainer() override { mContainer = true; }
    void beginContainedPreset(const base::core::String& path, const base::core::String& loadId) override;
    void setDeviceType(int32_t code) override;
    void addTag(const base::core::String& tag) override;
    void addCreator(const base::core::String& creator) override;
    void setDescription(const base::core::String& text) override;
    void setPluginIdSet(const APPDDynamicLibrary::PluginIdSet& set) override;
    void end() override { finishPreset(); }

    // The error line and the error kept for the file.
    void addError(const base::core::String& message);

private:
    void requirePresetBegun();
    void finishPreset();
    void printList(const char* title, const std::vector<base::core::String>& items);

    base::core::String mFilePath;
    PresetScanSummary& mSummary;
    std::vector<base::core::String> mCreators;
    std::vector<base::core::String> mTags;
    base::core::String mDescription;
    std::vector<base::core::String> mErrors;
    int32_t mDeviceType = 0;
    bool mHasDeviceType = false;
    const APPDDynamicLibrary::PluginIdSet* mPluginIdSet;
    bool mContainer = false;
    bool mBank = false;
    bool mPresetOpen = false;
    base::core::OutputStream& mOut;
};

// The walk of one location; the path is virtual.
void scanPresetLocation(const APPDDynamicLibrary::PresetLocation& location, PresetScanSummary& summary);
void scanPresetPath(const APPDDynamicLibrary::PresetLocation& location, const base::core::String& path,
                    PresetScanSummary& summary);

// appd-list (scan false) or appd-scan: 1 when the library cannot be loaded
// or registered, else the number of failed preset records.
int32_t printAppdLibrary(const base::core::String& path, bool scan);

} // namespace pluginhost::host32
