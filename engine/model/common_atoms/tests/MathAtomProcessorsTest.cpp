// The math and logic atoms' processors through the atom bench: every
// two-operand operation in every layout with constant and per-sample
// operands against a scalar reference, the comparisons over hostile values,
// the one-input functions, the clamp, the sum of products and the domain
// converter.
#include "engine/model/common_atoms/math/MathAtomProcessors.h"
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"

#include "engine/model/common_atoms/math/AddAtom.h"
#include "engine/model/common_atoms/math/CompareAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/SilentProcessor.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

// Infinity compares equal to itself, so tests can check it with ==. NaN never does, so results
// that may be NaN go through std::isnan or a comparison of bits.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// A relative bound of about 3.7e-4. Tests scale it by the magnitude of the expected value: for a
// quotient of 6 the allowed error is about 0.0022.
constexpr float kEstimateError = 1.5f / 4096.0f;

// Comparing bits instead of floats tells -0 from +0 and lets two identical NaN patterns count as
// equal, neither of which == on floats does.
uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }
float fromBits(uint32_t v) { return std::bit_cast<float>(v); }
// The mask for true has all 32 bits set, which read as a float is a NaN. Since kTrue == kTrue is
// false, masks are compared through bitsOf.
const float kTrue = fromBits(0xFFFFFFFFu);

// Looks the port's buffer up on each call, so the tests call it again after a run instead of
// holding on to samples from before it. The index must name an outport that the processor has.
const AudioBuffer& out(Processor& p, uint32_t index = 0) { return *resolve(p.getOutport(index)); }

// ---- the two-operand family

struct Operation {
    const char* name;
    std::function<std::unique_ptr<Processor>(const DescriptionBuilder&)> make;
    // Works on one sample of one channel, with a from the first inport and b from the second; the
    // order matters for subtract and divide.
    std::function<float(float, float)> reference;
    bool estimate; // compared with the reciprocal estimate's error
};

// Hides the processor's type behind one function signature, so that processors of unrelated
// classes fit into the same table. Each call of the returned function builds a fresh processor
// from the given description.
template <typename P>
std::function<std::unique_ptr<Processor>(const DescriptionBuilder&)> maker()
{
    return [](const DescriptionBuilder& d) { return d.makeWith<P>(); };
}

// Applies an integer operation to the raw bits of two floats. The operation is a plain function
// pointer, so the lambdas passed here must not capture anything.
float bitwise(float a, float b, uint32_t (*op)(uint32_t, uint32_t)) { return fromBits(op(bitsOf(a), bitsOf(b))); }

const std::vector<Operation>& operations()
{
    // Built on the first call and shared by later ones. Except for divide, each reference must
    // give the very bits the processor gives, since those results are compared without tolerance.
    static const std::vector<Operation> list = {
        {"add", maker<ca::AddProcessor>(), [](float a, float b) { return a + b; }, false},
        {"subtract", maker<ca::SubtractProcessor>(), [](float a, float b) { return a - b; }, false},
        {"multiply", maker<ca::MultiplyProcessor>(), [](float a, float b) { return a * b; }, false},
        {"divide", maker<ca::DivideAtomProcessor>(), [](float a, float b) { return a / b; }, true},
        {"min", maker<ca::MinProcessor>(), [](float a, float b) { return a < b ? a : b; }, false},
        {"max", maker<ca::MaxProcessor>(), [](float a, float b) { return a > b ? a : b; }, false},
        {"and", maker<ca::AndAtomProcessor>(),
         [](float a, float b) { return bitwise(a, b, [](uint32_t x, uint32_t y) { return x & y; }); }, false},
        {"or", maker<ca::OrAtomProcessor>(),
         [](float a, float b) { return bitwise(a, b, [](uint32_t x, uint32_t y) { return x | y; }); }, false},
        {"xor", maker<ca::XorAtomProcessor>(),
         [](float a, float b) { return bitwise(a, b, [](uint32_t x, uint32_t y) { return x ^ y; }); }, false},
    };
    return list;
}

struct Layout {
    const char* name;
    // Channels of the first input and of the output. The second input has the same number unless
    // scalar is set, in which case it has one.
    uint32_t channels;
    bool scalar;
};
// Mono has no scalar variant, because a second input of one channel is already the mono layout.
constexpr Layout kLayouts[] = {
    {"mono", 1, false},           {"stereo", 2, false},          {"stereo with scalar", 2, true},
    {"quad", 4, false},           {"quad with scalar", 4, true}, {"octa", 8, false},
    {"octa with scalar", 8, true}};

// Sweeps between -3 and 3, so both signs occur. The phase step of 0.9 per channel gives the
// channels different values, which makes a swapped or duplicated channel show up as a mismatch.
float operandA(int32_t i, uint32_t c) { return std::sin(0.05f * static_cast<float>(i) + 0.9f * c) * 3.0f; }
// Away from zero, so that quotients stay finite.
float operandB(int32_t i, uint32_t c) { return 0.5f + 0.25f * std::cos(0.031f * static_cast<float>(i) + 0.4f * c); }

