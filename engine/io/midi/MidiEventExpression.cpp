// The reader recurses once per node; its depth is bounded by MAXIMUM_DEPTH,
// so reading, evaluating and releasing a tree stay within a small stack.

#include "engine/io/midi/MidiEventExpression.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <array>
#include <climits>

namespace MidiSystem {

using base::core::SmartPtr;

namespace {

using Operands = MidiEventExpressionKind::Operands;
using Node = MidiEventExpression;

// With bits() below, moves arithmetic onto unsigned values and back: the conversion keeps the
// 32-bit pattern, so 0xFFFFFFFF becomes -1.
int32_t wrap(uint32_t value) noexcept VANTOR_NONBLOCKING { return static_cast<int32_t>(value); }
uint32_t bits(int32_t value) noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(value); }

// Neither helper checks for null. They rely on the reader having built as many operands as the row
// in kKinds states, so a function that calls rightOf must sit in a row marked Operands::Two.
int32_t leftOf(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return n.left()->evaluate(m); }
int32_t rightOf(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return n.right()->evaluate(m); }

// clang-format off
int32_t evalAnd(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) != 0 && rightOf(n, m) != 0; }
// Logical results are 0 or 1, not an operand's value. The right subtree is evaluated only when the
// left one gives 0; evaluation changes no state, so skipping it saves time and alters nothing
// else.
int32_t evalOr(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) != 0 || rightOf(n, m) != 0; }
// A single operand is stored on the left; the right pointer of such a node is null.
int32_t evalNot(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) == 0; }
int32_t evalEquals(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) == rightOf(n, m); }
int32_t evalNotEquals(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) != rightOf(n, m); }
// The ordering comparisons are signed, so -1 is less than 0.
int32_t evalLess(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) < rightOf(n, m); }
int32_t evalLessEquals(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) <= rightOf(n, m); }
int32_t evalGreater(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) > rightOf(n, m); }
int32_t evalGreaterEquals(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) >= rightOf(n, m); }
// Works on bit patterns, unlike evalAnd: for operands 2 and 1 this gives 0 while evalAnd gives 1.
int32_t evalBitAnd(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) & rightOf(n, m); }
int32_t evalBitOr(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) | rightOf(n, m); }
int32_t evalBitXOr(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return leftOf(n, m) ^ rightOf(n, m); }
// Signed overflow would be undefined, hence the detour through unsigned: 2147483647 + 1 gives
// -2147483648.
int32_t evalPlus(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap(bits(leftOf(n, m)) + bits(rightOf(n, m))); }
int32_t evalMinus(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap(bits(leftOf(n, m)) - bits(rightOf(n, m))); }
// Only the low 32 bits of the product survive: 65536 * 65536 gives 0.
int32_t evalMultiply(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap(bits(leftOf(n, m)) * bits(rightOf(n, m))); }
// clang-format on

