// The objects the host makes for plug-ins: attribute lists (conversions
// between kinds, the string buffer's limits), messages with lists of their
// own, the host application's answers, the memory stream, and the names of
// result codes.
#include "pluginhost/vst3/Vst3Messages.h"
#include "pluginhost/vst3/Vst3Results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

// Builds the list, message and stream objects directly, without a plug-in module or a host, and
// checks what they answer to good and bad input. The objects are reference counted and start with
// one reference owned by the test, so each one ends with a release. This holder does that for
// attribute lists, even when an ASSERT leaves the test early, while the message and stream tests
// call release themselves. The last test needs no object: it compares the texts that result codes
// turn into.
struct ListHolder {
    ListHolder() : list(new Vst3AttributeList()) {}
    ~ListHolder() { list->release(); }
    Vst3AttributeList* list;
};

// The stored double is rounded first and range checked as a 32-bit value, although getInt hands
// back 64 bits. 2.5 becomes 3 and -2.5 becomes -3, while 2147483648.0 is one past the largest
// int32 and gives 0 instead of being clamped. NaN and infinity also give 0, and the call still
// succeeds.
TEST(Vst3AttributeListTest, IntegersReadFromStoredFloatsRoundHalvesAwayFromZeroWithinInt32)
{
    struct Case {
        double stored;
        int64 expected;
    };
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.49, 2},
        {-0.4, 0},
        {2147483647.0, 2147483647},
        {2147483648.0, 0},
        {-3e12, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        ListHolder holder;
        ASSERT_EQ(holder.list->setFloat("x", c.stored), kResultOk);
        // Starts at a value no row expects, so a getInt that returned success without writing
        // would be caught.
        int64 value = 99;
        EXPECT_EQ(holder.list->getInt("x", value), kResultOk);
        EXPECT_EQ(value, c.expected) << c.stored;
    }
}

// An id that exists yields success with a converted or zero value, and only a missing id yields
// kResultFalse. A plug-in therefore can't tell a stored 0 from a kind that has no conversion.
TEST(Vst3AttributeListTest, KindsConvertOrGiveZeroAndMissingIdsAreFalse)
{
    ListHolder holder;
    Vst3AttributeList& list = *holder.list;
    list.setInt("i", -7);
    const char16_t text[] = u"abc";
    list.setString("s", text);
    const uint8_t bytes[3] = {9, 8, 7};
    list.setBinary("b", bytes, 3);
    double number = 1.0;
    EXPECT_EQ(list.getFloat("i", number), kResultOk);
    EXPECT_EQ(number, -7.0);
    EXPECT_EQ(list.getFloat("s", number), kResultOk);
    EXPECT_EQ(number, 0.0);
    int64 integer = 5;
    EXPECT_EQ(list.getInt("b", integer), kResultOk);
    EXPECT_EQ(integer, 0);
    EXPECT_EQ(list.getInt("missing", integer), kResultFalse);
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list.getBinary("b", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const uint8_t*>(data)[2], 7);
    // An integer is not exposed as bytes: the pointer and size left by the previous call must both
    // be cleared.
    EXPECT_EQ(list.getBinary("i", data, size), kResultOk);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // Setting again replaces the kind.
    list.setFloat("s", 1.5);
    EXPECT_EQ(list.getFloat("s", number), kResultOk);
    EXPECT_EQ(number, 1.5);
}

// The size argument counts bytes, not characters. 16 bytes hold 8 units of char16_t, so seven
// letters and the terminator fit, and the # in buffer[8] proves that nothing was written past
// them.
TEST(Vst3AttributeListTest, GetStringCopiesWhatFitsWithItsTerminatorAndWritesNothingBelowTwoBytes)
{
    ListHolder holder;
    Vst3AttributeList& list = *holder.list;
    const std::u16string twenty = u"abcdefghijklmnopqrst";
    list.setString("t", twenty.c_str());
    char16_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(list.getString("t", buffer, 16), kResultOk);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    EXPECT_EQ(buffer[8], u'#');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // One byte can't hold even the terminator, so the call fails and the buffer keeps its #.
    EXPECT_EQ(list.getString("t", buffer, 1), kResultFalse);
    EXPECT_EQ(list.getString("t", buffer, 0), kResultFalse);
    EXPECT_EQ(buffer[0], u'#');
    // Two bytes are the smallest size that succeeds: there is room for the terminator alone.
    EXPECT_EQ(list.getString("t", buffer, 2), kResultOk);
    EXPECT_EQ(buffer[0], 0);

    list.setInt("n", 3);
    buffer[0] = u'#';
    EXPECT_EQ(list.getString("n", buffer, sizeof(buffer)), kResultOk);
    EXPECT_EQ(buffer[0], 0);
    // A null string is stored as an empty one, so the id exists and reading it succeeds.
    list.setString("null", nullptr);
    EXPECT_EQ(list.getString("null", buffer, sizeof(buffer)), kResultOk);
    EXPECT_EQ(buffer[0], 0);
}

