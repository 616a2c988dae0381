// The state-variable filter's four-channel kernels through its entry points:
// the dispatch from type, factor and nonlinearity to kernel; settling,
// the unity-gain short cut and the first frames after activation; every
// kernel against a double-precision model of the recurrence, fed the
// prepared coefficients; block-size independence; the state guard.
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"

#include "testing/atoms/AtomBench.h"

#include "engine/processors/ProcessorReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
namespace svf = zrv::common_atoms::svf;
using ca::SvfFilterAtom;
using ca::SvfFilterAtomProcessor;
using svf::Family;
using svf::Mix;

// These are the integers pushed into the type port. 9 and 10 are left out because they name no
// kernel, and the dispatch test uses them as unknown types.
constexpr int32_t kLowpass12 = 0, kHighpass12 = 1, kBandpass = 2, kBell = 3, kNotch = 4, kLoshelf = 5, kHishelf = 6,
                  kAllpass = 7, kLowpass24 = 8, kHighpass24 = 11, kBandpass12 = 12, kBypassType = 13;
// The types that reach a kernel: bypass and the gaps at 9 and 10 are absent. ruleFor indexes a
// table by type, so a number without a kernel must not be added here.
constexpr int32_t kKernelTypes[] = {kLowpass12, kHighpass12, kBandpass,  kBell,       kNotch,     kLoshelf,
                                    kHishelf,   kAllpass,    kLowpass24, kHighpass24, kBandpass12};

DescriptionBuilder filterPorts(uint32_t channels)
{
    // The order fixes the port numbers used below: 0 is the input, 1 the type, 2 to 4 cutoff, gain
    // and resonance, 5 the enable.
    return DescriptionBuilder().in(audioCode(channels)).in(24).in(0, 3).in(25).out(audioCode(channels));
}

// A four-channel filter on a bench with its sources connected (the enable
// only on request).
struct Filter {
    // Declared first because the initialisers of the ports below use it. The ports are references
    // obtained from the bench, so the bench has to outlive the filter.
    AtomBench& bench;
    std::unique_ptr<SvfFilterAtomProcessor> p = filterPorts(4).make<SvfFilterAtomProcessor>();
    AudioOutport& in = bench.audio(4);
    EventOutport& type = bench.events(24);
    AudioOutport& cutoff = bench.audio(1);
    AudioOutport& gain = bench.audio(1);
    AudioOutport& resonance = bench.audio(1);
    EventOutport& enable = bench.events(25);

    // Port 5 stays unconnected here. The default gain of 2.0 matters to the bell and shelf tests:
    // at a constant 1.0 those types copy their input and would show nothing of the kernel.
    explicit Filter(AtomBench& b, int32_t filterType = kLowpass12) : bench(b)
    {
        bench.connect(*p, 0, in);
        bench.connect(*p, 1, type);
        bench.connect(*p, 2, cutoff);
        bench.connect(*p, 3, gain);
        bench.connect(*p, 4, resonance);
        setType(filterType);
        setControls(1000.0f, 2.0f, 0.7071f);
    }
    void setType(int32_t t)
    {
        bench.beginBlock();
        pushInt(type, at(0), t);
    }
    void setEnable(bool on)
    {
        // Connecting here and not in the constructor keeps the unconnected enable available as a
        // case of its own.
        bench.connect(*p, 5, enable);
        bench.beginBlock();
        pushBool(enable, at(0), on);
    }
    void setControls(float fc, float g, float q)
    {
        setConstant(cutoff, {fc});
        setConstant(gain, {g});
        setConstant(resonance, {q});
    }
    void setFactor(int32_t factor, bool softLimit)
    {
        p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(factor).get());
        p->handleMessage(SvfFilterAtom::kNonlinearityMessage, Arguments::makeInt(softLimit ? 4 : 0).get());
    }
    // Callers that give no length expect the bench's whole block, so the 0 is not an empty block;
    // the test for that builds its own time record. A failed ASSERT returns from this helper
    // alone, and the calling test goes on.
    void run(int32_t frames = 0) { ASSERT_TRUE(bench.run(*p, frames)); }
    const AudioBuffer& out() const { return *resolve(p->getOutport(0)); }
    // A copy of the floats, so a snapshot stays as it was when later blocks advance the processor.
    std::vector<float> state() const { return {p->state(), p->state() + SvfFilterAtomProcessor::kStateFloats}; }
    // frames x 4 output floats.
    std::vector<float> output(int32_t frames) const
    {
        // Copies the current output, frame by frame with the four channels side by side. Take it
        // before the next run writes the port again.
        std::vector<float> v;
        for (int32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                v.push_back(sampleAt(out(), i, c));
        return v;
    }
};

