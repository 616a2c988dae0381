// Every element-wise AudioBuffer member against a double-precision scalar
// reference, over every channel count it takes and every constant/per-sample
// form of its buffer operands. The reference spells out the operand contract
// itself (lane k mod 8 of a constant operand, frame k / c of a mono one), so
// it does not share the kernels' accessors.
#include "engine/dsp/AudioBuffer.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A value with the magnitude its evaluation went through, for rounding bounds.
struct R {
    // The value, computed in double.
    double v;
    // The sum or product of the operands' magnitudes. It does not shrink when values cancel.
    double m;
};
R val(float x) { return {static_cast<double>(x), std::fabs(static_cast<double>(x))}; }
R operator+(R a, R b) { return {a.v + b.v, a.m + b.m}; }
// The magnitudes add even here: 1e5 - 1e5 has v = 0 but m = 2e5, so the float result is allowed an
// error in proportion to the operands and not to the tiny difference.
R operator-(R a, R b) { return {a.v - b.v, a.m + b.m}; }
R operator*(R a, R b) { return {a.v * b.v, a.m * b.m}; }
// When either value is NaN, or both are equal, the comparison is false and b is returned. The
// order of the operands therefore matters: Check::Exact compares bits, so min(0, -0) has to be -0
// and min(-0, 0) has to be 0.
R minOf(R a, R b) { return a.v < b.v ? a : b; }
// The same rule as minOf: NaN on either side and ties give the second operand.
R maxOf(R a, R b) { return a.v > b.v ? a : b; }
// For references computed in one step by a library function, where the result's own size is the
// right scale for the error.
R exactly(double v) { return {v, std::fabs(v)}; }

enum class Check {
    Exact,    // the float of the reference
    Rounded,  // within 2 ulps of the magnitudes involved (or 4 subnormal steps)
    Estimate, // relative 1.5 x 2^-12 (reciprocal estimates)
    Ulp1,     // within one unit in the last place of the rounded reference
    Bits,     // the same 32-bit pattern
};

// matches reads bits for Check::Bits and r for the other checks, so a reference has to build its
// result with the helper that suits its member's check: value for r, pattern or mask for bits.
struct Expect {
    R r{0.0, 0.0};
    uint32_t bits = 0;
};

Expect value(R r) { return Expect{r, 0}; }
Expect pattern(uint32_t b) { return Expect{{0.0, 0.0}, b}; }
uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
// A comparison yields a lane of all ones or all zeros. All ones is a NaN as a float, which is why
// such results are compared as bits.
Expect mask(bool holds) { return pattern(holds ? 0xFFFFFFFFu : 0u); }

// Buffer has as many channels as the destination, Mono has one channel whose sample serves a whole
// frame, and Scalar is a plain float argument.
enum class Kind { Buffer, Mono, Scalar };

// Does not own the buffer; runMember keeps it alive. buffer stays null for a Scalar operand, and
// the harness uses that to tell the two apart.
struct Operand {
    AudioBuffer* buffer = nullptr;
    float scalar = 0.0f;
};

using Values = std::array<float, 4>;
using Invoke = std::function<void(AudioBuffer& dst, const std::vector<Operand>& ops, int32_t frames)>;
using Reference = std::function<Expect(const Values& v)>;
using Skip = std::function<bool(const AudioBuffer& dst, const std::vector<Operand>& ops)>;

