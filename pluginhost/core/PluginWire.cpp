/*
 * Checks the counts and string lengths of incoming bodies before anything is built from them.
 * readString has to consume the header to check it, so it passes the stream on through a
 * HeaderReplay, which serves those four bytes again and then continues with the real stream.
 */
#include "pluginhost/core/PluginWire.h"

#include "base/core/object/Exception.h"

#include <algorithm>
#include <cstring>

namespace pluginhost::wire {

namespace {

// Gives the four header bytes already taken back first, so the base
// library's String reader decodes the text as it always does.
class HeaderReplay final : public base::core::AbstractInputStream {
public:
    HeaderReplay(base::core::AbstractInputStream& inner, uint32_t header)
        : AbstractInputStream(&inner.getEncoding(), inner.getEndianMode()), mInner(inner)
    {
        // Encoded in the inner stream's byte order, so the header decodes to the same value again:
        // 5 becomes 05 00 00 00 in little-endian.
        if (inner.getEndianMode() == base::core::BIG_ENDIAN_MODE)
            base::core::endian::store32BE(mHeader, header);
        else
            base::core::endian::store32LE(mHeader, header);
    }

    size_t read(void* buffer, size_t byteCount) override
    {
        if (mReplayed < sizeof(mHeader)) {
            // A read never spans header and text: asking for 10 bytes at the start returns 4, and
            // the next call goes to the inner stream.
            const size_t part = std::min(byteCount, sizeof(mHeader) - mReplayed);
            std::memcpy(buffer, mHeader + mReplayed, part);
            mReplayed += part;
            return part;
        }
        return mInner.read(buffer, byteCount);
    }

private:
    base::core::AbstractInputStream& mInner;
    uint8_t mHeader[4];
    size_t mReplayed = 0;
};

} // namespace

int32_t readCount(base::core::AbstractInputStream& in, int32_t maximum, const char* what)
{
    const int32_t count = in.readInt32();
    if (count < 0)
        throw base::core::IOException(
            base::core::StringBuilder("Invalid ").append(what).append(": ").appendInt(count).toString());
    // Cannot fire when maximum is UNLIMITED; only the negative check applies then.
    if (count > maximum)
        throw base::core::IOException(base::core::StringBuilder()
                                          .append(what)
                                          .append(" ")
                                          .appendInt(count)
                                          .append(" exceeds the limit of ")
                                          .appendInt(maximum)
                                          .toString());
    return count;
}

void readString(base::core::AbstractInputStream& in, base::core::String& out)
{
    const auto header = static_cast<uint32_t>(in.readInt32());
    // The top bit is not part of the length: 0x80000005 means 5 units. The replay gets the whole
    // header, with that bit intact.
    const uint32_t units = header & 0x7FFFFFFFu;
    if (units == 0) {
        out = base::core::String();
        return;
    }
    // 1048576 units pass, 1048577 throw with out untouched.
    if (units > static_cast<uint32_t>(MAXIMUM_STRING_UNITS))
        throw base::core::IOException(base::core::StringBuilder("A string of ")
                                          .appendInt(units)
                                          .append(" units exceeds the limit of ")
                                          .appendInt(MAXIMUM_STRING_UNITS)
                                          .toString());
    HeaderReplay replay(in, header);
    replay.readString(out);
}

base::core::String readString(base::core::AbstractInputStream& in)
{
    base::core::String text;
    readString(in, text);
    return text;
}

} // namespace pluginhost::wire
