// A loaded plug-in file (a library that may hold several plug-ins) and the
// description of one plug-in as the metadata service writes it.
//
// Byte form of PluginMetadata::write, in the stream's byte order: vendor,
// name, id, version and category as Strings, the type count (int32) and the
// types (int32 each); Vst2PluginMetadata appends the input count and output
// count (int32 each) and whether the editor scales with the DPI (one byte).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base::core {
class OutputStream;
}

namespace pluginhost {

class PluginApi;
class PluginInstance;
class PluginMetadata;

// Plug-in types of PluginMetadata.
inline constexpr int32_t PLUGIN_TYPE_EFFECT = 0;
inline constexpr int32_t PLUGIN_TYPE_INSTRUMENT = 1;
inline constexpr int32_t PLUGIN_TYPE_NOTE_EFFECT = 2;
inline constexpr int32_t PLUGIN_TYPE_AUDIO_TO_NOTE = 3;

// Main thread, like the host's plug-in cache that holds it.
class Plugin : public base::core::Object {
public:
    explicit Plugin(const base::core::String& location) : mLocation(location) {}

    // A new instance. pluginId selects one plug-in of a file that holds
    // several: for VST 2 the shell sub-plug-in id as decimal text (empty for
    // a plain plug-in), for VST 3 the class id (empty when the file holds one
    // class). Throws when the plug-in cannot make it.
    virtual base::core::SmartPtr<PluginInstance> createInstance(int32_t instanceId,
                                                                const base::core::String& pluginId) = 0;
    // Appends the ids of the file's plug-ins; true when the file is a shell
    // (even of one plug-in) or holds two or more.
    virtual bool listPluginIds(std::vector<base::core::String>& ids) = 0;
    const base::core::String& getLocation() const { return mLocation; }
    virtual PluginApi* getApi() const = 0;
    virtual base::core::SmartPtr<PluginMetadata> createMetadata(const base::core::String& pluginId) = 0;
    // The loaded library's handle (from dlopen).
    virtual void* getModuleHandle() const = 0;

    // The location after its last slash or backslash; all of it without one.
    base::core::String getFileName() const;

private:
    base::core::String mLocation;
};

class PluginMetadata : public base::core::Object {
public:
    // An empty type list holds PLUGIN_TYPE_EFFECT alone.
    PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                   const base::core::String& id, const base::core::String& version, const base::core::String& category,
                   std::vector<int32_t> types);

    virtual void write(base::core::OutputStream& out) const;

    const base::core::String& getVendor() const { return mVendor; }
    const base::core::String& getName() const { return mName; }
    PluginApi* getApi() const { return mApi; }
    const base::core::String& getId() const { return mId; }
    const base::core::String& getVersion() const { return mVersion; }
    const base::core::String& getCategory() const { return mCategory; }
    const std::vector<int32_t>& getTypes() const { return mTypes; }

private:
    base::core::String mVendor;
    base::core::String mName;
    PluginApi* mApi;
    base::core::String mId;
    base::core::String mVersion;
    base::core::String mCategory;
    std::vector<int32_t> mTypes;
};

class Vst2PluginMetadata final : public PluginMetadata {
public:
    Vst2PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                       const base::core::String& id, const base::core::String& version,
                       const base::core::String& category, std::vector<int32_t> types, int32_t inputCount,
                       int32_t outputCount, bool supportsDpiScaling);

    void write(base::core::OutputStream& out) const override;

    int32_t getInputCount() const { return mInputCount; }
    int32_t getOutputCount() const { return mOutputCount; }
    bool supportsDpiScaling() const { return mSupportsDpiScaling; }

private:
    int32_t mInputCount;
    int32_t mOutputCount;
    bool mSupportsDpiScaling;
};

// The text of a plug-in's character buffer, up to its first 0 or maxLength
// bytes: UTF-8 when it is valid UTF-8, else Latin-1, else empty.
base::core::String decodePluginText(const char* buffer, size_t maxLength);

} // namespace pluginhost