// One row of the test table: how to call a member, which operands it takes and what each result
// float must be. The harness in runMember knows nothing about single members beyond these fields.
struct Member {
    std::string name;
    std::vector<uint32_t> channels;
    // Operands after dst; an in-place member lists the destination first as a Buffer.
    std::vector<Kind> kinds;
    // When true, operand 0 is the destination itself, so the call overwrites it and its old floats
    // are what the reference sees.
    bool inPlace;
    Check check;
    Invoke invoke;
    // Gives the expected value of one float from the operand values at that float, indexed in the
    // order of kinds.
    Reference reference;
    // True for operands that make the call a no-op; the destination must then keep its mode and
    // all its floats. It is asked before the call, and a null function means that the member has
    // no such case.
    Skip skip = nullptr;
    // Floats a per-sample result may occupy at least (the vector maths map 8).
    size_t minimumWrite = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the member's name;
// without it a parameter of this type would be shown as raw bytes.
void PrintTo(const Member& m, std::ostream* os) { *os << m.name; }

const std::vector<uint32_t> kAll = {1, 2, 4, 8};

// A constant buffer whose lanes are all neither below nor above v.
bool constantAt(const AudioBuffer& b, float v)
{
    // A per-sample buffer does not qualify, even if all its samples equal v. For a constant one,
    // -0 counts as 0, and a NaN lane passes as well, since both comparisons are false for it.
    if (!b.isConstant())
        return false;
    for (uint32_t i = 0; i < b.channels; ++i)
        if (b.samples()[i] < v || b.samples()[i] > v)
            return false;
    return true;
}

// --- the table -----------------------------------------------------------------------

using B = const AudioBuffer&;
// Both macros expect a local vector called ops, so they work only inside the invoke and skip
// lambdas below. They are undefined again after the table.
#define OPS(i) (*ops[i].buffer)
#define SCALAR(i) (ops[i].scalar)

// Builds the table once for the parameterised test. The lambdas stored in it outlive this
// function, so those that use a local function pointer or exponent capture it by value.
std::vector<Member> members()
{
    std::vector<Member> t;
    const Kind Bf = Kind::Buffer;
    const Kind Mo = Kind::Mono;
    const Kind Sc = Kind::Scalar;

    // Adds a row for a member of the form fn(dst, a, b, frames) that writes to a separate
    // destination. The kinds tell the harness whether a or b is mono; the call itself is the same.
    auto binary = [&](const std::string& name, std::vector<uint32_t> ch, std::vector<Kind> kinds, Check check,
                      void (*fn)(AudioBuffer&, B, B, int32_t), Reference ref) {
        t.push_back({name, ch, kinds, false, check,
                     [fn](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { fn(d, OPS(0), OPS(1), n); },
                     ref});
    };
    const Reference sum = [](const Values& v) { return value(val(v[0]) + val(v[1])); };
    const Reference diff = [](const Values& v) { return value(val(v[0]) - val(v[1])); };
    const Reference prod = [](const Values& v) { return value(val(v[0]) * val(v[1])); };
    const Reference mn = [](const Values& v) { return value(minOf(val(v[0]), val(v[1]))); };
    const Reference mx = [](const Values& v) { return value(maxOf(val(v[0]), val(v[1]))); };
    // The tolerance grows with |v0| + |v1 * v2|, so it accepts a kernel that rounds the product
    // before the addition as well as one that fuses the two.
    const Reference addProduct = [](const Values& v) { return value(val(v[0]) + val(v[1]) * val(v[2])); };

    // Fixed channel layouts.
    binary("setSumMono", {1}, {Bf, Bf}, Check::Rounded, AudioBuffer::setSumMono, sum);
    binary("setSumStereo", {2}, {Bf, Bf}, Check::Rounded, AudioBuffer::setSumStereo, sum);
    binary("setSumStereoMono", {2}, {Bf, Mo}, Check::Rounded, AudioBuffer::setSumStereoMono, sum);
    binary("setDifferenceMono", {1}, {Bf, Bf}, Check::Rounded, AudioBuffer::setDifferenceMono, diff);
    binary("setDifferenceStereo", {2}, {Bf, Bf}, Check::Rounded, AudioBuffer::setDifferenceStereo, diff);
    binary("setDifferenceStereoMono", {2}, {Bf, Mo}, Check::Rounded, AudioBuffer::setDifferenceStereoMono, diff);
    binary("setProductMono", {1}, {Bf, Bf}, Check::Rounded, AudioBuffer::setProductMono, prod);
    binary("setProductStereo", {2}, {Bf, Bf}, Check::Rounded, AudioBuffer::setProductStereo, prod);
    binary("setMinimumMono", {1}, {Bf, Bf}, Check::Exact, AudioBuffer::setMinimumMono, mn);
    binary("setMinimumStereo", {2}, {Bf, Bf}, Check::Exact, AudioBuffer::setMinimumStereo, mn);
    binary("setMinimumStereoMono", {2}, {Bf, Mo}, Check::Exact, AudioBuffer::setMinimumStereoMono, mn);
    binary("setMaximumMono", {1}, {Bf, Bf}, Check::Exact, AudioBuffer::setMaximumMono, mx);
    binary("setMaximumStereo", {2}, {Bf, Bf}, Check::Exact, AudioBuffer::setMaximumStereo, mx);
    binary("setMaximumStereoMono", {2}, {Bf, Mo}, Check::Exact, AudioBuffer::setMaximumStereoMono, mx);
    binary("setXorMono", {1}, {Bf, Bf}, Check::Bits, AudioBuffer::setXorMono,
           [](const Values& v) { return pattern(bitsOf(v[0]) ^ bitsOf(v[1])); });
    // The destination is operand 0 and is passed as d, so the two factors are operands 1 and 2.
    // Reference index 0 is the destination's old value.
    auto multiplyAddLayout = [&](const std::string& name, uint32_t c, Kind bKind,
                                 void (*fn)(AudioBuffer&, B, B, int32_t)) {
        t.push_back({name,
                     {c},
                     {Bf, Bf, bKind},
                     true,
                     Check::Rounded,
                     [fn](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { fn(d, OPS(1), OPS(2), n); },
                     addProduct});
    };
    multiplyAddLayout("multiplyAddMono", 1, Bf, AudioBuffer::multiplyAddMono);
    multiplyAddLayout("multiplyAddStereoMono", 2, Mo, AudioBuffer::multiplyAddStereoMono);
    multiplyAddLayout("multiplyAddMultiMono", 8, Mo, AudioBuffer::multiplyAddMultiMono);

    // Any channel count.
    binary("setSum", kAll, {Bf, Bf}, Check::Rounded, AudioBuffer::setSum, sum);
    // Adding a constant 0 is declared a no-op: dst must not even change from constant to
    // per-sample.
    t.push_back({"add",
                 kAll,
                 {Bf, Bf},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::add(d, OPS(1), n); },
                 sum,
                 [](const AudioBuffer&, const std::vector<Operand>& ops) { return constantAt(OPS(1), 0.0f); }});
    t.push_back({"setSumWithScalar",
                 kAll,
                 {Bf, Sc},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setSumWithScalar(d, OPS(0), SCALAR(1), n);
                 },
                 sum});
    // Of kScalars, 0, -0 and also NaN count as neutral here, because neither comparison holds for
    // NaN; dst must then stay as it was.
    t.push_back(
        {"addScalarInPlace",
         kAll,
         {Bf, Sc},
         true,
         Check::Rounded,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
             AudioBuffer::addScalarInPlace(d, SCALAR(1), n);
         },
         sum,
         [](const AudioBuffer&, const std::vector<Operand>& ops) { return !(SCALAR(1) < 0.0f || SCALAR(1) > 0.0f); }});
    t.push_back({"setDifferenceWithScalar",
                 kAll,
                 {Bf, Sc},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setDifferenceWithScalar(d, OPS(0), SCALAR(1), n);
                 },
                 diff});
    // The scalar is operand 0 here, so the shared difference reference v[0] - v[1] gives scalar
    // minus buffer.
    t.push_back({"setScalarMinus",
                 kAll,
                 {Sc, Bf},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setScalarMinus(d, SCALAR(0), OPS(1), n);
                 },
                 diff});
    t.push_back({"oneMinusInPlace",
                 kAll,
                 {Bf},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::oneMinusInPlace(d, n); },
                 [](const Values& v) { return value(val(1.0f) - val(v[0])); }});
    binary("setProductMultiMono", kAll, {Bf, Bf}, Check::Rounded, AudioBuffer::setProductMultiMono, prod);
    // The same function must also take a mono factor on either side. One channel is left out of
    // these rows because mono and buffer operands would then be the same thing.
    binary("setProductMultiMono a mono", {2, 4, 8}, {Mo, Bf}, Check::Rounded, AudioBuffer::setProductMultiMono, prod);
    binary("setProductMultiMono b mono", {2, 4, 8}, {Bf, Mo}, Check::Rounded, AudioBuffer::setProductMultiMono, prod);
    binary("setProductMultiMono both mono", {2, 4, 8}, {Mo, Mo}, Check::Rounded, AudioBuffer::setProductMultiMono,
           prod);
    t.push_back({"setProductWithScalar",
                 kAll,
                 {Bf, Sc},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setProductWithScalar(d, OPS(0), SCALAR(1), n);
                 },
                 prod});
    const Skip multiplySkip = [](const AudioBuffer&, const std::vector<Operand>& ops) {
        return constantAt(OPS(1), 1.0f);
    };
    t.push_back(
        {"multiply",
         kAll,
         {Bf, Bf},
         true,
         Check::Rounded,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::multiply(d, OPS(1), n); },
         prod,
         multiplySkip});
    t.push_back(
        {"multiply mono",
         {2, 4, 8},
         {Bf, Mo},
         true,
         Check::Rounded,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::multiply(d, OPS(1), n); },
         prod,
         multiplySkip});
    // Neutral scalars are 1 and, by the same pair of comparisons, NaN.
    t.push_back(
        {"multiplyScalarInPlace",
         kAll,
         {Bf, Sc},
         true,
         Check::Rounded,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
             AudioBuffer::multiplyScalarInPlace(d, SCALAR(1), n);
         },
         prod,
         [](const AudioBuffer&, const std::vector<Operand>& ops) { return !(SCALAR(1) < 1.0f || SCALAR(1) > 1.0f); }});
    t.push_back({"multiplyAdd",
                 kAll,
                 {Bf, Bf, Bf},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::multiplyAdd(d, OPS(1), OPS(2), n);
                 },
                 addProduct});
    t.push_back({"addScaled",
                 kAll,
                 {Bf, Bf, Sc},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::addScaled(d, OPS(1), SCALAR(2), n);
                 },
                 addProduct});
    t.push_back({"setMultiplyAdd",
                 kAll,
                 {Bf, Bf, Bf},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setMultiplyAdd(d, OPS(0), OPS(1), OPS(2), n);
                 },
                 [](const Values& v) { return value(val(v[0]) * val(v[1]) + val(v[2])); }});
    // The same formula as setMultiplyAdd with the scalar as the second factor; the reference
    // cannot tell a scalar from a buffer value.
    t.push_back({"setScaledSum",
                 kAll,
                 {Bf, Sc, Bf},
                 false,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setScaledSum(d, OPS(0), SCALAR(1), OPS(2), n);
                 },
                 [](const Values& v) { return value(val(v[0]) * val(v[1]) + val(v[2])); }});
    binary("setDoubledSum", kAll, {Bf, Bf}, Check::Rounded, AudioBuffer::setDoubledSum,
           [](const Values& v) { return value((val(v[0]) + val(v[1])) * val(2.0f)); });
    t.push_back({"scaleOffsetInPlace",
                 kAll,
                 {Bf, Sc, Sc},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::scaleOffsetInPlace(d, SCALAR(1), SCALAR(2), n);
                 },
                 [](const Values& v) { return value(val(v[0]) * val(v[1]) + val(v[2])); }});
    t.push_back({"crossfadeCubic",
                 kAll,
                 {Bf, Bf, Mo},
                 true,
                 Check::Rounded,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::crossfadeCubic(d, OPS(1), OPS(2), n);
                 },
                 [](const Values& v) {
                     // With control l, t3 = l * l - l - 1, and the source is weighted by t3 (l -
                     // 1), the destination by -l t3. At l = 0 t3 is -1 and the weights are 1 and
                     // 0; at l = 1 they are 0 and 1; at l = 0.5 t3 is -1.25 and both are 0.625.
                     const R d = val(v[0]), s = val(v[1]), l = val(v[2]);
                     const R one = val(1.0f);
                     const R t3 = l * l - (l + one);
                     return value(t3 * (l - one) * s - l * t3 * d);
                 }});
    t.push_back({"setSelect",
                 kAll,
                 {Bf, Bf, Bf},
                 false,
                 Check::Bits,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::setSelect(d, OPS(0), OPS(1), OPS(2), n);
                 },
                 [](const Values& v) {
                     // The choice is made bit by bit: a set mask bit takes the bit of operand 1, a
                     // clear one that of operand 0. The masks come from the value pool, so partial
                     // ones occur; -0 has just the sign bit set and takes the sign from operand 1
                     // and the rest from operand 0.
                     const uint32_t m = bitsOf(v[2]);
                     return pattern((bitsOf(v[0]) & ~m) | (bitsOf(v[1]) & m));
                 }});
    t.push_back(
        {"minInPlace",
         kAll,
         {Bf, Bf},
         true,
         Check::Exact,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::minInPlace(d, OPS(1), n); },
         mn});
    binary("setMaximum", kAll, {Bf, Bf}, Check::Exact, AudioBuffer::setMaximum, mx);
    t.push_back({"minScalarInPlace",
                 kAll,
                 {Bf, Sc},
                 true,
                 Check::Exact,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::minScalarInPlace(d, SCALAR(1), n);
                 },
                 mn});
    t.push_back({"maxScalarInPlace",
                 kAll,
                 {Bf, Sc},
                 true,
                 Check::Exact,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::maxScalarInPlace(d, SCALAR(1), n);
                 },
                 mx});
    // The lower bound is applied first and the upper one last, so crossed bounds give the upper
    // one: 0.5 clamped to 1.5 ... 0 is first 1.5, then 0. A NaN sample becomes the lower bound
    // before the upper is applied, and a NaN upper bound has no effect.
    t.push_back({"clampInPlace",
                 kAll,
                 {Bf, Sc, Sc},
                 true,
                 Check::Exact,
                 [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                     AudioBuffer::clampInPlace(d, SCALAR(1), SCALAR(2), n);
                 },
                 [](const Values& v) { return value(minOf(val(v[2]), maxOf(val(v[0]), val(v[1])))); }});
    // A NaN input gives 0.1, since maxOf returns its second operand when the comparison fails.
    t.push_back(
        {"setFloorAtTenth",
         kAll,
         {Bf},
         false,
         Check::Exact,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::setFloorAtTenth(d, OPS(0), n); },
         [](const Values& v) { return value(maxOf(val(v[0]), val(0.1f))); }});
    // The division follows IEEE rules in double: 0 gives infinity, -0 gives minus infinity and the
    // infinities give zeros. The estimates have to reproduce these cases, too.
    const Reference reciprocal = [](const Values& v) { return value(exactly(1.0 / static_cast<double>(v[0]))); };
    t.push_back(
        {"setReciprocal",
         kAll,
         {Bf},
         false,
         Check::Estimate,
         [](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { AudioBuffer::setReciprocal(d, OPS(0), n); },
         reciprocal});
    t.push_back({"reciprocalInPlace",
                 kAll,
                 {Bf},
                 true,
                 Check::Estimate,
                 [](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::reciprocalInPlace(d, n); },
                 reciprocal});
    t.push_back(
        {"reciprocalSqrtInPlace",
         kAll,
         {Bf},
         true,
         Check::Estimate,
         [](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::reciprocalSqrtInPlace(d, n); },
         [](const Values& v) { return value(exactly(1.0 / std::sqrt(static_cast<double>(v[0])))); }});
    // Covers the reciprocal forms, the trivial exponents 0 and 1 and both even and odd powers.
    for (int32_t e : {-3, -1, 0, 1, 2, 3, 4, 5, 7}) {
        const Reference power = [e](const Values& v) {
            // Multiplies |e| times and inverts at the end for a negative e: 2 to the -3 is 1 / 8 =
            // 0.125. Exponent 0 leaves 1, even for a NaN or infinite base.
            R r = val(1.0f);
            for (int i = 0; i < std::abs(e); ++i)
                r = r * val(v[0]);
            return value(e < 0 ? R{1.0 / r.v, 1.0 / r.m} : r);
        };
        // Negative powers round once more (the final division).
        const Check check = e < 0 ? Check::Ulp1 : Check::Rounded;
        t.push_back(
            {"powerInPlace " + std::to_string(e),
             kAll,
             {Bf},
             true,
             check,
             [e](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::powerInPlace(d, e, n); },
             power});
        t.push_back({"setPower " + std::to_string(e),
                     kAll,
                     {Bf},
                     false,
                     check,
                     [e](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) {
                         AudioBuffer::setPower(d, OPS(0), e, n);
                     },
                     power});
    }

    // Comparisons.
    auto compare = [&](const std::string& name, void (*fn)(AudioBuffer&, B, B, int32_t), bool (*pred)(float, float)) {
        binary(name, kAll, {Bf, Bf}, Check::Bits, fn, [pred](const Values& v) { return mask(pred(v[0], v[1])); });
    };
    compare("setCompareEqual", AudioBuffer::setCompareEqual, [](float a, float b) { return a == b; });
    compare("setCompareGreater", AudioBuffer::setCompareGreater, [](float a, float b) { return a > b; });
    compare("setCompareGreaterEqual", AudioBuffer::setCompareGreaterEqual, [](float a, float b) { return a >= b; });
    compare("setCompareLess", AudioBuffer::setCompareLess, [](float a, float b) { return a < b; });
    compare("setCompareLessEqual", AudioBuffer::setCompareLessEqual, [](float a, float b) { return a <= b; });
    compare("setCompareNotEqual", AudioBuffer::setCompareNotEqual, [](float a, float b) { return a != b; });
    // The negated forms differ from the opposite comparison when a NaN is involved: for a NaN
    // operand !(a > b) holds and yields all ones, while a <= b yields zeros.
    compare("setCompareNotGreater", AudioBuffer::setCompareNotGreater, [](float a, float b) { return !(a > b); });
    compare("setCompareNotGreaterEqual", AudioBuffer::setCompareNotGreaterEqual,
            [](float a, float b) { return !(a >= b); });
    compare("setCompareNotLess", AudioBuffer::setCompareNotLess, [](float a, float b) { return !(a < b); });
    compare("setCompareNotLessEqual", AudioBuffer::setCompareNotLessEqual, [](float a, float b) { return !(a <= b); });

    // Vector mathematics.
    auto mapping = [&](const std::string& name, void (*fn)(AudioBuffer&, B, int32_t), double (*f)(double)) {
        t.push_back({name,
                     kAll,
                     {Bf},
                     false,
                     Check::Ulp1,
                     [fn](AudioBuffer& d, const std::vector<Operand>& ops, int32_t n) { fn(d, OPS(0), n); },
                     [f](const Values& v) { return value(exactly(f(static_cast<double>(v[0])))); },
                     nullptr,
                     8});
    };
    mapping("setExp", AudioBuffer::setExp, [](double x) { return std::exp(x); });
    mapping("setLn", AudioBuffer::setLn, [](double x) { return std::log(x); });
    mapping("setLog10", AudioBuffer::setLog10, [](double x) { return std::log10(x); });
    mapping("setSin", AudioBuffer::setSin, [](double x) { return std::sin(x); });
    mapping("setTanh", AudioBuffer::setTanh, [](double x) { return std::tanh(x); });
    t.push_back({"tanInPlace",
                 kAll,
                 {Bf},
                 true,
                 Check::Ulp1,
                 [](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::tanInPlace(d, n); },
                 [](const Values& v) { return value(exactly(std::tan(static_cast<double>(v[0])))); },
                 nullptr,
                 8});
    t.push_back(
        {"linearToDecibelsInPlace",
         kAll,
         {Bf},
         true,
         Check::Rounded,
         [](AudioBuffer& d, const std::vector<Operand>&, int32_t n) { AudioBuffer::linearToDecibelsInPlace(d, n); },
         [](const Values& v) {
             // Written as a comparison with the floor as the fallback, so zero, negative values
             // and NaN all end at 1e-15, which is -300 dB.
             const float floored = v[0] > 1e-15f ? v[0] : 1e-15f;
             return value(exactly(20.0 * std::log10(static_cast<double>(floored))));
         },
         nullptr,
         8});
    return t;
}

