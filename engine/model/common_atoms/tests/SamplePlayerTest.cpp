// The sample player through the atom bench over sox-made files: exact
// reproduction at unity pitch, the octave's spectrum, loop crossfades and
// ping-pong turns, the range ends, grains and grain pairs, oversampling,
// the note walk (zones, layers, releases, the playing outport), the prime
// location's window, the mended faults, and the atom.
#include "engine/model/common_atoms/tests/SamplePlayerRig.h"

#include "engine/model/common_atoms/sampling/SamplePlayerAtom.h"

#include "engine/model/core/sampling/SingleSampleResource.h"

#include "testing/atoms/AtomModel.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using sample_rig::code;
using sample_rig::PlayerRig;
using sample_rig::SampleFile;
using zrv::common_atoms::SampleHead;
using zrv::common_atoms::SamplePlayerLayer;
using zrv::common_atoms::SamplePlayerProcessor;
using zrv::core::SingleSampleResourceData;
using P = SamplePlayerProcessor;

// Positions are fixed point with 32 fractional bits: frame 100 is 100 * kFrame, and shifting right
// by 32 gives the whole frame back.
constexpr int64_t kFrame = int64_t{1} << 32;

// Blocks of the rig's size until frames floats of the left channel are in.
std::vector<float> left(PlayerRig& rig, int32_t frames)
{
    std::vector<float> out;
    // The rig always advances by whole blocks, and what goes beyond the wanted frames is thrown
    // away: asking for 100 frames of a 256-frame rig moves it by 256. The step of 2 below takes
    // plain stereo pairs, so the rig must not be oversampled.
    while (static_cast<int32_t>(out.size()) < frames) {
        const std::vector<float> block = rig.run();
        for (size_t i = 0; i < block.size(); i += 2)
            out.push_back(block[i]);
    }
    out.resize(static_cast<size_t>(frames));
    return out;
}

