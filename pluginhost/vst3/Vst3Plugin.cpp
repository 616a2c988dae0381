/*
 * Turns a file or bundle path into a loaded VST 3 module and answers questions about its classes.
 * Opening resolves the module path, checks the processor, loads the library, runs its entry
 * function, fetches the factory and then scans it once for audio-processor classes. The scan fills
 * an ordered id list and two maps keyed by upper-case class-id text, which later lookups, metadata
 * and instance creation read without changing. Plug-in ids from outside pass through
 * resolveClassId first, so that they match those keys.
 */
#include "pluginhost/vst3/Vst3Plugin.h"

#include "base/core/object/Exception.h"
#include "base/core/system/DynamicLibrary.h"
#include "base/core/text/HexDigit.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;
using namespace vst3;

namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFF
// Chosen by pointer width together with the folder name below; the two must name the same
// processor, or the module found in a bundle would fail the check in load.
constexpr uint16_t PROCESS_MACHINE = base::core::MACHINE_X86_64;
constexpr const char* BUNDLE_ARCHITECTURE = "x86_64-linux";
#else
constexpr uint16_t PROCESS_MACHINE = base::core::MACHINE_X86;
constexpr const char* BUNDLE_ARCHITECTURE = "i386-linux";
#endif

// Lookups return references, so the answer for an unknown class has to be an object that outlives
// the call.
const PClassInfo kNoClassInfo{};
const PClassInfo2 kNoClassInfo2{};

// The factory adds a reference for the interface it hands out, so the caller owns the result; the
// destructor releases it. Null means the factory does not offer that version.
template <typename Interface>
Interface* queryFactory(IPluginFactory* factory)
{
    void* answer = nullptr;
    if (factory->queryInterface(Interface::iid.bytes, &answer) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(answer);
}

bool isAudioProcessorClass(const PClassInfo& info)
{
    // The category is a fixed-size field that may be filled to its end without a terminator, hence
    // the bounded length. Comparing lengths first makes this a whole-text match, not a prefix
    // match.
    const size_t length = ::strnlen(info.category, sizeof(info.category));
    return length == std::strlen(kVstAudioEffectClass) && std::memcmp(info.category, kVstAudioEffectClass, length) == 0;
}

} // namespace

// Vst3PluginApi.

SmartPtr<Plugin> Vst3PluginApi::loadPlugin(PluginHost& host, const String& location)
{
    return Vst3Plugin::open(&host, location);
}

Vst3PluginApi& Vst3PluginApi::instance()
{
    // Constructed on the first call and shared from then on; metadata and plug-ins refer to it by
    // address.
    static Vst3PluginApi api;
    return api;
}

void Vst3PluginApi::install() { PluginApi::install(instance()); }

// Helpers.

