// Little-endian byte vectors for the protocol tests: writing a record,
// reading one back, and the message of a failed read.
#pragma once

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace protocol_bytes {

using Bytes = std::vector<uint8_t>;

// The callback writes into a little-endian stream, so the result compares directly with what
// Builder produces.
inline Bytes written(const std::function<void(base::core::OutputStream&)>& write)
{
    base::core::VectorOutputStream out(0, base::core::LITTLE_ENDIAN_MODE);
    write(out);
    return out.takeBytes();
}

// A little-endian input over its own copy of the bytes.
class OwnedInput final : public base::core::AbstractInputStream {
public:
    // This stream gets the byte order as well as the inner one, since callers use the typed reads
    // it inherits.
    explicit OwnedInput(Bytes bytes)
        : AbstractInputStream(nullptr, base::core::LITTLE_ENDIAN_MODE),
          mBytes(std::move(bytes)),
          mIn(mBytes, nullptr, base::core::LITTLE_ENDIAN_MODE)
    {
    }
    size_t read(void* buffer, size_t byteCount) override { return mIn.read(buffer, byteCount); }
    size_t available() override { return mIn.available(); }

private:
    // Must stay declared before mIn, which is constructed from it; members are initialised in
    // declaration order.
    Bytes mBytes;
    base::core::VectorInputStream mIn;
};

// Returned as a temporary that is built in the caller's place, so the bytes and the inner stream
// over them are not moved apart.
inline OwnedInput reader(Bytes bytes) { return OwnedInput(std::move(bytes)); }

// The message of the IOException that reading bytes raises, or
// "(nothing thrown)"; with everything consumed noted as such.
inline std::string failure(const Bytes& bytes, const std::function<void(base::core::AbstractInputStream&)>& read)
{
    base::core::VectorInputStream in(bytes, nullptr, base::core::LITTLE_ENDIAN_MODE);
    try {
        read(in);
    } catch (const base::core::IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(nothing thrown)";
}

// Each call appends and returns the builder for chaining. Nothing is padded or aligned.
struct Builder {
    Bytes bytes;
    Builder& i32(int32_t v)
    {
        // Lowest byte first: 258 gives 2, 1, 0, 0. The unsigned cast keeps negative values well
        // defined, so -1 gives four FF bytes.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Builder& i64(int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    Builder& f64(double v)
    {
        uint64_t bits = 0;
        // Copies the bit pattern, so 1.0 becomes six 0 bytes, F0, 3F.
        std::memcpy(&bits, &v, sizeof bits);
        return i64(static_cast<int64_t>(bits));
    }
    Builder& raw(const Bytes& more)
    {
        // No length goes in front, and more must not be this builder's own vector.
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Builder& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Builder& ascii(const char* text)
    {
        const std::string s(text);
        // A 32-bit byte count and no terminator: "T" becomes 1, 0, 0, 0, 54 in hex.
        i32(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Builder& zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
};

} // namespace protocol_bytes