// The bin of the largest magnitude of a real FFT of the signal.
int32_t peakBin(const std::vector<float>& signal)
{
    const int n = static_cast<int>(signal.size());
    std::vector<float> in(signal);
    // A real signal of n values has n / 2 + 1 distinct bins, as the rest mirror them. Bin k lies
    // at k * 48000 / n Hz for a signal at 48 kHz.
    std::vector<fftwf_complex> out(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    int32_t best = 0;
    // Starts below any magnitude, so that a silent signal gives bin 1. Bin 0, the constant part,
    // is left out of the search.
    float most = -1.0f;
    for (int k = 1; k <= n / 2; ++k) {
        const float m = std::hypot(out[static_cast<size_t>(k)][0], out[static_cast<size_t>(k)][1]);
        if (m > most) {
            most = m;
            best = k;
        }
    }
    return best;
}

// ---- reading at pitch

TEST(SamplePlayer, UnityPitchReproducesEverySampleOfTheFile)
{
    // In these ramps the left sample of frame f encodes the integer f, so a read that is off by
    // one frame or one rounding step shows up as a wrong number. The stereo file's right channel
    // holds -(f + 1), which also tells the channels apart.
    for (const char* name : {"ramp-mono.wav", "ramp-stereo.wav"}) {
        SCOPED_TRACE(name);
        SampleFile file(name);
        const SmartPtr<SingleSampleResourceData> data = file.data();
        PlayerRig rig;
        rig.setResource(data.get());
        rig.note(0, 60);
        const bool stereo = file.stream().getChannelCount() == 2;
        // Six blocks cover 1536 frames, so the equality must also hold across block borders.
        for (int32_t block = 0; block < 6; ++block) {
            const std::vector<float> out = rig.run();
            for (int32_t i = 0; i < 256; ++i) {
                const int64_t frame = block * 256 + i;
                ASSERT_EQ(code(out[static_cast<size_t>(i) * 2]), frame) << "frame " << frame;
                // A mono file has to reach both sides of the output unchanged.
                ASSERT_EQ(code(out[static_cast<size_t>(i) * 2 + 1]), stereo ? -(frame + 1) : frame);
            }
        }
        // The position outport is in seconds: 1536 / 48000 = 0.032 after the last block.
        EXPECT_FLOAT_EQ(rig.value(P::POSITION), 6 * 256 / 48000.0f);
    }
}

TEST(SamplePlayer, TwelveSemitonesUpMovesA440HzPeakTo880Hz)
{
    SampleFile file("sine440.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    // Root key 60 with full key tracking makes key 72 read at double speed. Each key gets a new
    // rig, so both read from the start of the file.
    for (const auto& [key, hertz] : {std::pair{60, 440.0}, std::pair{72, 880.0}}) {
        PlayerRig rig;
        rig.setResource(data.get());
        rig.note(0, key);
        const int32_t n = 8192;
        const std::vector<float> signal = left(rig, n);
        // With 8192 frames a bin is 5.86 Hz wide. 440 Hz falls at 75.1 and 880 Hz at 150.2, so a
        // tolerance of one bin can't confuse the two.
        EXPECT_NEAR(peakBin(signal), hertz * n / 48000.0, 1.0) << "key " << key;
    }
}

// ---- loops

struct LoopRig {
    // Plays a looped file one frame per block, so that tests can stop at the exact frame where a
    // crossfade starts. Loop mode 1 runs forward and 2 is ping-pong. The crossfade is a fraction
    // of the loop: 0.1 of 1000 frames is 100 frames.
    explicit LoopRig(const char* name, int32_t loopMode, double loopStartFrame, double loopFrames, double crossfade)
        : file(name), data(file.data()), rig(false, sample_rig::seeded(), 1)
    {
        // The loop is set before the note is pushed, so the layer starts with it already in place.
        data->loopStart = loopStartFrame / 48000.0;
        data->loopEnd = (loopStartFrame + loopFrames) / 48000.0;
        data->loopCrossfadeLength = crossfade;
        data->loopMode = loopMode;
        rig.setResource(data.get());
        rig.note(0, 60);
    }
    const SamplePlayerLayer& layer() const { return rig.player->layer(0); }
    // Frames run one by one until the layer crossfades (at most limit).
    int32_t runToCrossfade(int32_t limit)
    {
        // Returns how many frames ran before the one that started the crossfade, or -1 if none
        // started within the limit. On success that frame has already been rendered, its left
        // sample is in last, and the heads have been set for the crossfade.
        for (int32_t n = 0; n < limit; ++n) {
            last = rig.run()[0];
            if (layer().mCrossfade > 0.0f)
                return n;
        }
        return -1;
    }

    // The order of these members matters: data is filled from file, and rig plays data. They are
    // built in this order and destroyed in the reverse one.
    SampleFile file;
    SmartPtr<SingleSampleResourceData> data;
    PlayerRig rig;
    float last = 0.0f;
};

// The loop runs from frame 10000 to 11000 with a crossfade of 100 frames. The old head begins to
// fade at 10900 while the new one starts at 9900, so both arrive at their loop points, 11000 and
// 10000, as the fade ends.
TEST(SamplePlayer, ALoopCrossfadeStartsOneCrossfadeBeforeTheLoopStartAndLastsItsLength)
{
    LoopRig loop("ramp-mono.wav", 1, 10000, 1000, 0.1);
    ASSERT_GE(loop.runToCrossfade(20000), 0);
    EXPECT_EQ(loop.layer().mLoopCrossfade, 100 * kFrame);
    const SamplePlayerLayer& layer = loop.layer();
    // The layer has two heads and mActiveHead names the newer one; XOR with 1 gives the other,
    // which is fading out.
    const SampleHead& fresh = layer.mHeads[layer.mActiveHead];
    const SampleHead& old = layer.mHeads[layer.mActiveHead ^ 1];
    // The old head is seen after it has moved past frame 10900, by less than one frame at unity
    // pitch. The new head must carry the same overshoot, or the loop would change length by a
    // fraction of a frame on every pass.
    const int64_t overshoot = old.position - (11000 - 100) * kFrame;
    EXPECT_GE(overshoot, 0);
    EXPECT_LT(overshoot, kFrame);
    EXPECT_EQ(fresh.position, (10000 - 100) * kFrame + overshoot)
        << "100 frames before the loop start plus the overshoot";
    EXPECT_EQ(fresh.weight, 1.0f);
    int32_t frames = 0;
    // The limit of 1000 ends the loop should the crossfade never finish.
    while (layer.mCrossfade > 0.0f && frames < 1000) {
        loop.rig.run();
        ++frames;
    }
    EXPECT_NEAR(frames, 100, 1) << "the crossfade lasts 100 frames of movement";
}

TEST(SamplePlayer, ALoopedSineHasNoStepAtTheLoopPoint)
{
    // 1000 frames of 440 Hz are no whole number of periods: without the
    // crossfade the wrap would jump.
    LoopRig loop("sine440.wav", 1, 20000, 1000, 0.1);
    float previous = 0.0f;
    float largest = 0.0f;
    // At unity pitch the first crossfade starts near frame 20900 and the next ones follow every
    // 1000 frames, so 24000 frames take in several passes of the loop point.
    for (int32_t n = 0; n < 24000; ++n) {
        const float v = loop.rig.run()[0];
        // The first frame has no earlier value to compare with.
        if (n > 0)
            largest = std::max(largest, std::fabs(v - previous));
        previous = v;
    }
    // A 440 Hz sine at half scale moves at most 0.029 per frame.
    EXPECT_LT(largest, 0.05f);
}

// In loop mode 2 the new head doesn't jump back to the loop start but reads the loop backwards
// with its sign flipped. The layer remembers the direction in mPingPongBack.
TEST(SamplePlayer, PingPongTurnsWithTheHeadReversedAndWeightMinusOne)
{
    LoopRig loop("ramp-mono.wav", 2, 10000, 1000, 0.1);
    ASSERT_GE(loop.runToCrossfade(20000), 0);
    const SamplePlayerLayer& layer = loop.layer();
    const SampleHead& turned = layer.mHeads[layer.mActiveHead];
    EXPECT_TRUE(turned.reversed);
    EXPECT_EQ(turned.weight, -1.0f);
    EXPECT_TRUE(layer.mPingPongBack);
    const int64_t before = turned.position;
    // 200 frames are twice the crossfade, so by then the turned head sounds alone.
    for (int32_t n = 0; n < 200; ++n)
        loop.last = loop.rig.run()[0];
    EXPECT_EQ(layer.mCrossfade, 0.0f);
    EXPECT_LT(layer.mHeads[layer.mActiveHead].position, before) << "the turned half plays backwards";
    // Ramp value v read with weight -1.
    EXPECT_EQ(code(loop.last), -(layer.mHeads[layer.mActiveHead].previous >> 32));
}

// 0.1 of the loop would be 100 frames, but only 50 lie before the loop start. An uncut crossfade
// would put the new head at frame -50; cut to 50, it begins at frame 0, when the old head reaches
// 1000.
TEST(SamplePlayer, ACrossfadeLongerThanTheLoopStartIsCutToIt)
{
    LoopRig loop("ramp-mono.wav", 1, 50, 1000, 0.1);
    ASSERT_GE(loop.runToCrossfade(2000), 0);
    EXPECT_EQ(loop.layer().mLoopCrossfade, 50 * kFrame);
    EXPECT_GE(loop.layer().mHeads[loop.layer().mActiveHead].position, 0);
}

// ---- range ends

TEST(SamplePlayer, NegativeSpeedStopsAtTheRangeStartAndAOneShotFadesOut)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    for (const int32_t oneShot : {0, 1}) {
        SCOPED_TRACE(oneShot);
        PlayerRig rig;
        rig.setResource(data.get());
        // The offset is a fraction of the file, so this puts the start at about frame 1000. At
        // speed -1 the head can't go below that start and is held there, instead of running back
        // to the beginning of the file.
        rig.set(P::START_OFFSET, 1000.0f / static_cast<float>(file.frames()));
        rig.set(P::SPEED, -1.0f);
        // 0.01 s is 480 frames, well within the 2048 frames that the eight blocks render, so the
        // one-shot's fade has ended by the time it is checked.
        rig.set(P::FADE_OUT, 0.01f);
        rig.oneShot(oneShot);
        rig.note(0, 60);
        for (int32_t block = 0; block < 8; ++block)
            rig.run();
        const SamplePlayerLayer& layer = rig.player->layer(0);
        EXPECT_EQ(layer.mHeads[0].position, layer.mStartPos) << "held at the start";
        if (oneShot) {
            EXPECT_TRUE(layer.mFadingOut);
            EXPECT_EQ(layer.mAmplitude, 0.0f);
            EXPECT_FALSE(rig.player->isPlaying());
        } else {
            // Without one-shot the layer stays at the start with its amplitude up, as later
            // positive speed could move it again.
            EXPECT_FALSE(layer.mFadingOut);
            EXPECT_GT(layer.mAmplitude, 0.0f);
        }
    }
}

TEST(SamplePlayer, TheEndFadeSilencesTheLayerAndThePlayingOutportGoesFalse)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    // Cuts the range to 1000 frames. The first block stays inside it, and the eight that follow go
    // to frame 2304, past the end and its fade.
    data->sampleEnd = 1000.0 / 48000.0;
    PlayerRig rig;
    rig.setResource(data.get());
    rig.note(0, 60);
    rig.run();
    EXPECT_TRUE(rig.player->isPlaying());
    for (int32_t block = 0; block < 8; ++block)
        rig.run();
    EXPECT_EQ(rig.player->layer(0).mAmplitude, 0.0f);
    EXPECT_FALSE(rig.player->isPlaying());
    // One more block after the fade shows that the output stays silent, not just that it reached
    // zero once.
    const std::vector<float> out = rig.run();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

// ---- grains

TEST(SamplePlayer, GranularGrainsLineUpWithoutJitterAtUnityPitch)
{
    // With no jitter and unity pitch, a new grain starts exactly where the old one is reading, so
    // the two overlap on the same samples. Any drift between the heads and the playhead would be
    // heard as comb filtering; the test demands equal positions to the last fractional bit.
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    PlayerRig rig(false, sample_rig::seeded(), 1);
    rig.setResource(data.get());
    rig.mode(1);
    rig.set(P::GRAIN_LENGTH, 0.002f); // 96 frames
    rig.note(0, 60);
    const SamplePlayerLayer& layer = rig.player->layer(0);
    int32_t grains = 0;
    int32_t active = layer.mActiveHead;
    for (int32_t n = 0; n < 2000; ++n) {
        rig.run();
        // A grain start shows as a swap of the active head. Single-frame blocks make sure that no
        // swap is missed and that positions are seen before the heads move further.
        if (layer.mActiveHead != active) {
            active = layer.mActiveHead;
            ++grains;
            // The comparison with the other head begins at the second swap; the first one is held
            // to the playhead alone.
            if (grains > 1) {
                EXPECT_EQ(layer.mHeads[active].position, layer.mHeads[active ^ 1].position) << "grain " << grains;
            }
            EXPECT_EQ(layer.mHeads[active].position, layer.mPlayhead);
        }
    }
    // 2000 frames hold 20.8 grains of 96 frames, so 19 leaves a little room at the start.
    EXPECT_GE(grains, 19);
}

TEST(SamplePlayer, AGivenSeedMakesJitteredGrainsReproducible)
{
    SampleFile file("sine440.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    const auto grains = [&](uint32_t seed) {
        // Every call builds a new rig, so two calls with seed 5 begin from the same random state
        // and must agree float for float.
        PlayerRig rig(false, sample_rig::seeded(seed));
        rig.setResource(data.get());
        rig.mode(1);
        rig.set(P::GRAIN_LENGTH, 0.003f);
        rig.set(P::JITTER, 0.5f);
        rig.note(0, 60);
        std::vector<float> out = rig.run();
        // 0.003 s is 144 frames, so the two blocks of 256 frames contain several grain starts for
        // the jitter to act on.
        const std::vector<float> more = rig.run();
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    EXPECT_EQ(grains(5), grains(5));
    EXPECT_NE(grains(5), grains(6));
}

// The period is that of the sounding note, PITCH included. Key 127 lasts 3.83 frames at 48 kHz and
// 24 semitones up make it 0.96, held to 2. Key 0 lasts 5871 frames and an octave down makes it
// 11742, held to 8000. Key 69 lies between the limits and keeps its 109.09.
TEST(SamplePlayer, PeriodSynchronousGrainsHoldThePeriodToTwoAnd8000Frames)
{
    SampleFile file("sine440.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    struct Case {
        int32_t key;
        float pitch;
        float period;
    };
    for (const Case c : {Case{127, 24.0f, 2.0f}, Case{0, -12.0f, 8000.0f}, Case{69, 0.0f, 48000.0f / 440.0f}}) {
        SCOPED_TRACE(c.key);
        PlayerRig rig;
        rig.setResource(data.get());
        rig.mode(2);
        rig.set(P::PITCH, c.pitch);
        rig.note(0, c.key);
        rig.run();
        const SamplePlayerLayer& layer = rig.player->layer(0);
        // The crossfade step is the increment per frame divided by the period, so the period is
        // checked through it. The tolerance is relative because the steps of the three cases
        // differ by a factor of thousands.
        EXPECT_NEAR(layer.mCrossfadeStep, layer.mBaseIncrementF / c.period, 1e-6f * layer.mCrossfadeStep);
    }
    PlayerRig rig;
    rig.setResource(data.get());
    rig.mode(2);
    // A NaN pitch must end at the lower limit, since a NaN period would spread through the
    // crossfade step into the output.
    rig.set(P::PITCH, std::nanf(""));
    rig.note(0, 60);
    const std::vector<float> out = rig.run();
    EXPECT_EQ(rig.player->layer(0).mCrossfadeStep, rig.player->layer(0).mBaseIncrementF / 2.0f) << "NaN gives 2";
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
}

// ---- oversampling

TEST(SamplePlayer, OversamplingWritesFourSubFramesPerFrameAndReadsInputsAtFourTimesTheIndex)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    PlayerRig rig(true);
    rig.setResource(data.get());
    // The inport has a value per sub-frame: 1024 in all. Just index 40 is non-zero, so a player
    // that read index 10 for frame 10 would start at the beginning of the file.
    std::vector<float> offsets(256 * 4, 0.0f);
    offsets[40] = 0.5f; // the note's frame 10, sub-frame 0
    rig.setFrames(P::START_OFFSET, offsets);
    rig.note(10, 60);
    const std::vector<float> out = rig.run();
    ASSERT_EQ(out.size(), 256u * 8);
    const SamplePlayerLayer& layer = rig.player->layer(0);
    // Four output sub-frames share one frame of the file, so each moves the head by a quarter of a
    // frame.
    EXPECT_EQ(layer.mBaseIncrement, 0.25);
    EXPECT_EQ(layer.mOutputRate, 4 * 48000.0f);
    EXPECT_EQ(layer.mStartPos, static_cast<int64_t>(file.frames() / 2) * kFrame);
    // A frame takes 8 floats here, so this looks at the first left value of each frame before the
    // note.
    for (int32_t f = 0; f < 10; ++f)
        EXPECT_EQ(out[static_cast<size_t>(f) * 8], 0.0f);
    // Sub-frame 4k reads whole frame k of the half-way start.
    for (int32_t k = 0; k < 40; ++k)
        ASSERT_EQ(code(out[static_cast<size_t>(40 + 4 * k) * 2]), file.frames() / 2 + k) << k;
}

// ---- notes, zones and layers

// A resource that sounds the same data for every one of its zones, with
// weights and parameters of each zone's own.
class ManyZones final : public zrv::core::SamplerResourceData {
public:
    // Keeps a bare pointer to the data without a reference, so the test must hold the data for as
    // long as the zones are in use.
    ManyZones(SingleSampleResourceData* data, int32_t zones) : mData(data), mZones(zones) {}
    // Ignores the note it is asked about, so every note meets every zone. With 0 zones nothing is
    // visited, which is a note that matches nothing.
    void forEachSample(int32_t, int32_t, int32_t, int32_t, const zrv::core::SampleVisitor& visit) noexcept override
    {
        for (int32_t z = 0; z < mZones; ++z)
            visit(zrv::core::SoundingSample{mData, 0.5f + 0.05f * z, 1.0 + z, 2.0 * z, -1.0 * z, 100 + z});
    }

private:
    SingleSampleResourceData* mData;
    int32_t mZones;
};

// Sound and sums have different limits. Layers stop at eight, but the parameter outports add up
// gain times value over all ten zones: the third sum is -36.75 for ten zones and would be -21 for
// the eight that sound.
TEST(SamplePlayer, ANoteOverTenZonesStartsEightLayersAndSumsAllTen)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    SmartPtr<ManyZones> zones(new ManyZones(data.get(), 10));
    PlayerRig rig;
    rig.setResource(zones.get());
    rig.note(0, 60);
    rig.run();
    for (int32_t i = 0; i < P::kLayers; ++i) {
        EXPECT_EQ(rig.player->layer(i).mData, data.get()) << i;
        EXPECT_TRUE(rig.player->layer(i).mActive) << i;
    }
    // The 1 is the test's own smart pointer; ManyZones holds none, so the other eight belong to
    // the layers.
    EXPECT_EQ(data->getRefCount(), 1 + 8) << "one reference per layer";
    double sums[3] = {};
    for (int32_t z = 0; z < 10; ++z) {
        // The gain is computed in float and widened afterwards, as in ManyZones, so that both
        // sides start from the same rounded value.
        const auto gain = static_cast<double>(0.5f + 0.05f * static_cast<float>(z));
        sums[0] += gain * (1.0 + z);
        sums[1] += gain * (2.0 * z);
        sums[2] += gain * -z;
    }
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(rig.player->parameterSum(k), sums[k], 1e-6 * std::fabs(sums[k]));
        EXPECT_FLOAT_EQ(rig.value(P::PARAMETER_1 + static_cast<uint32_t>(k)), static_cast<float>(sums[k]));
    }
    // The zone index isn't summed: the outport gives the first zone's, 100 + 0.
    EXPECT_EQ(rig.value(P::ZONE_INDEX), 100.0f);
    // A layer's amplitude starts from its zone's gain, here that of the last zone to get a layer.
    EXPECT_EQ(rig.player->layer(7).mAmplitude, 0.5f + 0.05f * 7);
    // The change takes effect in the next block, so the references are counted after a run.
    rig.setResource(nullptr);
    rig.run();
    EXPECT_EQ(data->getRefCount(), 1) << "a resource change gives every layer's data back";
}

