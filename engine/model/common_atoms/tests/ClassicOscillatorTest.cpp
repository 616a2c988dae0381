// The classic oscillator: its atom and processor through the atom bench,
// the pitch-table lookup and its clamps, the unison spread, the harmonic
// law and alias floor of its band-limited steps, hard sync, retriggers,
// the pitch grid, inputs that make no sense and block-size independence.
#include "engine/model/common_atoms/oscillators/ClassicOscillator.h"
#include "engine/model/common_atoms/oscillators/ClassicOscillatorAtom.h"
#include "engine/model/common_atoms/oscillators/ClassicOscillatorProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/dsp/OscillatorTables.h"
#include "platform/signal/RealFft.h"

#include "zorva_common_atoms/ClassicOscillatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void makeTables()
{
    (void)engine::createOscillatorTable();
    (void)engine::createPitchRatioTables();
}

double noteHertz(double pitch) { return 8.175798915 * std::exp2(pitch / 12.0); }

// ---- the rig: the processor with every inport fed by a source of its own

struct Controls {
    float pitch = 60.0f;
    float shape = 0.0f; // saw
    float width = 0.5f;
    float subWidth = 0.5f;
    float subMix = 0.0f;
    float sync = 0.0f;
    float detune = 0.0f;
};

struct OscillatorRig {
    AtomBench bench;
    std::unique_ptr<ca::ClassicOscillatorProcessor> osc;
    AudioOutport* audio[7] = {};
    EventOutport& voices;
    EventOutport& retrigger;

    explicit OscillatorRig(int32_t blockSize = 256)
        : bench((makeTables(), blockSize), kRate), voices(bench.events(24)), retrigger(bench.events(8))
    {
        osc = DescriptionBuilder().in(0, 7).in(24).in(8).out(1).make<ca::ClassicOscillatorProcessor>();
        for (uint32_t i = 0; i < 7; ++i) {
            audio[i] = &bench.audio(1);
            bench.connect(*osc, i, *audio[i]);
        }
        bench.connect(*osc, 7, voices);
        bench.connect(*osc, 8, retrigger);
    }

    void set(const Controls& c)
    {
        const float values[7] = {c.pitch, c.shape, c.width, c.subWidth, c.subMix, c.sync, c.detune};
        for (int i = 0; i < 7; ++i)
            setConstant(*audio[i], {values[i]});
    }

    // One block; left and right interleaved.
    std::vector<float> block(int32_t frames = 0)
    {
        if (frames == 0)
            frames = bench.blockSize();
        EXPECT_TRUE(bench.run(*osc, frames));
        const AudioBuffer& out = *resolve(osc->getOutport(0));
        return std::vector<float>(out.samples(), out.samples() + 2 * static_cast<ptrdiff_t>(frames));
    }

    // total frames of one channel (0 left, 1 right), retriggered at frame 0
    // so that the phases start at zero.
    std::vector<float> render(const Controls& c, int32_t total, uint32_t channelIndex = 0)
    {
        set(c);
        std::vector<float> signal;
        bool first = true;
        while (static_cast<int32_t>(signal.size()) < total) {
            bench.beginBlock();
            if (first)
                pushTrigger(retrigger, at(0));
            first = false;
            const std::vector<float> b = block();
            for (size_t k = channelIndex; k < b.size(); k += 2)
                signal.push_back(b[k]);
        }
        signal.resize(static_cast<size_t>(total));
        return signal;
    }
};

// ---- spectra

struct Spectrum {
    std::vector<double> magnitude; // per bin
    double binHertz;
};

