// The VST 2 standard: its API object (kind 0, installed by the programs at
// start), and one loaded VST 2 library with its listing and metadata.
//
// Loading checks the file's processor in its ELF header before dlopen
// (x86-64 in a 64-bit build, x86 in a 32-bit one), opens the absolute path
// with RTLD_NOW | RTLD_LOCAL, and finds the entry "VSTPluginMain", else
// "main". A library is never unloaded.
//
// Plug-in ids: a shell library lists its sub-plug-ins by decimal id (what
// createInstance takes), while the metadata names a plug-in by its unique id
// in hexadecimal. Listing a plain library keeps the effect it made for the
// next instance (the pending effect); a shell's listing effect is closed.
//
// Main thread of the host (or the metadata service's thread), like the
// host's plug-in cache.
#pragma once

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/vst2/abi/Vst2Abi.h"

namespace pluginhost {
class PluginHost;
}

namespace pluginhost::vst2 {

class Vst2PluginApi final : public PluginApi {
public:
    // The process's one object.
    static Vst2PluginApi& get();
    // Makes it the table's entry for kind 0 (the programs, at start).
    static void install();

    int32_t getKind() const override { return VST2; }
    void getName(base::core::String& name) const override { name = base::core::String("VST 2.4"); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& location) override;
    const char* getPresetBankExtension() const override { return "fxb"; }
};

class Vst2Plugin final : public Plugin {
public:
    Vst2Plugin(PluginHost& host, const base::core::String& location);
    // Closes a pending effect.
    ~Vst2Plugin() override;

    // Throws WrongPluginArchitectureException for another processor's
    // file, NotAPluginException without an entry, PluginException when the
    // header cannot be read or dlopen fails.
    void loadLibrary();

    base::core::SmartPtr<PluginInstance> createInstance(int32_t instanceId,
                                                        const base::core::String& pluginId) override;
    bool listPluginIds(std::vector<base::core::String>& ids) override;
    PluginApi* getApi() const override { return &Vst2PluginApi::get(); }
    base::core::SmartPtr<PluginMetadata> createMetadata(const base::core::String& pluginId) override;
    void* getModuleHandle() const override { return mHandle; }

    abi::EntryFunction getEntry() const { return mEntry; }
    PluginHost& getHost() const { return mHost; }

private:
    // The entry's effect, null when it answers none or no "VstP" record.
    abi::Effect* callEntry() const;

    PluginHost& mHost;
    void* mHandle = nullptr;
    abi::EntryFunction mEntry = nullptr;
    abi::Effect* mPendingEffect = nullptr;
};

} // namespace pluginhost::vst2