TEST(SamplePlayer, TwoNotesInOneBlockSplitIt)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    PlayerRig rig;
    rig.setResource(data.get());
    rig.note(10, 60);
    rig.note(20, 60);
    const std::vector<float> out = rig.run();
    for (int32_t f = 0; f < 10; ++f)
        EXPECT_EQ(out[static_cast<size_t>(f) * 2], 0.0f) << f;
    // Each note begins at frame 0 of the file on its own frame of the block. The second cuts off
    // the first at frame 20 with no trace of it left, as the exact codes show.
    for (int32_t f = 10; f < 20; ++f)
        EXPECT_EQ(code(out[static_cast<size_t>(f) * 2]), f - 10) << f;
    for (int32_t f = 20; f < 256; ++f)
        ASSERT_EQ(code(out[static_cast<size_t>(f) * 2]), f - 20) << f;
    const std::vector<atom_bench::BoolAt> events = rig.playing();
    ASSERT_FALSE(events.empty());
    // The second note finds the player already sounding, so it adds no event of its own.
    EXPECT_EQ(events.back(), (atom_bench::BoolAt{10 * 256, true})) << "once per note that starts from silence";
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const atom_bench::BoolAt& e) { return e.value; }), 1);
}

TEST(SamplePlayer, AGateOffReleasesAtTheCursorAndTheLayerKeepsSounding)
{
    SampleFile file("ramp-mono.wav");
    // Uses a real resource node instead of bare data, since the node counts how many layers are
    // playing it.
    const auto resource =
        atom_bench::makeAtom<zrv::core::SingleSampleResource>(atom_bench::coreModule()->getSingleSampleResourceClass());
    auto* node = dynamic_cast<zrv::core::SingleSampleResourceNode*>(resource->provideNode());
    ASSERT_NE(node, nullptr);
    file.fill(*node->getData());
    PlayerRig rig;
    rig.setResource(node->getData());
    rig.note(0, 60);
    rig.run();
    EXPECT_EQ(node->getPlayingCount(), 1);
    // The walk meets a gate-0 event before anything of its block renders:
    // it takes effect at the cursor, frame 0.
    rig.note(100, 60, 0);
    // This block ends at frame 50, before the release's own time at frame 100, and the release
    // still counts.
    const std::vector<float> out = rig.run(50);
    EXPECT_EQ(node->getPlayingCount(), 0);
    // The release gives up the resource data, so the playing count drops at once, while the layer
    // goes on reading the stream: frame 49 of this block encodes 256 + 49 = 305.
    EXPECT_EQ(rig.player->layer(0).mData, nullptr);
    EXPECT_EQ(code(out[49 * 2]), 256 + 49) << "still sounding";
    EXPECT_TRUE(rig.player->isPlaying());
    rig.note(10, 62);
    rig.run();
    EXPECT_EQ(node->getPlayingCount(), 1) << "a new note takes the layer again";
    rig.setResource(nullptr);
    rig.run();
    EXPECT_EQ(node->getPlayingCount(), 0);
    // The node is detached from its resource before it is deleted, so that the resource isn't left
    // pointing at freed memory. The player gave up its hold in the run above.
    resource->setNode(nullptr);
    delete node;
}

