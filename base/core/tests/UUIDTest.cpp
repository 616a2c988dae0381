#include "base/core/system/UUID.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"

#include "gtest/gtest.h"

using namespace base::core;

TEST(UUID, TextRoundTrip)
{
    const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0x00, 0x10, 0xa0, 0xff, 0x7f, 0x80, 0x09, 0x90};
    const UUID u(bytes);
    EXPECT_EQ(u.toString().toStdString(), "01234567-89ab-cdef-0010-a0ff7f800990");
    EXPECT_EQ(UUID::fromString(u.toString()), u);
    EXPECT_EQ(UUID::fromString(String("01234567-89AB-CDEF-0010-A0FF7F800990")), u);
    EXPECT_EQ(UUID().toString().toStdString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(UUID().isNull());
    EXPECT_FALSE(u.isNull());
}

TEST(UUID, RandomValues)
{
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    EXPECT_FALSE(a == b);
    EXPECT_EQ(UUID::fromString(a.toString()), a);
    EXPECT_EQ(a.bytes()[6] >> 4, 4);      // version 4
    EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80); // RFC 4122 variant
    const Value<UUID> boxed(a);
    EXPECT_EQ(boxed.getValue(), a);
}

TEST(UUID, RejectsMalformedText)
{
    const char* cases[] = {
        "",
        "01234567-89ab-cdef-0010-a0ff7f80099",   // 35
        "01234567-89ab-cdef-0010-a0ff7f8009900", // 37
        "01234567_89ab-cdef-0010-a0ff7f800990",  // '_' at 8
        "01234567-89ab-cdef-0010a-0ff7f800990",  // dash moved
        "0123456g-89ab-cdef-0010-a0ff7f800990",  // not hex
        "01234567-89ab-cdef-0010-a0ff7f80099 ",
        "{1234567-89ab-cdef-0010-a0ff7f80099}",
    };
    for (const char* text : cases) {
        try {
            UUID::fromString(String(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const InvalidUUIDException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), std::string("Invalid UUID: ") + text);
        }
    }
    // A code point above the byte range is no digit either.
    std::u32string wide = U"01234567-89ab-cdef-0010-a0ff7f80099";
    wide.push_back(U'\U0001F600');
    EXPECT_THROW(UUID::fromString(String(wide.data(), static_cast<int32_t>(wide.size()))), InvalidUUIDException);
}
