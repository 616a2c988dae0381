// The biquad design, the coefficient processor's checks and records, and the
// IIR filter against the analytic response of its coefficients.
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"
#include "platform/signal/RealFft.h"

#include "base/core/text/String.h"

#include "gtest/gtest.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace processor_harness;

constexpr double kPi = std::numbers::pi;
// The Q the tests feed as a float, as the processor reads it.
constexpr double kQ = static_cast<double>(0.7071f);

std::complex<double> response(const BiquadCoefficients& c, double w)
{
    // The frequency w is in radians per sample, with 0 for DC and pi for Nyquist. z1 is a delay of
    // one sample, exp(-jw). The denominator starts with 1, so the coefficients must already be
    // divided by a0.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

double magnitude(const BiquadCoefficients& c, double w) { return std::abs(response(c, w)); }

bool finite(const BiquadCoefficients& c)
{
    return std::isfinite(c.a1) && std::isfinite(c.a2) && std::isfinite(c.b0) && std::isfinite(c.b1) &&
           std::isfinite(c.b2);
}

// What the waiting processor reports say (the ring is drained).
std::vector<std::string> drainReports()
{
    std::vector<std::string> lines;
    // Draining also removes the reports, so a test can call this first to clear what earlier tests
    // left behind.
    processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
    return lines;
}

void pushBiquad(EventOutport& port, int32_t time, int32_t ramp, const BiquadCoefficients& c)
{
    // The cast is unchecked: the port has to carry biquad events, which the rigs here create with
    // code 26.
    auto* events = static_cast<EventBuffer<BiquadEvent>*>(port.buffer());
    // A failed assertion returns from this helper only. The calling test goes on, marked as
    // failed.
    ASSERT_TRUE(events->push(BiquadEvent{time, ramp, c.a1, c.a2, c.b0, c.b1, c.b2}));
}

std::vector<BiquadEvent> biquads(const Outport* port)
{
    std::vector<BiquadEvent> events;
    const auto* buffer = static_cast<const EventBufferBase*>(port->resolveBuffer());
    // The list includes a record carried over from an earlier block, so a block without new
    // records can still give one entry. The events are copied, so they can be kept after the
    // buffer moves on.
    for (uint16_t i = 0; i < buffer->getCount(); ++i)
        events.push_back(*static_cast<const BiquadEvent*>(buffer->at(i)));
    return events;
}

// The order a1, a2, b0, b1, b2 is that of both structs. The fields are all doubles, so a swap
// would compile without an error.
BiquadCoefficients coefficientsOf(const BiquadEvent& e) { return {e.a1, e.a2, e.b0, e.b1, e.b2}; }

// ---- the design

TEST(BiquadDesign, LowpassAtOneKilohertzHasTheTextbookCoefficients)
{
    const double w0 = 2.0 * kPi * 1000.0 / 48000.0;
    EXPECT_NEAR(w0, 0.1309, 1e-4);
    // This is alpha, sin(w0) / (2Q) = 0.1305 / 1.4142 = 0.0923. All coefficients are divided by 1
    // + alpha, so b0 = (1 - cos w0) / 2 / 1.0923 = 0.003916.
    EXPECT_NEAR(std::sin(w0) / (2.0 * 0.7071), 0.09230, 1e-5);
    const BiquadCoefficients c = BiquadCoeffProcessor::computeCoefficients(1000.0, 1.0, 0.7071, 0, 48000.0);
    EXPECT_NEAR(c.b0, 0.003916, 1e-6);
    EXPECT_NEAR(c.b1, 0.007832, 1e-6);
    EXPECT_NEAR(c.b2, 0.003916, 1e-6);
    EXPECT_NEAR(c.a1, -1.8153, 1e-4);
    EXPECT_NEAR(c.a2, 0.8310, 1e-4);
    // At DC the response is the sum of the b values over 1 + a1 + a2, which has to be 1 for a
    // low-pass.
    EXPECT_NEAR(magnitude(c, 0.0), 1.0, 1e-12);
}

// What each type's response must show at its frequency, DC and Nyquist.
struct ShapeCase {
    const char* name;
    int32_t type;
    // A linear factor, not decibels: a peak of gain 4 has the magnitude 4 at its frequency.
    double gain;
    double atDc;
    double atFrequency;
    double atNyquist;
};

class BiquadShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BiquadShapes, ResponseHasTheTypesShape)
{
    const ShapeCase& s = GetParam();
    const double rate = 48000.0;
    const double frequency = 3000.0;
    const BiquadCoefficients c = BiquadCoeffProcessor::computeCoefficients(frequency, s.gain, 2.0, s.type, rate);
    // 3000 Hz at a rate of 48000 is pi / 8, well inside the band, so DC, the frequency and Nyquist
    // are three distinct points.
    const double w0 = 2.0 * kPi * frequency / rate;
    EXPECT_NEAR(magnitude(c, 0.0), s.atDc, 1e-9) << "DC";
    // A shelf is halfway in decibels at its frequency, which is the square root of the linear
    // gain: 2 for a gain of 4.
    EXPECT_NEAR(magnitude(c, w0), s.atFrequency, 1e-9) << "at the frequency";
    EXPECT_NEAR(magnitude(c, kPi), s.atNyquist, 1e-9) << "Nyquist";
    // The three points above cannot tell an all-pass from any filter that happens to be 1 there,
    // so it is checked at further frequencies.
    if (s.type == biquad_allpass) {
        for (double w : {0.1, 0.7, 2.0, 3.0})
            EXPECT_NEAR(magnitude(c, w), 1.0, 1e-12) << w;
    }
}

