/*
 * Moves bytes over a connected socket and converts between UTF-8 text and the length-prefixed
 * string layout. Reads end in readExact and writes in writeAll, which loop until the whole count
 * is through or throw. The append functions only extend a byte vector, so a message can be put
 * together first and sent with one call. A string's header counts ASCII characters or UTF-16
 * units, never UTF-8 bytes, which is why wide text passes through code points in both directions.
 */
#include "testing/handshake/Wire.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace standin {

namespace {

std::u32string utf8ToCodePoints(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte tells how many continuation bytes follow. For C3 A9, extra is 1, the lead
        // keeps 0x03, and (0x03 << 6) | 0x29 gives U+00E9.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        ++i;
        // The size check ends a sequence that the input cuts short, so the loop never reads past
        // the string.
        for (; extra > 0 && i < s.size(); --extra, ++i)
            c = (c << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
        out.push_back(c);
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

Connection::~Connection() { close(); }

void Connection::close()
{
    if (mFd >= 0) {
        ::close(mFd);
        // Forgetting the number makes a second close, such as the destructor's after an explicit
        // one, do nothing. Otherwise it could hit a descriptor that has since been given the same
        // number.
        mFd = -1;
    }
}

void Connection::readExact(void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    // recv may deliver less than asked, so the loop advances until count is used up. A read
    // time-out applies to each recv, so a slow but steady sender can take longer than that in
    // total.
    while (count > 0) {
        const ssize_t n = ::recv(mFd, p, count, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw std::runtime_error("no data from the client in time");
        // Zero means the other side has ended the stream; errors other than an interruption or a
        // time-out are reported the same way.
        if (n <= 0)
            throw PeerClosed();
        p += n;
        count -= static_cast<size_t>(n);
    }
}

uint8_t Connection::readU8()
{
    uint8_t b;
    readExact(&b, 1);
    return b;
}

uint32_t Connection::readU32BE()
{
    uint8_t b[4];
    readExact(b, 4);
    // The casts come before the shifts because a uint8_t would be promoted to int, where a top
    // byte of 0x80 or more would reach the sign bit.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::string Connection::readWireString()
{
    const uint32_t header = readU32BE();
    const bool wide = (header & 0x80000000u) != 0;
    const uint32_t count = header & 0x7FFFFFFFu;
    // The limit counts units, so a wide string may still take 32 MiB.
    if (count > (1u << 24))
        throw std::runtime_error("string too long for the peer");
    // Memory grows only as the bytes come in, whatever the header announces.
    const size_t total = wide ? size_t{count} * 2 : count;
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> bytes;
    while (bytes.size() < total) {
        const size_t at = bytes.size();
        bytes.resize(at + std::min(kChunk, total - at));
        readExact(bytes.data() + at, bytes.size() - at);
    }
    return decodeWireText(bytes.data(), count, wide);
}

void Connection::setReadTimeout(int64_t millis)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(millis / 1000);
    // The remainder goes into microseconds: 1500 ms becomes 1 s and 500000 us.
    t.tv_usec = static_cast<suseconds_t>((millis % 1000) * 1000);
    ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof(t));
}

void Connection::writeAll(const void* data, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, and so into
        // PeerClosed, instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(mFd, p, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw PeerClosed();
        p += n;
        count -= static_cast<size_t>(n);
    }
}

void appendU32BE(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void appendLoginSucceeded(std::vector<uint8_t>& out, const std::vector<uint8_t>& document,
                          const std::string& requestSemaphoreName)
{
    appendU32BE(out, 26);
    // The document is preceded by its size in bytes, while the two strings carry their own
    // headers. The order of the calls is the layout on the wire.
    appendU32BE(out, static_cast<uint32_t>(document.size()));
    out.insert(out.end(), document.begin(), document.end());
    appendWireString(out, "engine");
    appendU32BE(out, 3);
    appendU32BE(out, 8);
    appendU32BE(out, 3);
    appendWireString(out, requestSemaphoreName);
}

void appendWireString(std::vector<uint8_t>& out, const std::string& utf8)
{
    const std::u32string text = utf8ToCodePoints(utf8);
    // One code point outside ASCII makes the whole string wide. If there is none, the UTF-8 bytes
    // are already the narrow form and are copied unchanged.
    bool wide = false;
    for (char32_t c : text)
        wide = wide || c >= 0x80;
    if (!wide) {
        appendU32BE(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), utf8.begin(), utf8.end());
        return;
    }
    std::vector<uint16_t> units;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits
            // 0xDE00. The header then counts two units for this one character.
            units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
    }
    appendU32BE(out, 0x80000000u | static_cast<uint32_t>(units.size()));
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u));
    }
}

std::string decodeWireText(const uint8_t* bytes, uint32_t count, bool wide)
{
    std::string out;
    if (!wide) {
        out.assign(reinterpret_cast<const char*>(bytes), count);
        return out;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char32_t u = static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        // Only a high surrogate followed by a low one is joined, and the pair uses up two units.
        // The i + 1 < count test keeps the look-ahead inside the buffer when the text ends in a
        // high surrogate.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            const char32_t v = static_cast<char32_t>(bytes[2 * i + 2] << 8 | bytes[2 * i + 3]);
            if (v >= 0xDC00 && v < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

} // namespace standin
