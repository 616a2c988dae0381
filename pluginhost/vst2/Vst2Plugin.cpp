/*
 * Opens a VST 2 shared library, finds its entry function and turns it into plug-in listings,
 * instances and metadata. The API object creates a plugin and loads it in one step, so callers get
 * one with an entry or get an exception. Listing calls the entry directly and may park the
 * resulting effect; the next instance takes it over, and the destructor closes whatever is still
 * parked. Metadata is read from a temporary instance. The process-wide shell id must be set before
 * the entry runs, because the library may ask for it during that call.
 */
#include "pluginhost/vst2/Vst2Plugin.h"

#include "base/core/system/DynamicLibrary.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst2/Vst2PluginInstance.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace pluginhost::vst2 {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

namespace {

// A shell that never ends its listing is cut off here.
constexpr int32_t MAXIMUM_SHELL_PLUGINS = 65536;

#if defined(__x86_64__)
constexpr uint16_t OWN_MACHINE = base::core::MACHINE_X86_64;
#else
constexpr uint16_t OWN_MACHINE = base::core::MACHINE_X86;
#endif

// Null does nothing, so callers can pass an empty pending slot without a test.
void closeEffect(abi::Effect* effect)
{
    if (effect != nullptr)
        effect->dispatcher(effect, abi::effect_opcode::CLOSE, 0, 0, nullptr, 0.0f);
}

} // namespace

Vst2PluginApi& Vst2PluginApi::get()
{
    static Vst2PluginApi api;
    return api;
}

void Vst2PluginApi::install() { PluginApi::install(get()); }

SmartPtr<Plugin> Vst2PluginApi::loadPlugin(PluginHost& host, const String& location)
{
    auto plugin = makeRef<Vst2Plugin>(host, location);
    plugin->loadLibrary();
    return plugin;
}

Vst2Plugin::Vst2Plugin(PluginHost& host, const String& location) : Plugin(location), mHost(host) {}

Vst2Plugin::~Vst2Plugin() { closeEffect(mPendingEffect); }

void Vst2Plugin::loadLibrary()
{
    const String& path = getLocation();
    uint16_t machine = base::core::MACHINE_UNKNOWN;
    try {
        // Read before dlopen, so a file for another processor ends in its own exception type and
        // not in a loader message.
        machine = base::core::getDllMachineType(path);
    } catch (const base::core::Exception& e) {
        throw PluginException(String("getImageFileMachineForBinary for VST plug-in ") + path + String(" failed."), e);
    }
    if (machine != OWN_MACHINE)
        throw WrongPluginArchitectureException();

    // An absolute path, so that dlopen never searches the library path.
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path.toStdString(), error).string();
    // When absolute() fails, the temporary string lives until the end of this statement, so its
    // pointer holds throughout dlopen.
    void* handle = dlopen(error ? path.toStdString().c_str() : absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror hands a message out once and may give null, so the text is copied at once. The
        // header of this same file was read above, which is why the missing-file wording is taken
        // to mean a library it depends on.
        const char* text = dlerror();
        const std::string reason = text != nullptr ? text : "";
        if (reason.find("cannot open shared object file") != std::string::npos)
            throw PluginException(String("VST plug-in ") + path +
                                  String(" could not be loaded because a library it depends on is missing.\n\n") +
                                  String("Check that the plug-in is properly installed."));
        throw PluginException(String("LoadLibrary for VST plug-in ") + path + String(" return NULL. Error code: 0. ") +
                              String(reason));
    }
    void* entry = dlsym(handle, "VSTPluginMain");
    if (entry == nullptr)
        entry = dlsym(handle, "main");
    if (entry == nullptr)
        throw NotAPluginException();
    // Stored only once an entry is found. After a throw both stay null, and callEntry then answers
    // null.
    mHandle = handle;
    mEntry = reinterpret_cast<abi::EntryFunction>(entry);
}

abi::Effect* Vst2Plugin::callEntry() const
{
    if (mEntry == nullptr)
        return nullptr;
    abi::Effect* effect = mEntry(&Vst2PluginInstance::hostCallback);
    return effect != nullptr && effect->magic == abi::EFFECT_MAGIC ? effect : nullptr;
}

bool Vst2Plugin::listPluginIds(std::vector<String>& ids)
{
    // A listing asks for the library itself, not a sub-plug-in.
    Vst2PluginInstance::setCurrentShellId(0);
    abi::Effect* effect = callEntry();
    if (effect == nullptr)
        throw PluginException(String("createAEffectInstance returned NULL"));
    if (effect->dispatcher(effect, abi::effect_opcode::GET_CATEGORY, 0, 0, nullptr, 0.0f) != abi::CATEGORY_SHELL) {
        ids.push_back(String::valueOf(effect->uniqueId));
        // The effect parked earlier is closed as the new one takes its place, so two listings in a
        // row leave one effect open.
        closeEffect(std::exchange(mPendingEffect, effect));
        return false;
    }
    // Counted apart from ids, which may already hold entries of the caller.
    size_t listed = 0;
    for (int32_t i = 0; i < MAXIMUM_SHELL_PLUGINS; ++i) {
        char name[abi::SHELL_NAME_BYTES] = {};
        const intptr_t id = effect->dispatcher(effect, abi::effect_opcode::SHELL_GET_NEXT_PLUGIN, 0, 0, name, 0.0f);
        if (id == 0)
            break;
        ids.push_back(String::valueOf(static_cast<int32_t>(id)));
        ++listed;
    }
    // Closed before the check below, so the throw for an empty shell leaves no effect open.
    closeEffect(effect);
    if (listed == 0)
        throw PluginException(String("Shell plug-in is empty"));
    return true;
}

SmartPtr<PluginInstance> Vst2Plugin::createInstance(int32_t instanceId, const String& pluginId)
{
    // An empty id gives shell id 0, the value a listing uses too.
    const int32_t shellId = pluginId.isEmpty() ? 0 : pluginId.parseInt();
    auto instance = makeRef<Vst2PluginInstance>(mHost, instanceId, SmartPtr<Vst2Plugin>(this), shellId);
    // The slot is emptied in the same step, so the plugin cannot close an effect the instance now
    // owns. With nothing parked, setUp gets null and calls the entry itself.
    instance->setUp(std::exchange(mPendingEffect, nullptr));
    return instance;
}

SmartPtr<PluginMetadata> Vst2Plugin::createMetadata(const String& pluginId)
{
    // This instance is set up but not opened. The effect reference taken further down is good only
    // while the instance is held; its destructor closes the effect.
    auto instance = createInstance(1, pluginId);
    std::vector<int32_t> types;
    instance->getTypes(types);
    const bool scaling = instance->supportsEditorScaling();
    String category, version, id, name, vendor;
    instance->getCategory(category);
    instance->getVersion(version);
    instance->getId(id);
    instance->getName(name);
    instance->getVendor(vendor);
    const abi::Effect& effect = *static_cast<Vst2PluginInstance&>(*instance).getEffect();
    return makeRef<Vst2PluginMetadata>(vendor, name, &Vst2PluginApi::get(), id, version, category, std::move(types),
                                       effect.numInputs, effect.numOutputs, scaling);
}

} // namespace pluginhost::vst2