// An atom of add_atom's class with second_input_is_scalar set as given:
// its flag is all the two-operand processors read of it.
base::core::SmartPtr<ca::AddAtom> scalarFlagAtom(bool scalar)
{
    // The builder is handed only the raw pointer, so callers keep the returned smart pointer in a
    // local declared before the processor. Locals are destroyed in reverse order, and the atom
    // therefore outlives the processor.
    auto atom = makeAtom<ca::AddAtom>(commonAtoms()->getAddAtomClass());
    atom->applySecondInputIsScalar(scalar);
    return atom;
}

TEST(TwoOperandProcessors, EveryOperationInEveryLayoutMatchesTheReference)
{
    // In mono, vectors of four floats would cover 60 frames and leave one over, so the handling of
    // the remainder is compared as well.
    constexpr int32_t kFrames = 61; // not a multiple of the vector width
    for (const Operation& op : operations()) {
        for (const Layout& layout : kLayouts) {
            // The two low bits of form choose which operands are constant: 0 is neither, 1 is a
            // alone, 2 is b alone and 3 is both.
            for (int form = 0; form < 4; ++form) {
                const bool aConstant = (form & 1) != 0;
                const bool bConstant = (form & 2) != 0;
                SCOPED_TRACE(std::string(op.name) + ", " + layout.name + ", a " +
                             (aConstant ? "constant" : "per-sample") + ", b " +
                             (bConstant ? "constant" : "per-sample"));
                // A new bench, atom and processor for each combination, so no constant flag or
                // sample from the previous form can carry over.
                AtomBench bench(kFrames);
                const uint32_t bChannels = layout.scalar ? 1 : layout.channels;
                const auto atom = scalarFlagAtom(layout.scalar);
                auto p = op.make(DescriptionBuilder()
                                     .in(audioCode(layout.channels))
                                     .in(audioCode(bChannels))
                                     .out(audioCode(layout.channels))
                                     .atom(atom.get()));
                AudioOutport& a = bench.audio(layout.channels);
                AudioOutport& b = bench.audio(bChannels);
                // Fills a port from f in one of two ways. A constant port holds f's values for
                // frame 0, which is why the comparison further down evaluates a constant operand
                // at frame 0 whatever the output frame.
                const auto fill = [&](AudioOutport& port, uint32_t channels, bool constant,
                                      float (*f)(int32_t, uint32_t)) {
                    if (constant) {
                        // Collects one value per channel, in channel order, to make up the single
                        // frame that the constant buffer stands for.
                        std::vector<float> frame;
                        for (uint32_t c = 0; c < channels; ++c)
                            frame.push_back(f(0, c));
                        AudioBuffer::setConstantFrame(*port.buffer(), frame.data());
                    } else {
                        setFrames(port, kFrames, f);
                    }
                };
                fill(a, layout.channels, aConstant, &operandA);
                fill(b, bChannels, bConstant, &operandB);
                bench.connect(*p, 0, a);
                bench.connect(*p, 1, b);
                ASSERT_TRUE(bench.run(*p));
                const AudioBuffer& o = out(*p);
                // The output may be flagged constant only if both operands are. With one
                // per-sample operand a constant flag would freeze the block at its first frame,
                // and a missing flag for two constants fails here too.
                EXPECT_EQ(o.isConstant(), aConstant && bConstant);
                EXPECT_EQ(o.channels, layout.channels);
                // A constant output has one meaningful frame, so only that one is compared with
                // the reference.
                for (int32_t i = 0; i < (o.isConstant() ? 1 : kFrames); ++i) {
                    for (uint32_t c = 0; c < layout.channels; ++c) {
                        const float x = operandA(aConstant ? 0 : i, c);
                        // With a scalar second input, each output channel is combined with channel
                        // 0 of b. In quad with scalar, channel 3 is op(a[3], b[0]).
                        const float y = operandB(bConstant ? 0 : i, layout.scalar ? 0 : c);
                        // Divide gets a tolerance relative to the quotient. The other operations
                        // are compared by bits, since the bitwise ones can produce patterns that
                        // are NaN as floats and would never compare equal.
                        const float expected = op.reference(x, y);
                        const float got = sampleAt(o, i, c);
                        if (op.estimate)
                            ASSERT_NEAR(got, expected, std::fabs(expected) * kEstimateError) << i << "/" << c;
                        else
                            ASSERT_EQ(bitsOf(got), bitsOf(expected)) << i << "/" << c;
                    }
                }
                if (o.isConstant()) {
                    // Checks the repetition against the first frame: for stereo, floats 2, 4 and 6
                    // must equal float 0, and floats 3, 5 and 7 must equal float 1. With eight
                    // channels the frame already fills all eight floats.
                    for (uint32_t k = 0; k < 8; ++k)
                        ASSERT_EQ(bitsOf(o.samples()[k]), bitsOf(o.samples()[k % layout.channels]))
                            << "the constant repeats through the first eight floats";
                }
            }
        }
    }
}

