// A preset-discovery library and what it declared.
//
// load (dlopen by absolute path) or attach (a module already loaded, such as
// a plug-in library) runs the library's appd_init, which declares plug-in id
// sets, preset file types and preset locations through the host table
// (AppdAbi.h). FileType::parse runs a file type's parse function, whose
// reports reach a MetadataReceiver.
//
// Process-wide slots: the current library (while appd_init runs) and the
// current receiver (while a parse function runs). A callback outside them,
// or with a handle that is not an object of the current library, is logged
// and ignored. A failure inside a callback never unwinds through the
// library's frames: the first one is kept, later calls are answered with null
// or ignored, and it is raised once appd_init or the parse has returned.
// One thread at a time registers or parses (the callers run on one thread).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/DynamicLibrary.h"
#include "base/core/text/String.h"
#include "pluginhost/host32/appd/abi/AppdAbi.h"

#include <cstdint>
#include <vector>

namespace base::core {
class OutputStream;
}

namespace pluginhost::host32 {

struct AppdHostCallbackTable;

// Device types of the declarations, apart from the plug-in types of Plugin.h.
enum class AppdDeviceType : int32_t { Instrument = 0, AudioEffect = 1, NoteEffect = 2, NoteDetector = 3 };

// "Instrument", "Audio Effect", "Note Effect", "Note Detector"; else "unknown".
const char* appdDeviceTypeName(int32_t code);
// "VST 2", "VST 3", "AU", "RTAS"; else "unknown".
const char* appdPluginApiName(int32_t code);

// The text of a library argument: null is empty; IOException with the
// decoder's reason when it is not valid UTF-8.
base::core::String decodeAppdText(const char* text);

class APPDDynamicLibrary final : public base::core::DynamicLibrary {
public:
    class APPDObject;
    class PluginIdSet;
    class FileType;
    class PresetLocation;
    class MetadataReceiver;
    // Objects already written in one declarations block, in first-met order.
    using BackReferences = std::vector<const APPDObject*>;

    class APPDObject : public base::core::Object {
    public:
        // 0 plug-in id set, 1 file type, 2 preset location.
        virtual int32_t getTypeId() const = 0;
        virtual void writeFields(base::core::OutputStream& out, BackReferences& written) const = 0;
        // -1 and the index when already written; else the type id and the fields.
        void writeObject(base::core::OutputStream& out, BackReferences& written) const;
    };

    class PluginIdSet final : public APPDObject {
    public:
        struct Entry {
            base::core::String id;
            int32_t api;
        };
        PluginIdSet(const base::core::String& vendor, const base::core::String& name) : mVendor(vendor), mName(name) {}
        int32_t getTypeId() const override { return 0; }
        void writeFields(base::core::OutputStream& out, BackReferences& written) const override;
        void print(base::core::OutputStream& out) const;

        const base::core::String& getVendor() const { return mVendor; }
        const base::core::String& getName() const { return mName; }
        const std::vector<Entry>& getPluginIds() const { return mIds; }
        bool hasDefaultDeviceType() const { return mHasDefaultDeviceType; }
        int32_t getDefaultDeviceType() const { return mDefaultDeviceType; }

    private:
        friend class APPDDynamicLibrary;
        friend struct AppdHostCallbackTable;
        base::core::String mVendor;
        base::core::String mName;
        std::vector<Entry> mIds;
        bool mHasDefaultDeviceType = false;
        int32_t mDefaultDeviceType = 0;
    };

    class FileType final : public APPDObject {
    public:
        FileType(const base::core::String& id, const base::core::String& name, const base::core::String& extension,
                 AppdParseFunction parseFunction, void* parseData, const APPDDynamicLibrary& library)
            : mId(id),
              mName(name),
              mExtensions{extension},
              mParse(parseFunction),
              mParseData(parseData),
              mLibrary(library)
        {
        }
        int32_t getTypeId() const override { return 1; }
        void writeFields(base::core::OutputStream& out, BackReferences& written) const override;
        void print(base::core::OutputStream& out) const;
        // Runs the parse function for the file (a native path), then the
        // receiver's end. A type without parse function reports the error
        // "Preset file type has no parse function" before the end. The
        // first failure met inside a callback is reported as an error before
        // the end, and raised after it.
        void parse(const base::core::String& path, MetadataReceiver& receiver) const;