#undef OPS
#undef SCALAR

// --- the harness -----------------------------------------------------------------------

// Interesting values. Per-sample operand 0 takes them in order, operand 1
// changes value every kPoolSize floats, so over kPoolSize^2 floats every pair
// of the first two operands occurs; operand 2 runs on a stride of its own.
const float kPool[] = {0.5f, -1.25f, 0.0f,  -0.0f, kNaN,  kInf,  -kInf, 3.0f,  1.0f,  1e-3f, -7.5f, 0.1f,
                       2.0f, 100.0f, -0.3f, 1e5f,  0.75f, -2.0f, 1.5f,  0.25f, -1.0f, 42.0f, 1e-15f};
// 23 values, so all pairs of two operands take 23 * 23 = 529 floats.
constexpr size_t kPoolSize = sizeof(kPool) / sizeof(kPool[0]);
// A row with one scalar runs through these 6 values, one with two scalars through all 36 pairs.
const float kScalars[] = {1.5f, 0.0f, -0.0f, 1.0f, kNaN, -kInf};

// Frames in each buffer. The longest run is 529 / 1 + 1 = 530 frames at one channel, so there is
// room left behind the results in which an overrun can be seen.
constexpr int32_t kCapacity = 560;

float poolValue(size_t i, size_t operand)
{
    // Float 24 reads entry 1 for operand 0, entry 24 / 23 + 3 = 4 for operand 1 and entry (24 * 7
    // + 2) % 23 = 9 for operand 2. As 7 and 23 share no factor, the last pattern also visits the
    // whole pool.
    switch (operand) {
    case 0: return kPool[i % kPoolSize];
    case 1: return kPool[(i / kPoolSize + 3) % kPoolSize];
    default: return kPool[(i * 7 + operand) % kPoolSize];
    }
}