TEST(Vst3MessageTest, TwoMessagesShareNoAttributes)
{
    auto* first = new Vst3Message();
    auto* second = new Vst3Message();
    first->getAttributes()->setInt("shared", 42);
    int64 value = 0;
    EXPECT_EQ(second->getAttributes()->getInt("shared", value), kResultFalse);
    EXPECT_EQ(first->getAttributes()->getInt("shared", value), kResultOk);
    EXPECT_EQ(value, 42);
    first->setMessageID("hello");
    EXPECT_STREQ(first->getMessageID(), "hello");
    first->setMessageID(nullptr);
    EXPECT_STREQ(first->getMessageID(), "");
    void* face = nullptr;
    EXPECT_EQ(second->queryInterface(IMessage::iid.bytes, &face), kResultOk);
    EXPECT_EQ(face, static_cast<IMessage*>(second));
    // Gives back the reference that queryInterface added. The message stays alive on its first
    // reference, which the last line of the test drops.
    second->release();
    EXPECT_EQ(second->queryInterface(IAttributeList::iid.bytes, &face), kNoInterface);
    first->release();
    second->release();
}

TEST(Vst3MemoryStreamTest, WritesReadsBackAndRefusesSeeksBeforeTheStart)
{
    auto* stream = new Vst3MemoryStream();
    char bytes[4] = {1, 2, 3, 4};
    int32 count = 0;
    EXPECT_EQ(stream->write(bytes, 4, &count), kResultOk);
    EXPECT_EQ(count, 4);
    int64 position = -1;
    EXPECT_EQ(stream->seek(-1, IBStream::kIBSeekSet, &position), kInvalidArgument);
    EXPECT_EQ(stream->seek(1, IBStream::kIBSeekSet, &position), kResultOk);
    char back[8] = {};
    // From position 1 of 4 bytes only 3 are left, so asking for 8 succeeds with a count of 3.
    EXPECT_EQ(stream->read(back, 8, &count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(stream->read(back, -1, &count), kInvalidArgument);
    stream->release();
}

TEST(Vst3ResultsTest, CodesAreNamedByTheTableAndUnknownOnesByTheirValue)
{
    struct Case {
        tresult code;
        const char* name;
    };
    const Case cases[] = {
        {kResultOk, "kResultOk"},
        {kResultFalse, "kResultFalse"},
        {kNoInterface, "kNoInterface"},
        {kInvalidArgument, "kInvalidArgument"},
        {kNotImplemented, "kNotImplemented"},
        {kInternalError, "kInternalError"},
        {kNotInitialized, "kNotInitialized"},
        {kOutOfMemory, "kOutOfMemory"},
    };
    for (const Case& c : cases) {
        base::core::String text("x: ");
        // The name is appended to the text, so the "x: " already there must survive.
        resultCodeName(text, c.code);
        EXPECT_EQ(text.toStdString(), std::string("x: ") + c.name);
    }
    base::core::String unknown;
    resultCodeName(unknown, 77);
    EXPECT_EQ(unknown.toStdString(), "Error code 77");
    EXPECT_TRUE(resultCodeError("\"op\"", kResultOk, 1).isEmpty());
    EXPECT_EQ(resultCodeError("\"op\"", kInternalError, 12).toStdString(),
              "\"op\" returned error code: 4 (kInternalError)\n in pluginhost/vst3/Vst3PluginInstance : 12");
    // For a code outside the table the two functions differ: resultCodeName puts the number in its
    // text, while resultCodeError prints the number and then "Unknown result!". The last argument
    // ends up after the colon.
    EXPECT_EQ(resultCodeError("\"op\"", 77, 3).toStdString(),
              "\"op\" returned error code: 77 (Unknown result!)\n in pluginhost/vst3/Vst3PluginInstance : 3");
}

} // namespace