String vst3ModulePath(const String& location)
{
    struct stat status {};
    // A path that cannot be examined is returned unchanged, so the failure shows up in load, not
    // here.
    if (::stat(location.toStdString().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return location;
    String bundle = location;
    // Trailing slashes would leave an empty stem. The length test keeps a lone "/" from being
    // reduced to nothing.
    while (bundle.length() > 1 && bundle.endsWith(String("/")))
        bundle = bundle.substring(0, bundle.length() - 1);
    const int32_t slash = bundle.lastIndexOf(U'/');
    String stem = slash == String::NOT_FOUND ? bundle : bundle.substring(slash + 1);
    if (stem.endsWith(String(".vst3")))
        stem = stem.substring(0, stem.length() - 5);
    // In a 64-bit process "/a/Foo.vst3/" becomes bundle "/a/Foo.vst3" and stem "Foo", giving
    // "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    return bundle + String("/Contents/") + String(BUNDLE_ARCHITECTURE) + String("/") + stem + String(".so");
}

bool vst3ParseClassId(const String& text, char bytes[16])
{
    if (text.length() != 32)
        return false;
    // Digits are collected here first, so a bad digit late in the text leaves the caller's bytes
    // untouched.
    char parsed[16];
    for (int32_t i = 0; i < 16; ++i) {
        const int high = base::core::hexDigitValue(text.charAt(2 * i));
        const int low = base::core::hexDigitValue(text.charAt(2 * i + 1));
        if (high < 0 || low < 0)
            return false;
        // The first digit of a pair is the high half: "7F" gives 7 * 16 + 15 = 127.
        parsed[i] = static_cast<char>(high * 16 + low);
    }
    std::memcpy(bytes, parsed, sizeof(parsed));
    return true;
}

String vst3ClassIdText(const TUID id)
{
    char text[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in text[32]. The cast through uint8_t keeps a negative char from being
    // sign-extended: byte AB would otherwise format as FFFFFFAB and be cut to "FF".
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", static_cast<unsigned>(static_cast<uint8_t>(id[i])));
    return String(text);
}

void vst3CategoryOf(const String& subCategories, String& category, std::vector<int32_t>& types)
{
    std::vector<String> parts;
    subCategories.split(U'|', parts);
    String joined;
    // Starts at 1 because the first part only decides the device type. "Fx|Delay|Stereo" gives
    // "Delay / Stereo" as an effect, "Instrument|Synth" gives "Synth" as an instrument, and "Fx"
    // alone stays "Fx".
    for (size_t i = 1; i < parts.size(); ++i)
        joined = i == 1 ? parts[i] : joined + String(" / ") + parts[i];
    category = parts.size() < 2 || joined.isEmpty() ? subCategories : joined;
    const bool instrument = !parts.empty() && parts[0].compareToIgnoreCase("instrument") == 0;
    types.assign(1, instrument ? PLUGIN_TYPE_INSTRUMENT : PLUGIN_TYPE_EFFECT);
}

// Vst3Plugin.

Vst3Plugin::Vst3Plugin(PluginHost* host, const String& location) : Plugin(location), mHost(host) {}

Vst3Plugin::~Vst3Plugin()
{
    // Each of the three pointers carries its own reference, even if they lead to the same object.
    // Any may be null when load threw part way. The module itself stays loaded.
    if (mFactory3 != nullptr)
        mFactory3->release();
    if (mFactory2 != nullptr)
        mFactory2->release();
    if (mFactory != nullptr)
        mFactory->release();
    mClassIds.clear();
    mClassInfos.clear();
    mClassInfos2.clear();
}

SmartPtr<Vst3Plugin> Vst3Plugin::open(PluginHost* host, const String& location)
{
    // The smart pointer takes the object before load runs, so an exception from load or scan
    // destroys it and releases the factories obtained so far.
    SmartPtr<Vst3Plugin> plugin(new Vst3Plugin(host, location));
    plugin->load(vst3ModulePath(location));
    plugin->scan();
    return plugin;
}

void Vst3Plugin::load(const String& modulePath)
{
    uint16_t machine = base::core::MACHINE_UNKNOWN;
    try {
        // Read from the file before loading, so that a module for another processor gets its own
        // exception; dlopen would only report a general failure.
        machine = base::core::getDllMachineType(modulePath);
    } catch (const base::core::IOException& e) {
        throw PluginException(
            String("getImageFileMachineForBinary for VST3 plug-in ") + modulePath + String(" failed."), e);
    }
    if (machine != PROCESS_MACHINE)
        throw WrongPluginArchitectureException();

    // An absolute path, so that the loader never searches its own folders.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(modulePath.toStdString(), error);
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call;
    // RTLD_LOCAL keeps the module's symbols from serving other libraries loaded later.
    void* module = error ? nullptr : ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw NotAPluginException();
    // ModuleEntry is optional here, but when present it must run and succeed before the factory is
    // requested.
    if (auto entry = reinterpret_cast<ModuleEntryProc>(::dlsym(module, "ModuleEntry"))) {
        if (!entry(module)) {
            ::dlclose(module);
            throw NotAPluginException();
        }
    }
    auto getFactory = reinterpret_cast<GetFactoryProc>(::dlsym(module, "GetPluginFactory"));
    if (getFactory == nullptr)
        throw NotAPluginException();
    mModule = module;
    mFactory = getFactory();
    if (mFactory == nullptr)
        throw PluginException(String("VST 3 entry function returned a null factory"));
    // The later factory versions are optional: null is kept and the code that uses them has to
    // test for it, as scan does.
    mFactory2 = queryFactory<IPluginFactory2>(mFactory);
    mFactory3 = queryFactory<IPluginFactory3>(mFactory);
}

void Vst3Plugin::scan()
{
    PFactoryInfo factoryInfo{};
    mFactory->getFactoryInfo(&factoryInfo);
    for (int32 i = 0; i < mFactory->countClasses(); ++i) {
        // Zeroed for each class, so a call that fills nothing in leaves an empty category and the
        // class is skipped, not judged by the previous record.
        PClassInfo info{};
        mFactory->getClassInfo(i, &info);
        if (!isAudioProcessorClass(info))
            continue;
        const String id = vst3ClassIdText(info.cid);
        mClassIds.push_back(id);
        mClassInfos[id] = info;
        if (mFactory2 != nullptr) {
            PClassInfo2 info2{};
            // Uses the factory's index i, not the position in mClassIds; the two drift apart as
            // soon as a class of another category is skipped.
            mFactory2->getClassInfo2(i, &info2);
            mClassInfos2[id] = info2;
        }
    }
}

String Vst3Plugin::resolveClassId(const String& pluginId) const
{
    if (pluginId.isEmpty()) {
        if (mClassIds.size() > 1)
            throw PluginException(String("A plug-in id is required for a module with several classes"));
        return mClassIds.empty() ? String() : mClassIds.front();
    }
    char bytes[16];
    if (!vst3ParseClassId(pluginId, bytes))
        throw PluginException(String("Malformed VST 3 plug-in id: ") + pluginId);
    // The maps are keyed by upper-case text, so "ab" must become "AB" to be found. The parse above
    // has already limited the letters to a-f and A-F. Whether the module has such a class is not
    // checked here.
    base::core::StringBuilder upper;
    for (const char32_t c : pluginId)
        upper.append(static_cast<char32_t>(c >= U'a' && c <= U'f' ? c - U'a' + U'A' : c));
    return String(upper);
}

SmartPtr<PluginInstance> Vst3Plugin::createInstance(int32_t instanceId, const String& pluginId)
{
    const String classId = resolveClassId(pluginId);
    // Tested after the id is resolved, so a malformed id is reported first and this message can
    // name the class.
    if (mHost == nullptr)
        throw PluginException(String("VST3 module loaded for metadata only: ") + classId);
    auto instance = base::core::makeRef<Vst3PluginInstance>(*mHost, SmartPtr<Vst3Plugin>(this), instanceId, classId);
    instance->instantiate();
    return instance;
}

bool Vst3Plugin::listPluginIds(std::vector<String>& ids)
{
    // Appends in the factory's order without clearing, so the result counts entries the caller
    // already had in the vector.
    ids.insert(ids.end(), mClassIds.begin(), mClassIds.end());
    return ids.size() > 1;
}

const PClassInfo& Vst3Plugin::getClassInfo(const String& classId) const
{
    const auto found = mClassInfos.find(classId);
    return found == mClassInfos.end() ? kNoClassInfo : found->second;
}

const PClassInfo2& Vst3Plugin::getClassInfo2(const String& classId) const
{
    const auto found = mClassInfos2.find(classId);
    return found == mClassInfos2.end() ? kNoClassInfo2 : found->second;
}

SmartPtr<PluginMetadata> Vst3Plugin::createMetadata(const String& pluginId)
{
    const String classId = resolveClassId(pluginId);
    PFactoryInfo factoryInfo{};
    mFactory->getFactoryInfo(&factoryInfo);
    const String vendor = decodePluginText(factoryInfo.vendor, sizeof(factoryInfo.vendor));
    const PClassInfo& info = getClassInfo(classId);
    // Without a second factory version this is the shared zero record, so version and
    // sub-categories are decoded from zeroed fields. Vendor comes from the factory as a whole, not
    // from the class.
    const PClassInfo2& info2 = getClassInfo2(classId);
    const String name = decodePluginText(info.name, sizeof(info.name));
    const String version = decodePluginText(info2.version, sizeof(info2.version));
    String category;
    std::vector<int32_t> types;
    vst3CategoryOf(decodePluginText(info2.subCategories, sizeof(info2.subCategories)), category, types);
    return SmartPtr<PluginMetadata>(
        new PluginMetadata(vendor, name, &Vst3PluginApi::instance(), classId, version, category, std::move(types)));
}

} // namespace pluginhost
