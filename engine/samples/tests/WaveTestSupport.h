// Helpers of the sample-file tests: temporary files, little-endian byte
// building, a builder for hand-made RIFF files and exception checks.
#pragma once

#include "base/core/object/Exception.h"
#include "base/core/tests/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace wavetest {

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void putLE(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Byte by byte: GCC 12 under ThreadSanitizer sees a false overflow in the
// range insert of a 4-byte id (-Wstringop-overflow).
inline void putId(Bytes& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id[i]));
}

inline uint64_t getLE(const Bytes& in, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t{in.at(at + static_cast<size_t>(i))} << (8 * i);
    return v;
}

inline std::string getId(const Bytes& in, size_t at)
{
    return std::string(in.begin() + long(at), in.begin() + long(at) + 4);
}

// The message of the IOException that f throws, prefixed with "EOS: " for an
// EOSException, or "(no exception)".
inline std::string ioMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const base::core::EOSException& e) {
        return "EOS: " + e.getMessage().toStdString();
    } catch (const base::core::IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(no exception)";
}

// Extensible sub-format GUIDs.
constexpr uint32_t SUBFORMAT_PCM = 1;
constexpr uint32_t SUBFORMAT_FLOAT = 3;

// A RIFF file built chunk by chunk; the form's size is patched to fit
// unless set explicitly.
class RiffBuilder {
public:
    explicit RiffBuilder(const char* form = "RIFF")
    {
        putId(mBytes, form);
        putLE(mBytes, 0, 4);
        putId(mBytes, "WAVE");
    }

    RiffBuilder& chunk(const char* id, const Bytes& payload, bool pad = true)
    {
        return chunkWithSize(id, static_cast<uint32_t>(payload.size()), payload, pad);
    }
    // A header that states size, followed by payload (which may differ).
    RiffBuilder& chunkWithSize(const char* id, uint32_t size, const Bytes& payload, bool pad = true)
    {
        putId(mBytes, id);
        putLE(mBytes, size, 4);
        mBytes.insert(mBytes.end(), payload.begin(), payload.end());
        if (pad && (payload.size() & 1))
            mBytes.push_back(0);
        return *this;
    }
    RiffBuilder& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
    {
        return chunk("fmt ", fmtPayload(tag, channels, rate, blockAlign, bits));
    }
    RiffBuilder& fmtExtensible(uint32_t subFormat, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
    {
        Bytes p = fmtPayload(0xFFFE, channels, rate, blockAlign, bits);
        putLE(p, 22, 2);
        putLE(p, bits, 2);
        putLE(p, 0, 4);
        putLE(p, subFormat, 4);
        putLE(p, 0, 2);
        putLE(p, 0x10, 2);
        const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        p.insert(p.end(), tail, tail + 8);
        return chunk("fmt ", p);
    }
    RiffBuilder& raw(const Bytes& bytes)
    {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    RiffBuilder& riffSize(uint32_t size)
    {
        mRiffSize = size;
        mRiffSizeSet = true;
        return *this;
    }

    Bytes bytes() const
    {
        Bytes b = mBytes;
        const uint32_t size = mRiffSizeSet ? mRiffSize : static_cast<uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(size >> (8 * i));
        return b;
    }
    void writeTo(const std::string& path) const { writeBytes(path, bytes()); }

    static Bytes fmtPayload(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
    {
        Bytes p;
        putLE(p, tag, 2);
        putLE(p, channels, 2);
        putLE(p, rate, 4);
        putLE(p, uint64_t{rate} * blockAlign, 4);
        putLE(p, blockAlign, 2);
        putLE(p, bits, 2);
        return p;
    }

private:
    Bytes mBytes;
    uint32_t mRiffSize = 0;
    bool mRiffSizeSet = false;
};

} // namespace wavetest