// The first eight floats a two-operand processor writes for constant x and
// y, which must give a constant.
template <typename P>
std::vector<float> constantResult(float x, float y)
{
    // The checks below use EXPECT and not ASSERT because a fatal assertion returns without a
    // value, which a function returning a vector cannot do.
    AtomBench bench(32);
    // A mono processor with no atom given, two inports and one outport; x goes to the first inport
    // and y to the second.
    auto p = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).makeWith<P>();
    AudioOutport& a = bench.audio(1);
    AudioOutport& b = bench.audio(1);
    setConstant(a, {x});
    setConstant(b, {y});
    bench.connect(*p, 0, a);
    bench.connect(*p, 1, b);
    EXPECT_TRUE(bench.run(*p));
    EXPECT_TRUE(out(*p).isConstant());
    // Copies the eight floats out, since the bench and the processor end with this function and a
    // pointer to their samples would dangle.
    return {out(*p).samples(), out(*p).samples() + 8};
}

TEST(TwoOperandProcessors, ConstantsGiveAConstantOverTheFirstEightFloats)
{
    const std::vector<float> sum = constantResult<ca::AddProcessor>(1.0f, 2.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(sum[static_cast<size_t>(k)], 3.0f) << k;
    // Subtraction shows the order of the operands: 5 - 2 gives 3, while swapped inports would give
    // -3.
    EXPECT_EQ(constantResult<ca::SubtractProcessor>(5.0f, 2.0f)[0], 3.0f) << "a - b";
}

TEST(TwoOperandProcessors, DivisionByZeroKeepsTheInfinitiesAndNaN)
{
    // The reciprocal of zero is infinite, and 2 times infinity stays infinite. A Newton step to
    // sharpen the estimate would multiply 0 by infinity and turn this result into NaN, so adding
    // one breaks these cases.
    EXPECT_EQ(constantResult<ca::DivideAtomProcessor>(2.0f, 0.0f)[0], kInf);
    EXPECT_EQ(constantResult<ca::DivideAtomProcessor>(-2.0f, 0.0f)[0], -kInf);
    // Zero times the infinite reciprocal is NaN, the same as the IEEE quotient 0 / 0.
    EXPECT_TRUE(std::isnan(constantResult<ca::DivideAtomProcessor>(0.0f, 0.0f)[0]));
    EXPECT_TRUE(std::isnan(constantResult<ca::DivideAtomProcessor>(kNaN, 2.0f)[0])) << "a NaN dividend stays NaN";
    // The expected value is 1/3, so the relative error shrinks to a third as an absolute bound,
    // about 1.2e-4. The inequality after it fails if the processor starts to divide exactly, which
    // makes a change of precision visible.
    const float third = constantResult<ca::DivideAtomProcessor>(1.0f, 3.0f)[0];
    EXPECT_NEAR(third, 1.0f / 3.0f, kEstimateError / 3.0f);
    EXPECT_NE(third, 1.0f / 3.0f) << "the estimate, not the quotient";
}

TEST(TwoOperandProcessors, AStereoAtomWithAScalarSecondInputAddsTheRampToBothChannels)
{
    AtomBench bench(64);
    const auto atom = scalarFlagAtom(true);
    auto p = DescriptionBuilder()
                 .in(audioCode(2))
                 .in(audioCode(1))
                 .out(audioCode(2))
                 .atom(atom.get())
                 .make<ca::AddProcessor>();
    // Confirms the chosen layout before any sample is compared, so a wrong choice is reported as
    // such and not as a list of wrong sums.
    ASSERT_EQ(p->layout(), ca::ScalarCapableTwoOpAtomProcessor::Layout::stereoWithScalar);
    AudioOutport& a = bench.audio(2);
    AudioOutport& ramp = bench.audio(1);
    setConstant(a, {10.0f, 20.0f});
    // The ramp differs in each frame and the first input differs per channel. Frame 5 must give 15
    // and 25, and all sums are small whole numbers that a float holds exactly.
    setFrames(ramp, 64, [](int32_t i, uint32_t) { return static_cast<float>(i); });
    bench.connect(*p, 0, a);
    bench.connect(*p, 1, ramp);
    ASSERT_TRUE(bench.run(*p));
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(sampleAt(out(*p), i, 0), 10.0f + i);
        EXPECT_EQ(sampleAt(out(*p), i, 1), 20.0f + i);
    }
}

TEST(TwoOperandProcessors, AnInputInAnotherLayoutReadsAsSilence)
{
    AtomBench bench(16);
    // Both inports are declared stereo and no scalar flag is set, so a one-channel second input
    // does not match the layout the processor was built for.
    auto p = DescriptionBuilder().in(audioCode(2), 2).out(audioCode(2)).make<ca::AddProcessor>();
    AudioOutport& a = bench.audio(2);
    AudioOutport& mono = bench.audio(1);
    setConstant(a, {1.0f, 2.0f});
    setFrames(mono, 16, [](int32_t, uint32_t) { return 5.0f; });
    bench.connect(*p, 0, a);
    bench.connect(*p, 1, mono); // a mono b where the stereo routine wants stereo
    ASSERT_TRUE(bench.run(*p));
    // The last frame of the second channel is 2 + 0. Had the mono value 5 been spread over both
    // channels, it would be 7.
    EXPECT_EQ(sampleAt(out(*p), 15, 1), 2.0f);
}

