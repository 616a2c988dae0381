// The VST 3 standard (Vst3PluginApi, kind 1) and a loaded VST 3 module
// (Vst3Plugin): the module found in its bundle, checked for this process's
// processor, loaded and entered, its class factory obtained in its three
// versions, and the factory's audio-processor classes scanned with their
// records, from which the metadata comes.
//
// A bundle X.vst3 holds its module at Contents/x86_64-linux/X.so
// (Contents/i386-linux/X.so in a 32-bit process); a path that is a file is
// the module itself. A class is named by its class-id text: the 16 bytes of
// its id in their logical order as 32 upper-case hexadecimal digits. Modules
// are never unloaded once loaded, and their exit function is never called.
//
// Main thread (or the metadata service's thread), like the host's plug-in
// cache that holds the modules.
#pragma once

#include "base/core/text/String.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/vst3/abi/Vst3Factory.h"

#include <map>
#include <vector>

namespace pluginhost {

class PluginHost;

class Vst3PluginApi final : public PluginApi {
public:
    int32_t getKind() const override { return VST3; }
    void getName(base::core::String& name) const override { name = base::core::String("VST 3"); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& location) override;
    const char* getPresetBankExtension() const override { return "vstpreset"; }

    // The process's VST 3 standard.
    static Vst3PluginApi& instance();
    // Makes it the table's VST 3 entry (before any host loads).
    static void install();
};

class Vst3Plugin final : public Plugin {
public:
    // Loads and scans the module at location for host (null: metadata only).
    // Throws WrongPluginArchitectureException for a module of another
    // processor, NotAPluginException for a file that does not load, refuses
    // its entry or has no factory function, PluginException for a null
    // factory or a module whose processor cannot be read.
    static base::core::SmartPtr<Vst3Plugin> open(PluginHost* host, const base::core::String& location);
    ~Vst3Plugin() override;

    base::core::SmartPtr<PluginInstance> createInstance(int32_t instanceId,
                                                        const base::core::String& pluginId) override;
    bool listPluginIds(std::vector<base::core::String>& ids) override;
    PluginApi* getApi() const override { return &Vst3PluginApi::instance(); }
    base::core::SmartPtr<PluginMetadata> createMetadata(const base::core::String& pluginId) override;
    void* getModuleHandle() const override { return mModule; }

    // The class a plug-in id names: the id itself (32 hexadecimal digits),
    // or for an empty id the module's one class (empty when it has none).
    // Throws PluginException for an empty id on a module of several classes
    // and for a malformed id.
    base::core::String resolveClassId(const base::core::String& pluginId) const;
    // The stored record of a class, or a shared all-zero record.
    const vst3::PClassInfo& getClassInfo(const base::core::String& classId) const;
    const vst3::PClassInfo2& getClassInfo2(const base::core::String& classId) const;
    const std::vector<base::core::String>& getClassIds() const { return mClassIds; }

    vst3::IPluginFactory* getFactory() const { return mFactory; }
    vst3::IPluginFactory2* getFactory2() const { return mFactory2; }
    vst3::IPluginFactory3* getFactory3() const { return mFactory3; }
    PluginHost* getHost() const { return mHost; }

private:
    Vst3Plugin(PluginHost* host, const base::core::String& location);
    void load(const base::core::String& modulePath);
    void scan();

    PluginHost* mHost;
    vst3::IPluginFactory* mFactory = nullptr;
    vst3::IPluginFactory2* mFactory2 = nullptr;
    vst3::IPluginFactory3* mFactory3 = nullptr;
    void* mModule = nullptr;
    std::vector<base::core::String> mClassIds;
    std::map<base::core::String, vst3::PClassInfo> mClassInfos;
    std::map<base::core::String, vst3::PClassInfo2> mClassInfos2;
};

// The module inside a bundle (a location that is a folder), or the location.
base::core::String vst3ModulePath(const base::core::String& location);
// 32 hexadecimal digits (either case) into the 16 bytes of a class id;
// false, with bytes untouched, for any other text.
bool vst3ParseClassId(const base::core::String& text, char bytes[16]);
// "%02X" for each of the 16 bytes.
base::core::String vst3ClassIdText(const vst3::TUID id);
// The category and device types of a class's sub-category text: the parts
// after the first, joined by " / " (the whole text when that is empty or
// there is one part); types [1] when the first part is "instrument" in any
// case, else [0].
void vst3CategoryOf(const base::core::String& subCategories, base::core::String& category, std::vector<int32_t>& types);

} // namespace pluginhost
