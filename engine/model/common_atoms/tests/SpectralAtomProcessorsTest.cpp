// The FFT and IFFT processors through the atom bench: frame timing and hop,
// spectra against a naive DFT in double, a frame of its own for every event
// of a block, windows and overlap by message, the IFFT's overlap-add (back
// to back with the rectangular window, 1.5 x a sox sweep with Hanning at
// 75 %) and its refusal of frames of another size.
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/reference_tools/ReferenceTools.h"

#include "engine/dsp/WindowTable.h"
#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_common_atoms/FftAtomClass.h"
#include "zorva_common_atoms/IfftAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/WindowFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using zrv::core::FftOrder;
using zrv::core::WindowFunction;

// Tests that use windows belong to this fixture, because googletest runs its suite setup once
// before the first of them, and the processors and windowFor() need the table by then.
class SpectralProcessors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine::createWindowTable(); }
};

// An FFT atom of an order, window and overlap (no module).
SmartPtr<ca::FftAtom> fftAtom(FftOrder* order, WindowFunction* window, double overlap = 0.0)
{
    SmartPtr<ca::FftAtom> atom = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
    atom->applyFftOrder(order);
    atom->applyWindowFunction(window);
    atom->applyOverlap(overlap);
    return atom;
}

// There is no overlap to set: in roundTrip the spacing of the frames reaches the IFFT through the
// FFT's events alone.
SmartPtr<ca::IfftAtom> ifftAtom(FftOrder* order, WindowFunction* window)
{
    SmartPtr<ca::IfftAtom> atom = makeAtom<ca::IfftAtom>(commonAtoms()->getIfftAtomClass());
    atom->applyFftOrder(order);
    atom->applyWindowFunction(window);
    return atom;
}

// Without an atom the processor falls back to N = 1024, the rectangular window and no overlap. An
// atom must have its settings applied before this call, since the tests expect the new processor
// to start with them.
std::unique_ptr<ca::FftAtomProcessor> makeFft(zrv::core::Atom* atom = nullptr)
{
    return DescriptionBuilder().in(0).out(ca::kSpectrumEventType).atom(atom).make<ca::FftAtomProcessor>();
}

std::unique_ptr<ca::IfftAtomProcessor> makeIfft(zrv::core::Atom* atom = nullptr)
{
    return DescriptionBuilder().in(ca::kSpectrumEventType).out(0).atom(atom).make<ca::IfftAtomProcessor>();
}

// The events are copied, but each one's frame is still a pointer to bins held elsewhere. Read or
// copy the bins before the FFT runs its next block.
std::vector<ca::SpectrumEvent> spectrumEvents(const Outport* port)
{
    std::vector<ca::SpectrumEvent> events;
    const auto* buffer = static_cast<const EventBufferBase*>(port->resolveBuffer());
    for (uint16_t i = 0; i < buffer->getCount(); ++i)
        events.push_back(ca::readSpectrumEvent(buffer->at(i)));
    return events;
}

// Runs the FFT over x in blocks of `block`; each event as (absolute sample,
// a copy of its N bins).
struct Frame {
    // The position at which the event fires, one past the last sample of its frame: the first
    // frame of N samples has N here.
    int64_t sample;
    // Holds 2N floats, the real and imaginary parts of each bin in turn.
    std::vector<float> bins;
};
std::vector<Frame> runFft(AtomBench& bench, ca::FftAtomProcessor& fft, const std::vector<float>& x, int32_t block)
{
    AudioOutport& in = bench.audio(1);
    bench.connect(fft, 0, in);
    std::vector<Frame> frames;
    // A last block that x fills only in part is completed with zeros, so the FFT is always run on
    // full blocks.
    for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block)) {
        setFrames(in, block, [&](int32_t i, uint32_t) {
            const size_t k = start + static_cast<size_t>(i);
            return k < x.size() ? x[k] : 0.0f;
        });
        EXPECT_TRUE(bench.run(fft, block));
        for (const ca::SpectrumEvent& e : spectrumEvents(fft.getOutport(0))) {
            EXPECT_EQ(ca::spectrumFrameSize(e.frame), fft.size());
            // The event time has eight fractional bits, hence the shift: a time of 16384 in the
            // block starting at 256 is sample 256 + 64 = 320. The bins are copied here because the
            // next run may reuse their memory.
            frames.push_back(
                {static_cast<int64_t>(start) + (e.time >> 8), std::vector<float>(e.frame, e.frame + 2 * fft.size())});
        }
    }
    return frames;
}