// Q 2 keeps the low-pass and high-pass gain at w0 at Q.
INSTANTIATE_TEST_SUITE_P(
    Biquad, BiquadShapes,
    ::testing::Values(ShapeCase{"lowpass", 0, 1.0, 1.0, 2.0, 0.0}, ShapeCase{"highpass", 1, 1.0, 0.0, 2.0, 1.0},
                      ShapeCase{"bandpass", 2, 1.0, 0.0, 1.0, 0.0}, ShapeCase{"allpass", 3, 1.0, 1.0, 1.0, 1.0},
                      ShapeCase{"peak", 4, 4.0, 1.0, 4.0, 1.0}, ShapeCase{"peak_same", 5, 0.25, 1.0, 0.25, 1.0},
                      ShapeCase{"notch", 6, 1.0, 1.0, 0.0, 1.0}, ShapeCase{"low_shelf", 7, 4.0, 4.0, 2.0, 1.0},
                      ShapeCase{"high_shelf", 8, 4.0, 1.0, 2.0, 4.0}),
    [](const ::testing::TestParamInfo<ShapeCase>& row) { return std::string(row.param.name); });

TEST(BiquadDesign, UnityGainOfGainTypesIsTheIdentity)
{
    // These are the two peak numbers and the two shelves, the types whose shape comes from the
    // gain alone.
    for (int32_t type : {4, 5, 7, 8})
        EXPECT_TRUE(BiquadCoeffProcessor::computeCoefficients(500.0, 1.0, 0.5, type, 44100.0).isIdentity()) << type;
    // A notch ignores the gain and still cuts at its frequency, so a gain of 1 must not turn it
    // into a bypass.
    EXPECT_FALSE(BiquadCoeffProcessor::computeCoefficients(500.0, 1.0, 0.5, 6, 44100.0).isIdentity());
}

TEST(BiquadDesign, AboveHalfTheRateLowpassPassesAndHighpassSilences)
{
    // 30000 Hz is above the Nyquist frequency of 24000. A low-pass there has nothing left to cut
    // and an all-pass becomes a plain copy, while a high-pass has nothing left to pass.
    EXPECT_TRUE(BiquadCoeffProcessor::computeCoefficients(30000.0, 1.0, 0.7, 0, 48000.0).isIdentity());
    EXPECT_TRUE(BiquadCoeffProcessor::computeCoefficients(30000.0, 1.0, 0.7, 3, 48000.0).isIdentity());
    EXPECT_EQ(BiquadCoeffProcessor::computeCoefficients(30000.0, 1.0, 0.7, 1, 48000.0),
              (BiquadCoefficients{0.0, 0.0, 0.0, 0.0, 0.0}));
    // The held types stay at w0 = pi.
    EXPECT_EQ(BiquadCoeffProcessor::computeCoefficients(30000.0, 2.0, 0.7, 4, 48000.0),
              BiquadCoeffProcessor::computeCoefficients(24000.0, 2.0, 0.7, 4, 48000.0));
}

TEST(BiquadDesign, UnknownTypesGiveTheIdentity)
{
    // 9 is the first number past the known types. The gain of 2 matters: with a gain of 1 a gain
    // type would give the identity too.
    for (int32_t type : {9, 12, -1, std::numeric_limits<int32_t>::max()})
        EXPECT_TRUE(BiquadCoeffProcessor::computeCoefficients(500.0, 2.0, 0.5, type, 44100.0).isIdentity()) << type;
}