// 4-term Blackman-Harris window.
double blackmanHarris(int32_t n, int32_t size)
{
    const double x = 2.0 * std::numbers::pi * n / (size - 1);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

Spectrum spectrumOf(const std::vector<float>& signal, int32_t order)
{
    platform::signal::RealFft fft(order, platform::signal::RealFft::Planning::Estimate);
    const int32_t n = fft.size();
    std::vector<float> windowed(static_cast<size_t>(n));
    const size_t offset = signal.size() - static_cast<size_t>(n);
    for (int32_t k = 0; k < n; ++k)
        windowed[k] = static_cast<float>(static_cast<double>(signal[offset + k]) * blackmanHarris(k, n));
    std::vector<float> bins(static_cast<size_t>(fft.spectrumFloats()));
    fft.forward(windowed.data(), bins.data());
    Spectrum s{std::vector<double>(static_cast<size_t>(n / 2 + 1)), kRate / n};
    for (int32_t b = 0; b <= n / 2; ++b)
        s.magnitude[b] = std::hypot(static_cast<double>(bins[2 * b]), static_cast<double>(bins[2 * b + 1]));
    return s;
}

// The peak magnitude within two bins of a frequency.
double peakNear(const Spectrum& s, double hertz)
{
    const auto centre = static_cast<int64_t>(std::lround(hertz / s.binHertz));
    double best = 0.0;
    for (int64_t b = std::max<int64_t>(0, centre - 2);
         b <= std::min<int64_t>(centre + 2, static_cast<int64_t>(s.magnitude.size()) - 1); ++b)
        best = std::max(best, s.magnitude[b]);
    return best;
}

// The windowed amplitude of the component at exactly `hertz` over the last
// 2^16 samples (no scalloping between bins).
double amplitudeAt(const std::vector<float>& signal, double hertz)
{
    const int32_t n = 1 << 16;
    const size_t offset = signal.size() - static_cast<size_t>(n);
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hertz / kRate);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum;
    for (int32_t k = 0; k < n; ++k) {
        sum += static_cast<double>(signal[offset + k]) * blackmanHarris(k, n) * phasor;
        phasor *= turn;
        if ((k & 1023) == 0)
            phasor /= std::abs(phasor);
    }
    return std::abs(sum);
}

double decibels(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-300)); }

// The frequency of the component near `hertz`, from the phase it turns
// through between two windowed halves of the signal.
double measuredFrequency(const std::vector<float>& signal, double hertz)
{
    const int32_t half = static_cast<int32_t>(signal.size() / 2);
    auto phasor = [&](int32_t start) {
        std::complex<double> sum;
        for (int32_t k = 0; k < half; ++k) {
            const double t = static_cast<double>(start + k) / kRate;
            sum += static_cast<double>(signal[start + k]) * blackmanHarris(k, half) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hertz * t);
        }
        return sum;
    };
    const double turn = std::arg(phasor(half) / phasor(0));
    return hertz + turn / (2.0 * std::numbers::pi * half / kRate);
}

// ---- the atom

TEST(ClassicOscillatorAtom, NamesItsProcessor)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getClassicOscillatorAtomClass(),
                               "zrv::common_atoms::ClassicOscillatorProcessor"));
}

TEST(ClassicOscillatorAtom, ADescriptionThatDoesNotFitGetsTheSilentProcessor)
{
    makeTables();
    AtomBench bench;
    auto wrong = DescriptionBuilder().in(0, 7).in(24).in(8).out(0).makeWith<ca::ClassicOscillatorProcessor>();
    EXPECT_EQ(dynamic_cast<ca::ClassicOscillatorProcessor*>(wrong.get()), nullptr) << "mono outport";
    auto fewer = DescriptionBuilder().in(0, 7).in(24).out(1).makeWith<ca::ClassicOscillatorProcessor>();
    EXPECT_EQ(dynamic_cast<ca::ClassicOscillatorProcessor*>(fewer.get()), nullptr) << "eight inports";
}

// ---- the pitch tables