AudioBufferPtr makeOperand(uint32_t channels, bool constant, size_t operand)
{
    AudioBufferPtr b = AudioBuffer::create(kCapacity, static_cast<int32_t>(channels));
    float* s = b->samples();
    // A constant buffer holds 8 lanes with the channel values repeated, whatever its channel
    // count. For operand 0 with two channels the entries are 1, 6, 1, 6 and so on: -1.25 left and
    // minus infinity right.
    if (constant) {
        // Lanes: channel values chosen per operand, in the normalised pattern.
        for (uint32_t i = 0; i < 8; ++i)
            s[i] = kPool[((i % channels) * 5 + operand * 11 + 1) % kPoolSize];
        // Mode 0 marks the buffer as constant; otherwise the mode is the channel count, which is
        // also the distance between frames.
        b->mode = 0;
    } else {
        // Fills the full capacity and not just the frames of a run, so a kernel that reads past
        // the last frame in a vector finds pool values there.
        for (size_t k = 0; k < static_cast<size_t>(kCapacity) * channels; ++k)
            s[k] = poolValue(k, operand);
        b->mode = static_cast<int32_t>(channels);
    }
    return b;
}

// The value operand o contributes to result float k (or lane k of a constant result).
float operandValue(const AudioBuffer& b, Kind kind, size_t k, uint32_t c)
{
    const float* s = b.samples();
    // A mono operand gives its sample to all c floats of a frame: with c = 4, result float 6
    // belongs to frame 1. For a constant buffer float 13 reads lane 5, which is the right channel
    // because 1, 2, 4 and 8 all divide 8.
    if (kind == Kind::Mono)
        return b.isConstant() ? s[0] : s[k / c];
    return b.isConstant() ? s[k % 8] : s[k];
}