TEST(BiquadDesign, DegenerateInputsGiveFiniteCoefficients)
{
    // NaN compares false with every number, so a floor written as a plain "less than" check would
    // let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Inputs {
        double frequency, gain, q;
    };
    // Each row breaks one input or all of them: a zero frequency, a zero Q, a zero gain, all zero,
    // all negative and all NaN. One infinite or NaN coefficient would stay in a filter's state for
    // good.
    for (const Inputs in : {Inputs{0.0, 2.0, 0.7}, Inputs{1000.0, 2.0, 0.0}, Inputs{1000.0, 0.0, 0.7},
                            Inputs{0.0, 0.0, 0.0}, Inputs{-50.0, -1.0, -3.0}, Inputs{nan, nan, nan}})
        for (int32_t type = 0; type <= 8; ++type)
            EXPECT_TRUE(finite(BiquadCoeffProcessor::computeCoefficients(in.frequency, in.gain, in.q, type, 48000.0)))
                << "type " << type << " f " << in.frequency << " gain " << in.gain << " q " << in.q;
    // Frequency 0 low-pass is the floor's design: a filter that passes DC.
    // (Far below 1 Hz, 1 - cos(w0) loses its digits.)
    const BiquadCoefficients c = BiquadCoeffProcessor::computeCoefficients(0.0, 1.0, 0.7, 0, 48000.0);
    EXPECT_NEAR(magnitude(c, 0.0), 1.0, 1e-6);
}

// ---- the coefficient processor

struct CoeffRig {
    Harness h;
    // The default initialisers run in declaration order, so the harness has to stay the first
    // member.
    std::unique_ptr<BiquadCoeffProcessor> processor = h.build<BiquadCoeffProcessor>({24, 0, 0, 0}, {26});
    EventOutport& type = h.events(24);
    AudioOutport& frequency = h.audio(1);
    AudioOutport& gain = h.audio(1);
    AudioOutport& q = h.audio(1);

    // Starts as a low-pass at 1000 Hz with a gain of 1. Nothing is run here, so a test can still
    // change the inputs or the interval before the first block.
    CoeffRig()
    {
        h.connect(*processor, 0, type);
        h.connect(*processor, 1, frequency);
        h.connect(*processor, 2, gain);
        h.connect(*processor, 3, q);
        setConstant(frequency, {1000.0f});
        setConstant(gain, {1.0f});
        setConstant(q, {0.7071f});
        pushInt(type, 0, 0);
    }
    // Returns all records in the outport after the run, a carried one included.
    std::vector<BiquadEvent> run()
    {
        EXPECT_TRUE(h.run(*processor));
        return biquads(processor->getOutport(0));
    }
    std::vector<BiquadEvent> next()
    {
        h.beginBlock();
        return run();
    }
};

TEST(BiquadCoeffProcessor, FirstRecordAppliesAtOnceAndConstantInputsEmitNothingMore)
{
    CoeffRig rig;
    const std::vector<BiquadEvent> first = rig.run();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].time, 0);
    EXPECT_EQ(first[0].rampLength, 0);
    // The expected values use kQ because the processor reads its Q from a float. The double 0.7071
    // differs slightly from it, and the comparison is exact.
    EXPECT_EQ(coefficientsOf(first[0]), BiquadCoeffProcessor::computeCoefficients(1000.0, 1.0, kQ, 0, 48000.0));
    for (int block = 0; block < 5; ++block) {
        const std::vector<BiquadEvent> later = rig.next();
        ASSERT_EQ(later.size(), 1u) << "only the record kept from before";
        // The outport keeps its last record, so a reader can still find the coefficients in blocks
        // that emit nothing.
        EXPECT_EQ(later[0].time, EventTime::kCarriedOver);
        EXPECT_EQ(rig.processor->countdown(), 0) << "the shortcut leaves the next block to check at once";
    }
}

TEST(BiquadCoeffProcessor, TypeChangeAloneIsTakenAtTheNextCheckAndGlides)
{
    CoeffRig rig;
    rig.run();
    // This block of constant inputs leaves the countdown at 0, so the next block checks at its
    // first sample.
    rig.next();
    rig.h.beginBlock();
    pushInt(rig.type, at(40), 1);
    const std::vector<BiquadEvent> changed = rig.run();
    // Entry 0 is the low-pass record carried over, entry 1 the new one.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].time, 0) << "the block's last type, checked at its first sample";
    EXPECT_EQ(changed[1].rampLength, 512);
    EXPECT_EQ(coefficientsOf(changed[1]), BiquadCoeffProcessor::computeCoefficients(1000.0, 1.0, kQ, 1, 48000.0));
}

