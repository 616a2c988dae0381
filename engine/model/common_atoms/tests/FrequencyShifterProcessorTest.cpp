// The frequency shifter through the atom bench: a tone shifted up and down
// with its image and carrier far below, unit gain at no shift, stereo lanes
// of their own, the half-band lowpass's response, and a shift that changes
// at the next block.
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtom.h"
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtomProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "zorva_common_atoms/FrequencyShifterAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

constexpr double kRate = 48000.0;

// The amplitude of a tone of whole cycles per second in one second of signal.
double amplitudeAt(const std::vector<float>& x, size_t start, double hertz)
{
    // Correlates the signal with a sine and a cosine of the wanted frequency. Over exactly one
    // second, tones at other whole frequencies sum to about zero, so each can be measured alone.
    // The signal must hold at least start + 48000 samples.
    double s = 0.0;
    double c = 0.0;
    const double w = 2.0 * std::numbers::pi * hertz / kRate;
    for (size_t i = start; i < start + 48000; ++i) {
        s += static_cast<double>(x[i]) * std::sin(w * static_cast<double>(i));
        c += static_cast<double>(x[i]) * std::cos(w * static_cast<double>(i));
    }
    // hypot makes the result independent of phase. A sine times itself averages one half, so the
    // factor 2 / 48000 turns a unit tone into 1.0.
    return 2.0 / 48000.0 * std::hypot(s, c);
}

// The floor keeps log10 away from zero: silence reads as -240 dB, not minus infinity. The -60 dB
// limit used below is an amplitude of 0.001.
double decibels(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-12)); }

// Holds one shifter with its two sources. The bench is declared first because signal and shift are
// references obtained from it, so it must be built before them and destroyed after them. Callers
// fill shift themselves before run, which writes only signal.
struct ShifterRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::FrequencyShifterAtomProcessor> shifter;
    AudioOutport& signal;
    AudioOutport& shift;
    uint32_t channels;

    explicit ShifterRig(uint32_t ch)
        : shifter(DescriptionBuilder()
                      .in(audioCode(ch))
                      .in(audioCode(ch))
                      .out(audioCode(ch))
                      .make<ca::FrequencyShifterAtomProcessor>()),
          signal(bench.audio(ch)),
          shift(bench.audio(ch)),
          channels(ch)
    {
        bench.connect(*shifter, 0, signal);
        bench.connect(*shifter, 1, shift);
    }
    // Channel ch of 1.2 s of the tones shifted (channel c gets tone[c]).
    std::vector<std::vector<float>> run(const std::vector<double>& tones, int32_t blocks = 225)
    {
        // The shifter keeps its state between calls, but the tone starts again at phase zero in
        // each call. tones needs an entry for every channel. The default of 225 blocks gives 225 *
        // 256 = 57600 samples.
        std::vector<std::vector<float>> outs(channels);
        for (int32_t b = 0; b < blocks; ++b) {
            // Counting frames from the start of the run keeps the sine continuous across block
            // borders; a phase jump would spread energy into the frequencies being measured.
            const int32_t start = b * 256;
            setFrames(signal, 256, [&](int32_t j, uint32_t c) {
                return static_cast<float>(std::sin(2.0 * std::numbers::pi * tones[c] * (start + j) / kRate));
            });
            EXPECT_TRUE(bench.run(*shifter));
            const AudioBuffer& out = *resolve(shifter->getOutport(0));
            for (uint32_t c = 0; c < channels; ++c) {
                const std::vector<float> block = channel(out, c, 256);
                outs[c].insert(outs[c].end(), block.begin(), block.end());
            }
        }
        return outs;
    }
};

// A 1000 Hz tone shifted by 100 must land on 1100, with the image at 900 and the input frequency
// itself both more than 60 dB down.
TEST(FrequencyShifter, ShiftsAToneUpAndDownWithTheImageAndCarrierFarBelow)
{
    struct Case {
        float shift;
        double wanted;
        double image;
    };
    for (const Case c : {Case{100.0f, 1100.0, 900.0}, Case{-100.0f, 900.0, 1100.0}, Case{0.0f, 1000.0, 0.0}}) {
        SCOPED_TRACE(c.shift);
        ShifterRig rig(1);
        setConstant(rig.shift, {c.shift});
        const std::vector<float> out = rig.run({1000.0})[0];
        // Skips 0.2 s. The 48000 samples left are exactly what amplitudeAt reads, so a larger
        // start needs more blocks.
        const size_t start = 9600; // past the filters' settling
        EXPECT_NEAR(amplitudeAt(out, start, c.wanted), 1.0, 0.01);
        // With no shift the wanted tone is the 1000 Hz input itself, so there is no image or
        // leftover input to look for.
        if (c.shift != 0.0f) {
            EXPECT_LT(decibels(amplitudeAt(out, start, c.image)), -60.0);
            EXPECT_LT(decibels(amplitudeAt(out, start, 1000.0)), -60.0);
        }
    }
}