// The seed is fixed, so a failure can be repeated with the same signal.
std::vector<float> noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = uniform(random);
    return x;
}

TEST_F(SpectralProcessors, AFrameIsTransformedAtTheFirstSampleAfterItCompletes)
{
    AtomBench bench(256);
    const auto fft = makeFft(); // no atom: order 10, Rectangular, overlap 0
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->size(), 1024);
    AudioOutport& in = bench.audio(1);
    bench.connect(*fft, 0, in);
    std::vector<int32_t> blocksWithEvents;
    // Blocks 0 to 3 fill the first 1024 samples, and the event comes at sample 1024, which is
    // offset 0 of block 4. Thirteen blocks are just enough to see the third frame, in block 12.
    for (int32_t b = 0; b < 13; ++b) {
        ASSERT_TRUE(bench.run(*fft));
        const std::vector<ca::SpectrumEvent> events = spectrumEvents(fft->getOutport(0));
        if (!events.empty()) {
            blocksWithEvents.push_back(b);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].time, 0) << "block " << b;
        }
    }
    EXPECT_EQ(blocksWithEvents, (std::vector<int32_t>{4, 8, 12}));
}

TEST_F(SpectralProcessors, TheOverlapSetsTheHop)
{
    struct Case {
        FftOrder* order;
        double overlap;
        int32_t h;
    };
    // The overlap in samples is N x overlap cut to an integer: 64 x 0.9 = 57.6 gives 57, which
    // leaves a hop of 7 and events at 64, 71, 78 and so on. That also puts dozens of events into a
    // single block.
    const Case cases[] = {
        {FftOrder::k1024(), 0.5, 512},
        {FftOrder::k64(), 0.9, 57},
        {FftOrder::k64(), 0.0, 0},
        {FftOrder::k256(), 0.75, 192},
    };
    for (const Case& c : cases) {
        AtomBench bench(256);
        const SmartPtr<ca::FftAtom> atom = fftAtom(c.order, WindowFunction::Hanning(), c.overlap);
        const auto fft = makeFft(atom.get());
        ASSERT_NE(fft, nullptr);
        SCOPED_TRACE(testing::Message() << "N " << fft->size() << ", overlap " << c.overlap);
        EXPECT_EQ(fft->overlapSamples(), c.h);
        const std::vector<Frame> frames = runFft(bench, *fft, noise(8 * 1024, 1), 256);
        ASSERT_GE(frames.size(), 3u);
        // The overlap does not bring the first frame forward: all N samples must have arrived
        // first.
        EXPECT_EQ(frames[0].sample, fft->size());
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].sample - frames[i - 1].sample, fft->size() - c.h);
    }
}

TEST_F(SpectralProcessors, OverlapMessagesAreHeldToTheModelsRange)
{
    AtomBench bench(256);
    const auto fft = makeFft();
    struct Case {
        double overlap;
        int32_t h;
    };
    // The range is 0 to 0.9. An overlap of 2.0 is held at 0.9, giving 1024 x 0.9 = 921.6, cut to
    // 921; -1.0 is raised to 0, and NaN counts as 0.
    const Case cases[] = {{0.5, 512}, {2.0, 921}, {-1.0, 0}, {std::nan(""), 0}, {0.9, 921}};
    for (const Case& c : cases) {
        const ArgumentsPtr message = Arguments::makeDouble(c.overlap);
        fft->handleMessage(ca::AbstractFftAtom::kOverlapMessage, message.get());
        EXPECT_EQ(fft->overlapSamples(), c.h) << c.overlap;
    }
}