TEST(ClassicOscillatorTables, LookupInterpolatesAndHoldsItsArgumentInsideTheTable)
{
    makeTables();
    const float* ratios = engine::pitchRatios();
    const float* inverse = engine::pitchRatioReciprocals();
    for (int32_t p : {-24, 0, 12, 60, 148})
        EXPECT_FLOAT_EQ(ca::pitchTableLookup(ratios, static_cast<float>(p)), ratios[p + 256]) << p;
    EXPECT_NEAR(ca::pitchTableLookup(ratios, 0.5f), 0.5f * (1.0f + ratios[257]), 1e-6f);
    EXPECT_NEAR(ca::pitchTableLookup(inverse, 12.0f), 0.5f, 1e-6f);
    // Far below and above the table: its ends; not finite: 0 semitones.
    EXPECT_FLOAT_EQ(ca::pitchTableLookup(ratios, -1000.0f), ratios[0]);
    EXPECT_FLOAT_EQ(ca::pitchTableLookup(ratios, -256.5f), ratios[0]);
    EXPECT_NEAR(ca::pitchTableLookup(ratios, 1000.0f), ratios[511], ratios[511] * 1e-5f);
    EXPECT_FLOAT_EQ(ca::pitchTableLookup(ratios, -std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_FLOAT_EQ(ca::pitchTableLookup(ratios, kNaN), 1.0f);
    EXPECT_FLOAT_EQ(ca::pitchTableLookup(inverse, std::numeric_limits<float>::infinity()), 1.0f);
}

// ---- the unison spread

TEST(ClassicOscillatorUnison, GainsSpreadTheVoicesAcrossTheStereoField)
{
    makeTables();
    ca::UnisonOscillator osc(48000.0f);
    EXPECT_EQ(osc.voiceCount(), 1);
    EXPECT_FLOAT_EQ(osc.voiceGain(), 1.0f);
    EXPECT_FLOAT_EQ(osc.leftGain(0), 1.0f);
    EXPECT_FLOAT_EQ(osc.rightGain(0), 1.0f);
    osc.setVoiceCount(2);
    EXPECT_FLOAT_EQ(osc.voiceGain(), 1.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(osc.leftGain(0), 0.0f);
    EXPECT_FLOAT_EQ(osc.rightGain(0), 2.0f);
    EXPECT_FLOAT_EQ(osc.leftGain(1), 2.0f);
    EXPECT_FLOAT_EQ(osc.rightGain(1), 0.0f);
    for (int32_t n : {3, 4, 7, 16}) {
        osc.setVoiceCount(n);
        float left = 0.0f;
        for (int32_t v = 0; v < n; ++v) {
            EXPECT_NEAR(osc.leftGain(v) + osc.rightGain(v), 2.0f, 1e-6f) << n << " voice " << v;
            EXPECT_GE(osc.leftGain(v), 0.0f);
            left += osc.leftGain(v);
            EXPECT_GE(osc.edgeTime(v), 0.0f);
            EXPECT_EQ(osc.edgeTime(v), osc.masterTime(v));
        }
        EXPECT_NEAR(left, static_cast<float>(n), 1e-4f) << "balanced, " << n << " voices";
    }
    EXPECT_FLOAT_EQ(osc.voiceGain(), 0.25f);
    osc.setVoiceCount(0);
    EXPECT_EQ(osc.voiceCount(), 1);
    osc.setVoiceCount(99);
    EXPECT_EQ(osc.voiceCount(), 16);
}

TEST(ClassicOscillatorUnison, TheVoiceCountInputIsHeldToOneThroughSixteen)
{
    OscillatorRig rig(64);
    rig.set({});
    rig.block();
    EXPECT_EQ(rig.osc->unison().voiceCount(), 1) << "unconnected or without events: 1";
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-5, 1}, {4, 4}, {16, 16}, {40, 16}, {3, 3}};
    for (auto [value, count] : cases) {
        rig.bench.beginBlock();
        pushInt(rig.voices, at(10), 9);
        pushInt(rig.voices, at(20), value);
        rig.block();
        EXPECT_EQ(rig.osc->unison().voiceCount(), count) << value;
    }
}

TEST(ClassicOscillatorUnison, OneVoiceGivesTwoEqualChannels)
{
    OscillatorRig rig;
    rig.set({.pitch = 57.0f, .shape = -0.3f, .width = 0.3f});
    for (int b = 0; b < 4; ++b) {
        const std::vector<float> out = rig.block();
        for (size_t k = 0; k < out.size(); k += 2)
            ASSERT_EQ(out[k], out[k + 1]) << "frame " << k / 2;
    }
}

TEST(ClassicOscillatorUnison, DetuneSpreadsTheVoicesByTheStatedSemitones)
{
    // Two voices at +-d: voice 0 (right only) at pitch - d, voice 1 (left
    // only) at pitch + d.
    OscillatorRig rig;
    rig.bench.beginBlock();
    pushInt(rig.voices, at(0), 2);
    const Controls c{.pitch = 60.0f, .detune = 0.5f};
    const std::vector<float> left = rig.render(c, 1 << 16, 0);
    OscillatorRig other;
    other.bench.beginBlock();
    pushInt(other.voices, at(0), 2);
    const std::vector<float> right = other.render(c, 1 << 16, 1);
    // Fractional semitones interpolate the table linearly: within a cent.
    EXPECT_NEAR(measuredFrequency(left, noteHertz(60.5)), noteHertz(60.5), noteHertz(60.5) * 6e-4);
    EXPECT_NEAR(measuredFrequency(right, noteHertz(59.5)), noteHertz(59.5), noteHertz(59.5) * 6e-4);
}

// ---- the waveform

TEST(ClassicOscillatorWaveform, HarmonicsFollowTheSawAndPulseLaws)
{
    // Band-limited impulses summed by a (leaky) discrete integrator: harmonic
    // k of the ideal law times the integrator's (w / 2) / sin(w / 2) at its
    // frequency w, within 0.5 dB while the 12-tap kernel is flat (below
    // 0.3 fs); between 0.3 fs and 0.4 fs the kernel rolls off to about -2.7 dB.
    // The kernel passes DC at 0.99995 against the exact slope removal, so a
    // small DC remains: pinned with a 3 dB margin.
    struct Case {
        float pitch;
        double dcDb; // measured DC against the fundamental, saw and pulse
    };
    const Case cases[] = {{36.0f, -72.5}, {60.0f, -59.9}, {84.0f, -48.5}, {96.0f, -48.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        const double f0 = noteHertz(static_cast<double>(c.pitch));
        for (int pulse = 0; pulse < 2; ++pulse) {
            SCOPED_TRACE(pulse ? "pulse" : "saw");
            OscillatorRig rig;
            const double width = 0.3;
            const Controls controls{
                .pitch = c.pitch, .shape = pulse ? -1.0f : 0.0f, .width = static_cast<float>(width)};
            const std::vector<float> signal = rig.render(controls, 2 * static_cast<int32_t>(kRate));
            const std::vector<float> tail(signal.end() - (1 << 16), signal.end());
            const double hertz = measuredFrequency(tail, f0);
            EXPECT_LT(std::fabs(1200.0 * std::log2(hertz / f0)), 0.1) << hertz << " Hz";
            auto law = [&](int32_t k) {
                const double w = 2.0 * std::numbers::pi * k * hertz / kRate;
                const double shape = pulse ? std::fabs(std::sin(std::numbers::pi * k * width)) : 1.0;
                return shape / k * (w / 2.0) / std::sin(w / 2.0);
            };
            const double fundamental = amplitudeAt(signal, hertz);
            double worst = 0.0;
            double lowestTop = 0.0;
            double highestTop = -100.0;
            for (int32_t k = 2; k * hertz < 0.4 * kRate; ++k) {
                const double expected = law(k) / law(1);
                if (decibels(expected) < -30.0)
                    continue; // near a zero of the pulse's sinc
                const double error = decibels(amplitudeAt(signal, k * hertz) / fundamental / expected);
                if (k * hertz < 0.3 * kRate) {
                    if (std::fabs(error) > std::fabs(worst))
                        worst = error;
                } else {
                    lowestTop = std::min(lowestTop, error);
                    highestTop = std::max(highestTop, error);
                }
            }
            EXPECT_LT(std::fabs(worst), 0.5) << "worst harmonic error below 0.3 fs " << worst << " dB";
            EXPECT_GT(lowestTop, -3.5) << "0.3 .. 0.4 fs";
            EXPECT_LT(highestTop, 0.5) << "0.3 .. 0.4 fs";
            const double dc = decibels(amplitudeAt(signal, 0.0) / fundamental);
            EXPECT_LT(dc, c.dcDb + 3.0) << "DC";
            RecordProperty("dc_db_" + std::to_string(static_cast<int>(c.pitch)) + (pulse ? "_pulse" : "_saw"),
                           std::to_string(dc));
        }
    }
}

// The largest line between 6 bins and `top` hertz that lies more than 6
// bins from every multiple of grid, against the line nearest grid.
double offGridDb(const Spectrum& s, double grid, double top)
{
    const double reference = peakNear(s, grid);
    double worst = 0.0;
    for (size_t b = 6; b < s.magnitude.size() && static_cast<double>(b) * s.binHertz < top; ++b) {
        const double hertz = static_cast<double>(b) * s.binHertz;
        const double multiple = std::round(hertz / grid);
        if (multiple >= 1.0 && std::fabs(hertz - multiple * grid) < 6.0 * s.binHertz)
            continue;
        worst = std::max(worst, s.magnitude[b]);
    }
    return decibels(worst / reference);
}

TEST(ClassicOscillatorWaveform, AliasesStayBelowANaiveSaw)
{
    // Pitch 96 (1046.5 Hz): the 12-tap kernel's transition band lets
    // harmonics above fs / 2 fold back close to it, near -31 dBc; below
    // 0.4 fs they stay far lower. A naive saw reads about -20 dBc.
    const float pitch = 96.0f;
    const double f0 = noteHertz(static_cast<double>(pitch));
    OscillatorRig rig;
    const Spectrum s = spectrumOf(rig.render({.pitch = pitch}, 1 << 17), 16);
    std::vector<float> naive(1 << 17);
    double phase = 0.0;
    for (float& x : naive) {
        x = static_cast<float>(1.0 - 2.0 * phase);
        phase += f0 / kRate;
        phase -= std::floor(phase);
    }
    const double naiveFloor = offGridDb(spectrumOf(naive, 16), f0, kRate / 2);
    const double fullBand = offGridDb(s, f0, kRate / 2);
    const double lowBand = offGridDb(s, f0, 0.4 * kRate);
    EXPECT_GT(naiveFloor, -25.0) << "the naive saw aliases";
    EXPECT_LT(fullBand, -31.4 + 3.0) << "below fs / 2, against the naive " << naiveFloor;
    EXPECT_LT(lowBand, -51.6 + 3.0) << "below 0.4 fs";
    RecordProperty("alias_floor_db", std::to_string(fullBand));
    RecordProperty("alias_floor_below_0_4_fs_db", std::to_string(lowBand));
    RecordProperty("naive_alias_floor_db", std::to_string(naiveFloor));
}

// ---- hard sync

TEST(ClassicOscillatorSync, AConstantZeroDisablesSyncAndANegativeOneResetsOnTheStillMaster)
{
    // Sync 0: master times never move and never reset the edges.
    {
        OscillatorRig rig(64);
        rig.set({.pitch = 60.0f, .sync = 0.0f});
        rig.block();
        const float master = rig.osc->unison().masterTime(0);
        for (int b = 0; b < 20; ++b)
            rig.block();
        EXPECT_EQ(rig.osc->unison().masterTime(0), master);
    }
    // Sync 5 semitones: the waveform runs 5 semitones up and the master
    // resets it every two base periods, so every line lies on the grid of
    // half the base pitch and that line is strong; without sync it is absent.
    {
        const double f0 = noteHertz(60.0);
        OscillatorRig rig;
        const Spectrum synced = spectrumOf(rig.render({.pitch = 60.0f, .sync = 5.0f}, 1 << 17), 16);
        const double strongest = *std::max_element(synced.magnitude.begin(), synced.magnitude.end());
        EXPECT_GT(decibels(peakNear(synced, f0 / 2) / strongest), -20.0);
        EXPECT_LT(offGridDb(synced, f0 / 2, 0.3 * kRate), -60.0);
        OscillatorRig free;
        const Spectrum plain = spectrumOf(free.render({.pitch = 60.0f}, 1 << 17), 16);
        EXPECT_LT(decibels(peakNear(plain, f0 / 2) / peakNear(plain, f0)), -60.0);
    }
    // A negative sync input: the master time stands still, yet an edge
    // beyond it is pulled back to it.
    {
        OscillatorRig rig(64);
        rig.set({.pitch = 60.0f, .sync = -5.0f});
        rig.block();
        for (int b = 0; b < 20; ++b) {
            const std::vector<float> out = rig.block();
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x));
        }
        EXPECT_LE(rig.osc->unison().edgeTime(0), rig.osc->unison().masterTime(0) + 1.0f);
    }
}