// ---- logic on masks

TEST(LogicProcessors, MasksCombineBitByBit)
{
    AtomBench bench(16);
    AudioOutport& ones = bench.audio(1);
    AudioOutport& mask = bench.audio(1);
    setConstant(ones, {kTrue});
    // True in frames 0, 3, 6 and so on, false elsewhere, so the XOR below meets both mask values.
    setFrames(mask, 16, [](int32_t i, uint32_t) { return i % 3 == 0 ? kTrue : 0.0f; });
    // XOR of a mask with itself.
    auto x = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).makeWith<ca::XorAtomProcessor>();
    // One outport feeds both inports, and x ^ x is 0 for any bit pattern. A float comparison would
    // not do here, because the true frames are NaN as inputs.
    bench.connect(*x, 0, mask);
    bench.connect(*x, 1, mask);
    ASSERT_TRUE(bench.run(*x));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(bitsOf(sampleAt(out(*x), i, 0)), 0u) << i;
    // OR on a stereo atom with a scalar true: both channels true.
    const auto atom = scalarFlagAtom(true);
    auto o = DescriptionBuilder()
                 .in(audioCode(2))
                 .in(audioCode(1))
                 .out(audioCode(2))
                 .atom(atom.get())
                 .makeWith<ca::OrAtomProcessor>();
    // The first input is all zero bits, so each true bit in the result must come from the
    // one-channel second input, in both channels.
    AudioOutport& falses = bench.audio(2);
    setFrames(falses, 16, [](int32_t, uint32_t) { return 0.0f; });
    bench.connect(*o, 0, falses);
    bench.connect(*o, 1, ones);
    ASSERT_TRUE(bench.run(*o));
    for (int32_t i = 0; i < 16; ++i)
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(bitsOf(sampleAt(out(*o), i, c)), 0xFFFFFFFFu);
    // NOT of a constant zero is a constant all-ones mask, NOT of ones zero.
    auto n = DescriptionBuilder().in(audioCode(2)).out(audioCode(2)).makeWith<ca::NotAtomProcessor>();
    AudioOutport& zero = bench.audio(2);
    setConstant(zero, {0.0f, 0.0f});
    bench.connect(*n, 0, zero);
    ASSERT_TRUE(bench.run(*n));
    EXPECT_TRUE(out(*n).isConstant());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(bitsOf(out(*n).samples()[k]), 0xFFFFFFFFu) << k;
    // The port stays connected, so rewriting its buffer is enough for the second run. Float 1
    // belongs to the right channel.
    setConstant(zero, {kTrue, kTrue});
    ASSERT_TRUE(bench.run(*n));
    EXPECT_EQ(bitsOf(out(*n).samples()[1]), 0u);
}