TEST(SamplePlayer, ANoteThatMatchesNothingSendsNoPlayingEvent)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    SmartPtr<ManyZones> none(new ManyZones(data.get(), 0));
    PlayerRig rig;
    rig.setResource(none.get());
    // A first block takes in the resource, so that the events checked below come from the block
    // with the note alone.
    rig.run();
    rig.note(5, 60);
    rig.run();
    for (const atom_bench::BoolAt& e : rig.playing())
        EXPECT_FALSE(e.value);
    EXPECT_FALSE(rig.player->isPlaying());
}

TEST(SamplePlayer, DeactivationStopsEveryLayerAndReportsNotPlaying)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    PlayerRig rig;
    rig.setResource(data.get());
    rig.note(0, 60);
    rig.run();
    ASSERT_TRUE(rig.player->isPlaying());
    // Takes effect without a further block: the layer drops its stream and its data reference, and
    // a false event is sent at time 0.
    rig.player->deactivate();
    EXPECT_FALSE(rig.player->isPlaying());
    EXPECT_FALSE(rig.player->layer(0).mActive);
    EXPECT_EQ(rig.player->layer(0).mPrimeLocation->getStream(), nullptr);
    EXPECT_EQ(data->getRefCount(), 1);
    const std::vector<atom_bench::BoolAt> events = rig.playing();
    EXPECT_EQ(events.back(), (atom_bench::BoolAt{0, false}));
}