// ---- retriggers and the pitch grid

TEST(ClassicOscillatorProcessor, RetriggersResetAtTheirFrameAndTwiceOnOneFrame)
{
    // The signal after a retrigger at frame 40 equals a fresh one from a
    // retrigger at frame 0; a second event on frame 40 changes nothing.
    const Controls c{.pitch = 64.0f, .shape = 0.2f, .width = 0.4f};
    OscillatorRig fresh(128);
    fresh.set(c);
    fresh.bench.beginBlock();
    pushTrigger(fresh.retrigger, at(0));
    const std::vector<float> reference = fresh.block();
    for (int twice = 0; twice < 2; ++twice) {
        OscillatorRig rig(128);
        rig.set(c);
        rig.block();
        rig.bench.beginBlock();
        pushTrigger(rig.retrigger, at(40));
        if (twice)
            pushTrigger(rig.retrigger, at(40));
        const std::vector<float> out = rig.block();
        for (int32_t k = 0; k < 2 * 88; ++k)
            ASSERT_EQ(out[80 + k], reference[k]) << "float " << k << (twice ? ", two events" : "");
        EXPECT_EQ(rig.osc->unison().edgeState(0), fresh.osc->unison().edgeState(0));
    }
}

TEST(ClassicOscillatorProcessor, ThePitchIsSampledEveryThirtyTwoFrames)
{
    // A per-sample pitch ramp renders as the steps of its values at frames
    // 0, 32, 64 and 96 of a 100-frame block.
    auto run = [](bool steps) {
        OscillatorRig rig(100);
        rig.set({});
        setFrames(*rig.audio[0], 100, [steps](int32_t k, uint32_t) {
            const int32_t j = steps ? k / 32 * 32 : k;
            return 50.0f + 0.37f * static_cast<float>(j);
        });
        rig.bench.beginBlock();
        pushTrigger(rig.retrigger, at(0));
        return rig.block(100);
    };
    const std::vector<float> ramp = run(false);
    EXPECT_EQ(ramp, run(true));
}