TEST_F(SpectralProcessors, WindowMessagesPickTheTablesWindowAndRectangularForUnknownIds)
{
    AtomBench bench(256);
    const SmartPtr<ca::FftAtom> atom = fftAtom(FftOrder::k512(), WindowFunction::Hamming());
    const auto fft = makeFft(atom.get());
    const SmartPtr<ca::IfftAtom> inverse = ifftAtom(FftOrder::k512(), WindowFunction::Hamming());
    const auto ifft = makeIfft(inverse.get());
    // The second argument is the order, 9 for 512 = 2^9, and 5 is the id of the Hamming window set
    // on both atoms.
    EXPECT_EQ(fft->window(), engine::windowFor(5, 9));
    EXPECT_EQ(ifft->window(), engine::windowFor(5, 9));
    struct Case {
        int32_t id;
        int32_t expected;
    };
    // Id 34 is still taken, while 35, -3 and 2^30 fall back to window 0. The order of the cases
    // counts: 35 follows 1, so ending at 0 shows that an unknown id replaces the current window
    // instead of leaving it in place.
    for (const Case c : {Case{4, 4}, Case{34, 34}, Case{1, 1}, Case{35, 0}, Case{-3, 0}, Case{1 << 30, 0}}) {
        const ArgumentsPtr message = Arguments::makeInt(c.id);
        fft->handleMessage(ca::AbstractFftAtom::kWindowMessage, message.get());
        ifft->handleMessage(ca::AbstractFftAtom::kWindowMessage, message.get());
        EXPECT_EQ(fft->window(), engine::windowFor(c.expected, 9)) << c.id;
        EXPECT_EQ(ifft->window(), engine::windowFor(c.expected, 9)) << c.id;
    }
}