TEST(SamplePlayer, WithoutAResourceEveryOutputIsZero)
{
    PlayerRig rig;
    rig.note(0, 60);
    const std::vector<float> out = rig.run();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    // Covers the outports after the sound and playing ones: position, the parameter sums and the
    // zone index.
    for (uint32_t port = P::POSITION; port < P::OUTPORTS; ++port)
        EXPECT_EQ(rig.value(port), 0.0f);
    EXPECT_FALSE(rig.player->isPlaying());
}

// ---- prime locations

TEST(SamplePlayer, ThePrimeLocationCoversOneSecondAheadAndAsksAgainOnlyForNewBlocks)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    sample_rig::RecordingPrimeLocation::Log log;
    zrv::common_atoms::SamplePlayerOptions options = sample_rig::seeded();
    int32_t made = 0;
    // Called for every location the player makes. The first one, which serves layer 0 and so the
    // single note here, writes to log; the rest share a static log that outlives the rig.
    options.makePrimeLocation = [&]() -> zrv::common_atoms::LayerPrimeLocation* {
        static sample_rig::RecordingPrimeLocation::Log others;
        return new sample_rig::RecordingPrimeLocation(made++ == 0 ? log : others);
    };
    {
        PlayerRig rig(false, options);
        rig.setResource(data.get());
        rig.note(0, 60);
        rig.run();
        EXPECT_EQ(log.streams, 1);
        EXPECT_EQ(log.updates, 1);
        EXPECT_EQ(log.startFrame, 0);
        EXPECT_EQ(log.endFrame, 48000) << "one second of the file ahead";
        // Blocks [0, 1] until the window's end passes frame 65536 + 1: from
        // the block that starts at frame 69 x 256, blocks [0, 2].
        for (int32_t block = 0; block < 200; ++block)
            rig.run();
        EXPECT_EQ(log.updates, 2);
        EXPECT_EQ(log.startFrame, 69 * 256);
        EXPECT_EQ(log.endFrame, 69 * 256 + 48000);
        rig.setResource(nullptr);
        rig.run();
        // Setting the stream to null counts as a change, hence the second one.
        EXPECT_EQ(log.streams, 2) << "detached";
    }
    EXPECT_TRUE(log.disposed);
}