void setNoise(AudioOutport& port, int32_t frames, uint32_t seed, float scale = 1.0f)
{
    // The same seed gives the same signal, which lets two filters be compared on equal input. The
    // values are drawn into a vector first, so they do not depend on the order in which setFrames
    // asks for frames and channels.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<float> v(static_cast<size_t>(frames) * 4);
    for (float& x : v)
        x = u(random);
    setFrames(port, frames, [&](int32_t i, uint32_t c) { return v[static_cast<size_t>(i) * 4 + c]; });
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Stricter than comparing floats: 0.0 and -0.0 differ here, while two NaNs with the same bits
    // are equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<std::string> drainReports()
{
    std::vector<std::string> lines;
    engine::processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
    return lines;
}

// ---- dispatch

TEST(SvfDispatch, TypesEnableAndTheKernelTable)
{
    AtomBench bench(64);
    // The reports come from a shared queue, so whatever earlier tests left is thrown away before
    // the count below.
    drainReports();

    // Enable unconnected: the filter runs (a constant input gives a
    // per-sample output that starts below the input).
    Filter f(bench);
    setConstant(f.in, {1.0f, 1.0f, 1.0f, 1.0f});
    f.run();
    // The mode is the step between frames in the sample array: 4 for four-channel samples, 0 for a
    // constant held once. A plain copy of this constant input would have stayed constant and
    // started at 1.0.
    EXPECT_EQ(f.out().mode, 4);
    EXPECT_LT(sampleAt(f.out(), 0, 0), 0.5f);

    // Disabled, bypass and the types that name no kernel copy the input and
    // keep the state bit for bit.
    setNoise(f.in, 64, 1);
    f.run();
    const std::vector<float> state = f.state();
    // The comparisons below need a state that is not zero; otherwise a filter that cleared its
    // state would look like one that kept it.
    ASSERT_NE(state[4], 0.0f);
    struct Copy {
        int32_t type;
        bool enabled;
    };
    // The first case turns off a type that has a kernel, so the enable alone causes the copy. Type
    // 9 comes before the other unknown numbers, which is why the single report expected below
    // names 9 and nothing is added for 10, 14 or -1.
    for (const Copy c : {Copy{kLowpass12, false}, Copy{kBypassType, true}, Copy{9, true}, Copy{10, true},
                         Copy{14, true}, Copy{-1, true}}) {
        f.setEnable(c.enabled);
        f.setType(c.type);
        f.run();
        EXPECT_EQ(f.out().mode, 4) << c.type;
        for (int32_t i = 0; i < 64; ++i)
            for (uint32_t k = 0; k < 4; ++k)
                ASSERT_EQ(sampleAt(f.out(), i, k), sampleAt(*f.in.buffer(), i, k)) << c.type;
        EXPECT_TRUE(sameBits(f.state(), state)) << c.type;
    }
    const std::vector<std::string> lines = drainReports();
    ASSERT_EQ(lines.size(), 1u) << "once per processor";
    EXPECT_EQ(lines[0], "Unknown state-variable filter type, input passed through: 9");
    f.setEnable(true);
    f.setType(kLowpass12);
    f.run();
    EXPECT_FALSE(sameBits(f.state(), state)) << "enabled again, it runs";

    // The table: the bell never oversamples, the shelves ignore the limit,
    // the cascades are always limited and run two sub-steps at factors 1 and 2.
    using P = SvfFilterAtomProcessor;
    // Comparing function pointers shows which instantiation is chosen without running it. The
    // extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((P::kernelFor<4, 4, false>(kBell)), (P::kernelFor<4, 1, false>(kBell)));
    EXPECT_EQ((P::kernelFor<4, 3, true>(kBell)), (&svf::filterChannels<4, Mix::bell, 1, true>));
    EXPECT_EQ((P::kernelFor<4, 2, true>(kLoshelf)), (P::kernelFor<4, 2, false>(kLoshelf)));
    EXPECT_EQ((P::kernelFor<4, 1, false>(kLowpass24)), (&svf::filterChannels<4, Mix::lowpass24, 2, true>));
    EXPECT_EQ((P::kernelFor<4, 2, false>(kHighpass24)), (P::kernelFor<4, 1, true>(kHighpass24)));
    EXPECT_EQ((P::kernelFor<4, 3, false>(kBandpass12)), (&svf::filterChannels<4, Mix::bandpass12, 3, true>));
    EXPECT_EQ((P::kernelFor<4, 4, true>(kAllpass)), (&svf::filterChannels<4, Mix::allpass, 4, true>));
    // The plain two-pole types do honour the limit, so their two entries must differ.
    EXPECT_NE((P::kernelFor<4, 2, false>(kLowpass12)), (P::kernelFor<4, 2, true>(kLowpass12)));
    // No kernel means the input is passed through, as the copy cases above show for these same
    // numbers.
    for (int32_t t : {9, 10, 13, 14, -1})
        EXPECT_EQ((P::kernelFor<4, 1, false>(t)), nullptr) << t;
    // The selector binds the named entries.
    f.setFactor(3, true);
    EXPECT_TRUE(f.p->processCallback() == engine::ProcessCallback::make<P::process4Ch3xSoftLimit>(f.p.get()));
    f.setFactor(2, false);
    EXPECT_TRUE(f.p->processCallback() == engine::ProcessCallback::make<P::process4Ch2x>(f.p.get()));

    // ... and what it means at the output: pairs of settings that must give
    // the same signal from activation on.
    struct Same {
        int32_t type;
        int32_t factorA;
        bool limitA;
        int32_t factorB;
        bool limitB;
    };
    // The constructor's gain of 2.0 keeps the bell and shelves off the unity copy, where any two
    // settings would agree. The pair {kLowpass24, 1, true, 2, true} matches because a cascade
    // raises factor 1 to two sub-steps.
    for (const Same s : {Same{kBell, 4, false, 1, false}, Same{kLoshelf, 3, true, 3, false},
                         Same{kHishelf, 1, true, 1, false}, Same{kLowpass24, 1, false, 1, true},
                         Same{kLowpass24, 1, true, 2, true}, Same{kHighpass24, 2, false, 1, false}}) {
        std::vector<float> outputs[2];
        for (int side = 0; side < 2; ++side) {
            // A new filter for each side, so both start from the state after activation and are
            // fed the same noise.
            Filter g(bench, s.type);
            g.setFactor(side == 0 ? s.factorA : s.factorB, side == 0 ? s.limitA : s.limitB);
            setNoise(g.in, 64, 2);
            g.run();
            outputs[side] = g.output(64);
        }
        EXPECT_TRUE(sameBits(outputs[0], outputs[1])) << s.type << " " << s.factorA << " " << s.factorB;
    }
}

// ---- settling, the unity short cut, the first frames

TEST(SvfKernels, SettleToTheirDcGains)
{
    AtomBench bench(1024);
    struct Case {
        int32_t type;
        float gain;
        float expected;
    };
    // At a steady input of 1 the band is 0 and the low is 1. The low shelf then gives (2 - 1)(1 +
    // 0) + 1 = 2, the high shelf (2 - 1)(1 - 1) + 1 = 1, the high-pass 1 - (0 + 1) = 0, and the
    // bell adds a band of 0 to its input. The limit does not change this, since its scale returns
    // to 1 when the band is 0.
    for (const Case c : {Case{kLowpass12, 1.0f, 1.0f}, Case{kNotch, 1.0f, 1.0f}, Case{kHighpass12, 1.0f, 0.0f},
                         Case{kBandpass, 1.0f, 0.0f}, Case{kAllpass, 1.0f, 1.0f}, Case{kLoshelf, 2.0f, 2.0f},
                         Case{kHishelf, 2.0f, 1.0f}, Case{kBell, 2.0f, 1.0f}, Case{kLowpass24, 1.0f, 1.0f},
                         Case{kHighpass24, 1.0f, 0.0f}, Case{kBandpass12, 1.0f, 0.0f}}) {
        for (int32_t factor = 1; factor <= 4; ++factor) {
            for (bool limited : {false, true}) {
                Filter f(bench, c.type);
                f.setFactor(factor, limited);
                f.setControls(1000.0f, c.gain, 0.7071f);
                setConstant(f.in, {1.0f, 1.0f, 1.0f, 1.0f});
                // Four blocks of 1024 frames let the transient die away; the state carries over
                // between them and the last frame is the one checked.
                for (int b = 0; b < 4; ++b)
                    f.run();
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_NEAR(sampleAt(f.out(), 1023, k), c.expected, 2e-3f)
                        << "type " << c.type << " factor " << factor << " limited " << limited;
            }
        }
    }
}

TEST(SvfKernels, UnityGainCopiesTheInputAndKeepsTheState)
{
    AtomBench bench(32);
    const float one = 1.0f;
    // The tolerance is counted in representable steps, not as a distance. Two steps up from 1.0 is
    // 1.00000024, but floats lie twice as close below 1.0, so two steps down is about 0.99999988.
    const float twoUp = std::bit_cast<float>(std::bit_cast<uint32_t>(one) + 2);
    const float threeUp = std::bit_cast<float>(std::bit_cast<uint32_t>(one) + 3);
    const float twoDown = std::bit_cast<float>(std::bit_cast<uint32_t>(one) - 2);
    const float threeDown = std::bit_cast<float>(std::bit_cast<uint32_t>(one) - 3);
    ASSERT_EQ(twoUp, 1.00000024f);
    struct Case {
        float gain;
        bool copies;
    };
    for (int32_t type : {kBell, kLoshelf, kHishelf}) {
        for (const Case c :
             {Case{one, true}, Case{twoUp, true}, Case{twoDown, true}, Case{threeUp, false}, Case{threeDown, false}}) {
            Filter f(bench, type);
            f.setFactor(2, true);
            setNoise(f.in, 32, 3);
            // A first block of noise at gain 2 leaves a state that is not zero, so the second
            // block can show whether it is kept or advanced.
            f.setControls(500.0f, 2.0f, 2.0f);
            f.run();
            const std::vector<float> state = f.state();
            setConstant(f.in, {0.25f, -0.5f, 0.75f, -1.0f});
            f.setControls(500.0f, c.gain, 2.0f);
            f.run();
            if (c.copies) {
                // Three steps from unity the filtered signal is almost the input, so the values
                // would hardly tell the two paths apart. The form of the buffer does: a copied
                // constant stays constant, while a kernel writes samples per frame.
                EXPECT_TRUE(f.out().isConstant()) << type << " " << c.gain;
                EXPECT_EQ(sampleAt(f.out(), 0, 3), -1.0f);
                EXPECT_TRUE(sameBits(f.state(), state)) << type;
            } else {
                EXPECT_EQ(f.out().mode, 4) << type << " " << c.gain;
                EXPECT_FALSE(sameBits(f.state(), state)) << type;
            }
        }
        // A per-sample gain of 1.0 throughout filters.
        Filter f(bench, type);
        // The short cut looks for a constant gain; a per-sample buffer goes through the kernel
        // even if all its values are 1.0.
        setFrames(f.gain, 32, [](int32_t, uint32_t) { return 1.0f; });
        setNoise(f.in, 32, 4);
        f.run();
        EXPECT_EQ(f.out().mode, 4);
        if (type != kBell) { // the bell's input scale (G - 1) k is 0 here
            EXPECT_NE(f.state()[4], 0.0f) << type;
        }
    }
}

TEST(SvfKernels, FirstFramesAfterActivation)
{
    AtomBench bench(16);
    // Limited lowpass12: the first frame's states are scaled by s = 0.
    Filter lp(bench, kLowpass12);
    // Factor 1 makes the zero exact. The limit acts after the first sub-step, so further sub-steps
    // would move the states off zero again within the frame. With the band at 0 the next scale is
    // max(1 - 0, 0.1) = 1, and frame 1 sounds.
    lp.setFactor(1, true);
    setConstant(lp.in, {1.0f, -1.0f, 0.5f, 2.0f});
    lp.run();
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(sampleAt(lp.out(), 0, c), 0.0f) << c;
        EXPECT_NE(sampleAt(lp.out(), 1, c), 0.0f) << c;
    }
    // The cascades answer an impulse at frame 0 first at frame 1.
    for (int32_t type : {kLowpass24, kHighpass24, kBandpass12}) {
        Filter f(bench, type);
        f.setFactor(1, false);
        // The second section is fed the first section's output of the frame before, which is 0 at
        // frame 0, so the impulse reaches the output one frame late.
        setFrames(f.in, 16, [](int32_t i, uint32_t) { return i == 0 ? 1.0f : 0.0f; });
        f.run();
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(sampleAt(f.out(), 0, c), 0.0f) << type;
            EXPECT_NE(sampleAt(f.out(), 1, c), 0.0f) << type;
        }
    }
}

