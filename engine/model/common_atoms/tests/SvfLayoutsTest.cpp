// The state-variable filter's eight-, two- and one-channel kernels against
// the four-channel ones, bit for bit, over every kernel of the tables; the
// narrow cascades' lanes; inputs narrower than the output; output widths
// without a layout of their own; and the same through the entry points.
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "testing/atoms/AtomBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace atom_bench;
namespace svf = zrv::common_atoms::svf;
using zrv::common_atoms::SvfFilterAtom;
using zrv::common_atoms::SvfFilterAtomProcessor;
using P = SvfFilterAtomProcessor;

constexpr int32_t kLowpass12 = 0, kBell = 3, kLoshelf = 5, kLowpass24 = 8, kHighpass24 = 11, kBandpass12 = 12;
// These numbers go both to kernelFor and to the filter's type port. Types 9 and 10 are not listed,
// so no loop over this table asks for them.
constexpr int32_t kKernelTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12};

// The types whose state holds a second filter section. The layout test looks for section 2 in the
// state of these types, and the lag test runs exactly these three.
constexpr bool isCascadeType(int32_t t) { return t == kLowpass24 || t == kHighpass24 || t == kBandpass12; }

// Turns the run-time factor and limiter flag into template arguments, while the type stays a
// run-time index. Factors other than 1 to 3 end in the default case, so 4 and any larger number
// give the four-step kernel.
template <int32_t Layout>
svf::Kernel kernelOf(int32_t type, int32_t factor, bool softLimit)
{
    // F cannot be deduced from a call without arguments, hence the explicit operator() calls
    // below. They need the word template because the lambda sits inside a function template and
    // its type is dependent.
    auto pick = [&]<int32_t F>() {
        return softLimit ? P::kernelFor<Layout, F, true>(type) : P::kernelFor<Layout, F, false>(type);
    };
    switch (factor) {
    case 1: return pick.template operator()<1>();
    case 2: return pick.template operator()<2>();
    case 3: return pick.template operator()<3>();
    default: return pick.template operator()<4>();
    }
}

// One kernel's buffers and state, called directly.
struct Lane {
    engine::AudioBufferPtr in;
    engine::AudioBufferPtr out;
    // Zeros stand for a filter that has just been activated. The array is a direct member, so a
    // Lane moved by a growing vector takes its state along; its address is handed out afresh in
    // each run.
    alignas(32) float state[svf::kStateFloats] = {};

    Lane(int32_t frames, int32_t inChannels, int32_t outChannels)
        : in(AudioBuffer::create(frames, inChannels)), out(AudioBuffer::create(frames, outChannels))
    {
    }
    // Continues from the state the previous call left, so consecutive calls filter one unbroken
    // signal. The caller sets in->mode and fills the samples first.
    void run(svf::Kernel kernel, const svf::Controls& controls, int32_t frames)
    {
        kernel({in.get(), out.get(), controls, state, frames});
    }
    // Channel c of the output's frames, as bits.
    std::vector<uint32_t> channel(uint32_t c, int32_t frames) const
    {
        // Bits instead of floats make the comparison strict: 0.0 and -0.0 differ here, though ==
        // takes them as equal. The stride is the output's own mode, so frame 3, channel 1 of a
        // two-channel block is sample 7. This needs a per-sample output; with mode 0 each frame
        // would read the same sample.
        std::vector<uint32_t> v;
        for (int32_t i = 0; i < frames; ++i)
            v.push_back(std::bit_cast<uint32_t>(out->samples()[static_cast<size_t>(i) * out->mode + c]));
        return v;
    }
};

struct ControlBlocks {
    // Owned here, while controls() hands out raw pointers. The object must therefore outlive each
    // svf::Controls taken from it, and a later fill() changes what those pointers show.
    engine::AudioBufferPtr cutoff, gain, resonance;

