// Our own declarations of the VST 3 binary interface as Linux modules speak
// it: the basic types, result codes, interface ids, FUnknown and IBStream.
//
// Linux VST 3 is not COM: an interface id keeps its logical byte order (the
// four 32-bit groups of its text, each most significant byte first), so a
// GUID text becomes 16 bytes in text order; the result codes are small
// integers, not HRESULTs. Interfaces are classes of pure virtual functions
// whose vtables the plug-in reads slot by slot: the order of the functions
// here is the binary interface and must not change. They have no virtual
// destructor (it would add slots); objects are released through release().
// Records use natural alignment, as the modules are built; their layouts are
// pinned by static_asserts for x86-64 and i386.
#pragma once

#include <cstdint>
#include <cstring>

namespace pluginhost::vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8_t;
using TSize = int64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = TChar[128];
using CString = const char8*;
using FIDString = const char8*;
using tresult = int32_t;

// Result codes of the Linux binary interface.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// The 16 bytes of a class or interface id; TUID is how the functions take it.
using TUID = char[16];

// An id built from the four groups of its text in logical order.
struct Uid {
    char bytes[16];

    constexpr Uid(uint32_t g1, uint32_t g2, uint32_t g3, uint32_t g4) : bytes{}
    {
        const uint32_t groups[4] = {g1, g2, g3, g4};
        for (int i = 0; i < 16; ++i)
            bytes[i] = static_cast<char>((groups[i / 4] >> (24 - 8 * (i % 4))) & 0xFF);
    }

    bool operator==(const char* other) const { return other != nullptr && std::memcmp(bytes, other, 16) == 0; }
};

inline bool uidEquals(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

class FUnknown {
public:
    virtual tresult queryInterface(const TUID interfaceId, void** object) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr Uid iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};

protected:
    ~FUnknown() = default;
};

class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 position, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* position) = 0;

    static constexpr Uid iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};

protected:
    ~IBStream() = default;
};

static_assert(sizeof(Uid) == 16);

} // namespace pluginhost::vst3