// ---- against a double-precision model

// The kernel a type reaches at a factor and limiting, as the rules say.
struct Rule {
    // The steps are the sub-steps a frame really runs, which need not equal the requested factor.
    Mix mix;
    int32_t steps;
    bool limited;
};

Rule ruleFor(int32_t type, int32_t factor, bool softLimit)
{
    // The selection rules written out a second time, apart from kernelFor, so a change to one has
    // to be made in the other. A 24 dB low-pass at factor 1 without the limit gives {lowpass24, 2,
    // true}; at factor 3 it keeps 3 steps.
    switch (type) {
    case kBell: return {Mix::bell, 1, softLimit};
    case kLoshelf: return {Mix::loshelf, factor, false};
    case kHishelf: return {Mix::hishelf, factor, false};
    case kLowpass24: return {Mix::lowpass24, std::max(factor, 2), true};
    case kHighpass24: return {Mix::highpass24, std::max(factor, 2), true};
    case kBandpass12: return {Mix::bandpass12, std::max(factor, 2), true};
    default: break;
    }
    // Indexed by the type number, which must be 0 to 7 here. The bell and shelf entries are never
    // picked, as the switch has returned for them, but they keep the others at their index.
    static constexpr Mix kTwoPole[] = {Mix::lowpass12, Mix::highpass12, Mix::bandpass, Mix::bell,
                                       Mix::notch,     Mix::loshelf,    Mix::hishelf,  Mix::allpass};
    return {kTwoPole[type], factor, softLimit};
}