// Division by 0 and the one quotient that overflows give 0.
bool undefinedQuotient(int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING { return b == 0 || (a == INT_MIN && b == -1); }

int32_t evalDivide(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    const int32_t a = leftOf(n, m), b = rightOf(n, m);
    // The test has to come before the division, which is undefined for those operands. Other
    // quotients truncate toward zero: -7 / 2 gives -3.
    return undefinedQuotient(a, b) ? 0 : a / b;
}

int32_t evalRemainder(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    const int32_t a = leftOf(n, m), b = rightOf(n, m);
    // The remainder takes the sign of the left operand: -7 % 2 gives -1. INT_MIN % -1 needs the
    // same guard as the quotient, because C++ leaves it undefined too.
    return undefinedQuotient(a, b) ? 0 : a % b;
}

int32_t evalShiftLeft(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    // Shifting a 32-bit value by 32 or more is undefined, so the count is masked first: 33 shifts
    // by 1, and -1 shifts by 31.
    return wrap(bits(leftOf(n, m)) << (bits(rightOf(n, m)) & 31u));
}

// Arithmetic: the sign bit is copied into the vacated bits.
int32_t evalShiftRight(const Node& n, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    const uint32_t value = bits(leftOf(n, m));
    const uint32_t count = bits(rightOf(n, m)) & 31u;
    // Builds a mask of the vacated top bits, used only for negative values. For -8 shifted by 1,
    // value >> count is 0x7FFFFFFC and the mask is 0x80000000, which together make 0xFFFFFFFC, or
    // -4. A count of 0 gives an empty mask.
    const uint32_t sign = (value & 0x80000000u) != 0 ? ~(~0u >> count) : 0u;
    return wrap((value >> count) | sign);
}

int32_t evalLiteral(const Node& n, uint32_t) noexcept VANTOR_NONBLOCKING { return n.literal(); }

// Keeps the channel bits: a note-on for the fourth channel yields 0x93, so an expression comparing
// with 0x90 matches the first channel only.
int32_t statusOf(uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap(m & 0xFFu); }
// Data bytes are cut to 7 bits, so a set top bit in the message does not show in the result.
int32_t data1Of(uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap((m >> 8) & 0x7Fu); }
int32_t data2Of(uint32_t m) noexcept VANTOR_NONBLOCKING { return wrap((m >> 16) & 0x7Fu); }

int32_t evalEvent(const Node&, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    // The byte order is the reverse of the packed message: status ends up highest and the second
    // data byte lowest. Message 0x00643C90 gives 0x903C64. The largest result is 0xFF7F7F, so the
    // value is not negative.
    return statusOf(m) << 16 | data1Of(m) << 8 | data2Of(m);
}
int32_t evalStatus(const Node&, uint32_t m) noexcept VANTOR_NONBLOCKING { return statusOf(m); }
int32_t evalData1(const Node&, uint32_t m) noexcept VANTOR_NONBLOCKING { return data1Of(m); }
int32_t evalData2(const Node&, uint32_t m) noexcept VANTOR_NONBLOCKING { return data2Of(m); }
// System messages have no channel.
int32_t evalChannel(const Node&, uint32_t m) noexcept VANTOR_NONBLOCKING
{
    // Channels count from 0, so status 0x93 gives 3. A system message gives 0 as well, so an
    // expression that must tell it from the first channel has to test the status too.
    return (m & 0xF0u) == 0xF0u ? 0 : wrap(m & 0x0Fu);
}

// Indexed by code; codes 19 and 20 are literals whose value the reader
// supplies.
constexpr std::array<MidiEventExpressionKind, MidiEventExpression::KIND_COUNT> kKinds = {{
    {0, Operands::Two, "AndMidiEventExpression", &evalAnd},
    {1, Operands::Two, "OrMidiEventExpression", &evalOr},
    {2, Operands::One, "NotMidiEventExpression", &evalNot},
    {3, Operands::Two, "EqualsMidiEventExpression", &evalEquals},
    {4, Operands::Two, "NotEqualsMidiEventExpression", &evalNotEquals},
    {5, Operands::Two, "LessThanMidiEventExpression", &evalLess},
    {6, Operands::Two, "LessThanEqualsMidiEventExpression", &evalLessEquals},
    {7, Operands::Two, "GreaterThanMidiEventExpression", &evalGreater},
    {8, Operands::Two, "GreaterThanEqualsMidiEventExpression", &evalGreaterEquals},
    {9, Operands::Two, "BitAndMidiEventExpression", &evalBitAnd},
    {10, Operands::Two, "BitOrMidiEventExpression", &evalBitOr},
    {11, Operands::Two, "BitXOrMidiEventExpression", &evalBitXOr},
    {12, Operands::Two, "PlusMidiEventExpression", &evalPlus},
    {13, Operands::Two, "MinusMidiEventExpression", &evalMinus},
    {14, Operands::Two, "MultiplyMidiEventExpression", &evalMultiply},
    {15, Operands::Two, "DivideMidiEventExpression", &evalDivide},
    {16, Operands::Two, "RemainderMidiEventExpression", &evalRemainder},
    {17, Operands::Two, "ShiftLeftMidiEventExpression", &evalShiftLeft},
    {18, Operands::Two, "ShiftRightMidiEventExpression", &evalShiftRight},
    {19, Operands::None, "IntLiteralMidiEventExpression", &evalLiteral},
    {20, Operands::None, "IntLiteralMidiEventExpression", &evalLiteral},
    {21, Operands::Literal, "IntLiteralMidiEventExpression", &evalLiteral},
    {22, Operands::None, "EventVariableMidiEventExpression", &evalEvent},
    {23, Operands::None, "StatusVariableMidiEventExpression", &evalStatus},
    {24, Operands::None, "Data1VariableMidiEventExpression", &evalData1},
    {25, Operands::None, "Data2VariableMidiEventExpression", &evalData2},
    {26, Operands::None, "ChannelVariableMidiEventExpression", &evalChannel},
}};

// Checks at compile time that each row sits at the index of its code, which kindOf depends on. If
// KIND_COUNT grows without a new row, the array fills the gap with code 0 and the build stops.
constexpr bool codesAreIndexes()
{
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].code != static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(codesAreIndexes(), "the table is indexed by code");

} // namespace