// Repeats the window of the previous test with the location the player makes by default. No engine
// exists here, so the changes reach the media side without a queue.
TEST(SamplePlayer, TheEnginesPrimeLocationReachesTheMediaSide)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    PlayerRig rig;
    rig.setResource(data.get());
    rig.note(0, 60);
    for (int32_t block = 0; block < 200; ++block)
        rig.run();
    auto* location = dynamic_cast<zrv::common_atoms::ModelThreadPrimeLocation*>(rig.player->layer(0).mPrimeLocation);
    ASSERT_NE(location, nullptr);
    engine::SimpleSamplePrimeLocation* media = location->mediaLocation();
    EXPECT_EQ(media->getStream(), &file.stream());
    EXPECT_TRUE(media->isEnabled());
    EXPECT_EQ(media->getFirstBlock(), 0);
    EXPECT_EQ(media->getLastBlock(), 2);
    // The player has moved on to frame 51200 by now, but the media side keeps the frames of the
    // last update, which was sent when block 2 came in.
    EXPECT_EQ(media->getStartFrame(), 69 * 256) << "the last change of blocks";
    EXPECT_EQ(media->getEndFrame(), 69 * 256 + 48000);
    rig.player->deactivate();
    EXPECT_EQ(media->getStream(), nullptr);
    EXPECT_FALSE(media->isEnabled());
}