TEST(LogicProcessors, SelectTakesBWhereTheMaskIsSetAndAElsewhere)
{
    struct Case {
        uint32_t selector;
        uint32_t expected;
    };
    const uint32_t a = 0x12345678u;
    const uint32_t b = 0x9ABCDEF0u;
    // The third selector is no proper mask, and it shows that the choice is made per bit: the
    // upper half comes from b (0x9ABC) and the lower half from a (0x5678), giving (b & s) | (a &
    // ~s).
    for (const Case& c : {Case{0xFFFFFFFFu, b}, Case{0u, a}, Case{0xFFFF0000u, 0x9ABC5678u}}) {
        // Only the selector changes between constant and per-sample. With a and b constant
        // throughout, one varying input must be enough to make the output per-sample.
        for (bool constant : {true, false}) {
            AtomBench bench(8);
            auto p = DescriptionBuilder().in(audioCode(4), 3).out(audioCode(4)).make<ca::SelectAtomProcessor>();
            AudioOutport& pa = bench.audio(4);
            AudioOutport& pb = bench.audio(4);
            AudioOutport& ps = bench.audio(4);
            setConstant(pa, {fromBits(a), fromBits(a), fromBits(a), fromBits(a)});
            setConstant(pb, {fromBits(b), fromBits(b), fromBits(b), fromBits(b)});
            if (constant)
                setConstant(ps,
                            {fromBits(c.selector), fromBits(c.selector), fromBits(c.selector), fromBits(c.selector)});
            else
                setFrames(ps, 8, [&](int32_t, uint32_t) { return fromBits(c.selector); });
            // The order of the inports is a, b, selector. Swapping the first two would invert the
            // choice.
            bench.connect(*p, 0, pa);
            bench.connect(*p, 1, pb);
            bench.connect(*p, 2, ps);
            ASSERT_TRUE(bench.run(*p));
            EXPECT_EQ(out(*p).isConstant(), constant) << "constant when all three are";
            for (int32_t i = 0; i < 8; ++i)
                for (uint32_t ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(bitsOf(sampleAt(out(*p), i, ch)), c.expected) << std::hex << c.selector;
        }
    }
}

// ---- comparison

struct ComparisonCase {
    int32_t id;
    // Evaluated with C++ float comparisons, so each ordered comparison with a NaN is false.
    std::function<bool(float, float)> holds;
};

TEST(CompareProcessor, TenPredicatesAsMasksOverHostileValues)
{
    // Ids 5 to 9 negate ids 0 to 4 and are not the opposite comparisons. For a NaN, id 6, !(a >
    // b), is true while id 4, a <= b, is false, so the two must not be merged.
    const std::vector<ComparisonCase> cases = {
        {0, [](float a, float b) { return a == b; }},    {1, [](float a, float b) { return a > b; }},
        {2, [](float a, float b) { return a < b; }},     {3, [](float a, float b) { return a >= b; }},
        {4, [](float a, float b) { return a <= b; }},    {5, [](float a, float b) { return !(a == b); }},
        {6, [](float a, float b) { return !(a > b); }},  {7, [](float a, float b) { return !(a < b); }},
        {8, [](float a, float b) { return !(a >= b); }}, {9, [](float a, float b) { return !(a <= b); }},
    };
    // The two zeros must compare equal, and 1e-40f is subnormal: it is greater than zero only
    // where subnormals are not read as zero.
    const float pool[] = {2.0f, 1.0f, -0.0f, 0.0f, kNaN, kInf, -kInf, 1e-40f};
    constexpr int32_t n = static_cast<int32_t>(std::size(pool));
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        for (const ComparisonCase& c : cases) {
            // Eight values in pairs make 64 frames, one for each ordered pair.
            AtomBench bench(n * n);
            auto p =
                DescriptionBuilder().in(audioCode(channels), 2).out(audioCode(channels)).make<ca::CompareProcessor>();
            // The id is sent before the run, so the whole block is computed with this predicate.
            p->handleMessage(ca::compare_messages::kComparisonMessage, Arguments::makeInt(c.id).get());
            AudioOutport& a = bench.audio(channels);
            AudioOutport& b = bench.audio(channels);
            setFrames(a, n * n, [&](int32_t i, uint32_t) { return pool[i / n]; });
            // The first operand advances every n frames and the second every frame, shifted by the
            // channel. Frame 10 compares pool[1] with pool[2] in channel 0 and with pool[3] in
            // channel 1. Each channel still meets all 64 pairs, but in another order, so mixed-up
            // channels are noticed.
            setFrames(b, n * n, [&](int32_t i, uint32_t ch) { return pool[(i + static_cast<int32_t>(ch)) % n]; });
            bench.connect(*p, 0, a);
            bench.connect(*p, 1, b);
            ASSERT_TRUE(bench.run(*p));
            for (int32_t i = 0; i < n * n; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    const bool expected = c.holds(pool[i / n], pool[(i + static_cast<int32_t>(ch)) % n]);
                    // The mask must be all ones or all zeros. It is compared as bits because a
                    // true mask is NaN as a float.
                    ASSERT_EQ(bitsOf(sampleAt(out(*p), i, ch)), expected ? 0xFFFFFFFFu : 0u)
                        << "id " << c.id << ", frame " << i << ", channel " << ch;
                }
        }
    }
}

TEST(CompareProcessor, TheCasesOfTheRecord)
{
    struct Case {
        int32_t id;
        float a, b;
        uint32_t mask;
    };
    // The two cases of id 6 put the NaN on either side: a > NaN and NaN > b are both false, so the
    // negation is true. Id 0 finds NaN unequal to itself.
    const Case cases[] = {
        {1, 2.0f, 1.0f, 0xFFFFFFFFu}, {6, kNaN, 1.0f, 0xFFFFFFFFu}, {6, 1.0f, kNaN, 0xFFFFFFFFu}, {0, kNaN, kNaN, 0u}};
    for (const Case& c : cases) {
        AtomBench bench(8);
        auto p = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).make<ca::CompareProcessor>();
        p->handleMessage(0, Arguments::makeInt(c.id).get());
        AudioOutport& a = bench.audio(1);
        AudioOutport& b = bench.audio(1);
        setConstant(a, {c.a});
        setConstant(b, {c.b});
        bench.connect(*p, 0, a);
        bench.connect(*p, 1, b);
        ASSERT_TRUE(bench.run(*p));
        EXPECT_TRUE(out(*p).isConstant());
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(bitsOf(out(*p).samples()[k]), c.mask) << c.id;
    }
}