    explicit ControlBlocks(int32_t frames)
        : cutoff(AudioBuffer::create(frames, 1)),
          gain(AudioBuffer::create(frames, 1)),
          resonance(AudioBuffer::create(frames, 1))
    {
    }
    // Per-sample random controls, or constant ones.
    void fill(std::mt19937& random, int32_t frames, bool perSample)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Draws low + range * unit, so the cutoff lies between 100 and 12100, the gain between
        // 0.25 and 3.25 and the resonance between 0.5 and 4.5. A constant fill takes one draw per
        // control, a per-sample fill one per frame.
        auto set = [&](AudioBuffer& b, float low, float range) {
            if (!perSample) {
                const float v[1] = {low + range * unit(random)};
                AudioBuffer::setConstantFrame(b, v);
                return;
            }
            for (int32_t i = 0; i < frames; ++i)
                b.samples()[i] = low + range * unit(random);
            // The block may still be marked constant from an earlier fill, so the mode is set back
            // to one sample per frame.
            b.mode = 1;
        };
        set(*cutoff, 100.0f, 12000.0f);
        set(*gain, 0.25f, 3.0f);
        set(*resonance, 0.5f, 4.0f);
    }
    svf::Controls controls() const
    {
        // The fourth value is the length of one sample at 48 kHz. Every kernel under comparison
        // gets the same controls, which leaves the layout as the difference between them.
        return {cutoff.get(), gain.get(), resonance.get(), 1.0 / 48000.0, svf::kResonanceQ, 1.0f / 0.7f};
    }
};