// One frame's prepared coefficients.
struct Coefficients {
    double g, k, a1, m, d;
};

template <Family F, int32_t N, bool L>
void prepareAs(const svf::Controls& c, int32_t offset, int32_t frames, svf::CoefficientBlocks& blocks)
{
    // The run-time choice below compiles all combinations of steps and limit, including ones that
    // have no preparation. For those this does nothing and leaves the blocks as they were.
    if constexpr (svf::kPrepared<F, N, L>)
        svf::prepareCoefficients<F, N, L>(c, offset, frames, blocks);
}

template <Family F>
void prepareFor(const Rule& r, const svf::Controls& c, int32_t offset, int32_t frames, svf::CoefficientBlocks& blocks)
{
    // Turns the run-time step count and limit into template arguments. The count cannot be deduced
    // from a call, hence the explicit operator() in the switch, where any value other than 1 to 3
    // means 4.
    auto pick = [&]<int32_t N>() {
        if (r.limited)
            prepareAs<F, N, true>(c, offset, frames, blocks);
        else
            prepareAs<F, N, false>(c, offset, frames, blocks);
    };
    switch (r.steps) {
    case 1: pick.template operator()<1>(); break;
    case 2: pick.template operator()<2>(); break;
    case 3: pick.template operator()<3>(); break;
    default: pick.template operator()<4>(); break;
    }
}