TEST(BiquadCoeffProcessor, VaryingInputsAreCheckedEvery513Samples)
{
    CoeffRig rig;
    rig.processor->setUpdateInterval(512);
    // Absolute sample positions of the checks, counted over all blocks.
    std::vector<int64_t> checked;
    for (int block = 0; block < 8; ++block) {
        rig.h.beginBlock();
        // The frequency rises by 1 Hz per sample, so each check finds a change and leaves a record
        // that shows where it took place.
        setFrames(rig.frequency, 256,
                  [&](int32_t i, uint32_t) { return 200.0f + static_cast<float>(block * 256 + i); });
        // The two 256s differ in meaning: the first is the block length, the second the number of
        // time steps per frame. The check at 513 is block 2 with time 256, so 2 x 256 + 1. Carried
        // records are skipped, or a check would be counted again.
        for (const BiquadEvent& e : rig.run())
            if (e.time != EventTime::kCarriedOver)
                checked.push_back(block * 256 + e.time / 256);
    }
    // The countdown runs from 512 to 0 and the check comes on the sample after, so an interval of
    // 512 gives a distance of 513.
    EXPECT_EQ(checked, (std::vector<int64_t>{0, 513, 1026, 1539}));
}

TEST(BiquadCoeffProcessor, UnchangedPerSampleInputsRestartTheCountdownWithoutRecords)
{
    CoeffRig rig;
    rig.run();
    rig.next(); // the shortcut: the next block checks at its first sample
    rig.h.beginBlock();
    // All values equal the previous ones, but the buffer holds one per frame. It is therefore not
    // constant, and the shortcut for constant inputs does not apply.
    setFrames(rig.frequency, 256, [](int32_t, uint32_t) { return 1000.0f; });
    const std::vector<BiquadEvent> events = rig.run();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, EventTime::kCarriedOver);
    // The check at sample 0 sets the countdown to 512, and the other 255 samples of the block
    // count it down to 257.
    EXPECT_EQ(rig.processor->countdown(), 512 - 255);
}

TEST(BiquadCoeffProcessor, UnknownTypeBypassesAndIsReportedOnce)
{
    // The reports are shared by all processors, so any left by earlier tests are removed before
    // this one counts.
    drainReports();
    CoeffRig rig;
    // With a short interval the type is checked often, giving a repeated report many chances to
    // appear.
    rig.processor->setUpdateInterval(16);
    rig.h.beginBlock();
    pushInt(rig.type, 0, 12);
    std::vector<BiquadEvent> events = rig.run();
    // This is the processor's first run, so there is no carried record yet.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(coefficientsOf(events[0]).isIdentity());
    for (int block = 0; block < 6; ++block) {
        rig.h.beginBlock();
        // A new frequency in each block forces a new record with the unknown type still set.
        // Without it the constant inputs would emit nothing, and the single report would prove
        // little.
        setConstant(rig.frequency, {1001.0f + static_cast<float>(block)});
        events = rig.run();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(coefficientsOf(events[1]).isIdentity());
    }
    EXPECT_EQ(drainReports(), (std::vector<std::string>{"Unknown FilterType: 12"}));
}

// The model's numbering, as the atom's processor maps it.
class alignas(64) ModelTypedCoeffProcessor : public BiquadCoeffProcessor {
public:
    using BiquadCoeffProcessor::BiquadCoeffProcessor;
    int32_t mapFilterType(int32_t value) const noexcept VANTOR_NONBLOCKING override
    {
        // The index is the incoming number and the entry the design's type: 3 becomes 4, a peak,
        // and 7 becomes 3, the all-pass. Type 5, the second peak number, is not produced.
        static constexpr int32_t kInternal[] = {0, 1, 2, 4, 6, 7, 8, 3};
        // -1 is no known type, so values outside the table end in the identity design instead of
        // reading past it.
        return value >= 0 && value < 8 ? kInternal[value] : -1;
    }
};

