/*
 * Reports failed WASAPI calls as exceptions and handles the sample formats of a stream, from the
 * records offered to a device down to the bytes placed in its render buffer. A record from
 * wasapiCandidateFormat, or another one the device accepts, is reduced by wasapiSampleKind to a
 * sample kind, and writeWasapiFrames uses that kind to pick its conversion. The kind must come
 * from the same record that is passed with it, because the record supplies the channel count and
 * frame size. The functions keep no mutable state between calls.
 */
#include "engine/io/audio/wasapi/WasapiSupport.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace engine {

using namespace platform::wasapi;

namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};
// Codes are unsigned because a failing HRESULT has its top bit set and is negative as a signed
// number. The search is linear, so the order of the rows has no effect.
constexpr ErrorText kErrorTexts[] = {
    {0x88890001u, "Not initialized."},
    {0x88890002u, "Already initialized."},
    {0x88890003u, "Wrong endpoint type"},
    {0x88890004u, "Device invalidated"},
    {0x88890005u, "Not stopped"},
    {0x88890006u, "Buffer too large"},
    {0x88890007u, "Out of order"},
    {0x88890008u, "Unsupported format"},
    {0x88890009u, "Invalid size"},
    {0x8889000Au, "Device in use"},
    {0x8889000Bu, "Buffer operation pending"},
    {0x8889000Cu, "Thread not registered"},
    {0x8889000Eu, "Exclusive mode not allowed"},
    {0x8889000Fu, "Endpoint create failed"},
    {0x88890010u, "Service not running"},
    {0x88890011u, "EVENTHANDLE_NOT_EXPECTED"},
    {0x88890012u, "Exclusive mod only"},
    {0x88890013u, "Buffer duration period not equal."},
    {0x88890014u, "Event handle not set"},
    {0x88890015u, "Incorrect buffer size"},
    {0x88890016u, "Buffer size error"},
    {0x88890017u, "CPU Usage Exceeded"},
    {0x88890018u, "Buffer error"},
    {0x88890019u, "Buffer size not aligned"},
    {0x88890020u, "Invalid device period"},
    {0x88890021u, "Invalid stream flag"},
    {0x88890022u, "ENDPOINT_OFFLOAD_NOT_CAPABLE"},
    {0x88890023u, "OUT_OF_OFFLOAD_RESOURCES"},
    {0x88890024u, "Offload mode only"},
    {0x88890025u, "Non-offlowad mode only"},
    {0x88890026u, "Resources Invalidated"},
    {0x88890027u, "Raw Mode Unsupported"},
    {0x80070490u, "Device not found."},
};

// Appends at most 95 characters per call, the size of the line buffer less its terminator. The
// attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...)
{
    char line[96];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, so a longer result is cut to what
    // the buffer holds. A negative result means a formatting error and appends nothing.
    if (length > 0)
        out.append(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1);
}

} // namespace

// The text is a string literal, so the pointer stays valid for the whole run and nobody frees it.
const char* wasapiErrorText(HRESULT code)
{
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == static_cast<uint32_t>(code))
            return entry.text;
    return nullptr;
}

void raiseWasapiError(const char* call, HRESULT code, int line, const char* file)
{
    std::string message;
    if (const char* text = wasapiErrorText(code)) {
        message = std::string("WASAPI error calling ") + call + " (" + std::to_string(line) + ")\n\n" + text;
    } else {
        // The unsigned copy keeps the right shift from dragging in sign bits. For 0x80070005 the
        // message shows code 0x5 and facility 0x7.
        const auto bits = static_cast<uint32_t>(code);
        message = call;
        appendf(message, " returned error code: 0x%x, facility: 0x%x\n in ", bits & 0xFFFFu, (bits >> 16) & 0x1FFFu);
        // The file path and the call name are joined as strings, not through appendf, so a long
        // path is not cut.
        message += std::string(file) + " : " + std::to_string(line);
    }
    throw base::core::IOException(base::core::String(message.c_str()));
}