// Every kernel of every table, from activation over several blocks of
// random audio and controls: each channel of the eight-, four- and
// two-channel kernels equals the one-channel kernel on that channel, and
// the two-channel kernel fed (x, anything) gives the one-channel output in
// channel 0.
TEST(SvfLayouts, EveryLayoutFiltersEachChannelAsTheOneChannelKernel)
{
    constexpr int32_t kFrames = 300; // longer than a preparation chunk
    // A fixed seed gives the same audio and controls on each run, so a failure can be repeated.
    // The generator is not reseeded between kernels, so each combination sees other numbers.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> audio(-1.0f, 1.0f);
    // Eleven types, four factors and two limiter settings make 88 combinations, each over three
    // blocks.
    for (int32_t type : kKernelTypes) {
        for (int32_t factor = 1; factor <= 4; ++factor) {
            for (bool softLimit : {false, true}) {
                const svf::Kernel k1 = kernelOf<1>(type, factor, softLimit);
                const svf::Kernel k2 = kernelOf<2>(type, factor, softLimit);
                const svf::Kernel k4 = kernelOf<4>(type, factor, softLimit);
                const svf::Kernel k8 = kernelOf<8>(type, factor, softLimit);
                ASSERT_TRUE(k1 != nullptr && k2 != nullptr && k4 != nullptr && k8 != nullptr);
                // Neighbouring widths must have different table entries. Otherwise the comparisons
                // below could set a kernel against itself and pass without saying anything about
                // the layouts.
                ASSERT_TRUE(k1 != k2 && k2 != k4 && k4 != k8);
                // Built anew for each combination, so all the states start at zero and nothing
                // carries over from the kernel before.
                Lane eight(kFrames, 8, 8), four(kFrames, 4, 4), two(kFrames, 2, 2);
                std::vector<Lane> mono;
                for (int c = 0; c < 8; ++c)
                    mono.emplace_back(kFrames, 1, 1);
                ControlBlocks controls(kFrames);
                for (int block = 0; block < 3; ++block) {
                    // Blocks 0 and 2 have per-sample controls and block 1 constant ones. As the
                    // states are kept, both changes between the two kinds of control are made on a
                    // running filter.
                    controls.fill(random, kFrames, block != 1);
                    std::vector<float> x(static_cast<size_t>(kFrames) * 8);
                    for (float& v : x)
                        v = audio(random);
                    for (int32_t i = 0; i < kFrames; ++i) {
                        // One random frame is spread over all the layouts. Channel 3 of frame 2
                        // goes to sample 19 of the eight-channel input, sample 11 of the
                        // four-channel one and sample 2 of mono[3]; the two-channel input takes
                        // just channels 0 and 1.
                        for (int32_t c = 0; c < 8; ++c) {
                            const float v = x[static_cast<size_t>(i) * 8 + c];
                            eight.in->samples()[i * 8 + c] = v;
                            if (c < 4)
                                four.in->samples()[i * 4 + c] = v;
                            if (c < 2)
                                two.in->samples()[i * 2 + c] = v;
                            mono[c].in->samples()[i] = v;
                        }
                    }
                    // The mode of a per-sample block is its channel count, and it has to be set
                    // before the kernels read the inputs.
                    eight.in->mode = 8;
                    four.in->mode = 4;
                    two.in->mode = 2;
                    const svf::Controls c = controls.controls();
                    eight.run(k8, c, kFrames);
                    four.run(k4, c, kFrames);
                    two.run(k2, c, kFrames);
                    for (Lane& m : mono) {
                        m.in->mode = 1;
                        m.run(k1, c, kFrames);
                    }
                    for (uint32_t ch = 0; ch < 8; ++ch) {
                        // The one-channel output is the reference. It is compared after each
                        // block, so the message names the first block that differs and not one
                        // that merely inherits a wrong state.
                        const std::vector<uint32_t> expected = mono[ch].channel(0, kFrames);
                        ASSERT_EQ(eight.channel(ch, kFrames), expected)
                            << "8 channels, type " << type << " factor " << factor << " limited " << softLimit
                            << " channel " << ch << " block " << block;
                        if (ch < 4) {
                            ASSERT_EQ(four.channel(ch, kFrames), expected)
                                << "4 channels, type " << type << " factor " << factor << " limited " << softLimit
                                << " channel " << ch;
                        }
                        if (ch < 2) {
                            ASSERT_EQ(two.channel(ch, kFrames), expected)
                                << "2 channels, type " << type << " factor " << factor << " limited " << softLimit
                                << " channel " << ch;
                        }
                    }
                }
                // The narrow layouts keep their data in the first 20 floats
                // (cascade section 2 in lanes 2 - 3); the four-channel
                // cascade uses 36; eight channels a second pass at 40.
                for (int32_t i = 20; i < svf::kStateFloats; ++i) {
                    // Index 20 is the first float past the narrow layouts' data. Exact zeros show
                    // that nothing was written there since the Lane was built, apart from zeros.
                    ASSERT_EQ(two.state[i], 0.0f) << i;
                    ASSERT_EQ(mono[0].state[i], 0.0f) << i;
                }
                // The gap between the two passes: the first ends at float 35 at the latest and the
                // second starts at 40, so these four stay as they were initialised.
                for (int32_t i = 36; i < 40; ++i)
                    ASSERT_EQ(eight.state[i], 0.0f);
                // The second pass repeats the order of the first from float 40 on. B begins at 4
                // in the first pass, hence at 44 in the second, where this float belongs to
                // channel 4.
                EXPECT_NE(eight.state[40 + 4], 0.0f) << type << ": channels 4 - 7 keep their B at 44";
                // B fills floats 4 to 7, one per lane. The two-channel cascade has section 1 of
                // its channels in lanes 0 and 1 and section 2 in lanes 2 and 3; with one channel,
                // lanes 1 and 3 have nothing to hold.
                if (isCascadeType(type)) {
                    EXPECT_NE(two.state[4 + 2], 0.0f) << "section 2 of channel 0 in lane 2 of B";
                    EXPECT_NE(mono[0].state[4 + 2], 0.0f);
                    EXPECT_EQ(mono[0].state[4 + 3], 0.0f) << "lane 3 is idle in the one-channel cascade";
                    EXPECT_EQ(mono[0].state[4 + 1], 0.0f) << "so is lane 1";
                }
            }
        }
    }
}

// ---- through the entry points

DescriptionBuilder filterPorts(uint32_t inChannels, uint32_t outChannels)
{
    // The order fixes the indices that Filter connects: 0 is the audio, 1 the type events, 2 to 4
    // the cutoff, gain and resonance. Filter leaves the port from in(25) unconnected.
    return DescriptionBuilder().in(audioCode(inChannels)).in(24).in(0, 3).in(25).out(audioCode(outChannels));
}

struct Filter {
    // Must stay the first member. Members are initialised in the order of declaration, and the
    // outports below are made from this reference. The bench has to outlive the Filter.
    AtomBench& bench;
    std::unique_ptr<SvfFilterAtomProcessor> p;
    AudioOutport& in;
    EventOutport& type = bench.events(24);
    AudioOutport& cutoff = bench.audio(1);
    AudioOutport& gain = bench.audio(1);
    AudioOutport& resonance = bench.audio(1);

