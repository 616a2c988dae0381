// MD5 (RFC 1321).
#pragma once

#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

// The state words A, B, C, D before the first block.
void md5Initialize(uint32_t state[4]);
// The block transform over length bytes, a multiple of 64 (a remainder is an
// assertion failure and is not processed). The caller keeps the bit count and
// the partial block and pads; Md5 below does that.
void md5Update(uint32_t state[4], const void* data, size_t length);
// The 16-byte digest as 32 lower-case hex digits and a terminating 0.
void md5DigestToHex(const uint8_t digest[16], char out[33]);

// Incremental MD5 over any number of bytes. One thread at a time.
class Md5 {
public:
    Md5() { reset(); }
    void reset();
    void update(const void* data, size_t length);
    // Pads, writes the digest and resets.
    void finish(uint8_t digest[16]);

private:
    uint32_t mState[4];
    uint64_t mLength = 0;
    uint8_t mBlock[64];
    size_t mInBlock = 0;
};

// MD5 of one byte block.
void md5Digest(const void* data, size_t length, uint8_t digest[16]);
// The same as 32 lower-case hex digits.
String md5Hex(const void* data, size_t length);

} // namespace base::core