        const base::core::String& getId() const { return mId; }
        const base::core::String& getName() const { return mName; }
        const std::vector<base::core::String>& getExtensions() const { return mExtensions; }
        bool hasParseFunction() const { return mParse != nullptr; }
        const std::vector<PresetLocation*>& getLocations() const { return mLocations; }

    private:
        friend class APPDDynamicLibrary;
        friend struct AppdHostCallbackTable;
        base::core::String mId;
        base::core::String mName;
        std::vector<base::core::String> mExtensions;
        AppdParseFunction mParse;
        void* mParseData;
        const APPDDynamicLibrary& mLibrary;
        std::vector<PresetLocation*> mLocations;
    };

    class PresetLocation final : public APPDObject {
    public:
        explicit PresetLocation(const base::core::String& path) : mPath(path) {}
        int32_t getTypeId() const override { return 2; }
        void writeFields(base::core::OutputStream& out, BackReferences& written) const override;
        void print(base::core::OutputStream& out) const;

        const base::core::String& getPath() const { return mPath; }
        const PluginIdSet* getPluginIdSet() const { return mPluginIdSet; }
        bool hasUserPresets() const { return mUserPresets; }
        const std::vector<FileType*>& getFileTypes() const { return mFileTypes; }

    private:
        friend class APPDDynamicLibrary;
        friend struct AppdHostCallbackTable;
        base::core::String mPath;
        PluginIdSet* mPluginIdSet = nullptr;
        bool mUserPresets = false;
        std::vector<FileType*> mFileTypes;
    };

    // What a parse function reports, in slot order.
    class MetadataReceiver {
    public:
        virtual ~MetadataReceiver() = default;
        virtual void invalidArgument(const base::core::String& name, const base::core::String& message) = 0;
        virtual void error(const base::core::String& message) = 0;
        virtual void markAsBank() = 0;
        virtual void markAsContainer() = 0;
        virtual void beginContainedPreset(const base::core::String& path, const base::core::String& loadId) = 0;
        virtual void setDeviceType(int32_t code) = 0;
        virtual void addTag(const base::core::String& tag) = 0;
        virtual void addCreator(const base::core::String& creator) = 0;
        virtual void setDescription(const base::core::String& text) = 0;
        virtual void setPluginIdSet(const PluginIdSet& set) = 0;
        virtual void end() = 0;
    };

    APPDDynamicLibrary() = default;

    // DynamicLibrary::load then initialize; when initialize fails the
    // handle is forgotten (the module stays mapped) and the failure passes on.
    using DynamicLibrary::load;
    // Uses a module already loaded and runs initialize; on failure the handle
    // is forgotten and the failure passes on.
    void attach(void* moduleHandle);
    bool isAttached() const { return mModule != nullptr; }
    // Runs appd_init with this library as the current one. IOException
    // "Could not find symbol with name appd_init: ..." without the export,
    // or the first failure of a callback.
    int32_t initialize();

    FileType* findFileType(const base::core::String& id) const;
    // The declarations block: the file type count, then each file type as an
    // object, with one back-reference list for the whole block.
    void write(base::core::OutputStream& out) const;

    const std::vector<base::core::SmartPtr<PluginIdSet>>& getPluginIdSets() const { return mPluginIdSets; }
    const std::vector<base::core::SmartPtr<FileType>>& getFileTypes() const { return mFileTypes; }
    const std::vector<base::core::SmartPtr<PresetLocation>>& getPresetLocations() const { return mPresetLocations; }

    // Whether the handle is an object of this library of that kind.
    PluginIdSet* findPluginIdSet(const void* handle) const;
    FileType* findFileTypeHandle(const void* handle) const;
    PresetLocation* findPresetLocation(const void* handle) const;

protected:
    void onLoaded() override;

private:
    friend struct AppdHostCallbackTable;
    void* mModule = nullptr;
    std::vector<base::core::SmartPtr<PluginIdSet>> mPluginIdSets;
    std::vector<base::core::SmartPtr<FileType>> mFileTypes;
    std::vector<base::core::SmartPtr<PresetLocation>> mPresetLocations;
};

} // namespace pluginhost::host32