TEST(ClassicOscillatorProcessor, DeactivateRestartsAtTheNextBlockWithFreshPhases)
{
    OscillatorRig rig(64);
    rig.set({.pitch = 70.0f});
    EXPECT_TRUE(rig.osc->restartPending());
    rig.block();
    EXPECT_FALSE(rig.osc->restartPending());
    EXPECT_FLOAT_EQ(rig.osc->unison().pitch(), 70.0f);
    rig.osc->deactivate();
    EXPECT_TRUE(rig.osc->restartPending());
    rig.set({.pitch = 30.0f});
    rig.block();
    EXPECT_FALSE(rig.osc->restartPending());
    EXPECT_FLOAT_EQ(rig.osc->unison().pitch(), 30.0f);
}

// ---- inputs that make no sense

TEST(ClassicOscillatorInputs, HugeOrNonFiniteSyncAndDetuneRenderInBoundedTime)
{
    // Held to +-128 semitones, the edges of one voice in one piece stay
    // below 2 a / r + a / (2 Q(d)) with a <= 32 base cycles, pitch + sync at
    // most 135 and detune at most 128: about 4.3e4 + 2.6e4 at 48 kHz.
    const double bound = 2.0 * 32.0 * noteHertz(135.0 + 128.0) / kRate + 32.0 / (2.0 * std::exp2(-128.0 / 12.0)) + 8;
    const float values[] = {1e6f, -1e6f, kNaN, std::numeric_limits<float>::infinity()};
    for (float sync : values)
        for (float detune : values) {
            SCOPED_TRACE(testing::Message() << "sync " << sync << ", detune " << detune);
            OscillatorRig rig(64);
            rig.bench.beginBlock();
            pushInt(rig.voices, at(0), 2);
            rig.set({.pitch = 60.0f, .sync = sync, .detune = detune});
            for (int b = 0; b < 3; ++b) {
                const std::vector<float> out = rig.block();
                EXPECT_LE(static_cast<double>(rig.osc->unison().mostEdgesInLastRender()), bound);
                for (float x : out)
                    ASSERT_TRUE(std::isfinite(x));
            }
            EXPECT_LE(std::fabs(rig.osc->unison().detune()), 128.0f);
        }
}