// Names the failing case: channel count, the mask of constant operands, the scalars in operand
// order and the float index. That is enough to find the combination again.
std::string describe(const Member& m, uint32_t c, unsigned shapes, const std::vector<float>& scalars, size_t k)
{
    std::string d =
        m.name + " c=" + std::to_string(c) + " shapes=" + std::to_string(shapes) + " k=" + std::to_string(k);
    for (float s : scalars)
        d += " s=" + std::to_string(s);
    return d;
}

bool matches(Check check, const Expect& e, float got, std::string& why)
{
    // Bit patterns come first, because a mask can be a NaN and would be caught by the NaN rules
    // below.
    if (check == Check::Bits) {
        if (bitsOf(got) == e.bits)
            return true;
        why = "bits " + std::to_string(bitsOf(got)) + " expected " + std::to_string(e.bits);
        return false;
    }
    const double ref = e.r.v;
    const float expected = static_cast<float>(ref);
    why = "got " + std::to_string(got) + " expected " + std::to_string(ref);
    // Any NaN is accepted for a NaN, whatever its payload or sign, and a NaN is accepted for
    // nothing else.
    if (std::isnan(ref))
        return std::isnan(got);
    if (std::isnan(got))
        return false;
    // Infinities must match with their sign, since a difference of infinities is NaN and would
    // fail each tolerance below. A finite reference too large for float lands here as well:
    // exp(100) is about 2.7e43 and must give infinity.
    if (std::isinf(expected))
        return got == expected;
    switch (check) {
    case Check::Exact: return bitsOf(got) == bitsOf(expected); // -0 and 0 differ here

    case Check::Rounded:
        // Results in the subnormal range carry an absolute error instead.
        return std::fabs(static_cast<double>(got) - ref) <= 0x1p-22 * e.r.m + 0x1p-147;
    // For 1 / 3 the permitted error is about 1.2e-4. A zero reference, as from 1 / infinity, has
    // to be met with a zero, of either sign.
    case Check::Estimate:
        if (ref == 0.0)
            return got == 0.0f;
        return std::fabs(static_cast<double>(got) - ref) <= 1.5 * 0x1p-12 * std::fabs(ref);
    case Check::Ulp1: {
        // Maps the bit pattern to an integer that rises with the float, so neighbouring floats
        // differ by 1. Negative patterns are mirrored: -0 becomes 0, the same as +0, and the
        // negative subnormal next to it becomes -1. 64 bits keep the subtraction from overflowing.
        const int64_t a = std::bit_cast<int32_t>(got) < 0 ? int64_t(INT32_MIN) - std::bit_cast<int32_t>(got)
                                                          : std::bit_cast<int32_t>(got);
        const int64_t b = std::bit_cast<int32_t>(expected) < 0 ? int64_t(INT32_MIN) - std::bit_cast<int32_t>(expected)
                                                               : std::bit_cast<int32_t>(expected);
        return std::llabs(a - b) <= 1;
    }
    case Check::Bits: break;
    }
    return false;
}