// With an engine the audio thread only publishes: the model thread applies
// the latest record when it drains the node-to-model queue, and a stream
// let go meanwhile is given back after the record that stopped naming it.
TEST(SamplePlayer, WithAnEngineThePrimeLocationWaitsForTheModelThread)
{
    SampleFile file("ramp-mono.wav");
    base::core::initPoolAllocator(); // the messages' packs, as the engine's start-up makes it
    engine::NodeManager manager(nullptr);
    // The live manager is what makes the location send messages instead of applying its changes
    // directly.
    ASSERT_EQ(engine::NodeManager::ofEngine(), &manager);
    auto* location = zrv::common_atoms::ModelThreadPrimeLocation::create();
    engine::SimpleSamplePrimeLocation* media = location->mediaLocation();
    // The baseline counts the references that the file already holds, so the checks below speak of
    // the location's own.
    const int32_t references = file.stream().getRefCount();

    location->setStream(&file.stream());
    location->setRegion(true, 100, 48100, 0, 1);
    location->updateReferrer();
    location->setRegion(true, 200, 48200, 0, 1);
    location->updateReferrer(); // the message on its way reads the newest record
    EXPECT_EQ(media->getStream(), nullptr) << "nothing on the audio thread";
    manager.drainOnModelThread();
    EXPECT_EQ(media->getStream(), &file.stream());
    EXPECT_TRUE(media->isEnabled());
    EXPECT_EQ(media->getStartFrame(), 200);
    EXPECT_EQ(media->getEndFrame(), 48200);
    EXPECT_EQ(media->getLastBlock(), 1);
    EXPECT_EQ(file.stream().getRefCount(), references + 2) << "the audio side's and the media location's";

    // The audio side may not drop the last reference itself, since that could free the stream on
    // the audio thread. Both references therefore stay until the drain.
    location->setStream(nullptr);
    EXPECT_EQ(file.stream().getRefCount(), references + 2) << "given back on the model thread only";
    manager.drainOnModelThread();
    EXPECT_EQ(media->getStream(), nullptr);
    EXPECT_FALSE(media->isEnabled());
    EXPECT_EQ(file.stream().getRefCount(), references);
    EXPECT_EQ(location->getDroppedCount(), 0u);
    location->dispose();
    // Runs what dispose() left for the model thread while the manager still exists.
    manager.drainOnModelThread();
}

TEST(SamplePlayer, ThePrimeLocationsRecordsCrossToTheModelThreadWhole)
{
    SampleFile file("ramp-stereo.wav");
    base::core::initPoolAllocator(); // the messages' packs, as the engine's start-up makes it
    engine::NodeManager manager(nullptr);
    auto* location = zrv::common_atoms::ModelThreadPrimeLocation::create();
    std::atomic<bool> done{false};
    // Stands in for the audio thread, while the test's own thread acts as the model thread. The
    // lambda captures locals by reference, so it must be joined before they go.
    std::thread audio([&] {
        location->setStream(&file.stream());
        for (int64_t k = 0; k < 3000; ++k) {
            const int64_t start = k * 37;
            // Blocks hold 65536 frames, so the shift by 16 finds a frame's block. Adding 65535
            // first rounds up: for start 0 the last block is 113535 >> 16 = 1.
            location->setRegion(true, start, start + 48000, static_cast<int32_t>(start >> 16),
                                static_cast<int32_t>((start + 48000 + 65535) >> 16));
            location->updateReferrer();
        }
        done.store(true);
    });
    engine::SimpleSamplePrimeLocation* media = location->mediaLocation();
    while (!done.load()) {
        manager.drainOnModelThread();
        // Every record applied is one the audio thread wrote, never a mix.
        EXPECT_EQ(media->getEndFrame() - media->getStartFrame(), media->getStream() ? 48000 : 0);
    }
    audio.join();
    // The last records may arrive after the loop's final drain, so one more is needed once the
    // writer has ended.
    manager.drainOnModelThread();
    EXPECT_EQ(media->getStartFrame(), 2999 * 37);
    // 2999 * 37 = 110963, and (110963 + 48000 + 65535) >> 16 = 3.
    EXPECT_EQ(media->getLastBlock(), static_cast<int32_t>((2999 * 37 + 48000 + 65535) >> 16));
    location->setStream(nullptr);
    manager.drainOnModelThread();
    location->dispose();
    manager.drainOnModelThread();
}

// ---- mended faults

TEST(SamplePlayer, AOneShotWithoutFadeOutTimeAndNaNInputsKeepTheMixFinite)
{
    SampleFile file("ramp-mono.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    // 300 frames end the range in the second block, so the one-shot's fade falls within the four
    // blocks below.
    data->sampleEnd = 300.0 / 48000.0;
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        PlayerRig rig;
        rig.setResource(data.get());
        rig.mode(mode);
        rig.oneShot(1);
        rig.set(P::FADE_OUT, 0.0f);
        rig.note(0, 60);
        rig.run();
        const SamplePlayerLayer& layer = rig.player->layer(0);
        EXPECT_TRUE(std::isfinite(layer.mFadeOutStep));
        // A fade time of 0 would divide by zero. It is treated as one frame instead, so a single
        // step takes the amplitude all the way to 0.
        EXPECT_EQ(layer.mFadeOutStep, -layer.mAmplitude) << "a fade of one frame";
        // The NaNs go in after a clean block, and the second note then starts a layer with them in
        // place.
        rig.set(P::SPEED, std::nanf(""));
        rig.set(P::GRAIN_LENGTH, std::nanf(""));
        rig.set(P::JITTER, std::nanf(""));
        rig.set(P::GRAIN_RATIO, std::nanf(""));
        rig.note(10, 60);
        for (int32_t block = 0; block < 4; ++block) {
            const std::vector<float> out = rig.run();
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        }
        // The position goes out on a port of its own, so a finite mix alone wouldn't show that it
        // is finite too.
        EXPECT_TRUE(std::isfinite(rig.value(P::POSITION)));
    }
}