std::vector<Coefficients> preparedCoefficients(const Rule& r, const svf::Controls& c, int32_t frames)
{
    std::vector<Coefficients> out;
    // Preparation works in chunks of at most kChunkFrames. The offset says where the chunk lies in
    // the audio block, while the results are indexed from 0 again in each chunk.
    for (int32_t offset = 0; offset < frames; offset += svf::kChunkFrames) {
        const int32_t n = std::min(svf::kChunkFrames, frames - offset);
        svf::CoefficientBlocks blocks;
        const Family family = svf::familyOf(r.mix);
        if (family == Family::bell)
            prepareFor<Family::bell>(r, c, offset, n, blocks);
        else if (family == Family::shelf)
            prepareFor<Family::shelf>(r, c, offset, n, blocks);
        else
            prepareFor<Family::twoPole>(r, c, offset, n, blocks);
        // A coefficient block may be constant, with mode 0; multiplying by the mode then reads its
        // one value for all frames. The floats are only widened, so the model and the kernels use
        // the same coefficients and the comparison measures the recurrence alone.
        auto at = [](const svf::Block& b, int32_t j) {
            return static_cast<double>(b.buffer().samples()[j * b.buffer().mode]);
        };
        // All five values are copied whatever the family. The model reads m for the bell alone and
        // d only when the limit is on, so what the others hold there has no effect.
        for (int32_t j = 0; j < n; ++j)
            out.push_back({at(blocks.g, j), at(blocks.k, j), at(blocks.a1, j), at(blocks.m, j), at(blocks.d, j)});
    }
    return out;
}