// Runs one member through its channel counts, through each mix of constant and per-sample buffers
// and through all scalar combinations. It checks the values, the resulting mode, the floats behind
// the result and that the sources are unchanged. The fatal assertions return from this function,
// so the first mismatch ends the run for this frame count.
void runMember(const Member& m, int32_t framesAsked)
{
    std::vector<size_t> bufferOperands;
    std::vector<size_t> scalarOperands;
    for (size_t o = 0; o < m.kinds.size(); ++o)
        (m.kinds[o] == Kind::Scalar ? scalarOperands : bufferOperands).push_back(o);
    // Stays 1 without scalar operands, so that the inner loop still runs once.
    size_t scalarCombos = 1;
    for (size_t i = 0; i < scalarOperands.size(); ++i)
        scalarCombos *= std::size(kScalars);

    for (uint32_t c : m.channels) {
        // 0 asks for every pair of the first two operands, with a ragged end.
        const int32_t frames = framesAsked != 0 ? framesAsked : static_cast<int32_t>(kPoolSize * kPoolSize / c + 1);
        // One bit per buffer operand, numbered among the buffers alone: for the kinds buffer,
        // scalar, buffer, bit 1 stands for operand 2. Two buffers give 4 shapes, three give 8.
        for (unsigned shapes = 0; shapes < (1u << bufferOperands.size()); ++shapes) {
            for (size_t combo = 0; combo < scalarCombos; ++combo) {
                // Operands: bit i of shapes makes buffer operand i constant.
                std::vector<AudioBufferPtr> owned;
                std::vector<Operand> ops(m.kinds.size());
                std::vector<float> scalars;
                // A result is constant exactly when all buffer operands are; scalars do not
                // matter.
                bool allConstant = true;
                for (size_t i = 0; i < bufferOperands.size(); ++i) {
                    const size_t o = bufferOperands[i];
                    const bool constant = (shapes >> i) & 1u;
                    allConstant = allConstant && constant;
                    owned.push_back(makeOperand(m.kinds[o] == Kind::Mono ? 1 : c, constant, o));
                    ops[o].buffer = owned.back().get();
                }
                // Reads combo as a number in base 6 with one digit per scalar: combo 8 gives 8 % 6
                // = 2, which is -0, and then 8 / 6 = 1, which is 0.
                size_t rest = combo;
                for (size_t o : scalarOperands) {
                    ops[o].scalar = kScalars[rest % std::size(kScalars)];
                    rest /= std::size(kScalars);
                    scalars.push_back(ops[o].scalar);
                }

                // The destination: operand 0 for in-place members, else a fresh
                // buffer full of a marker value.
                AudioBufferPtr freshDst;
                AudioBuffer* dst;
                if (m.inPlace) {
                    dst = ops[0].buffer;
                } else {
                    freshDst = AudioBuffer::create(kCapacity, static_cast<int32_t>(c));
                    for (size_t k = 0; k < static_cast<size_t>(kCapacity) * c; ++k)
                        freshDst->samples()[k] = 777.0f;
                    // Starts out marked constant, so the mode check later proves that a per-sample
                    // result sets the mode itself.
                    freshDst->mode = 0;
                    dst = freshDst.get();
                }

                // Snapshots: every operand's floats, and the destination's.
                std::vector<std::vector<float>> before;
                // One snapshot per buffer operand, in operand order and over the full capacity;
                // the comparison at the end counts through them in the same way.
                for (const Operand& op : ops)
                    if (op.buffer)
                        before.emplace_back(op.buffer->samples(),
                                            op.buffer->samples() + kCapacity * op.buffer->channels);
                const std::vector<float> dstBefore(dst->samples(), dst->samples() + kCapacity * c);
                const int32_t dstModeBefore = dst->mode;

                // Expected values, computed before the call.
                const bool skipped = m.skip && m.skip(*dst, ops);
                // A constant result is checked in all 8 lanes, a per-sample one in frames * c
                // floats.
                const size_t count = allConstant ? 8 : static_cast<size_t>(frames) * c;
                std::vector<Expect> expected(count);
                for (size_t k = 0; k < count; ++k) {
                    // Entries past the member's operands stay 0.
                    Values v{};
                    for (size_t o = 0; o < m.kinds.size(); ++o)
                        v[o] =
                            m.kinds[o] == Kind::Scalar ? ops[o].scalar : operandValue(*ops[o].buffer, m.kinds[o], k, c);
                    expected[k] = m.reference(v);
                }

                m.invoke(*dst, ops, frames);

                const std::string where = describe(m, c, shapes, scalars, 0);
                if (skipped) {
                    ASSERT_EQ(dst->mode, dstModeBefore) << where << ": a neutral operand must leave dst alone";
                    // Compared as bytes, because the pool contains NaN, which is not equal to
                    // itself, and because a change from 0 to -0 should be noticed.
                    ASSERT_EQ(0, std::memcmp(dstBefore.data(), dst->samples(), dstBefore.size() * sizeof(float)))
                        << where;
                    continue;
                }
                ASSERT_EQ(dst->mode, allConstant ? 0 : static_cast<int32_t>(c)) << where;
                for (size_t k = 0; k < count; ++k) {
                    std::string why;
                    ASSERT_TRUE(matches(m.check, expected[k], dst->samples()[k], why))
                        << describe(m, c, shapes, scalars, k) << ": " << why;
                }
                if (!allConstant && !m.inPlace) {
                    // At most 3 floats past the frames may be touched.
                    const size_t written = std::max((count + 3) & ~size_t(3), m.minimumWrite);
                    for (size_t k = written; k < dstBefore.size(); ++k)
                        ASSERT_EQ(dst->samples()[k], 777.0f) << where << ": wrote float " << k;
                }
                size_t b = 0;
                for (const Operand& op : ops) {
                    if (!op.buffer)
                        continue;
                    // The destination of an in-place member is meant to change, so it is not
                    // compared, but its snapshot must still be counted or the later ones would be
                    // matched with the wrong operand.
                    if (op.buffer != dst) {
                        ASSERT_EQ(0,
                                  std::memcmp(before[b].data(), op.buffer->samples(), before[b].size() * sizeof(float)))
                            << where << ": an operand changed";
                    }
                    ++b;
                }
            }
        }
    }
}