TEST_F(SpectralProcessors, AConstantOneGivesBinZeroAlone)
{
    AtomBench bench(256);
    const auto fft = makeFft();
    AudioOutport& in = bench.audio(1);
    bench.connect(*fft, 0, in);
    setConstant(in, {1.0f});
    // Four blocks complete the frame without giving an event; the fifth run, below, delivers it.
    for (int32_t b = 0; b < 4; ++b)
        ASSERT_TRUE(bench.run(*fft));
    ASSERT_TRUE(bench.run(*fft));
    const std::vector<ca::SpectrumEvent> events = spectrumEvents(fft->getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    const float* bins = events[0].frame;
    // The sum over the frame is 1024, so a value of 1 shows that the forward transform divides by
    // N.
    EXPECT_FLOAT_EQ(bins[0], 1.0f);
    EXPECT_EQ(bins[1], 0.0f);
    float largest = 0.0f;
    // Starts at 2 to skip both parts of bin 0 and covers the other 1023 bins, where a constant
    // leaves nothing but rounding.
    for (int32_t i = 2; i < 2 * 1024; ++i)
        largest = std::max(largest, std::abs(bins[i]));
    EXPECT_LT(largest, 1e-6f);
}

TEST_F(SpectralProcessors, BinsEqualANaiveDftOfTheWindowedFrame)
{
    for (FftOrder* order : {FftOrder::k64(), FftOrder::k1024(), FftOrder::k4096()}) {
        AtomBench bench(256);
        const SmartPtr<ca::FftAtom> atom = fftAtom(order, WindowFunction::BlackmannHarris(), 0.5);
        const auto fft = makeFft(atom.get());
        const int32_t n = fft->size();
        SCOPED_TRACE(n);
        // The second frame ends at 1.5 N with an overlap of one half, so 3 N samples hold it
        // entirely.
        const std::vector<float> x = noise(static_cast<size_t>(3 * n), 7);
        const std::vector<Frame> frames = runFft(bench, *fft, x, 256);
        ASSERT_GE(frames.size(), 2u);
        const Frame& frame = frames[1]; // the second: after a move of h samples
        // Finds the input sample at which the frame begins. With N = 64 the second event is at 96,
        // so its frame starts at 32.
        const int64_t first = frame.sample - n;
        double worst = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0.0;
            for (int32_t i = 0; i < n; ++i) {
                // Window 12 must stay the one set on the atom above. Its weights are computed per
                // sample here in double.
                const double w = engine::windowValue(12, i, n);
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * i / n;
                sum += static_cast<double>(x[static_cast<size_t>(first + i)]) * w *
                       std::complex<double>(std::cos(angle), std::sin(angle));
            }
            // The processor's bins are divided by N, so the reference has to be as well.
            sum /= n;
            const std::complex<double> got(static_cast<double>(frame.bins[static_cast<size_t>(2 * k)]),
                                           static_cast<double>(frame.bins[static_cast<size_t>(2 * k + 1)]));
            worst = std::max(worst, std::abs(got - sum));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST_F(SpectralProcessors, EveryEventOfABlockHasAFrameOfItsOwn)
{
    AtomBench bench(256);
    const SmartPtr<ca::FftAtom> atom = fftAtom(FftOrder::k64(), WindowFunction::Rectangular());
    const auto fft = makeFft(atom.get());
    AudioOutport& in = bench.audio(1);
    bench.connect(*fft, 0, in);
    // The expected end of the next frame. It runs on across blocks, so a frame lost or repeated at
    // a block boundary shows up as well as one inside a block.
    int32_t next = 0;
    for (int32_t b = 0; b < 3; ++b) {
        setFrames(in, 256, [&](int32_t i, uint32_t) { return static_cast<float>(b * 256 + i); });
        ASSERT_TRUE(bench.run(*fft));
        const std::vector<ca::SpectrumEvent> events = spectrumEvents(fft->getOutport(0));
        if (b == 0) {
            // The fourth frame is complete at the end of the block, but its event belongs to
            // sample 256, the first of the next block. That is why later blocks have four events,
            // at offsets 0, 64, 128 and 192.
            EXPECT_EQ(events.size(), 3u) << "frames end at 64, 128, 192";
            next = 64;
        } else {
            EXPECT_EQ(events.size(), 4u);
        }
        // The events are read after the whole block has run. If they shared one frame, earlier
        // ones would show the bins of the last, so the pointers must all differ.
        std::set<const float*> distinct;
        for (const ca::SpectrumEvent& e : events) {
            distinct.insert(e.frame);
            // Bin 0 is the frame's mean: the ramp's value at its middle.
            const int32_t start = b * 256 + (e.time >> 8) - 64;
            EXPECT_EQ(start + 64, next);
            // The mean of 64 consecutive ramp values is the first plus 31.5: a frame from 192 to
            // 255 gives 223.5. The tolerance grows with the values, as float rounding does.
            EXPECT_NEAR(e.frame[0], static_cast<float>(start) + 31.5f, 1e-3f * static_cast<float>(start + 64));
            next += 64;
        }
        EXPECT_EQ(distinct.size(), events.size());
    }
}

TEST_F(SpectralProcessors, AnIfftWithoutEventsWritesZeros)
{
    AtomBench bench(256);
    const auto ifft = makeIfft();
    EventOutport& spectra = bench.events(ca::kSpectrumEventType);
    bench.connect(*ifft, 0, spectra);
    // The connected outport carries no events, and the IFFT must still write its output in each
    // block.
    for (int32_t b = 0; b < 3; ++b) {
        ASSERT_TRUE(bench.run(*ifft));
        const AudioBuffer& out = *resolve(ifft->getOutport(0));
        EXPECT_TRUE(AudioBuffer::isSilent(out, 256));
    }
}

// The FFT feeding the IFFT, block by block; the IFFT's signal.
std::vector<float> roundTrip(AtomBench& bench, ca::FftAtomProcessor& fft, ca::IfftAtomProcessor& ifft,
                             const std::vector<float>& x)
{
    const int32_t block = bench.blockSize();
    AudioOutport& in = bench.audio(1);
    bench.connect(fft, 0, in);
    // The IFFT reads the FFT's outport directly, so within each block the FFT has to run first;
    // the other order would give the IFFT the events of the block before.
    bench.connect(ifft, 0, fft.getOutport(0));
    std::vector<float> y;
    for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block)) {
        setFrames(in, block, [&](int32_t i, uint32_t) {
            const size_t k = start + static_cast<size_t>(i);
            return k < x.size() ? x[k] : 0.0f;
        });
        EXPECT_TRUE(bench.run(fft));
        EXPECT_TRUE(bench.run(ifft));
        const std::vector<float> out = channel(*resolve(ifft.getOutport(0)), 0, block);
        y.insert(y.end(), out.begin(), out.end());
    }
    return y;
}

TEST_F(SpectralProcessors, TheRectangularWindowWithoutOverlapGivesTheFramesBackToBack)
{
    AtomBench bench(256);
    const auto fft = makeFft();
    const auto ifft = makeIfft();
    const std::vector<float> x = noise(8 * 1024, 3);
    const std::vector<float> y = roundTrip(bench, *fft, *ifft, x);
    // The delay is one full frame: nothing can come out before sample 1024, where y[1024] is x[0].
    // With the division by N in the forward transform, the way there and back has a gain of 1.
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
    double worst = 0.0;
    for (size_t i = 1024; i < y.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(y[i] - x[i - 1024])));
    EXPECT_LT(worst, 1e-5);
}

