// The module's side: the exported entry functions, the class factory in its
// three versions, the factory and class records, and IPluginBase.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"

#include <cstddef>

namespace pluginhost::vst3 {

// Exported by the module: "GetPluginFactory" (required), "ModuleEntry"
// (optional; takes the module handle, false refuses the module) and
// "ModuleExit".
class IPluginFactory;
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* moduleHandle);
using ModuleExitProc = bool (*)();

// Texts of fixed size, 64 + 256 + 128 = 448 bytes, then the flags. The static constants take no
// room in the record.
struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        // Value 8; bit 2 has no name here, so the values do not run on without a gap.
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;
    static constexpr int32 kNameSize = 64;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// The first 52 bytes, up to name, are laid out alike in all three class records; they differ from
// the name on.
struct PClassInfo {
    // The largest int32, meaning that the number of instances is not limited.
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    // Nothing in the record guarantees a terminating zero, so bound a read by kNameSize.
    char8 name[kNameSize];
};

struct PClassInfo2 {
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Name, vendor and both versions are UTF-16 and take two bytes per unit, but category and
// subCategories stay 8-bit. The wider name moves classFlags from 116 to 180.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Despite the string type, both ids are pointers to 16 raw bytes. They may contain zeros, so
    // string functions would cut them short.
    virtual tresult createInstance(FIDString cid, FIDString interfaceId, void** object) = 0;

    static constexpr Uid iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};

protected:
    ~IPluginFactory() = default;
};

// Each version appends its functions after the inherited ones: getClassInfo2 is slot 7 counted
// from 0, getClassInfoUnicode 8 and setHostContext 9. Ask for a newer version through
// queryInterface; calling these on an object that offers only the first reads past its vtable.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    // Hides the inherited iid, so a query must name the id of the very version it wants.
    static constexpr Uid iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};

protected:
    ~IPluginFactory3() = default;
};

// initialize comes before other use of the object and is paired with terminate, which comes before
// the last release.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

    static constexpr Uid iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};

protected:
    ~IPluginBase() = default;
};

// The category of the classes the host runs.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// A failure here means that a record no longer matches what modules write, so change the
// declaration, not the number.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312);

} // namespace pluginhost::vst3