// The fixture needs no state; GetParam supplies the row.
class ArithmeticMember : public ::testing::TestWithParam<Member> {};

// Three lengths: one long enough for all pairs of pool values, one of 3 frames, which at one
// channel is less than a group of four floats, and one of 8. A fatal failure leaves just the
// runMember call it happened in, so the other lengths still run.
TEST_P(ArithmeticMember, MatchesTheScalarReferenceOverEveryOperandForm)
{
    runMember(GetParam(), 0); // the frame count is chosen per channel count
    runMember(GetParam(), 3);
    runMember(GetParam(), 8);
}

// GoogleTest accepts only letters, digits and underscores in a test name, and names must be
// unique. A minus sign becomes m, so "setPower -3" turns into setPower_m3 and "setPower 3" into
// setPower_3.
std::string memberName(const ::testing::TestParamInfo<Member>& info)
{
    std::string n;
    // The cast matters because isalnum is undefined for negative char values.
    for (char ch : info.param.name)
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : (ch == '-' ? 'm' : '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(AudioBuffer, ArithmeticMember, ::testing::ValuesIn(members()), memberName);

// --- a few cases the table does not show plainly --------------------------------------------

TEST(AudioBufferArithmetic, ZeroFramesWritesNothingAndMarksPerSample)
{
    auto a = AudioBuffer::create(16, 2);
    auto b = AudioBuffer::create(16, 2);
    auto dst = AudioBuffer::create(16, 2);
    // One per-sample operand is enough to make the result per-sample, so dst must end with mode 2
    // although there is no frame to compute.
    a->mode = 2;
    for (int i = 0; i < 8; ++i)
        dst->samples()[i] = 5.0f;
    AudioBuffer::setSum(*dst, *a, *b, 0);
    EXPECT_EQ(dst->mode, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dst->samples()[i], 5.0f);
}

TEST(AudioBufferArithmetic, ConstantDestinationIsReadAsItWasWhenTheResultBecomesPerSample)
{
    // dst constant stereo (0.25, -0.5) plus a per-sample src: every frame sees the old lanes.
    auto dst = AudioBuffer::create(16, 2);
    const float frame[] = {0.25f, -0.5f};
    AudioBuffer::setConstantFrame(*dst, frame);
    auto src = AudioBuffer::create(16, 2);
    src->mode = 2;
    for (int k = 0; k < 32; ++k)
        src->samples()[k] = static_cast<float>(k);
    // The results go into the same memory that holds the constant's lanes, so the old values must
    // be picked up before the first floats are overwritten.
    AudioBuffer::add(*dst, *src, 16);
    ASSERT_EQ(dst->mode, 2);
    // Even floats are left and gain 0.25, odd ones are right and lose 0.5: float 5 becomes 4.5.
    // All these sums are exact in float, so plain equality is right.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(dst->samples()[k], static_cast<float>(k) + (k % 2 ? -0.5f : 0.25f)) << k;
}

TEST(AudioBufferArithmetic, ExamplesOfTheContract)
{
    auto a = AudioBuffer::create(16, 2);
    auto b = AudioBuffer::create(16, 2);
    auto dst = AudioBuffer::create(16, 2);
    const float fa[] = {0.5f, 0.25f};
    const float fb[] = {1.0f, 1.0f};
    AudioBuffer::setConstantFrame(*a, fa);
    AudioBuffer::setConstantFrame(*b, fb);
    // Two constants stay constant, with the frame repeated over the 8 lanes: 0.5 + 1 = 1.5 left
    // and 0.25 + 1 = 1.25 right.
    AudioBuffer::setSum(*dst, *a, *b, 16);
    EXPECT_EQ(dst->mode, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dst->samples()[i], i % 2 ? 1.25f : 1.5f);

    auto db = AudioBuffer::create(16, 1);
    const float ten = 10.0f;
    AudioBuffer::setConstantFrame(*db, &ten);
    AudioBuffer::linearToDecibelsInPlace(*db, 16);
    EXPECT_EQ(db->mode, 0);
    // Lane 7 is read to show that the conversion covers all 8 lanes of a mono constant, not just
    // the first.
    EXPECT_FLOAT_EQ(db->samples()[7], 20.0f);
    const float zero = 0.0f;
    AudioBuffer::setConstantFrame(*db, &zero);
    AudioBuffer::linearToDecibelsInPlace(*db, 16);
    // Zero is raised to the floor of 1e-15 first: 20 * -15 = -300.
    EXPECT_FLOAT_EQ(db->samples()[0], -300.0f);

    // A constant control of 0 copies src; of 1 keeps dst.
    auto x = AudioBuffer::create(4, 1);
    auto y = AudioBuffer::create(4, 1);
    auto control = AudioBuffer::create(4, 1);
    x->mode = y->mode = 1;
    for (int k = 0; k < 4; ++k) {
        x->samples()[k] = static_cast<float>(k + 1);
        y->samples()[k] = -static_cast<float>(k + 1);
    }
    // control has not been written since it was created, so this call relies on a new buffer
    // reading as a constant 0.
    AudioBuffer::crossfadeCubic(*x, *y, *control, 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(x->samples()[k], -static_cast<float>(k + 1));
    const float one = 1.0f;
    AudioBuffer::setConstantFrame(*control, &one);
    AudioBuffer::crossfadeCubic(*x, *y, *control, 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(x->samples()[k], -static_cast<float>(k + 1));
}

} // namespace