TEST(CompareProcessor, AnUnknownIdWritesAZeroMaskAndReportsOnce)
{
    AtomBench bench(8);
    auto p = DescriptionBuilder().in(audioCode(2), 2).out(audioCode(2)).make<ca::CompareProcessor>();
    AudioOutport& a = bench.audio(2);
    AudioOutport& b = bench.audio(2);
    // Equal inputs on purpose. Falling back to equality for an unknown id would give a true mask,
    // so the zero below can come only from the handling of the unknown id.
    setConstant(a, {1.0f, 1.0f});
    setConstant(b, {1.0f, 1.0f});
    bench.connect(*p, 0, a);
    bench.connect(*p, 1, b);
    (void)engine::drainProcessorReports();
    // One id above the known range of 0 to 9 and one below it, so both ends of the range check are
    // covered.
    for (int32_t id : {12, -1}) {
        p->handleMessage(0, Arguments::makeInt(id).get());
        // Three blocks run with the same unknown id, yet only one line may follow, so a running
        // processor does not flood the reports. The second id must again produce a line of its
        // own.
        for (int block = 0; block < 3; ++block) {
            ASSERT_TRUE(bench.run(*p));
            EXPECT_TRUE(out(*p).isConstant());
            EXPECT_EQ(bitsOf(out(*p).samples()[1]), 0u) << id;
        }
        std::vector<std::string> lines;
        engine::processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
        ASSERT_EQ(lines.size(), 1u) << "one line per unknown id";
        // The line has to contain the id as a decimal number, -1 with its sign.
        EXPECT_NE(lines[0].find(std::to_string(id)), std::string::npos) << lines[0];
    }
    // An unknown id must not leave the processor stuck: 1 == 1 gives true again after id 0 is
    // sent.
    p->handleMessage(0, Arguments::makeInt(0).get());
    ASSERT_TRUE(bench.run(*p));
    EXPECT_EQ(bitsOf(out(*p).samples()[0]), 0xFFFFFFFFu) << "a known id compares again";
}

TEST(CompareProcessor, AnAtomWithoutAComparisonComparesForEquality)
{
    AtomBench bench(8);
    auto atom = makeAtom<ca::CompareAtom>(commonAtoms()->getCompareAtomClass());
    // The precondition of the test: the freshly made atom has no comparison set, so the id below
    // is the processor's own default.
    ASSERT_EQ(atom->getComparison(), nullptr);
    auto p = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).atom(atom.get()).make<ca::CompareProcessor>();
    EXPECT_EQ(p->comparison(), 0);
}

// ---- one-input functions, clamp, sum of products

struct OneInputCase {
    const char* name;
    std::function<std::unique_ptr<Processor>(const DescriptionBuilder&)> make;
    // Works in double, so that the reference's own rounding is negligible beside the tolerance on
    // the float result.
    double (*reference)(double);
    double tolerance; // relative
};

TEST(OneInputProcessors, EachMatchesItsFunctionConstantOrPerSample)
{
    // The ln entry adds 0.01 inside the logarithm because the check passes it the input less 0.01.
    // An input of 0.51 arrives as 0.50 and the reference is log(0.51). The two offsets must be
    // changed together.
    const OneInputCase cases[] = {
        {"abs", maker<ca::AbsProcessor>(), [](double x) { return std::fabs(x); }, 0.0},
        {"reciprocal", maker<ca::ReciprocalProcessor>(), [](double x) { return 1.0 / x; },
         static_cast<double>(kEstimateError)},
        {"exp", maker<ca::ExponentialProcessor>(), [](double x) { return std::exp(x); }, 1e-6},
        {"ln", maker<ca::LogarithmProcessor>(), [](double x) { return std::log(std::fabs(x) + 0.01); }, 1e-6},
        {"sin", maker<ca::SineProcessor>(), [](double x) { return std::sin(x); }, 1e-6},
        {"tanh", maker<ca::TanhProcessor>(), [](double x) { return std::tanh(x); }, 1e-6},
    };
    for (const OneInputCase& c : cases) {
        for (uint32_t channels : {1u, 2u, 4u, 8u}) {
            for (bool constant : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(channels) + (constant ? " constant" : ""));
                AtomBench bench(37);
                auto p = c.make(DescriptionBuilder().in(audioCode(channels)).out(audioCode(channels)));
                AudioOutport& x = bench.audio(channels);
                const bool ln = std::string(c.name) == "ln";
                // Inputs lie between -2 and 2. For ln they are folded to at least 0.01, which
                // keeps the logarithm finite and real.
                const auto value = [&](int32_t i, uint32_t ch) {
                    const float v = std::sin(0.3f * static_cast<float>(i) + 1.3f * ch) * 2.0f;
                    return ln ? std::fabs(v) + 0.01f : v;
                };
                if (constant) {
                    std::vector<float> frame;
                    for (uint32_t ch = 0; ch < channels; ++ch)
                        frame.push_back(value(0, ch));
                    AudioBuffer::setConstantFrame(*x.buffer(), frame.data());
                } else {
                    setFrames(x, 37, value);
                }
                bench.connect(*p, 0, x);
                ASSERT_TRUE(bench.run(*p));
                EXPECT_EQ(out(*p).isConstant(), constant);
                for (int32_t i = 0; i < 37; ++i)
                    for (uint32_t ch = 0; ch < channels; ++ch) {
                        // A constant input repeats frame 0, so all 37 output frames are held
                        // against the value for that frame.
                        const float v = value(constant ? 0 : i, ch);
                        const double expected =
                            c.reference(ln ? static_cast<double>(std::fabs(v)) - 0.01 : static_cast<double>(v));
                        // Channel 0 of frame 0 is sin(0) = 0, whose reciprocal is infinite. A
                        // nearness check would subtract infinity from infinity and fail on the
                        // NaN, so infinities are compared exactly. The 1e-7 added to the tolerance
                        // below covers expected values at or near zero.
                        if (std::isinf(expected))
                            ASSERT_EQ(sampleAt(out(*p), i, ch), expected) << i << "/" << ch;
                        else
                            ASSERT_NEAR(sampleAt(out(*p), i, ch), expected, std::fabs(expected) * c.tolerance + 1e-7)
                                << i << "/" << ch;
                    }
            }
        }
    }
}