struct ModelSection {
    // The previous input, the band and low states, and the limit's scale. The scale starts at 0,
    // which is what silences the first limited frame.
    double xp = 0, b = 0, l = 0, s = 0;

    // One frame with input v, damping kd; the limit after the first sub-step.
    void frame(double v, double kd, const Coefficients& c, const Rule& r)
    {
        // The sum of this input and the last one drives all sub-steps of the frame.
        const double u = v + xp;
        for (int32_t j = 0; j < r.steps; ++j) {
            const double w = u - 2.0 * l;
            // Both new states are computed from the old pair before either is stored; storing one
            // early would feed it into the other.
            const double nl = l + (c.a1 * c.g * w + b * 2.0 * c.a1);
            const double nb = b + (w * c.a1 - (kd + c.g) * 2.0 * c.a1 * b);
            b = nb;
            l = nl;
            // The scale applied here was found in the frame before, and the next one is taken from
            // the band after scaling. With d = 2, a scaled band of 0.5 gives 1 - 0.25 * 2 = 0.5,
            // and a band of 1 gives -1, which the floor raises to 0.1.
            if (j == 0 && r.limited) {
                b *= s;
                l *= s;
                s = std::max(1.0 - b * b * c.d, 0.1);
            }
        }
        xp = v;
    }
};

// One channel of the filter, in double precision.
struct Model {
    ModelSection first, second;
    // The first section's output from the previous frame, used by the cascades alone.
    double p = 0;

    // The gain acts directly only in the shelves; the bell receives it through the prepared input
    // scale m.
    double frame(double x, double gain, const Coefficients& c, const Rule& r)
    {
        const double sk = std::sqrt(c.k);
        switch (r.mix) {
        case Mix::lowpass24:
        case Mix::highpass24:
        case Mix::bandpass12: {
            // Read before p is overwritten, so the second section lags the first by one frame.
            // Feeding it the new output would take that frame of delay away and no longer match
            // the kernels.
            const double v2 = p;
            first.frame(x, sk, c, r);
            second.frame(v2, sk, c, r);
            // Both sections use the same output mix and the same damping, the square root of k.
            // The high-pass is what remains of a section's own input after its weighted band and
            // its low are taken away.
            auto mix = [&](const ModelSection& s, double v) {
                return r.mix == Mix::lowpass24 ? s.l : r.mix == Mix::bandpass12 ? s.b : v - (sk * s.b + s.l);
            };
            p = mix(first, x);
            return mix(second, v2);
        }
        case Mix::bell: first.frame(c.m * x, c.k, c, r); return x + first.b;
        case Mix::loshelf: first.frame(x, 1.0, c, r); return (gain - 1.0) * (first.l + first.b) + x;
        case Mix::hishelf: first.frame(x, 1.0, c, r); return (gain - 1.0) * (x - first.l) + x;
        default: break;
        }
        // The remaining types share one pass of the section and differ only in how the output is
        // mixed from its states.
        first.frame(x, c.k, c, r);
        const double b = first.b, l = first.l;
        switch (r.mix) {
        case Mix::lowpass12: return l;
        case Mix::highpass12: return x - (c.k * b + l);
        case Mix::bandpass: return b;
        case Mix::notch: return x - c.k * b;
        default: return x - 2.0 * c.k * b; // allpass: low - k band + high
        }
    }
};