    // An inChannels of 0 means as many inputs as outputs. A different number gives the processor
    // an input port narrower than its output, as in the test that sends mono into stereo.
    Filter(AtomBench& b, uint32_t channels, int32_t filterType, uint32_t inChannels = 0)
        : bench(b),
          p(filterPorts(inChannels == 0 ? channels : inChannels, channels).make<SvfFilterAtomProcessor>()),
          in(bench.audio(inChannels == 0 ? channels : inChannels))
    {
        bench.connect(*p, 0, in);
        bench.connect(*p, 1, type);
        bench.connect(*p, 2, cutoff);
        bench.connect(*p, 3, gain);
        bench.connect(*p, 4, resonance);
        // The type goes out as one event at the start of the first block and is not repeated, so
        // later runs depend on the processor keeping it. The controls are constants that a test
        // may replace between runs.
        bench.beginBlock();
        pushInt(type, at(0), filterType);
        setConstant(cutoff, {1000.0f});
        setConstant(gain, {2.0f});
        setConstant(resonance, {0.7071f});
    }
    void setFactor(int32_t factor, bool softLimit)
    {
        // Both settings arrive as messages, not through ports. The temporary Arguments object
        // lives until the full expression ends, so the raw pointer is valid during the call. For
        // the nonlinearity, 4 selects the soft limiter and 0 the plain kernels.
        p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(factor).get());
        p->handleMessage(SvfFilterAtom::kNonlinearityMessage, Arguments::makeInt(softLimit ? 4 : 0).get());
    }
    // A failed ASSERT_TRUE returns from this function but not from the test that called it, so the
    // test goes on to its own checks.
    void run(int32_t frames = 0) { ASSERT_TRUE(bench.run(*p, frames)); }
    const AudioBuffer& out() const { return *resolve(p->getOutport(0)); }
    // Returns a copy, so a test can keep the state from before a block and compare it with the
    // state after it.
    std::vector<float> state() const { return {p->state(), p->state() + P::kStateFloats}; }
};

// Compares bit patterns, so a zero that changed its sign counts as a change. The sizes are checked
// first, which keeps memcmp within both vectors.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Checks the bound callback after each pair of messages, before any block has run, and then runs
// the plain entry on all eight channels.
TEST(SvfLayouts, TheSelectorBindsTheEightChannelEntries)
{
    AtomBench bench(32);
    Filter f(bench, 8, kLowpass12);
    f.setFactor(3, true);
    EXPECT_TRUE(f.p->processCallback() == engine::ProcessCallback::make<P::process8Ch3xSoftLimit>(f.p.get()));
    f.setFactor(1, false);
    EXPECT_TRUE(f.p->processCallback() == engine::ProcessCallback::make<P::process8Ch1x>(f.p.get()));
    // The impulse of channel c is 1 + c high, so channel 3 gets 4.0 and must answer with four
    // times the response of channel 0. This holds because the limiter was switched off above; a
    // limited filter does not scale with its input. The tolerance grows by the same factor.
    setFrames(f.in, 32, [](int32_t i, uint32_t c) { return i == 0 ? 1.0f + static_cast<float>(c) : 0.0f; });
    f.run();
    EXPECT_EQ(f.out().mode, 8);
    // Each channel answers its own impulse: the responses scale with it.
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_NEAR(sampleAt(f.out(), 5, c), sampleAt(f.out(), 5, 0) * (1.0f + static_cast<float>(c)),
                    1e-5f * (1.0f + static_cast<float>(c)))
            << c;
}