TEST(FrequencyShifter, StereoChannelsAreLanesOfTheirOwn)
{
    ShifterRig rig(2);
    // Different shifts with opposite signs show that each channel uses its own: 1000 + 200 = 1200
    // and 2000 - 300 = 1700.
    setConstant(rig.shift, {200.0f, -300.0f});
    const auto outs = rig.run({1000.0, 2000.0});
    EXPECT_NEAR(amplitudeAt(outs[0], 9600, 1200.0), 1.0, 0.01);
    EXPECT_NEAR(amplitudeAt(outs[1], 9600, 1700.0), 1.0, 0.01);
    // Channel 1's result must not leak into channel 0.
    EXPECT_LT(decibels(amplitudeAt(outs[0], 9600, 1700.0)), -60.0);
}

TEST(HalfBandLowpass, FlatToElevenAndAHalfKilohertzAndFarDownFromTwelveAndAHalf)
{
    struct Case {
        double hertz;
        double lowDb;
        double highDb;
    };
    // 12000 Hz is a quarter of the sample rate, where the response should be about 3 dB down, an
    // amplitude near 0.71. From 12500 Hz up at least 100 dB of attenuation is required.
    const Case cases[] = {{1000.0, -0.01, 0.01},    {11000.0, -0.1, 0.1},      {11500.0, -0.5, 0.1},
                          {12000.0, -3.5, -2.5},    {12500.0, -200.0, -100.0}, {14000.0, -200.0, -100.0},
                          {20000.0, -200.0, -100.0}};
    for (const Case& c : cases) {
        // A new filter for each frequency, so no state from the tone before reaches the
        // measurement.
        ca::HalfBandLowpass filter;
        std::vector<float> out(48000 + 9600);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = filter.process(
                static_cast<float>(std::sin(2.0 * std::numbers::pi * c.hertz * static_cast<double>(i) / kRate)));
        const double db = decibels(amplitudeAt(out, 9600, c.hertz));
        EXPECT_GE(db, c.lowDb) << c.hertz;
        EXPECT_LE(db, c.highDb) << c.hertz;
    }
}

// Compares rigs that have run the same number of blocks, so filter history and tone phase match
// and the outputs can be tested for exact equality.
TEST(FrequencyShifter, AShiftChangedInsideABlockTakesEffectAtTheNextBlock)
{
    ShifterRig changed(1);
    ShifterRig steady(1);
    // Only frame 0 holds 0; the other 255 frames hold 500. If the shifter read any later frame,
    // the first block would differ from the steady rig's.
    setFrames(changed.shift, 256, [](int32_t j, uint32_t) { return j == 0 ? 0.0f : 500.0f; });
    setConstant(steady.shift, {0.0f});
    EXPECT_EQ(changed.run({1000.0}, 1)[0], steady.run({1000.0}, 1)[0]) << "frame 0 decides";
    setConstant(changed.shift, {500.0f});
    setConstant(steady.shift, {500.0f});
    const std::vector<float> a = changed.run({1000.0}, 1)[0];
    EXPECT_EQ(a, steady.run({1000.0}, 1)[0]) << "the next block shifts";
    // This control has the same one-block history but stays at shift 0. Its second block must
    // differ, which shows that the match above does not come from both rigs ignoring the shift.
    ShifterRig unshifted(1);
    setConstant(unshifted.shift, {0.0f});
    unshifted.run({1000.0}, 1);
    EXPECT_NE(a, unshifted.run({1000.0}, 1)[0]);
}

TEST(FrequencyShifterAtom, NamesItsProcessor)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getFrequencyShifterAtomClass(),
                               "zrv::common_atoms::FrequencyShifterAtomProcessor"));
}

} // namespace
