// VST 3 modules for the loader's tests, built from our own declarations.
// FIXTURE_MODULE_<n> picks one:
//   1 plain: no ModuleEntry; one audio class (an id with leading zeros)
//     between a controller and a service class; factory versions 1 to 3
//   2 refusing: ModuleEntry answers false
//   3 null factory: GetPluginFactory answers null
//   4 several: two audio classes; ModuleEntry keeps the handle it is given
//   5 first factory: factory version 1 only, one audio class
//   6 no factory: no GetPluginFactory at all
#include "pluginhost/vst3/abi/Vst3Factory.h"

#include <cstring>

#if defined(FIXTURE_MODULE_1)
#define FIXTURE_VARIANT 1
#elif defined(FIXTURE_MODULE_2)
#define FIXTURE_VARIANT 2
#elif defined(FIXTURE_MODULE_3)
#define FIXTURE_VARIANT 3
#elif defined(FIXTURE_MODULE_4)
#define FIXTURE_VARIANT 4
#elif defined(FIXTURE_MODULE_5)
#define FIXTURE_VARIANT 5
#elif defined(FIXTURE_MODULE_6)
#define FIXTURE_VARIANT 6
#endif
#ifndef FIXTURE_VARIANT
#error a fixture variant must be set
#endif

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace pluginhost::vst3;

struct FixtureClass {
    Uid id;
    const char* category;
    const char* name;
    const char* subCategories;
    const char* version;
};

[[maybe_unused]] constexpr Uid CONTROLLER_ID{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
[[maybe_unused]] constexpr Uid SERVICE_ID{0xBBBBBBBB, 0xBBBBBBBB, 0xBBBBBBBB, 0xBBBBBBBB};

#if FIXTURE_VARIANT == 4
const FixtureClass kClasses[] = {
    {Uid{0x0000000A, 0x00000000, 0x00000000, 0x0000000B}, kVstAudioEffectClass, "Several Synth", "Instrument|Synth",
     "2.0"},
    {Uid{0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321}, kVstAudioEffectClass, "Several Echo", "Fx", "2.1"},
};
#elif FIXTURE_VARIANT == 5
const FixtureClass kClasses[] = {
    {Uid{0x11111111, 0x22222222, 0x33333333, 0x44444444}, kVstAudioEffectClass, "First Only", "Fx|Delay", "9.9"},
};
#else
// Variants 1, 2, 3 and 6 share this table. The audio class sits at index 1, so code that takes
// index 0 without checking the category gets the controller.
const FixtureClass kClasses[] = {
    {CONTROLLER_ID, "Component Controller Class", "Plain Controller", "", ""},
    {Uid{0x00000001, 0x00020003, 0x00040005, 0x00060007}, kVstAudioEffectClass, "Plain Delay", "Fx|Delay|Reverb",
     "1.2.3"},
    {SERVICE_ID, "Service Class", "Plain Service", "", ""},
};
#endif

// Taken from the table, so it follows the variant: 3 by default, 2 for variant 4 and 1 for variant
// 5.
constexpr int32 kClassCount = static_cast<int32>(sizeof(kClasses) / sizeof(kClasses[0]));
constexpr bool kOffersLaterFactories = FIXTURE_VARIANT != 5;

// Fills a fixed field of size bytes: strncpy copies at most size - 1 characters and pads a shorter
// text with zeros, and the last byte is then set to zero. In an 8-byte field "Several Synth" would
// become "Several". size must be at least 1, as size - 1 wraps around at 0.
void copyText(char* to, size_t size, const char* text)
{
    std::strncpy(to, text, size - 1);
    to[size - 1] = 0;
}

// The fields the first and second class records share.
template <typename Info>
tresult describeClass(int32 index, Info* info)
{
    // Indexes run from 0 to kClassCount - 1; with three classes, -1 and 3 are both refused and
    // info is left untouched.
    if (index < 0 || index >= kClassCount)
        return kInvalidArgument;
    const FixtureClass& c = kClasses[index];
    std::memcpy(info->cid, c.id.bytes, sizeof(info->cid));
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, sizeof(info->category), c.category);
    copyText(info->name, sizeof(info->name), c.name);
    return kResultOk;
}

// One factory for the process, never deleted.
class FixtureFactory final : public IPluginFactory3 {
public:
    // Matches the id against the factory versions this variant offers. Variant 5 answers only for
    // FUnknown and IPluginFactory, though the object itself implements the later versions, so a
    // loader must manage with getClassInfo there.
    tresult queryInterface(const TUID interfaceId, void** object) override
    {
        const bool answers =
            FUnknown::iid == interfaceId || IPluginFactory::iid == interfaceId ||
            (kOffersLaterFactories && (IPluginFactory2::iid == interfaceId || IPluginFactory3::iid == interfaceId));
        *object = answers ? this : nullptr;
        if (!answers)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    // The counts are constants: the factory is a static object, so no number of release calls may
    // destroy it.
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        copyText(info->vendor, sizeof(info->vendor), "Fixture Works");
        copyText(info->url, sizeof(info->url), "");
        copyText(info->email, sizeof(info->email), "");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 countClasses() override { return kClassCount; }
    tresult getClassInfo(int32 index, PClassInfo* info) override { return describeClass(index, info); }
    tresult createInstance(FIDString, FIDString, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        // Fills the fields shared with the first record and checks the index, so the table access
        // below stays in range.
        if (describeClass(index, info) != kResultOk)
            return kInvalidArgument;
        const FixtureClass& c = kClasses[index];
        info->classFlags = 0;
        copyText(info->subCategories, sizeof(info->subCategories), c.subCategories);
        copyText(info->vendor, sizeof(info->vendor), "Class Vendor");
        copyText(info->version, sizeof(info->version), c.version);
        copyText(info->sdkVersion, sizeof(info->sdkVersion), "fixture");
        return kResultOk;
    }
    // Refused even where queryInterface hands out IPluginFactory3, so a caller has to fall back to
    // getClassInfo2 for its class records.
    tresult getClassInfoUnicode(int32, PClassInfoW*) override { return kNotImplemented; }
    tresult setHostContext(FUnknown*) override { return kResultOk; }
};

[[maybe_unused]] FixtureFactory gFactory;
[[maybe_unused]] void* gEntryHandle = nullptr;

} // namespace

#if FIXTURE_VARIANT == 2 || FIXTURE_VARIANT == 3 || FIXTURE_VARIANT == 4
// The handle is kept before the answer is decided, so variant 2 stores it as well and still
// reports failure; 3 and 4 report success.
FIXTURE_EXPORT bool ModuleEntry(void* handle)
{
    gEntryHandle = handle;
    return FIXTURE_VARIANT != 2;
}

FIXTURE_EXPORT bool ModuleExit() { return true; }
#endif

#if FIXTURE_VARIANT == 4
FIXTURE_EXPORT void* fixtureEntryHandle() { return gEntryHandle; }
#endif

#if FIXTURE_VARIANT != 6
// Each call answers the address of the same static object. Variant 3 still exports the symbol, so
// the lookup works and only the result is null; variant 6 lacks the symbol itself.
FIXTURE_EXPORT IPluginFactory* GetPluginFactory()
{
#if FIXTURE_VARIANT == 3
    return nullptr;
#else
    return &gFactory;
#endif
}
#endif