TEST(ClassicOscillatorInputs, ExtremePitchesAndControlsStayFiniteAndInsideTheTables)
{
    const float pitches[] = {-1000.0f, -300.0f, 0.0f, 148.0f, 1000.0f, kNaN, -std::numeric_limits<float>::infinity()};
    for (float pitch : pitches) {
        SCOPED_TRACE(pitch);
        OscillatorRig rig(64);
        rig.set({.pitch = pitch, .shape = kNaN, .width = 5.0f, .subWidth = kNaN, .subMix = -7.0f, .sync = 3.0f});
        for (int b = 0; b < 4; ++b)
            for (float x : rig.block())
                ASSERT_TRUE(std::isfinite(x));
        EXPECT_LE(rig.osc->unison().pitch(), 148.0f);
    }
}

// ---- block sizes

TEST(ClassicOscillatorProcessor, OutputIsTheSameForAnyBlockSize)
{
    // Three voices, constant controls and retriggers at fixed frames; pitch, detune and
    // sync are block-level samples, so they stay constant here.
    const RigMaker make = [](AtomBench& bench) {
        makeTables();
        auto osc = DescriptionBuilder().in(0, 7).in(24).in(8).out(1).makeWith<ca::ClassicOscillatorProcessor>();
        const float values[7] = {62.0f, 0.3f, 0.35f, 0.6f, 0.25f, 5.0f, 0.2f};
        std::vector<AudioOutport*> audio;
        for (uint32_t i = 0; i < 7; ++i) {
            audio.push_back(&bench.audio(1));
            setConstant(*audio.back(), {values[i]});
            bench.connect(*osc, i, *audio.back());
        }
        EventOutport& voices = bench.events(24);
        EventOutport& retrigger = bench.events(8);
        bench.connect(*osc, 7, voices);
        bench.connect(*osc, 8, retrigger);
        RunnerRig rig{std::move(osc), {}};
        rig.feed = [&voices, &retrigger](int64_t start, int32_t frames) {
            if (start == 0)
                pushInt(voices, at(0), 3);
            for (int64_t t : {int64_t{0}, int64_t{700}, int64_t{1301}})
                if (t >= start && t < start + frames)
                    pushTrigger(retrigger, at(static_cast<int32_t>(t - start)));
        };
        return rig;
    };
    const int32_t total = 2048;
    const std::vector<std::vector<float>> reference = runInBlocks(make, total, {512});
    for (int32_t size : {7, 32, 64}) {
        const std::vector<std::vector<float>> other = runInBlocks(make, total, {size});
        ASSERT_EQ(other[0].size(), reference[0].size());
        double worst = 0.0;
        for (size_t k = 0; k < reference[0].size(); ++k)
            worst = std::max(worst, static_cast<double>(std::fabs(other[0][k] - reference[0][k])));
        // Each piece moves the times on by its own length in single
        // precision: the sizes agree to rounding, not to the bit.
        EXPECT_LT(worst, 1e-3) << "block size " << size;
    }
}

} // namespace