TEST(SvfLayouts, NarrowCascadesLagSectionTwoAndKeepSilentChannelsSilent)
{
    AtomBench bench(16);
    // One channel: an impulse at frame 0 is answered first at frame 1.
    for (int32_t type : {kLowpass24, kHighpass24, kBandpass12}) {
        Filter f(bench, 1, type);
        // The plain single-step kernel, so that a sample of the answer can be tied to one frame of
        // the recurrence.
        f.setFactor(1, false);
        setFrames(f.in, 16, [](int32_t i, uint32_t) { return i == 0 ? 1.0f : 0.0f; });
        f.run();
        EXPECT_EQ(f.out().mode, 1);
        // Section 2 takes what section 1 gave one frame earlier. At frame 0 that is still the zero
        // of the fresh state, so the impulse shows from frame 1 on.
        EXPECT_EQ(sampleAt(f.out(), 0, 0), 0.0f) << type;
        EXPECT_NE(sampleAt(f.out(), 1, 0), 0.0f) << type;
    }
    // Two channels, noise on channel 0 and silence on channel 1.
    for (int32_t type : {kLowpass24, kHighpass24, kBandpass12}) {
        Filter f(bench, 2, type);
        f.setFactor(3, true);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int block = 0; block < 4; ++block) {
            // The generator is called for channel 0 alone, so channel 1 is exactly 0.0 in every
            // frame.
            setFrames(f.in, 16, [&](int32_t, uint32_t c) { return c == 0 ? u(random) : 0.0f; });
            f.run();
            // Comparing the bits with 0 is stricter than == 0.0f: it also rejects -0.0. A leak
            // from channel 0 through the shared lanes would show here, however small.
            for (int32_t i = 0; i < 16; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(sampleAt(f.out(), i, 1)), 0u) << type << " frame " << i;
        }
        // Guards against an empty success: the silence on channel 1 means something only if
        // channel 0 gives sound.
        EXPECT_NE(sampleAt(f.out(), 15, 0), 0.0f);
    }
}

TEST(SvfLayouts, ConstantInputsUnityGainsAndEmptyBlocks)
{
    AtomBench bench(24);
    for (uint32_t channels : {1u, 2u}) {
        // A constant input is filtered as its value at every frame, into a
        // per-sample block.
        for (int32_t type : {kLowpass12, kBell, kLoshelf, kLowpass24}) {
            // Two processors with the same settings on one bench: a gets the input as a constant
            // block, b the same values written out frame by frame.
            Filter a(bench, channels, type), b(bench, channels, type);
            a.setFactor(2, true);
            b.setFactor(2, true);
            const float frame[2] = {0.5f, -0.25f};
            AudioBuffer::setConstantFrame(*a.in.buffer(), frame);
            setFrames(b.in, 24, [](int32_t, uint32_t c) { return c == 0 ? 0.5f : -0.25f; });
            a.run();
            b.run();
            // The output may not be marked constant although the input is, since the filter is
            // still settling and its samples differ from frame to frame.
            EXPECT_EQ(a.out().mode, static_cast<int32_t>(channels)) << type;
            for (int32_t i = 0; i < 24; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(sampleAt(a.out(), i, c), sampleAt(b.out(), i, c)) << type;
            // Equal states as well as equal outputs mean that the next block would go on the same
            // way for both.
            EXPECT_TRUE(sameBits(a.state(), b.state()));
        }
        // A shelf or bell with a constant gain one step below 1.0 copies: a
        // constant input stays constant and the state keeps its bits; three
        // steps above 1.0 it filters.
        const float oneDown = std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f) - 1);
        // Above 1.0 one step is 2^-23, so three steps give about 1.00000036. Below 1.0 the steps
        // are half as large, which gives the 0.99999994 checked next.
        const float threeUp = std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f) + 3);
        ASSERT_EQ(oneDown, 0.99999994f);
        for (int32_t type : {kLoshelf, kBell}) {
            Filter f(bench, channels, type);
            // One block at the constructor's gain of 2.0 fills the state first. Without it the
            // state would be all zeros, and a copy that cleared it would look the same as one that
            // keeps it.
            setFrames(f.in, 24, [](int32_t i, uint32_t c) { return std::sin(0.3f * static_cast<float>(i + c)); });
            f.run();
            const std::vector<float> state = f.state();
            const float frame[2] = {0.75f, -0.5f};
            AudioBuffer::setConstantFrame(*f.in.buffer(), frame);
            setConstant(f.gain, {oneDown});
            f.run();
            EXPECT_TRUE(f.out().isConstant()) << type;
            EXPECT_EQ(sampleAt(f.out(), 0, 0), 0.75f);
            // With two channels this reads the second one; with one channel it reads channel 0
            // again, hence the two expected values.
            EXPECT_EQ(sampleAt(f.out(), 0, channels - 1), channels == 1 ? 0.75f : -0.5f);
            EXPECT_TRUE(sameBits(f.state(), state)) << type;
            // The input stays the same constant block, so the gain alone decides that this block
            // is filtered and the state moves.
            setConstant(f.gain, {threeUp});
            f.run();
            EXPECT_EQ(f.out().mode, static_cast<int32_t>(channels)) << type;
            EXPECT_FALSE(sameBits(f.state(), state)) << type;
        }
        // A block of 0 frames sets the mode word and keeps the state.
        Filter f(bench, channels, kHighpass24);
        setFrames(f.in, 24, [](int32_t i, uint32_t) { return static_cast<float>(i % 3) - 1.0f; });
        f.run();
        const std::vector<float> state = f.state();
        // Overwrites the mode left by the first block, so that the check below sees what the empty
        // block itself wrote.
        const_cast<AudioBuffer&>(f.out()).mode = 0;
        engine::BlockTimeInfo& time = bench.time().frames(0).build();
        // The channel count is a template argument of the entry point, so each width needs its own
        // call. Both ask for one step without the limiter, on the state the first block left.
        if (channels == 1)
            f.p->process<1, 1, false>(&time);
        else
            f.p->process<2, 1, false>(&time);
        EXPECT_EQ(f.out().mode, static_cast<int32_t>(channels));
        EXPECT_TRUE(sameBits(f.state(), state));
    }
}

