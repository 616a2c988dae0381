/*
 * Backs the boxed values with two shared boolean instances and with the conversion, negation and
 * text of the numeric boxes. Negating leaves the operand unchanged and returns a new box with
 * count 0, so the caller must take the first reference.
 */
#include "base/core/object/Boxed.h"

#include <bit>

namespace base::core {

namespace {
constinit BoolObject gTrue(true);
constinit BoolObject gFalse(false);

// Held for the whole process from static initialisation on.
struct BoolTexts {
    String trueText{"true"};
    String falseText{"false"};
};
const BoolTexts& boolTexts()
{
    static const BoolTexts* const texts = new BoolTexts();
    return *texts;
}
// Builds the texts during static initialisation; an initialiser elsewhere that asks earlier still
// gets them, built on that first call.
[[maybe_unused]] const BoolTexts& gBoolTextsInit = boolTexts();

template <typename T>
T wrappingNegate(T value)
{
    using U = std::make_unsigned_t<T>;
    // Subtracting in the unsigned type avoids signed overflow: the int32_t value -2147483648
    // negates to itself.
    return static_cast<T>(U(0) - static_cast<U>(value));
}

String realText(double value)
{
    StringBuilder b;
    b.append(value);
    return String(b);
}
} // namespace

// The static instances hold one reference of their own, taken on first use,
// so that no release can ever reach zero and delete them.
BoolObject* BoolObject::trueObject()
{
    static const bool held = (gTrue.incrementRefCount(), true);
    (void)held;
    return &gTrue;
}

BoolObject* BoolObject::falseObject()
{
    static const bool held = (gFalse.incrementRefCount(), true);
    (void)held;
    return &gFalse;
}

String BoolObject::toString() const { return mValue ? boolTexts().trueText : boolTexts().falseText; }

int64_t Real::longValue() const { return x86RealToInt<int64_t>(doubleValue()); }
// Converts straight from the double: 4294967296.0 gives -2147483648 here, where narrowing
// longValue() would give 0.
int32_t Real::intValue() const { return x86RealToInt<int32_t>(doubleValue()); }

Int8* Int8::negate() const { return new Int8(wrappingNegate(mValue)); }
Int16* Int16::negate() const { return new Int16(wrappingNegate(mValue)); }
Int32* Int32::negate() const { return new Int32(wrappingNegate(mValue)); }
Int64* Int64::negate() const { return new Int64(wrappingNegate(mValue)); }

Float* Float::negate() const { return new Float(std::bit_cast<float>(std::bit_cast<uint32_t>(mValue) ^ 0x80000000u)); }
Double* Double::negate() const
{
    return new Double(std::bit_cast<double>(std::bit_cast<uint64_t>(mValue) ^ 0x8000000000000000ull));
}

String Float::toString() const { return realText(static_cast<double>(mValue)); }
String Double::toString() const { return realText(mValue); }

} // namespace base::core