TEST(BiquadCoeffProcessor, TheTypeMappingChoosesTheDesign)
{
    Harness h;
    auto processor = h.build<ModelTypedCoeffProcessor>({24, 0, 0, 0}, {26});
    EventOutport& type = h.events(24);
    AudioOutport& frequency = h.audio(1);
    AudioOutport& gain = h.audio(1);
    AudioOutport& q = h.audio(1);
    setConstant(frequency, {2000.0f});
    setConstant(gain, {2.0f});
    setConstant(q, {1.0f});
    // Unmapped, 7 would be a low shelf, and with a gain of 2 its coefficients would differ clearly
    // from the all-pass expected below.
    pushInt(type, 0, 7);
    h.connect(*processor, 0, type);
    h.connect(*processor, 1, frequency);
    h.connect(*processor, 2, gain);
    h.connect(*processor, 3, q);
    ASSERT_TRUE(h.run(*processor));
    const std::vector<BiquadEvent> events = biquads(processor->getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(coefficientsOf(events[0]),
              BiquadCoeffProcessor::computeCoefficients(2000.0, 2.0, 1.0, biquad_allpass, 48000.0));
}

// ---- the IIR filter

// Direct form I in double precision: the reference of one channel.
struct DirectForm {
    BiquadCoefficients c;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x)
    {
        // Needs the last two inputs and outputs as they were before this sample, so the history is
        // shifted only afterwards, the older value first.
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct IirRig {
    Harness h;
    std::unique_ptr<IIRProcessor> iir;
    // Has no initialiser here because it depends on the channel count. The constructor sets it,
    // after the harness and the filter and before the two event ports.
    AudioOutport& in;
    EventOutport& coefficients = h.events(26);
    EventOutport& enable = h.events(25);

    // Without withEnable the enable inport stays unconnected, and the filter then runs as enabled.
    explicit IirRig(uint32_t channels, bool withEnable = false)
        : iir(h.build<IIRProcessor>({channelCode(channels), 26, 25}, {channelCode(channels)})), in(h.audio(channels))
    {
        h.connect(*iir, 0, in);
        h.connect(*iir, 1, coefficients);
        if (withEnable)
            h.connect(*iir, 2, enable);
    }
    // The port code for a channel count: 1, 2, 4 and 8 channels give 0, 1, 2 and 3. Any other
    // count also gives 3, so only these four should be passed. It is static because it is called
    // while the members are being initialised.
    static uint32_t channelCode(uint32_t channels)
    {
        return channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3;
    }
    const AudioBuffer& out() const { return *resolve(iir->getOutport(0)); }
};

TEST(IIRProcessor, MeasuredResponseOfTheDesignedLowpassMatchesTheAnalyticOne)
{
    Harness h;
    auto design = h.build<BiquadCoeffProcessor>({24, 0, 0, 0}, {26});
    auto iir = h.build<IIRProcessor>({0, 26, 25}, {0});
    EventOutport& type = h.events(24);
    AudioOutport& frequency = h.audio(1);
    AudioOutport& gain = h.audio(1);
    AudioOutport& q = h.audio(1);
    AudioOutport& in = h.audio(1);
    setConstant(frequency, {1000.0f});
    setConstant(gain, {1.0f});
    setConstant(q, {0.7071f});
    pushInt(type, 0, 0);
    h.connect(*design, 0, type);
    h.connect(*design, 1, frequency);
    h.connect(*design, 2, gain);
    h.connect(*design, 3, q);
    h.connect(*iir, 0, in);
    // The filter reads the design's own outport, so this test covers the two processors working
    // together, not only the filter.
    h.connect(*iir, 1, design->getOutport(0));
    // A missing enable input is accepted, but a filter without coefficients cannot run.
    EXPECT_TRUE(iir->canRunWithoutInport(2));
    EXPECT_FALSE(iir->canRunWithoutInport(1));

    // The impulse response over 4096 samples (it has decayed far below float
    // precision by then).
    constexpr int32_t kOrder = 12;
    // 2 to the power of 12 is 4096, which is 16 blocks of 256 samples.
    constexpr int32_t kSize = 1 << kOrder;
    std::vector<float> impulse;
    for (int32_t block = 0; block < kSize / 256; ++block) {
        h.beginBlock();
        // Only the very first sample is 1. The design's first record has no ramp, so the whole
        // impulse response comes from one set of coefficients.
        setFrames(in, 256, [&](int32_t i, uint32_t) { return block == 0 && i == 0 ? 1.0f : 0.0f; });
        // The design has to run before the filter, so that its record is there when the filter
        // reads the block.
        ASSERT_TRUE(h.run(*design));
        ASSERT_TRUE(h.run(*iir));
        const std::vector<float> part = channel(*resolve(iir->getOutport(0)), 0, 256);
        impulse.insert(impulse.end(), part.begin(), part.end());
    }
    platform::signal::RealFft fft(kOrder, platform::signal::RealFft::Planning::Estimate);
    std::vector<float> spectrum(static_cast<size_t>(fft.spectrumFloats()));
    fft.forward(impulse.data(), spectrum.data());

    const BiquadCoefficients c = BiquadCoeffProcessor::computeCoefficients(1000.0, 1.0, kQ, 0, 48000.0);
    double worst = 0.0;
    // A real signal of 4096 samples has 2049 distinct bins, from DC to Nyquist, stored as pairs of
    // real and imaginary parts. Bin 1024 is w = pi / 2, or 12 kHz.
    for (int32_t bin = 0; bin <= kSize / 2; ++bin) {
        const std::complex<double> measured(static_cast<double>(spectrum[2 * bin]),
                                            static_cast<double>(spectrum[2 * bin + 1]));
        const std::complex<double> expected = response(c, 2.0 * kPi * bin / kSize);
        // The difference of the complex values is taken, so an error in phase counts as much as
        // one in magnitude.
        worst = std::max(worst, std::abs(measured - expected));
    }
    EXPECT_LT(worst, 1e-5);
    // The magnitude of a low-pass at its own frequency equals its Q, here 0.7071.
    EXPECT_NEAR(std::abs(response(c, 2.0 * kPi * 1000.0 / 48000.0)), 0.7071, 1e-3);
}

TEST(IIRProcessor, ChannelsAreFilteredApartWithTheSameCoefficients)
{
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        IirRig rig(channels);
        const BiquadCoefficients c = BiquadCoeffProcessor::computeCoefficients(800.0, 2.0, 3.0, 4, 48000.0);
        // Pushed once for all three blocks, so the filter has to keep its coefficients when no new
        // record arrives.
        pushBiquad(rig.coefficients, 0, 0, c);
        // One reference per channel, each with its own history. A filter that mixed the channels'
        // states would drift away from them.
        std::vector<DirectForm> reference(channels, DirectForm{c});
        for (int block = 0; block < 3; ++block) {
            // Each channel has its own frequency and offset: channel 0 moves by 0.01 radians per
            // frame and channel 7 by 0.08, plus an offset of 0.7. Swapped channels therefore
            // cannot pass.
            const auto sample = [&](int32_t i, uint32_t ch) {
                return std::sin(0.01f * static_cast<float>((block * 256 + i) * (ch + 1))) +
                       0.1f * static_cast<float>(ch);
            };
            setFrames(rig.in, 256, sample);
            ASSERT_TRUE(rig.h.run(*rig.iir));
            rig.h.beginBlock();
            ASSERT_EQ(rig.out().mode, static_cast<int32_t>(channels));
            // step() advances its channel's history, so it has to be called exactly once per
            // channel and frame, with the frames in order.
            for (int32_t i = 0; i < 256; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    ASSERT_NEAR(static_cast<double>(sampleAt(rig.out(), i, ch)),
                                reference[ch].step(static_cast<double>(sample(i, ch))), 1e-5)
                        << channels << " channels, channel " << ch << " frame " << i;
        }
    }
}

TEST(IIRProcessor, IdentityCoefficientsCopyTheInput)
{
    IirRig rig(2);
    // A low shelf with a gain of 1 is the identity, whatever its frequency and Q.
    pushBiquad(rig.coefficients, 0, 0, BiquadCoeffProcessor::computeCoefficients(800.0, 1.0, 3.0, 7, 48000.0));
    setFrames(rig.in, 256, [](int32_t i, uint32_t ch) { return static_cast<float>(i) * (ch == 0 ? 0.01f : -0.02f); });
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // An exact comparison, as the samples must be copied and not calculated.
    EXPECT_EQ(channel(rig.out(), 0, 256), channel(*rig.in.buffer(), 0, 256));
    EXPECT_EQ(channel(rig.out(), 1, 256), channel(*rig.in.buffer(), 1, 256));
    setConstant(rig.in, {0.25f, -0.5f});
    rig.h.beginBlock();
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // In bypass a constant input has to stay marked as constant, not only keep its values.
    EXPECT_TRUE(rig.out().isConstant());
    EXPECT_EQ(sampleAt(rig.out(), 0, 1), -0.5f);
}

TEST(IIRProcessor, CoefficientsGlideOverTheRampAndLandOnTheTarget)
{
    IirRig rig(1);
    const BiquadCoefficients from = BiquadCoeffProcessor::computeCoefficients(500.0, 1.0, 0.7, 0, 48000.0);
    const BiquadCoefficients to = BiquadCoeffProcessor::computeCoefficients(5000.0, 1.0, 0.7, 1, 48000.0);
    setFrames(rig.in, 256, [](int32_t i, uint32_t) { return (i % 2 == 0) ? 0.5f : -0.5f; });
    pushBiquad(rig.coefficients, 0, 0, from);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // A ramp of 0 puts the coefficients in place at once, with no glide from the initial ones.
    EXPECT_EQ(rig.iir->coefficients(), from);
    EXPECT_EQ(rig.iir->remainingRamp(), 0);

    rig.h.beginBlock();
    pushBiquad(rig.coefficients, at(3), 512, to);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // The ramp counts from the start of the block although the event is at frame 3: 512 - 256 =
    // 256, not 259.
    EXPECT_EQ(rig.iir->remainingRamp(), 256);
    // 256 of 512 steps are done, so each coefficient is midway between the two designs.
    EXPECT_NEAR(rig.iir->coefficients().a1, (from.a1 + to.a1) / 2, 1e-12);
    EXPECT_NEAR(rig.iir->coefficients().b1, (from.b1 + to.b1) / 2, 1e-12);

    rig.h.beginBlock();
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_EQ(rig.iir->remainingRamp(), 0);
    // Exact equality: the last step has to set the target itself, since 512 additions would leave
    // a rounding error.
    EXPECT_EQ(rig.iir->coefficients(), to);
}

TEST(IIRProcessor, GlidingOutputFollowsAPerSampleReference)
{
    IirRig rig(2);
    const BiquadCoefficients from = BiquadCoeffProcessor::computeCoefficients(300.0, 1.0, 0.7, 0, 48000.0);
    const BiquadCoefficients to = BiquadCoeffProcessor::computeCoefficients(3000.0, 0.5, 2.0, 4, 48000.0);
    // Transposed direct form II with the processor's glide: steps first,
    // landing on the target with the ramp's last sample.
    struct Reference {
        BiquadCoefficients c, step, target;
        int32_t remaining = 0;
        double s1[2] = {}, s2[2] = {};
        // Steps are taken from the current coefficients, so a ramp can also begin in the middle of
        // another. A ramp of 0 is handled apart to avoid the division by zero.
        void event(const BiquadCoefficients& t, int32_t ramp)
        {
            target = t;
            remaining = ramp;
            if (ramp == 0) {
                c = t;
                step = {0, 0, 0, 0, 0};
            } else {
                step = {(t.a1 - c.a1) / ramp, (t.a2 - c.a2) / ramp, (t.b0 - c.b0) / ramp, (t.b1 - c.b1) / ramp,
                        (t.b2 - c.b2) / ramp};
            }
        }
        float frame(float in, int ch)
        {
            const auto x = static_cast<double>(in);
            const double y = c.b0 * x + s1[ch];
            // Uses s2 from the previous frame, so it has to come before s2 is updated.
            s1[ch] = (c.b1 * x + s2[ch]) - c.a1 * y;
            s2[ch] = c.b2 * x - c.a2 * y;
            return static_cast<float>(y);
        }
    } reference{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    const auto sample = [](int32_t block, int32_t i, uint32_t ch) {
        return std::sin(0.07f * static_cast<float>(block * 256 + i) + static_cast<float>(ch));
    };
    for (int32_t block = 0; block < 4; ++block) {
        rig.h.beginBlock();
        if (block == 0) {
            pushBiquad(rig.coefficients, 0, 0, from);
            reference.event(from, 0);
        }
        if (block == 1) {
            // The ramp of 300 takes all 256 samples of this block and 44 of the next, so its end
            // falls inside block 2. Block 3 then runs on steady coefficients.
            pushBiquad(rig.coefficients, 0, 300, to);
            reference.event(to, 300);
        }
        setFrames(rig.in, 256, [&](int32_t i, uint32_t ch) { return sample(block, i, ch); });
        ASSERT_TRUE(rig.h.run(*rig.iir));
        for (int32_t i = 0; i < 256; ++i) {
            // The coefficients advance once per frame, before either channel is filtered, so both
            // channels use the same values.
            if (reference.remaining > 0) {
                reference.c = {reference.c.a1 + reference.step.a1, reference.c.a2 + reference.step.a2,
                               reference.c.b0 + reference.step.b0, reference.c.b1 + reference.step.b1,
                               reference.c.b2 + reference.step.b2};
                --reference.remaining;
            }
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(sampleAt(rig.out(), i, static_cast<uint32_t>(ch)),
                            reference.frame(sample(block, i, static_cast<uint32_t>(ch)), ch), 1e-5)
                    << "block " << block << " frame " << i << " channel " << ch;
            // Replaces the sum of the steps, which carries rounding errors, by the exact target
            // once the ramp is used up.
            if (reference.remaining == 0)
                reference.c = reference.target;
        }
    }
}

TEST(IIRProcessor, DisablingDuringARampHoldsTheCoefficientsWhileTheRampCountsDown)
{
    IirRig rig(1, true);
    const BiquadCoefficients from = BiquadCoeffProcessor::computeCoefficients(500.0, 1.0, 0.7, 0, 48000.0);
    const BiquadCoefficients to = BiquadCoeffProcessor::computeCoefficients(5000.0, 1.0, 0.7, 0, 48000.0);
    setFrames(rig.in, 256, [](int32_t i, uint32_t) { return static_cast<float>(i % 5) - 2.0f; });
    pushBool(rig.enable, 0, true);
    pushBiquad(rig.coefficients, 0, 0, from);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    rig.h.beginBlock();
    // 700 samples span almost three blocks, so the ramp is still running when the filter is
    // disabled.
    pushBiquad(rig.coefficients, 0, 700, to);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // Only 256 of the 700 steps are done by now; what matters is that the coefficients lie between
    // the two designs.
    const BiquadCoefficients halfway = rig.iir->coefficients();
    EXPECT_EQ(rig.iir->remainingRamp(), 700 - 256);

    rig.h.beginBlock();
    pushBool(rig.enable, at(10), false);
    // The disable event is at frame 10, yet the whole block is bypassed from frame 0, as the
    // comparison of all 256 samples shows.
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_FALSE(rig.iir->isEnabled());
    EXPECT_EQ(rig.iir->coefficients(), halfway);
    // The ramp goes on counting while the coefficients stand still: 700 - 512 = 188 samples are
    // left, fewer than the next block has.
    EXPECT_EQ(rig.iir->remainingRamp(), 700 - 512);
    EXPECT_EQ(channel(rig.out(), 0, 256), channel(*rig.in.buffer(), 0, 256)) << "bypassed";

    // The ramp runs out while bypassed: the filter comes back at the target.
    rig.h.beginBlock();
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_EQ(rig.iir->remainingRamp(), 0);
    rig.h.beginBlock();
    pushBool(rig.enable, 0, true);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_TRUE(rig.iir->isEnabled());
    // The coefficients skip the rest of the glide, because the ramp had already ended during the
    // bypass.
    EXPECT_EQ(rig.iir->coefficients(), to);
}

TEST(IIRProcessor, GlidingToTheIdentityFiltersUntilTheRampEnds)
{
    IirRig rig(1);
    const BiquadCoefficients from = BiquadCoeffProcessor::computeCoefficients(500.0, 1.0, 0.7, 0, 48000.0);
    setFrames(rig.in, 256, [](int32_t i, uint32_t) { return static_cast<float>(i % 3) - 1.0f; });
    pushBiquad(rig.coefficients, 0, 0, from);
    ASSERT_TRUE(rig.h.run(*rig.iir));
    rig.h.beginBlock();
    pushBiquad(rig.coefficients, 0, 300, BiquadCoefficients::identity());
    ASSERT_TRUE(rig.h.run(*rig.iir));
    // With 300 - 256 = 44 samples of the ramp left, the coefficients are not yet the identity, so
    // the filter must not switch to copying early.
    EXPECT_NE(channel(rig.out(), 0, 256), channel(*rig.in.buffer(), 0, 256)) << "still gliding";
    rig.h.beginBlock();
    // The ramp ends 44 samples into this block, so its output is still partly filtered. The copy
    // is therefore checked on the next block only.
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_TRUE(rig.iir->coefficients().isIdentity());
    rig.h.beginBlock();
    ASSERT_TRUE(rig.h.run(*rig.iir));
    EXPECT_EQ(channel(rig.out(), 0, 256), channel(*rig.in.buffer(), 0, 256)) << "bypassed at the identity";
}

} // namespace