// A per-sample input with fewer channels than the output: only its own
// channels are read (NaN planted in its block's spare floats would show if
// a frame were read past), the others are fed 0.0; channel 0 is what the
// one-channel kernel makes of it.
TEST(SvfLayouts, ANarrowerInputFeedsSilenceToTheMissingChannels)
{
    constexpr int32_t kFrames = 64;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(8);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    ControlBlocks controls(kFrames);
    struct Case {
        int32_t inChannels;
        int32_t outChannels;
    };
    for (int32_t type : kKernelTypes) {
        // All pairs of the widths 1, 2, 4 and 8 in which the input is narrower than the output.
        for (const Case w : {Case{1, 2}, Case{1, 4}, Case{1, 8}, Case{2, 4}, Case{2, 8}, Case{4, 8}}) {
            auto kernelFor = [&](int32_t layout) {
                switch (layout) {
                case 8: return kernelOf<8>(type, 2, true);
                case 4: return kernelOf<4>(type, 2, true);
                case 2: return kernelOf<2>(type, 2, true);
                default: return kernelOf<1>(type, 2, true);
                }
            };
            Lane wide(kFrames, w.inChannels, w.outChannels);
            std::vector<Lane> mono;
            for (int32_t c = 0; c < w.inChannels; ++c)
                mono.emplace_back(kFrames, 1, 1);
            // The spare floats past the input's frames.
            float* spare = wide.in->samples() + kFrames * w.inChannels;
            // The buffer needs room for four floats past its frames. With one channel these are
            // samples 64 to 67, so a four-wide load at the last frame, sample 63, would pick up
            // three NaNs.
            for (int32_t i = 0; i < 4; ++i)
                spare[i] = kNaN;
            // The input writes below stay under the spare floats, so the NaNs are still in place
            // for the second block.
            for (int block = 0; block < 2; ++block) {
                controls.fill(random, kFrames, true);
                for (int32_t i = 0; i < kFrames; ++i) {
                    for (int32_t c = 0; c < w.inChannels; ++c) {
                        const float v = u(random);
                        wide.in->samples()[i * w.inChannels + c] = v;
                        mono[c].in->samples()[i] = v;
                    }
                }
                wide.in->mode = w.inChannels;
                wide.run(kernelFor(w.outChannels), controls.controls(), kFrames);
                for (int32_t c = 0; c < w.inChannels; ++c) {
                    mono[c].in->mode = 1;
                    mono[c].run(kernelFor(1), controls.controls(), kFrames);
                }
                // Checked before channel() is used, because that function steps through the output
                // by its mode.
                ASSERT_EQ(wide.out->mode, w.outChannels);
                for (int32_t c = 0; c < w.outChannels; ++c) {
                    const auto ch = static_cast<uint32_t>(c);
                    if (c < w.inChannels)
                        ASSERT_EQ(wide.channel(ch, kFrames), mono[c].channel(0, kFrames))
                            << type << ": " << w.inChannels << " into " << w.outChannels << ", channel " << c;
                    else
                        for (int32_t i = 0; i < kFrames; ++i)
                            ASSERT_EQ(wide.out->samples()[i * w.outChannels + c], 0.0f)
                                << type << ": " << w.inChannels << " into " << w.outChannels << ", channel " << c;
                }
            }
            // A NaN that got into the recurrence stays in the state, so this also finds one that
            // did not show in the output.
            for (float v : wide.state)
                ASSERT_TRUE(std::isfinite(v)) << type;
        }
    }

    // A constant mono input: channel 1 of a stereo filter is fed 0.0, not
    // the mono value its lanes repeat.
    Lane stereo(kFrames, 1, 2);
    Lane single(kFrames, 1, 1);
    const float v[1] = {0.5f};
    AudioBuffer::setConstantFrame(*stereo.in, v);
    AudioBuffer::setConstantFrame(*single.in, v);
    // Constant controls this time, so input and controls are all constant blocks.
    controls.fill(random, kFrames, false);
    stereo.run(kernelOf<2>(kLowpass12, 1, false), controls.controls(), kFrames);
    single.run(kernelOf<1>(kLowpass12, 1, false), controls.controls(), kFrames);
    EXPECT_EQ(stereo.channel(0, kFrames), single.channel(0, kFrames));
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(stereo.out->samples()[i * 2 + 1], 0.0f) << i;

    // And through the entry point: a mono signal into a stereo filter.
    AtomBench bench(kFrames);
    // f has two outputs and a mono input, g is mono throughout. Neither calls setFactor, so both
    // run with the processor's initial settings and the width is the difference.
    Filter f(bench, 2, kBell, 1), g(bench, 1, kBell);
    setFrames(f.in, kFrames, [](int32_t i, uint32_t) { return std::cos(0.2f * static_cast<float>(i)); });
    setFrames(g.in, kFrames, [](int32_t i, uint32_t) { return std::cos(0.2f * static_cast<float>(i)); });
    f.run();
    g.run();
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(sampleAt(f.out(), i, 0), sampleAt(g.out(), i, 0)) << i;
        ASSERT_EQ(sampleAt(f.out(), i, 1), 0.0f) << i;
    }
}

