#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include "gtest/gtest.h"

#include <iconv.h>
#include <random>

using namespace base::core;

namespace {

std::vector<uint8_t> encoded(const TextEncoding& e, const std::u32string& text)
{
    std::vector<uint8_t> bytes;
    VectorOutputStream out(bytes);
    for (char32_t c : text)
        e.encodeChar(c, out);
    return bytes;
}

std::u32string decodedAll(const TextEncoding& e, const std::vector<uint8_t>& bytes)
{
    MemoryInputStream in(bytes.data(), bytes.size());
    const String s = e.decode(in, -1);
    return std::u32string(s.begin(), s.end());
}

using Bytes = std::vector<uint8_t>;

TEST(TextEncoding, EncodedBytes)
{
    const struct {
        const TextEncoding& encoding;
        char32_t codePoint;
        Bytes bytes;
    } cases[] = {
        {TextEncoding::utf8(), 0xE9, {0xC3, 0xA9}},
        {TextEncoding::utf8(), 0x20AC, {0xE2, 0x82, 0xAC}},
        {TextEncoding::utf8(), 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {TextEncoding::utf8(), 0x110000, {}},
        {TextEncoding::utf8(), 0xD800, {0xED, 0xA0, 0x80}},
        {TextEncoding::utf16BE(), 0x1F600, {0xD8, 0x3D, 0xDE, 0x00}},
        {TextEncoding::utf16LE(), 0x1F600, {0x3D, 0xD8, 0x00, 0xDE}},
        {TextEncoding::utf16LE(), 0x41, {0x41, 0x00}},
        {TextEncoding::utf32BE(), 0x1F600, {0x00, 0x01, 0xF6, 0x00}},
        {TextEncoding::utf32LE(), 0x1F600, {0x00, 0xF6, 0x01, 0x00}},
        {TextEncoding::latin1(), 0x20AC, {0x3F}},
        {TextEncoding::latin1(), 0xE9, {0xE9}},
        {TextEncoding::safeAscii(), 0xE9, {0x3F}},
        {TextEncoding::extendedAscii(), 0xFF, {0xFF}},
        {TextEncoding::ascii(), 0x7F, {0x7F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded(c.encoding, {c.codePoint}), c.bytes) << std::hex << static_cast<uint32_t>(c.codePoint);
}

TEST(TextEncoding, RefusalTextsNameTheCharacterItself)
{
    try {
        encoded(TextEncoding::extendedAscii(), {0x20AC});
        FAIL();
    } catch (const TextEncodingException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Character '\xE2\x82\xAC' cannot be encoded in Extended ASCII format");
    }
    try {
        encoded(TextEncoding::ascii(), {0xE9});
        FAIL();
    } catch (const TextEncodingException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Character '\xC3\xA9' cannot be encoded in ASCII format");
    }
}

TEST(TextEncoding, DecodingSteps)
{
    EXPECT_EQ(decodedAll(TextEncoding::safeAscii(), {0xC3, 0x41}), U"?A");
    EXPECT_EQ(decodedAll(TextEncoding::latin1(), {0xE9}), U"\u00E9");
    EXPECT_EQ(decodedAll(TextEncoding::utf8(), {0xED, 0xA0, 0x80}), std::u32string(1, char32_t(0xD800)));
    // An unpaired high surrogate followed by another unit gives both.
    EXPECT_EQ(decodedAll(TextEncoding::utf16BE(), {0xD8, 0x3D, 0x00, 0x41}), (std::u32string{0xD83D, U'A'}));
    // A high surrogate at the very end gives itself.
    EXPECT_EQ(decodedAll(TextEncoding::utf16BE(), {0x00, 0x41, 0xD8, 0x3D}), (std::u32string{U'A', 0xD83D}));
    EXPECT_EQ(decodedAll(TextEncoding::utf32LE(), {0x00, 0xF6, 0x01, 0x00}), U"\U0001F600");
    // U+10FFFF, the last code point, still reads.
    EXPECT_EQ(decodedAll(TextEncoding::utf8(), {0xF4, 0x8F, 0xBF, 0xBF}), std::u32string(1, char32_t(0x10FFFF)));
}

TEST(TextEncoding, DecodingErrors)
{
    const struct {
        const TextEncoding& encoding;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {TextEncoding::ascii(), {0xC3}, "Invalid ASCII byte: c3"},
        {TextEncoding::utf8(), {0xC3, 0x28}, "Invalid UTF8 encoding"},
        {TextEncoding::utf8(), {0xE2, 0x82}, "Unexpected end of string"},
        {TextEncoding::utf8(), {0xFF}, "Invalid UTF8 encoding"},
        // U+110000 and the largest four-byte form: no writer can give them back.
        {TextEncoding::utf8(), {0xF4, 0x90, 0x80, 0x80}, "Invalid UTF8 encoding"},
        {TextEncoding::utf8(), {0xF7, 0xBF, 0xBF, 0xBF}, "Invalid UTF8 encoding"},
        {TextEncoding::utf32BE(), {0x00, 0x11, 0x00, 0x00}, "Invalid UTF32 encoding"},
    };
    for (const auto& c : cases) {
        try {
            decodedAll(c.encoding, c.bytes);
            ADD_FAILURE() << c.message;
        } catch (const TextDecodingException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.message);
        }
    }
    MemoryInputStream empty(nullptr, 0);
    EXPECT_THROW(TextEncoding::utf8().decodeChar(empty), EOSException);
}

TEST(TextEncoding, DecodeDropsZerosAndReadUntilStopsAtThem)
{
    const Bytes bytes{0x41, 0x00, 0x42};
    EXPECT_EQ(decodedAll(TextEncoding::utf8(), bytes), U"AB");
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(TextEncoding::utf8().readUntil(in, U':', -1).toStdString(), "A");
    const Bytes line{'a', 'b', '\r', '\n', 'c'};
    MemoryInputStream lines(line.data(), line.size());
    String first;
    lines.readLine(first);
    EXPECT_EQ(first.toStdString(), "ab\r");
    String second;
    lines.readLine(second);
    EXPECT_EQ(second.toStdString(), "c");
    MemoryInputStream limited(line.data(), line.size());
    EXPECT_EQ(TextEncoding::utf8().decode(limited, 2).toStdString(), "ab");
}

TEST(TextEncoding, ByteLengthOfZeroTerminatedText)
{
    const char16_t wide[] = {0x41, 0x42, 0};
    EXPECT_EQ(TextEncoding::utf16LE().byteLength(wide), 4u);
    const char32_t quad[] = {0x41, 0};
    EXPECT_EQ(TextEncoding::utf32LE().byteLength(quad), 4u);
    EXPECT_EQ(TextEncoding::utf8().byteLength("h\xC3\xA9"), 3u);
}

// Valid text through glibc iconv and through our encodings must agree.
std::vector<uint8_t> viaIconv(const char* to, const std::u32string& text)
{
    iconv_t cd = iconv_open(to, "UTF-32LE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<uint8_t> out(text.size() * 4 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * 4;
    char* o = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::u32string randomValidText(std::mt19937& rng, size_t length)
{
    std::uniform_int_distribution<uint32_t> plane(0, 9);
    std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF);
    std::u32string text;
    while (text.size() < length) {
        uint32_t c = plane(rng) < 5 ? 1 + any(rng) % 0x7F : any(rng);
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        text.push_back(static_cast<char32_t>(c));
    }
    return text;
}

TEST(TextEncoding, AgreesWithIconvOnValidText)
{
    std::mt19937 rng(1234);
    const struct {
        const TextEncoding& encoding;
        const char* iconvName;
    } encodings[] = {
        {TextEncoding::utf8(), "UTF-8"},       {TextEncoding::utf16BE(), "UTF-16BE"},
        {TextEncoding::utf16LE(), "UTF-16LE"}, {TextEncoding::utf32BE(), "UTF-32BE"},
        {TextEncoding::utf32LE(), "UTF-32LE"},
    };
    for (int round = 0; round < 50; ++round) {
        const std::u32string text = randomValidText(rng, 200);
        for (const auto& e : encodings) {
            const Bytes reference = viaIconv(e.iconvName, text);
            ASSERT_EQ(encoded(e.encoding, text), reference) << e.iconvName;
            ASSERT_EQ(decodedAll(e.encoding, reference), text) << e.iconvName;
        }
        const Bytes utf8 = viaIconv("UTF-8", text);
        const std::string asText(utf8.begin(), utf8.end());
        const String s(asText);
        ASSERT_EQ(std::u32string(s.begin(), s.end()), text);
        ASSERT_EQ(s.toStdString(), asText);
    }
}

} // namespace