TEST(OneInputProcessors, SignsZerosAndTheBoundaries)
{
    AtomBench bench(8);
    auto abs = DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).makeWith<ca::AbsProcessor>();
    auto rcp = DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).makeWith<ca::ReciprocalProcessor>();
    auto ln = DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).makeWith<ca::LogarithmProcessor>();
    AudioOutport& x = bench.audio(1);
    setFrames(x, 8, [](int32_t i, uint32_t) {
        // One value per frame of the block of eight; the checks below pick results by the position
        // in this list, so reordering it means changing their frame numbers.
        const float v[] = {-0.0f, 0.0f, kNaN, -3.0f, kInf, -kInf, 1.0f, -1.0f};
        return v[i];
    });
    for (Processor* p : {abs.get(), rcp.get(), ln.get()}) {
        bench.connect(*p, 0, x);
        ASSERT_TRUE(bench.run(*p));
    }
    // Compared by bits, since -0 == 0 holds for floats and would hide a sign that was not cleared.
    EXPECT_EQ(bitsOf(sampleAt(out(*abs), 0, 0)), 0u) << "abs(-0) is +0";
    EXPECT_TRUE(std::isnan(sampleAt(out(*abs), 2, 0)));
    EXPECT_EQ(sampleAt(out(*abs), 3, 0), 3.0f);
    EXPECT_EQ(sampleAt(out(*abs), 5, 0), kInf);
    EXPECT_EQ(sampleAt(out(*rcp), 0, 0), -kInf) << "1 / -0";
    EXPECT_EQ(sampleAt(out(*rcp), 1, 0), kInf) << "1 / 0";
    EXPECT_EQ(sampleAt(out(*ln), 1, 0), -kInf) << "ln 0";
    EXPECT_TRUE(std::isnan(sampleAt(out(*ln), 3, 0))) << "ln of a negative value";
}

TEST(OneInputProcessors, PortsArePairedUpToTheSmallerCount)
{
    AtomBench bench(8);
    // Inport k is paired with outport k. Here inports 1 and 2 have no partner and must not disturb
    // outport 0; the next processor has the opposite surplus.
    auto more = DescriptionBuilder().in(audioCode(1), 3).out(audioCode(1)).makeWith<ca::NotAtomProcessor>();
    auto fewer = DescriptionBuilder().in(audioCode(1)).out(audioCode(1), 3).makeWith<ca::ExponentialProcessor>();
    AudioOutport& x = bench.audio(1);
    setConstant(x, {0.0f});
    for (uint32_t k = 0; k < 3; ++k)
        bench.connect(*more, k, x);
    bench.connect(*fewer, 0, x);
    ASSERT_TRUE(bench.run(*more));
    ASSERT_TRUE(bench.run(*fewer));
    EXPECT_EQ(bitsOf(out(*more).samples()[0]), 0xFFFFFFFFu);
    EXPECT_EQ(out(*fewer).samples()[0], 1.0f) << "e^0";
    for (uint32_t k = 1; k < 3; ++k) {
        EXPECT_TRUE(out(*fewer, k).isConstant());
        // Zero shows that the surplus outports are silenced and not computed: the exponential of a
        // silent input would be 1.
        EXPECT_EQ(out(*fewer, k).samples()[0], 0.0f) << "an outport without an inport";
    }
}