// Every four-channel kernel, reached through every entry, against the model
// on each channel: four different noise inputs, per-sample cutoff,
// resonance and gain, blocks longer than a preparation chunk.
TEST(SvfKernels, EveryKernelMatchesTheDoublePrecisionModel)
{
    constexpr int32_t kFrames = 300;
    constexpr int kBlocks = 3;
    AtomBench bench(kFrames);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t factor = 1; factor <= 4; ++factor) {
        for (bool softLimit : {false, true}) {
            for (int32_t type : kKernelTypes) {
                const Rule rule = ruleFor(type, factor, softLimit);
                Filter f(bench, type);
                f.setFactor(factor, softLimit);
                f.p->handleMessage(SvfFilterAtom::kClipGainMessage, Arguments::makeFloat(0.5f).get());
                // Declared outside the block loop, so the model carries its state from block to
                // block just as the processor does.
                std::array<Model, 4> model;
                double worst = 0.0;
                for (int block = 0; block < kBlocks; ++block) {
                    std::vector<float> fc(kFrames), gain(kFrames), q(kFrames);
                    for (int32_t i = 0; i < kFrames; ++i) {
                        // The cutoff runs from 200 up to 6400, spread evenly over five octaves.
                        // The gain lies between 0.25 and 3.25 and the resonance between 0.5 and
                        // 3.5, all drawn anew for each frame.
                        fc[i] = 200.0f * std::exp2(5.0f * unit(random));
                        gain[i] = 0.25f + 3.0f * unit(random);
                        q[i] = 0.5f + 3.0f * unit(random);
                    }
                    setFrames(f.cutoff, kFrames, [&](int32_t i, uint32_t) { return fc[i]; });
                    setFrames(f.gain, kFrames, [&](int32_t i, uint32_t) { return gain[i]; });
                    setFrames(f.resonance, kFrames, [&](int32_t i, uint32_t) { return q[i]; });
                    setNoise(f.in, kFrames, 100 + static_cast<uint32_t>(block));
                    f.run();
                    // Read after the run but before the next block replaces the ports, so the
                    // coefficients belong to the samples just filtered.
                    const svf::Controls c = f.p->controls(bench.time().record());
                    const std::vector<Coefficients> coefficients = preparedCoefficients(rule, c, kFrames);
                    for (int32_t i = 0; i < kFrames; ++i) {
                        for (uint32_t ch = 0; ch < 4; ++ch) {
                            const double y = model[ch].frame(static_cast<double>(sampleAt(*f.in.buffer(), i, ch)),
                                                             static_cast<double>(gain[i]),
                                                             coefficients[static_cast<size_t>(i)], rule);
                            // Absolute error for small outputs, relative above 1: a difference of
                            // 2e-5 passes at an output of 4, where it counts as 5e-6, but fails at
                            // 0.01.
                            const double e = std::abs(static_cast<double>(sampleAt(f.out(), i, ch)) - y) /
                                             std::max(1.0, std::abs(y));
                            worst = std::max(worst, e);
                        }
                    }
                }
                EXPECT_LT(worst, 1e-5) << "type " << type << " factor " << factor << " soft limit " << softLimit;
            }
        }
    }
}

// ---- blocks

RunnerRig filterRig(AtomBench& bench, int32_t type, int32_t factor, bool softLimit, int32_t total)
{
    auto f = std::make_shared<Filter>(bench, type);
    // Set before the processor is moved into the rig below, which leaves the filter without one.
    f->setFactor(factor, softLimit);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The whole signal is made once and read by absolute frame, so a split into blocks changes
    // neither the input nor the cutoff. The fixed seed makes each rig built here hear the same
    // signal.
    auto input = std::make_shared<std::vector<float>>(static_cast<size_t>(total) * 4);
    for (float& x : *input)
        x = u(random);
    RunnerRig rig;
    rig.processor = std::move(f->p);
    // The shared filter is kept for its port references; the processor itself now belongs to the
    // rig.
    rig.feed = [f, input](int64_t start, int32_t frames) {
        setFrames(f->in, frames,
                  [&](int32_t i, uint32_t c) { return (*input)[static_cast<size_t>(start + i) * 4 + c]; });
        setFrames(f->cutoff, frames,
                  [&](int32_t i, uint32_t) { return 300.0f + 10.0f * static_cast<float>(start + i); });
    };
    return rig;
}