const MidiEventExpressionKind* MidiEventExpression::kindOf(int32_t code) noexcept
{
    // Both bounds are tested before the cast, since a negative code would turn into a huge index.
    // The pointer refers to the constant table, so nodes can keep it for their whole life.
    return code >= 0 && code < KIND_COUNT ? &kKinds[static_cast<size_t>(code)] : nullptr;
}

// Takes over both operands and does not compare them with the kind's arity; the reader is
// responsible for that match.
MidiEventExpression::MidiEventExpression(const MidiEventExpressionKind& kind, SmartPtr<MidiEventExpression> left,
                                         SmartPtr<MidiEventExpression> right, int32_t literal) noexcept
    : mKind(&kind), mLeft(std::move(left)), mRight(std::move(right)), mLiteral(literal)
{
}

// Builds trees as a friend of the node class, whose constructor is private. Its only state is the
// stream, so the position in the input is what carries the parse from one recursive call to the
// next.
class MidiEventExpressionReader {
public:
    explicit MidiEventExpressionReader(base::core::AbstractInputStream& in) : mIn(in) {}

    SmartPtr<MidiEventExpression> read(int32_t depth)
    {
        // Tested before anything is read at this level: a node at depth 256 is accepted, one at
        // 257 throws. The operands already read are released by their smart pointers as the
        // exception unwinds.
        if (depth > MidiEventExpression::MAXIMUM_DEPTH)
            throw base::core::IOException(base::core::String("MIDI event expression nested deeper than ") +
                                          base::core::String::valueOf(MidiEventExpression::MAXIMUM_DEPTH));
        const int32_t code = mIn.readInt32();
        const MidiEventExpressionKind* kind = MidiEventExpression::kindOf(code);
        // An unknown code ends the whole read: without its arity there is no telling where the
        // next node begins.
        if (kind == nullptr)
            throw base::core::IOException(base::core::String("Invalid MIDI event Expression type"));
        SmartPtr<MidiEventExpression> left, right;
        // Code 19 stands for the constant 1 and code 20 for 0, with no further value in the input.
        // Code 21 replaces this default below.
        int32_t literal = code == 19 ? 1 : 0;
        switch (kind->operands) {
        case Operands::None: break;
        case Operands::Literal: literal = mIn.readInt32(); break;
        case Operands::Two:
            // Two separate statements fix the order, left before right; as arguments of one call
            // the reads could happen in either order. The values 3, 26, 21, 9 become "channel
            // equals 9": code 3 reads 26 as its left operand, then 21 with its literal 9 as its
            // right.
            left = read(depth + 1);
            right = read(depth + 1);
            break;
        case Operands::One: left = read(depth + 1); break;
        }
        return SmartPtr<MidiEventExpression>(
            new MidiEventExpression(*kind, std::move(left), std::move(right), literal));
    }

private:
    base::core::AbstractInputStream& mIn;
};

SmartPtr<MidiEventExpression> readMidiEventExpression(base::core::AbstractInputStream& in)
{
    // The root counts as depth 1. After success the stream stands just behind the last value of
    // the tree.
    return MidiEventExpressionReader(in).read(1);
}

SmartPtr<MidiEventExpression> readMidiEventExpression(const int8_t* bytes, size_t size)
{
    // Each value takes four bytes, low byte first: 03 00 00 00 is code 3. The finished tree holds
    // only integers, operands and pointers into the table, so it does not refer to the byte array.
    base::core::MemoryInputStream in(bytes, size, nullptr, base::core::LITTLE_ENDIAN_MODE);
    return readMidiEventExpression(in);
}

} // namespace MidiSystem