TEST(LimitRangeProcessor, ClampsAndALowerBoundAboveTheUpperGivesTheUpper)
{
    AtomBench bench(16);
    auto p = DescriptionBuilder().in(audioCode(2), 3).out(audioCode(2)).make<ca::LimitRangeProcessor>();
    AudioOutport& x = bench.audio(2);
    AudioOutport& lo = bench.audio(2);
    AudioOutport& hi = bench.audio(2);
    // Channel 0 runs from -8 to 7 and channel 1 from -7 to 8, so channel 0 has frames below,
    // inside and above its bounds.
    setFrames(x, 16, [](int32_t i, uint32_t c) { return static_cast<float>(i) - 8.0f + c; });
    setConstant(lo, {-2.0f, 1.0f});
    setConstant(hi, {3.0f, 0.0f});
    bench.connect(*p, 0, x);
    bench.connect(*p, 1, lo);
    bench.connect(*p, 2, hi);
    ASSERT_TRUE(bench.run(*p));
    for (int32_t i = 0; i < 16; ++i) {
        // The lower bound is applied first and the upper last: -8 becomes -2, 2 stays and 7
        // becomes 3. With the bounds crossed in channel 1, max(x, 1) is at least 1 and min with 0
        // then always gives 0; the opposite order would give 1.
        EXPECT_EQ(sampleAt(out(*p), i, 0), std::min(std::max(static_cast<float>(i) - 8.0f, -2.0f), 3.0f));
        EXPECT_EQ(sampleAt(out(*p), i, 1), 0.0f) << "lower 1 above upper 0";
    }
}

TEST(MultiplyAddProcessor, AddsThePairsProductsToTheFirstInput)
{
    // Counts with and without complete pairs: 0 gives silence, 1 and 2 pass the first input alone,
    // 3 has one pair, 5 and 6 have two, and 9 has four. With 2 or 6 inputs the last one has no
    // partner and is ignored.
    for (uint32_t inputs : {0u, 1u, 2u, 3u, 5u, 6u, 9u}) {
        SCOPED_TRACE(inputs);
        AtomBench bench(16);
        auto p = DescriptionBuilder().in(audioCode(2), inputs).out(audioCode(2)).make<ca::MultiplyAddProcessor>();
        std::vector<AudioOutport*> in;
        for (uint32_t k = 0; k < inputs; ++k) {
            in.push_back(&bench.audio(2));
            setFrames(*in.back(), 16,
                      [k](int32_t i, uint32_t c) { return static_cast<float>(k + 1) + 0.125f * i + 0.5f * c; });
            bench.connect(*p, k, *in.back());
        }
        ASSERT_TRUE(bench.run(*p));
        // Must stay the same formula as the one that fills the ports above.
        const auto v = [](uint32_t k, int32_t i, uint32_t c) {
            return static_cast<float>(k + 1) + 0.125f * i + 0.5f * c;
        };
        for (int32_t i = 0; i < 16; ++i)
            for (uint32_t c = 0; c < 2; ++c) {
                float expected = inputs > 0 ? v(0, i, c) : 0.0f;
                // Input 0 is the addend and the pairs are (1, 2), (3, 4) and so on. In frame 0 of
                // channel 0, three inputs give 1 + 2 * 3 = 7 and five give 7 + 4 * 5 = 27. The
                // test for at least 3 inputs also keeps inputs - 1 from wrapping around at 0, as
                // the count is unsigned.
                for (uint32_t k = 0; inputs >= 3 && k < (inputs - 1) / 2; ++k)
                    expected += v(2 * k + 1, i, c) * v(2 * k + 2, i, c);
                ASSERT_FLOAT_EQ(sampleAt(out(*p), i, c), expected) << i << "/" << c;
            }
    }
}

TEST(DomainConverterProcessor, EveryDomainRoundTripsThroughLinear)
{
    for (int32_t domain = 0; domain <= 8; ++domain) {
        SCOPED_TRACE(domain);
        AtomBench bench(32);
        // The first converter goes from linear to the domain and the second back again. Each is
        // sent only one side; the other keeps its default 0, which is the linear domain, as
        // checked below. For domain 0 both ends are linear.
        auto there = DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).make<ca::DomainConverterAtomProcessor>();
        auto back = DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).make<ca::DomainConverterAtomProcessor>();
        there->handleMessage(ca::domain_converter_messages::kDestinationDomainMessage,
                             Arguments::makeInt(domain).get());
        back->handleMessage(ca::domain_converter_messages::kSourceDomainMessage, Arguments::makeInt(domain).get());
        EXPECT_EQ(there->sourceDomain(), 0);
        EXPECT_EQ(back->destinationDomain(), 0);
        AudioOutport& x = bench.audio(1);
        // Values that every domain maps (positive, below 1 for the damping).
        setFrames(x, 32, [](int32_t i, uint32_t) { return 0.05f + 0.028f * static_cast<float>(i); });
        bench.connect(*there, 0, x);
        // The second converter reads the first one's outport directly, so the first must run
        // before it in each block.
        bench.connect(*back, 0, *there->getOutport(0));
        ASSERT_TRUE(bench.run(*there));
        ASSERT_TRUE(bench.run(*back));
        for (int32_t i = 0; i < 32; ++i) {
            const float v = 0.05f + 0.028f * static_cast<float>(i);
            // The tolerance is a thousandth of the value itself, from 5e-5 at 0.05 to about 9e-4
            // at the top of the ramp, 0.918, and it takes in the errors of both conversions.
            ASSERT_NEAR(sampleAt(out(*back), i, 0), v, v * 1e-3f) << i;
        }
    }
}

} // namespace