TEST(SvfKernels, OneBlockEqualsAnySplitAndEmptyBlocksKeepTheState)
{
    for (int32_t type : {kLowpass12, kBell, kHishelf, kLowpass24}) {
        for (bool softLimit : {false, true}) {
            // Builds a fresh rig on the bench it is given, so no state passes from one split to
            // another.
            const RigMaker make = [&](AtomBench& bench) { return filterRig(bench, type, 3, softLimit, 256); };
            EXPECT_TRUE(sameInAnyBlockSize(
                make, 256, {{128}, {1, 255}, randomBlockSizes(5, 256, 64), randomBlockSizes(6, 256, 17)}))
                << type;
        }
    }

    AtomBench bench(32);
    Filter f(bench, kLowpass24);
    setNoise(f.in, 32, 9);
    f.run();
    const std::vector<float> state = f.state();
    setConstant(f.in, {1.0f, 1.0f, 1.0f, 1.0f});
    f.run(); // constant in, per-sample out
    const std::vector<float> settled = f.state();
    // Cleared by hand because the last run already left it at 4; without this the check would pass
    // even if an empty block wrote nothing.
    const_cast<AudioBuffer*>(resolve(f.p->getOutport(0)))->mode = 0; // as if another block wrote it
    engine::BlockTimeInfo& time = bench.time().frames(0).build();
    // Called directly with a record of zero frames, since run() takes 0 as its default length.
    f.p->process<4, 1, false>(&time);
    EXPECT_EQ(f.out().mode, 4) << "the mode word is set";
    EXPECT_TRUE(sameBits(f.state(), settled)) << "the state does not advance";
    // Shows that the block before did advance the state, so finding it unchanged above means
    // something.
    EXPECT_FALSE(sameBits(settled, state));
}

// ---- the state guard

TEST(SvfKernels, ANonFiniteStateIsClearedAndTheBlockSilenced)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    AtomBench bench(32);
    // A negative R2 damping makes the plain filter grow without bound.
    Filter f(bench, kLowpass12);
    // The limit stays off so that nothing scales the growing band back.
    f.setFactor(1, false);
    f.p->handleMessage(SvfFilterAtom::kResonanceModeMessage, Arguments::makeInt(svf::kResonanceR2).get());
    f.setControls(5000.0f, 1.0f, -1.0f);
    setNoise(f.in, 32, 12);
    int blocks = 0;
    // The state is checked after each block, so the guard has to clear it within the block that
    // overflows. The bound of 1000 ends the loop if the silence never comes, and the assertion
    // after it tells the two endings apart.
    do {
        f.run();
        ++blocks;
        for (float v : f.state())
            ASSERT_TRUE(std::isfinite(v)) << blocks;
    } while (blocks < 1000 && !f.out().isConstant());
    ASSERT_TRUE(f.out().isConstant()) << "silenced";
    // The first block must still have been filtered, which shows that the silence came from the
    // growth and not from the negative damping being refused.
    EXPECT_GT(blocks, 1);
    EXPECT_EQ(sampleAt(f.out(), 0, 0), 0.0f);
    for (float v : f.state())
        EXPECT_EQ(v, 0.0f);
    f.setControls(5000.0f, 1.0f, 1.0f);
    f.run();
    EXPECT_EQ(f.out().mode, 4) << "it filters again from a zero state";

    // A NaN input or resonance silences the block at once, every family.
    struct Case {
        int32_t type;
        bool limited;
        float input;
        float resonance;
    };
    // Four cases bring the NaN in through the signal. The last two have a finite input and bring
    // it in through the resonance, so a bad coefficient is covered as well as a bad sample.
    for (const Case c :
         {Case{kLowpass12, true, kNaN, 1.0f}, Case{kBell, false, kNaN, 1.0f}, Case{kLoshelf, false, kNaN, 1.0f},
          Case{kHishelf, false, kNaN, 1.0f}, Case{kHighpass24, true, 0.5f, kNaN}, Case{kNotch, false, 0.5f, kNaN}}) {
        Filter g(bench, c.type);
        g.setFactor(2, c.limited);
        g.p->handleMessage(SvfFilterAtom::kResonanceModeMessage, Arguments::makeInt(svf::kResonanceR2).get());
        // The gain of 2.0 keeps the bell and shelves filtering; at unity they would copy the NaN
        // to the output.
        g.setControls(1000.0f, 2.0f, c.resonance);
        // Only channel 2 is given the case's value, yet the whole output must be silent and the
        // state of all four channels cleared.
        setConstant(g.in, {0.0f, 0.0f, c.input, 0.0f});
        g.run();
        EXPECT_TRUE(g.out().isConstant()) << c.type;
        EXPECT_EQ(sampleAt(g.out(), 0, 2), 0.0f) << c.type;
        for (float v : g.state())
            ASSERT_EQ(v, 0.0f) << c.type;
    }
}

} // namespace
