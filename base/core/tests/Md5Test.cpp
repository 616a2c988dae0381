/*
 * Checks the MD5 code against published digests, against OpenSSL on pseudo-random data, and at its
 * lower level, where the caller pads the blocks itself. The streaming tests go through update and
 * then finish, while the block tests call md5Initialize and md5Update on a bare four-word state.
 * Most results are compared as hex text from md5DigestToHex, which has a test of its own.
 */
#include "base/core/system/Md5.h"

#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

using namespace base::core;

namespace {

std::string opensslMd5Hex(const uint8_t* data, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
    // 16 digest bytes give 32 hex digits and a terminator.
    char hex[33];
    md5DigestToHex(digest, hex);
    return hex;
}

} // namespace

TEST(Md5, Rfc1321Vectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto [text, hex] : cases)
        EXPECT_EQ(md5Hex(text, std::char_traits<char>::length(text)).toStdString(), hex) << text;
}

TEST(Md5, MatchesOpenSslOnRandomDataInAnyPieces)
{
    // The fixed seed makes data and piece sizes the same on every run.
    std::mt19937 random(1321);
    std::vector<uint8_t> data(20000);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(random());
    // Lengths around the padding boundaries and larger ones.
    std::vector<size_t> lengths;
    // Padding needs one byte plus an 8-byte length, so 55 bytes still fit one block and 56 need a
    // second. This range passes that edge three times: at 55, 119 and 183.
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : {1000u, 4095u, 4096u, 4097u, 19999u, 20000u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        const std::string expected = opensslMd5Hex(data.data(), n);
        EXPECT_EQ(md5Hex(data.data(), n).toStdString(), expected) << n;
        // The same bytes fed in uneven pieces.
        Md5 md5;
        size_t at = 0;
        while (at < n) {
            // Pieces run from 1 to 150 bytes, so some stay inside a 64-byte block and some span
            // several. For n = 0 the loop is skipped and finish runs without any update.
            const size_t piece = std::min<size_t>(n - at, 1 + random() % 150);
            md5.update(data.data() + at, piece);
            at += piece;
        }
        uint8_t digest[16];
        md5.finish(digest);
        char hex[33];
        md5DigestToHex(digest, hex);
        EXPECT_EQ(hex, expected) << n;
    }
}

TEST(Md5, BlockTransformWithCallerPadding)
{
    // "abc" padded by hand into one block, as a caller of the transform does.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // Three bytes are 24 bits; the count fills bytes 56 to 63, lowest first, so the rest stay
    // zero.
    block[56] = 24; // bit count, little-endian
    uint32_t state[4];
    md5Initialize(state);
    md5Update(state, block, 64);
    uint8_t digest[16];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            digest[4 * k + j] = static_cast<uint8_t>(state[k] >> (8 * j));
    char hex[33];
    md5DigestToHex(digest, hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, HexDigits)
{
    const uint8_t digest[16] = {0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xff,
                                0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    char hex[34];
    // Digits take 0 to 31 and the terminator 32, so a write past the end would change this mark.
    hex[33] = 'X';
    md5DigestToHex(digest, hex);
    EXPECT_STREQ(hex, "00010f107f80abff123456789abcdef0");
    EXPECT_EQ(hex[33], 'X');
}

TEST(Md5DeathTest, PartialBlockIsRefused)
{
    uint32_t state[4];
    md5Initialize(state);
    // One whole block and one byte more: the transform takes only multiples of 64.
    uint8_t data[65] = {};
    EXPECT_DEATH(md5Update(state, data, 65), "MD5 block transform given a partial block");
}