// Infinite and huge inputs in every mode, loop mode and position control:
// positions saturate (nothing overflows under UndefinedBehaviorSanitizer)
// and the mix stays finite.
TEST(SamplePlayer, HugeAndInfiniteInputsNeitherOverflowNorReachTheMix)
{
    SampleFile file("ramp-stereo.wav");
    const SmartPtr<SingleSampleResourceData> data = file.data();
    const float inf = std::numeric_limits<float>::infinity();
    struct Inputs {
        float start, loopStart, loopLength, speed, pitch, grain, ratio;
    };
    // Each row mixes infinities, huge and tiny values and wrong signs. With three loop modes,
    // three player modes and scrub on or off, every row runs 18 times.
    for (const Inputs in :
         {Inputs{inf, -inf, inf, 1e30f, 1e6f, 1e9f, 1e-30f}, Inputs{-inf, inf, -inf, -inf, -1e6f, -1.0f, inf},
          Inputs{0.5f, 0.0f, 1e20f, -1e20f, 200.0f, 1e-20f, -3.0f}}) {
        for (int32_t loop = 0; loop < 3; ++loop) {
            // The data is shared by all the runs and changed between them, when no rig is alive to
            // be playing it.
            data->loopMode = loop;
            data->loopStart = 0.01;
            data->loopEnd = 0.5;
            data->loopCrossfadeLength = 0.5;
            for (int32_t mode = 0; mode < 3; ++mode) {
                for (const bool scrub : {false, true}) {
                    SCOPED_TRACE(std::to_string(mode) + (scrub ? " scrub" : "") + " loop " + std::to_string(loop));
                    PlayerRig rig;
                    rig.setResource(data.get());
                    rig.mode(mode);
                    rig.scrub(scrub);
                    rig.set(P::START_OFFSET, in.start);
                    rig.set(P::LOOP_START_OFFSET, in.loopStart);
                    rig.set(P::LOOP_LENGTH, in.loopLength);
                    rig.set(P::SPEED, in.speed);
                    rig.set(P::PITCH, in.pitch);
                    rig.set(P::KEY_PITCH, in.pitch);
                    rig.set(P::GRAIN_LENGTH, in.grain);
                    rig.set(P::GRAIN_RATIO, in.ratio);
                    rig.set(P::JITTER, inf);
                    rig.note(0, 60);
                    // Three blocks let the heads go on moving from positions that have already
                    // reached their limits.
                    for (int32_t block = 0; block < 3; ++block) {
                        const std::vector<float> out = rig.run();
                        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
                    }
                }
            }
        }
    }
}

// ---- the atom

TEST(SamplePlayerAtom, NamesItsProcessorAndPostsModuleOversampling)
{
    auto* cls = atom_bench::commonAtoms()->getSamplePlayerAtomClass();
    EXPECT_TRUE(atom_bench::namesProcessor(cls, "zrv::common_atoms::SamplePlayerProcessor"));
    const auto atom = atom_bench::makeAtom<zrv::common_atoms::SamplePlayerAtom>(cls);
    ASSERT_NE(atom, nullptr);
    atom_bench::NodeRecorder recorder;
    // The recorder takes the place of the atom's node, so the messages the atom posts can be read
    // without an engine.
    recorder.standIn(*atom);
    atom->applyModuleOversampling(true);
    atom->applyModuleOversampling(true);
    const std::vector<atom_bench::RecordedMessage> m = recorder.takeMessages();
    ASSERT_EQ(m.size(), 2u) << "posted also when unchanged";
    EXPECT_EQ(m[0].id, zrv::common_atoms::SamplePlayerAtom::kModuleOversamplingMessage);
    EXPECT_EQ(m[0].types, std::vector<int16_t>{engine::Arguments::BOOL});
    EXPECT_TRUE(m[0].boolAt(0));
    EXPECT_TRUE(atom->getModuleOversampling());

    atom_bench::AtomBench bench;
    // The description asks for no oversampling, so the true below can come only from the atom.
    const auto player = sample_rig::playerDescription(false).atom(atom.get()).make<SamplePlayerProcessor>();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isOversampled()) << "built from the atom's value";
    EXPECT_TRUE(player->layer(3).mOversampled);
    const engine::ArgumentsPtr off = engine::Arguments::makeBool(false);
    // The same flag can be changed later by message and must reach the layers, not just the
    // player.
    player->handleMessage(SamplePlayerProcessor::kOversamplingMessage, off.get());
    EXPECT_FALSE(player->layer(3).mOversampled);
    // The recorder is declared after the atom and is destroyed first, so the atom lets go of it
    // here.
    atom->setNode(nullptr);
}

TEST(SamplePlayerAtom, ADescriptionOfOtherPortsGetsTheSilentProcessor)
{
    atom_bench::AtomBench bench;
    // One inport and one outport don't fit the player's ports, so the factory must return a
    // processor of another type.
    const auto processor = atom_bench::DescriptionBuilder().in(0).out(1).makeWith<SamplePlayerProcessor>();
    EXPECT_EQ(dynamic_cast<SamplePlayerProcessor*>(processor.get()), nullptr);
}

} // namespace
