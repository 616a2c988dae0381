// What the WASAPI host interface and device share: the error texts of the
// stream results, the format records the device asks for, their printed
// description, and the writer of the engine's output in a negotiated format.
#pragma once

#include "platform/wasapi/Wasapi.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <string>

namespace engine {

class AudioBuffer;

// One counted reference to a COM interface, released when replaced or
// destroyed. Not copyable.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    Interface* get() const noexcept VANTOR_NONBLOCKING { return mPointer; }
    Interface* operator->() const noexcept VANTOR_NONBLOCKING { return mPointer; }
    explicit operator bool() const noexcept { return mPointer != nullptr; }
    // Releases the held reference; the slot an out-parameter call fills.
    Interface** put()
    {
        reset();
        return &mPointer;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        if (mPointer != nullptr) {
            Interface* old = mPointer;
            mPointer = nullptr;
            old->Release();
        }
    }
    // Another interface of the same object, or an empty reference.
    template <typename Other>
    void query(const platform::wasapi::IID& iid, ComRef<Other>& out) const
    {
        out.reset();
        if (mPointer != nullptr && mPointer->QueryInterface(iid, out.putVoid()) != platform::wasapi::S_OK)
            out.reset();
    }

private:
    Interface* mPointer = nullptr;
};

// The text of a stream result, or null for a code without one.
const char* wasapiErrorText(platform::wasapi::HRESULT code);

// Throws base::core::IOException for a failed call: "WASAPI error calling
// CALL (LINE)\n\nTEXT" for a code with a text, else "CALL returned error
// code: 0xLOW, facility: 0xFACILITY\n in FILE : LINE" (lower-case hex of the
// low 16 bits and of bits 16 to 28).
[[noreturn]] void raiseWasapiError(const char* call, platform::wasapi::HRESULT code, int line, const char* file);

// At the failing call's own line.
#define VANTOR_RAISE_WASAPI(call, code) ::engine::raiseWasapiError((call), (code), __LINE__, __FILE__)

// Appends the record's fields, one "name: value" line each, the extensible
// part (channel mask, the shared samples field under both its names, the
// sub-format) when the tag says so and cbSize holds it; the last line has no
// line end when it is the sub-format.
void describeWasapiFormat(std::string& out, const platform::wasapi::WAVEFORMATEX& format);

// Candidate `index` (0 .. kWasapiCandidateCount - 1) of the device's format
// search: stereo at `rate`, float before integer, wide before narrow.
inline constexpr int32_t kWasapiCandidateCount = 9;
platform::wasapi::WAVEFORMATEXTENSIBLE wasapiCandidateFormat(int32_t index, uint32_t rate);

// The sample format a record stands for.
enum class WasapiSampleKind : int32_t { NONE, INT16, INT24, INT32, FLOAT32 };
WasapiSampleKind wasapiSampleKind(const platform::wasapi::WAVEFORMATEXTENSIBLE& format) noexcept VANTOR_NONBLOCKING;

// Writes source frames 0 .. frames - 1 into render frames offset .. offset +
// frames - 1 of `buffer`, interleaved at the record's channel count: source
// channel k (below count and the source's channels) into the device channel
// entry k of deviceChannels names (entries outside the record's channels
// are skipped). Integers are scaled, truncated and saturated; floats clipped
// to [-1, 1]. Another kind writes nothing. Audio thread.
void writeWasapiFrames(platform::wasapi::BYTE* buffer, const platform::wasapi::WAVEFORMATEXTENSIBLE& format,
                       WasapiSampleKind kind, const AudioBuffer& source, const int32_t* deviceChannels, int32_t count,
                       int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING;

} // namespace engine
