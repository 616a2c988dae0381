// MIDI event expressions: every code of the table read and evaluated, the
// wrapping and undefined cases of the arithmetic, the variables of channel
// and system messages, the byte order of the byte-array form, and what the
// reader refuses (unknown codes, runaway depth, truncated input) without
// ending the process.
#include "MidiExpressionCodes.h"

#include "engine/io/midi/MidiEventExpression.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using MidiSystem::MidiEventExpression;
using MidiSystem::readMidiEventExpression;

using miditest::bytesOf;
using miditest::message;
using miditest::read;

// Turns the outcome into text that can be compared: the message of the IOException, or "(read)"
// when the bytes made an expression. Another kind of exception is not caught and fails the test.
std::string refusal(const std::vector<int8_t>& bytes)
{
    try {
        readMidiEventExpression(bytes);
    } catch (const base::core::IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(read)";
}

// The codes are 64 bits wide so that 0x80000000 and -1 can stand in one list without narrowing;
// bytesOf keeps the low 32 bits, which turns 0x80000000 into INT_MIN.
struct Case {
    const char* what;
    std::vector<int64_t> codes;
    int32_t expected;
};

TEST(MidiEventExpression, EveryCodeEvaluatesAsTheTableSays)
{
    const uint32_t noteOn = message(0x93, 60, 100);
    // Codes are in prefix order: an operator, then its operands, and 21 takes the next word as its
    // value. {3, 23, 21, 0x93} is equals(status, 0x93), which is 1 for this note. Shift counts use
    // their low five bits: 33 shifts by 1, 36 by 4 and -1 by 31. Division and remainder by 0 give
    // 0, as do INT_MIN / -1 and INT_MIN % -1.
    const std::vector<Case> cases = {
        {"and", {0, 19, 21, 5}, 1},
        {"and with 0", {0, 19, 20}, 0},
        {"or", {1, 20, 21, -3}, 1},
        {"or of zeros", {1, 20, 20}, 0},
        {"not 7", {2, 21, 7}, 0},
        {"not 0", {2, 20}, 1},
        {"equals", {3, 23, 21, 0x93}, 1},
        {"not equals", {4, 24, 21, 60}, 0},
        {"less, signed", {5, 21, -1, 20}, 1},
        {"less equals", {6, 21, 4, 21, 4}, 1},
        {"greater, signed", {7, 21, 0x80000000, 20}, 0},
        {"greater equals", {8, 25, 21, 101}, 0},
        {"bit and", {9, 21, 0xF0, 23}, 0x90},
        {"bit or", {10, 21, 0x100, 26}, 0x103},
        {"bit xor", {11, 21, 0xFF, 21, 0x0F}, 0xF0},
        {"plus wraps", {12, 21, INT_MAX, 19}, INT_MIN},
        {"minus wraps", {13, 21, INT_MIN, 19}, INT_MAX},
        {"multiply wraps", {14, 21, 0x10000, 21, 0x10000}, 0},
        {"divide truncates toward 0", {15, 21, -7, 21, 2}, -3},
        {"remainder takes the sign of the left", {16, 21, -7, 21, 2}, -1},
        {"divide by 0", {15, 21, 9, 20}, 0},
        {"remainder by 0", {16, 21, 9, 20}, 0},
        {"INT_MIN / -1", {15, 21, INT_MIN, 21, -1}, 0},
        {"INT_MIN % -1", {16, 21, INT_MIN, 21, -1}, 0},
        {"shift left by 33", {17, 21, 1, 21, 33}, 2},
        {"shift left into the sign", {17, 19, 21, 31}, INT_MIN},
        {"shift left by a negative count", {17, 19, 21, -1}, INT_MIN},
        {"shift right copies the sign", {18, 21, 0x80000000, 21, 4}, static_cast<int32_t>(0xF8000000u)},
        {"shift right of a positive value", {18, 21, 0x40, 21, 36}, 4},
        {"literal 1", {19}, 1},
        {"literal 0", {20}, 0},
        {"literal -5", {21, -5}, -5},
        {"event", {22}, 0x933C64},
        {"status", {23}, 0x93},
        {"data 1", {24}, 60},
        {"data 2", {25}, 100},
        {"channel", {26}, 3},
        {"status 0x90 and velocity above 0", {0, 3, 23, 21, 0x90, 7, 25, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SmartPtr<MidiEventExpression> expression = read(c.codes);
        ASSERT_NE(expression, nullptr);
        EXPECT_EQ(expression->evaluate(noteOn), c.expected);
    }
    // Reads as and(equals(status, 0x90), greater(data 2, 0)). The status includes the channel, so
    // 0x93 gave 0 in the table, while 0x90 gives 1 as soon as the velocity is above 0.
    const SmartPtr<MidiEventExpression> example = read({0, 3, 23, 21, 0x90, 7, 25, 20});
    EXPECT_EQ(example->evaluate(message(0x90, 60, 1)), 1);
    EXPECT_EQ(example->evaluate(message(0x90, 60, 0)), 0);
}

TEST(MidiEventExpression, TheTableNamesEveryCodeOnceWithItsOperands)
{
    using Operands = MidiSystem::MidiEventExpressionKind::Operands;
    for (int32_t code = 0; code < MidiEventExpression::KIND_COUNT; ++code) {
        SCOPED_TRACE(code);
        const MidiSystem::MidiEventExpressionKind* kind = MidiEventExpression::kindOf(code);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->code, code);
        // Codes 0 to 18 are operators with two operands, except for 2, which is not. Above them,
        // 21 is followed by a literal and the others stand alone.
        const Operands expected = code == 2    ? Operands::One
                                  : code <= 18 ? Operands::Two
                                  : code == 21 ? Operands::Literal
                                               : Operands::None;
        EXPECT_EQ(kind->operands, expected);
    }
    EXPECT_EQ(MidiEventExpression::kindOf(27), nullptr);
    EXPECT_EQ(MidiEventExpression::kindOf(-1), nullptr);
    // The kind is that of the root; the operands under it do not show in the name.
    EXPECT_STREQ(read({3, 23, 20})->kind().name, "EqualsMidiEventExpression");
    EXPECT_STREQ(read({26})->kind().name, "ChannelVariableMidiEventExpression");
}

TEST(MidiEventExpression, SystemMessagesHaveNoChannelAndTheEventVariableIsInReadingOrder)
{
    const uint32_t songPosition = message(0xF2, 0x11, 0x22);
    // The low four bits of 0xF2 are 2, but for a system message they are part of the status and
    // not a channel.
    EXPECT_EQ(read({26})->evaluate(songPosition), 0);
    // The packed message is 0x2211F2 with the status lowest; the variable puts the status highest,
    // then data 1, then data 2.
    EXPECT_EQ(read({22})->evaluate(songPosition), 0xF21122);
    // Data bytes are taken as 7 bits.
    EXPECT_EQ(read({24})->evaluate(message(0xB0, 0xFF, 0x80)), 0x7F);
    // 0x80 has just the eighth bit set, so cutting it to 7 bits leaves 0.
    EXPECT_EQ(read({25})->evaluate(message(0xB0, 0xFF, 0x80)), 0);
    EXPECT_EQ(read({26})->evaluate(message(0xBF, 1, 2)), 15);
}

TEST(MidiEventExpression, AStreamIsReadInItsOwnByteOrder)
{
    // The word 21, then its literal, high byte first. Read in the other order the first word would
    // be 0x15000000, which is no known code.
    const std::vector<uint8_t> bigEndian = {0, 0, 0, 21, 0x12, 0x34, 0x56, 0x78};
    base::core::VectorInputStream in(bigEndian, nullptr, base::core::BIG_ENDIAN_MODE);
    EXPECT_EQ(readMidiEventExpression(in)->evaluate(0u), 0x12345678);
    // The byte-array form has no stream to ask for its order and is read as little-endian, the way
    // bytesOf writes it.
    EXPECT_EQ(read({21, 0x12345678})->evaluate(0u), 0x12345678);
}

TEST(MidiEventExpression, TheReaderRefusesWhatItCannotBuild)
{
    EXPECT_EQ(refusal(bytesOf({27})), "Invalid MIDI event Expression type");
    EXPECT_EQ(refusal(bytesOf({0, 19, -1})), "Invalid MIDI event Expression type");
    // Where the input simply ends, the test asks for a refusal and leaves the wording open.
    EXPECT_NE(refusal(bytesOf({0, 19})), "(read)") << "ends inside the tree";
    EXPECT_NE(refusal(bytesOf({21})), "(read)") << "a literal without its value";
    EXPECT_NE(refusal({}), "(read)");
    // Three of the four bytes of a code are left.
    std::vector<int8_t> partial = bytesOf({19});
    partial.pop_back();
    EXPECT_NE(refusal(partial), "(read)") << "a code cut short";
}

// 10,000 nested nots would overrun the stack of a recursive reader; the
// reader stops at its depth instead. A tree of exactly that depth reads.
TEST(MidiEventExpression, DepthIsBounded)
{
    // Gives count nots around a literal 0, so the tree is count + 1 levels deep.
    auto nots = [](size_t count) {
        std::vector<int64_t> codes(count, 2);
        codes.push_back(20);
        return codes;
    };
    const int32_t limit = MidiEventExpression::MAXIMUM_DEPTH;
    EXPECT_EQ(refusal(bytesOf(nots(10000))), "MIDI event expression nested deeper than 256");
    // 256 nots and the literal make 257 levels, one too many; the 255 nots below make exactly 256.
    EXPECT_EQ(refusal(bytesOf(nots(static_cast<size_t>(limit)))), "MIDI event expression nested deeper than 256");
    const SmartPtr<MidiEventExpression> deepest = read(nots(static_cast<size_t>(limit - 1)));
    ASSERT_NE(deepest, nullptr);
    // Each not flips the 0 at the bottom, so an odd number of them gives 1, as 255 does.
    EXPECT_EQ(deepest->evaluate(0u), (limit - 1) % 2 == 0 ? 0 : 1);
}

} // namespace