void describeWasapiFormat(std::string& out, const WAVEFORMATEX& format)
{
    appendf(out, "wFormatTag: 0x%04x\n", static_cast<unsigned>(format.wFormatTag));
    appendf(out, "nChannels: %d\n", static_cast<int>(format.nChannels));
    appendf(out, "nSamplesPerSec: %d\n", static_cast<int>(format.nSamplesPerSec));
    appendf(out, "nAvgBytesPerSec: %d\n", static_cast<int>(format.nAvgBytesPerSec));
    appendf(out, "nBlockAlign: %d\n", static_cast<int>(format.nBlockAlign));
    appendf(out, "wBitsPerSample: %d\n", static_cast<int>(format.wBitsPerSample));
    appendf(out, "cbSize: %d\n", static_cast<int>(format.cbSize));
    // The reference may name a bare WAVEFORMATEX, so both the tag and cbSize must confirm the
    // extra bytes before the larger record is copied from the same address.
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < kExtensibleExtraBytes)
        return;
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, &format, sizeof extensible);
    appendf(out, "dwChannelMask: 0x%08x\n", static_cast<unsigned>(extensible.dwChannelMask));
    // Samples is a union, so this line and the next print the same stored value: a record with 24
    // valid bits shows 24 twice.
    appendf(out, "wSamplesPerBlock: %d\n", static_cast<int>(extensible.Samples.wSamplesPerBlock));
    appendf(out, "wValidBitsPerSample: %d\n", static_cast<int>(extensible.Samples.wValidBitsPerSample));
    const GUID& g = extensible.SubFormat;
    appendf(out, "SubFormat: %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(g.Data1),
            static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
            g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Builds the record from one table row. The index is used as it comes, so the caller keeps it
// within the candidate range.
WAVEFORMATEXTENSIBLE wasapiCandidateFormat(int32_t index, uint32_t rate)
{
    struct Candidate {
        bool extensible;
        bool isFloat;
        WORD bits;
        WORD validBits;
    };
    // Most layouts come first in extensible form and then in plain form. The row with 24 valid
    // bits in 32 has no plain twin, since a plain record has no field for valid bits. validBits is
    // read for extensible rows only.
    static constexpr Candidate kCandidates[kWasapiCandidateCount] = {
        {true, true, 32, 32},   {false, true, 32, 32}, {true, false, 32, 32},
        {false, false, 32, 32}, {true, false, 32, 24}, {true, false, 24, 24},
        {false, false, 24, 24}, {true, false, 16, 16}, {false, false, 16, 16},
    };
    const Candidate& c = kCandidates[index];
    // Zeroing the record leaves cbSize, the channel mask and the sub-format at zero for plain
    // candidates.
    WAVEFORMATEXTENSIBLE format{};
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = c.bits;
    // Bytes per frame for two channels. At 48000 Hz, 24 bits in a 32-bit container give 8 bytes
    // per frame and 384000 per second; packed 24 bits give 6 and 288000.
    format.Format.nBlockAlign = static_cast<WORD>(2 * c.bits / 8);
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    if (c.extensible) {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = kExtensibleExtraBytes;
        format.Samples.wValidBitsPerSample = c.validBits;
        format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        format.SubFormat = c.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    } else {
        format.Format.wFormatTag = c.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    }
    return format;
}

// Decides by container width and ignores the valid bits. 24 valid bits in 32 therefore count as
// INT32, which fits because WASAPI keeps valid bits at the top of the container.
WasapiSampleKind wasapiSampleKind(const WAVEFORMATEXTENSIBLE& format) noexcept VANTOR_NONBLOCKING
{
    const WORD tag = format.Format.wFormatTag;
    const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    // The sub-format is consulted only under the extensible tag, as a plain record carries no
    // meaning there.
    const bool pcm = tag == WAVE_FORMAT_PCM || (extensible && format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    const bool isFloat =
        tag == WAVE_FORMAT_IEEE_FLOAT || (extensible && format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    const WORD bits = format.Format.wBitsPerSample;
    if (pcm && bits == 16)
        return WasapiSampleKind::INT16;
    if (pcm && bits == 24)
        return WasapiSampleKind::INT24;
    if (pcm && bits == 32)
        return WasapiSampleKind::INT32;
    if (isFloat && bits == 32)
        return WasapiSampleKind::FLOAT32;
    // Other combinations, such as 8-bit PCM or 64-bit float, end here, and writeWasapiFrames then
    // leaves the buffer untouched.
    return WasapiSampleKind::NONE;
}

void writeWasapiFrames(BYTE* buffer, const WAVEFORMATEXTENSIBLE& format, WasapiSampleKind kind,
                       const AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                       int32_t offset) noexcept VANTOR_NONBLOCKING
{
    // A negative offset has to be turned away before the cast to size_t below, which would make it
    // a huge number.
    if (buffer == nullptr || kind == WasapiSampleKind::NONE || frames <= 0 || offset < 0)
        return;
    const int32_t width = format.Format.nChannels;
    // nBlockAlign counts bytes, so the step is taken on the byte pointer before any cast to a
    // sample type: offset 480 with 8-byte frames starts at byte 3840.
    BYTE* start = buffer + static_cast<size_t>(offset) * format.Format.nBlockAlign;
    const auto sourceChannels = static_cast<int32_t>(source.channels);
    const int32_t channels = count < sourceChannels ? count : sourceChannels;

    // Every source channel mapped to a device channel: the buffer writers.
    uint32_t map[8];
    // The whole-buffer writers need a target for each source channel and map has eight slots, so a
    // short count or a wider source goes to the loop further down.
    bool whole = channels == sourceChannels && sourceChannels <= 8;
    for (int32_t k = 0; whole && k < channels; ++k) {
        // An entry outside the device channels ends the loop. Its cast value may land in map, but
        // map is then not used.
        whole = deviceChannels[k] >= 0 && deviceChannels[k] < width;
        map[k] = static_cast<uint32_t>(deviceChannels[k]);
    }
    if (whole) {
        switch (kind) {
        case WasapiSampleKind::INT16:
            AudioBuffer::writeInterleavedInt16(source, reinterpret_cast<int16_t*>(start), frames, width, map);
            return;
        case WasapiSampleKind::INT24: AudioBuffer::writeInterleavedInt24(source, start, frames, width, map); return;
        case WasapiSampleKind::INT32:
            AudioBuffer::writeInterleavedInt32(source, reinterpret_cast<int32_t*>(start), frames, width, map);
            return;
        case WasapiSampleKind::FLOAT32:
            AudioBuffer::writeInterleavedFloat(source, reinterpret_cast<float*>(start), frames, width, map, true);
            return;
        case WasapiSampleKind::NONE: return;
        }
    }
    // Otherwise channel by channel, with the source's frame stride.
    const float* samples = source.samples();
    // Reached when some source channel has no target or the source has more than eight channels.
    // Entries without a valid target are skipped and the others are still written.
    for (int32_t k = 0; k < channels; ++k) {
        const int32_t target = deviceChannels[k];
        if (target < 0 || target >= width)
            continue;
        switch (kind) {
        case WasapiSampleKind::INT16:
            convertFloatToInt16Strided(samples, k, source.mode, reinterpret_cast<int16_t*>(start), target, width,
                                       frames);
            break;
        // There is no three-byte integer type, so 24-bit output keeps the byte pointer.
        case WasapiSampleKind::INT24:
            convertFloatToInt24Strided(samples, k, source.mode, start, target, width, frames);
            break;
        case WasapiSampleKind::INT32:
            convertFloatToInt32Strided(samples, k, source.mode, reinterpret_cast<int32_t*>(start), target, width,
                                       frames);
            break;
        // If two source channels name the same target, the later one overwrites the earlier;
        // nothing is mixed.
        case WasapiSampleKind::FLOAT32: {
            auto* out = reinterpret_cast<float*>(start);
            for (int32_t j = 0; j < frames; ++j) {
                // source.mode is the distance between source frames and width the distance between
                // device frames. With mode 2, k 1, width 6 and target 3, frame 10 goes from
                // samples[21] to out[63].
                const float x = samples[j * source.mode + k];
                out[j * width + target] = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
            }
            break;
        }
        case WasapiSampleKind::NONE: break;
        }
    }
}

} // namespace engine