// The one-channel kernels serve output widths without a layout of their
// own: channel 0 filtered, every other channel silence, nothing stale.
TEST(SvfLayouts, OtherOutputWidthsFilterChannelZeroAndSilenceTheRest)
{
    constexpr int32_t kFrames = 40;
    engine::LocalAudioBuffer<kFrames, 4> odd;
    AudioBuffer& out = odd.buffer();
    out.channels = 3; // no buffer has this width; the kernel must not care
    // Fills all 160 floats with a value that is not silence, so a sample the kernel leaves
    // unwritten cannot pass for a zero.
    for (int32_t i = 0; i < kFrames * 4; ++i)
        out.samples()[i] = 7.0f;
    Lane ref(kFrames, 1, 1);
    for (int32_t i = 0; i < kFrames; ++i)
        ref.in->samples()[i] = std::sin(0.1f * static_cast<float>(i * i));
    ref.in->mode = 1;
    ControlBlocks controls(kFrames);
    std::mt19937 random(2);
    controls.fill(random, kFrames, true);
    for (int32_t type : {kLowpass12, kLowpass24}) {
        alignas(32) float state[svf::kStateFloats] = {};
        // ref outlives the loop, so its state is cleared by hand to start from zero like the new
        // state above.
        std::fill(std::begin(ref.state), std::end(ref.state), 0.0f);
        // Called without a Lane, since a Lane would create its own output buffer. Input and
        // controls are the ones that ref gets in the next line.
        kernelOf<1>(type, 1, false)({ref.in.get(), &out, controls.controls(), state, kFrames});
        ref.run(kernelOf<1>(type, 1, false), controls.controls(), kFrames);
        EXPECT_EQ(out.mode, 3);
        for (int32_t i = 0; i < kFrames; ++i) {
            // The frames are packed by the width of 3, not by the four channels the storage was
            // made for: channel 0 of frame 2 is sample 6.
            ASSERT_EQ(out.samples()[i * 3], ref.out->samples()[i]) << type << " frame " << i;
            ASSERT_EQ(out.samples()[i * 3 + 1], 0.0f) << i;
            ASSERT_EQ(out.samples()[i * 3 + 2], 0.0f) << i;
        }
    }
}

} // namespace