TEST_F(SpectralProcessors, EveryChannelOfAWiderOutportCarriesTheSignal)
{
    AtomBench bench(256);
    const auto fft = makeFft();
    // Made by hand because makeIfft builds a mono outport, and this test needs a second channel to
    // compare.
    const auto stereo = DescriptionBuilder().in(ca::kSpectrumEventType).out(1).make<ca::IfftAtomProcessor>();
    ASSERT_NE(stereo, nullptr);
    AudioOutport& in = bench.audio(1);
    bench.connect(*fft, 0, in);
    bench.connect(*stereo, 0, fft->getOutport(0));
    const std::vector<float> x = noise(4096, 9);
    // Sixteen blocks of 256 use up exactly the 4096 samples of x, which is indexed here without a
    // bounds check.
    for (int32_t b = 0; b < 16; ++b) {
        setFrames(in, 256, [&](int32_t i, uint32_t) { return x[static_cast<size_t>(b * 256 + i)]; });
        ASSERT_TRUE(bench.run(*fft));
        ASSERT_TRUE(bench.run(*stereo));
        const AudioBuffer& out = *resolve(stereo->getOutport(0));
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t k = b * 256 + i - 1024;
            const float expected = k >= 0 ? x[static_cast<size_t>(k)] : 0.0f;
            ASSERT_NEAR(sampleAt(out, i, 0), expected, 1e-5f) << b << " " << i;
            // The channels are compared exactly with each other, while the signal itself may
            // differ from the input by rounding.
            ASSERT_EQ(sampleAt(out, i, 1), sampleAt(out, i, 0));
        }
    }
}

std::vector<float> readSweep()
{
    std::vector<float> samples = reference_tools::readFloats(std::string(SPECTRAL_SIGNALS_DIR) + "/sweep.f32");
    // An empty result is recorded as a failure but still returned, so a caller has to check the
    // size before it indexes the samples.
    EXPECT_FALSE(samples.empty());
    return samples;
}

TEST_F(SpectralProcessors, HanningAtThreeQuartersOverlapGivesOneAndAHalfTimesTheInput)
{
    const std::vector<float> x = readSweep();
    ASSERT_EQ(x.size(), 96000u);
    AtomBench bench(256);
    // The window is applied twice, before the FFT and after the IFFT, so each frame is weighted by
    // the square of Hanning, whose mean is 3/8. A hop of 256 lays four frames over each sample: 4
    // x 3/8 = 1.5.
    const SmartPtr<ca::FftAtom> forward = fftAtom(FftOrder::k1024(), WindowFunction::Hanning(), 0.75);
    const SmartPtr<ca::IfftAtom> inverse = ifftAtom(FftOrder::k1024(), WindowFunction::Hanning());
    const auto fft = makeFft(forward.get());
    const auto ifft = makeIfft(inverse.get());
    const std::vector<float> y = roundTrip(bench, *fft, *ifft, x);
    // Output n is input n - 1024 once four frames cover it.
    double worst = 0.0;
    float peak = 0.0f;
    // Frames start at inputs 0, 256, 512 and 768, so input 768 is the first with all four, and it
    // comes out at 1024 + 768 = 1792. Before that the sum is still building up.
    for (size_t i = 1024 + 768; i < y.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(y[i]) - 1.5 * static_cast<double>(x[i - 1024])));
        peak = std::max(peak, std::abs(x[i - 1024]));
    }
    // Guards the next check, whose limit scales with the peak, against a sweep that is silent or
    // far too quiet.
    EXPECT_GT(peak, 0.45f);
    EXPECT_LT(worst, 1e-4 * 1.5 * static_cast<double>(peak)) << "within -80 dB";
}

TEST_F(SpectralProcessors, AFrameOfAnotherSizeIsSilenceReportedOnce)
{
    // Clears what earlier tests have left, so that the count at the end belongs to this test.
    engine::drainProcessorReports();
    AtomBench bench(256);
    const SmartPtr<ca::FftAtom> forward = fftAtom(FftOrder::k64(), WindowFunction::Rectangular());
    const auto fft = makeFft(forward.get());
    const auto ifft = makeIfft(); // N = 1024
    // The constant 0.5 makes the spectra nonzero, so the silence comes from refusing the frames
    // and not from the input. The 4096 samples give 63 frames of the wrong size, yet a single
    // report is expected.
    const std::vector<float> y = roundTrip(bench, *fft, *ifft, std::vector<float>(4096, 0.5f));
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(engine::drainProcessorReports(), 1);
}

} // namespace
