/*
 * Computes levels and gains for dynamics atoms on the audio thread. The detector turns audio into
 * a smoothed level in decibels, the dynamics gain computer maps a decibel level through a soft
 * knee to a linear gain, and the limiter derives its gain from a linear level and threshold. The
 * feedback compressor does detection, smoothing and gain in one loop, because its detector depends
 * on its own previous gain. Controls come in through inports, as the message handlers are empty,
 * and running gains and envelopes are members carried from block to block. The dynamics gain
 * computer also publishes the range of levels it saw through a shared memory helper node.
 */
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"

#include "engine/model/common_atoms/dynamics/DynamicsSupport.h"
#include "engine/model/common_atoms/dynamics/TransferFunctionAtomNode.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/processors/ProcessorSupport.h"

#include "platform/signal/VectorMath.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;
using namespace dynamics;

namespace {

// ln 10 / 20: decibels to the exponent of e.
constexpr float kDecibelToExponent = 0.115129255f;

// The buffer an audio inport reads, or the silent outport's.
const AudioBuffer& audioOf(const engine::Inport& inport) noexcept VANTOR_NONBLOCKING
{
    // An inport with no audio to read falls back to one silent channel, so the process methods
    // need no null checks. The cast is unchecked: call this for audio inports only.
    return engine::audioOrSilence(static_cast<const engine::AudioInport&>(inport),
                                  *engine::AudioOutport::silentPort(1));
}

// Channel 0 of a buffer, stepped by frame.
struct Lane {
    // The buffer's mode serves as the step per frame. It is 0 for a constant buffer, so each frame
    // reads sample 0, and the channel count otherwise: in a stereo buffer frame 5 is sample 10.
    explicit Lane(const AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING : samples(buffer.samples()),
                                                                           stride(buffer.mode)
    {
    }
    float operator[](int32_t frame) const noexcept VANTOR_NONBLOCKING
    {
        return samples[static_cast<ptrdiff_t>(frame) * stride];
    }
    const float* samples;
    int32_t stride;
};

// threshold / max(threshold, level); 1 when that is 0 / 0.
float reductionTarget(float threshold, float level) noexcept VANTOR_NONBLOCKING
{
    // A level at or below the threshold divides the threshold by itself and gives 1. Above it the
    // ratio pulls the level down to the threshold: 0.5 against a level of 1.0 gives 0.5.
    const float denominator = threshold < level ? level : threshold;
    return denominator != 0.0f ? threshold / denominator : 1.0f;
}

} // namespace

// ---- SoftKnee

float SoftKnee::gainDb(float x) const noexcept VANTOR_NONBLOCKING
{
    // u is how far x lies below the lower threshold, in decibels. Within one knee width on either
    // side, a parabola replaces the corner; it meets 0 on the upper edge and the straight line on
    // the lower. With threshold -40 and knee 6, x = -43 has u = 3, d = 9 and a bent u of 0.25 / 6
    // x 81 = 3.375.
    float u = std::max(0.0f, lowerThreshold - x);
    // A knee of 0 never passes this test, since u is not negative, so the division is not reached
    // and the corner stays hard.
    if (u < lowerKnee) {
        const float d = std::max(0.0f, lowerKnee + lowerThreshold - x);
        u = (0.25f / lowerKnee) * d * d;
    }
    // The mirror image above the upper threshold: with threshold -20 and no knee, x = -10 gives o
    // = 10.
    float o = std::max(0.0f, x - upperThreshold);
    if (o < upperKnee) {
        const float d = std::max(0.0f, upperKnee + x - upperThreshold);
        o = (0.25f / upperKnee) * d * d;
    }
    // Positive slopes raise the gain below the lower threshold and reduce it above the upper one.
    // An overshoot of 10 with slope 0.75 contributes -7.5 dB.
    return u * lowerSlope - o * upperSlope;
}

// ---- TransferFunctionAtomProcessor

TransferFunctionAtomProcessor::TransferFunctionAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void TransferFunctionAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback TransferFunctionAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TransferFunctionAtomProcessor::process>(this);
}

void TransferFunctionAtomProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}

// ---- GateGainComputerAtomProcessor

namespace {

void setUnityGain(std::vector<std::unique_ptr<engine::Outport>>& outports) noexcept VANTOR_NONBLOCKING
{
    // A missing outport, one that is not audio, or one without a buffer is left alone.
    if (outports.empty() || !outports[0])
        return;
    if (auto* audio = dynamic_cast<engine::AudioOutport*>(outports[0].get()); audio && audio->buffer())
        engine::setConstantValue(*audio->buffer(), 1.0f);
}

} // namespace

GateGainComputerAtomProcessor::GateGainComputerAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    setUnityGain(mOutports);
}

void GateGainComputerAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback GateGainComputerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The gain is a constant 1, so the buffer is filled here and the empty callback leaves no work
    // per block.
    setUnityGain(mOutports);
    return {};
}

// ---- DynamicsGainComputerAtomProcessor

namespace {

// The values are inport indices. The knee controls must stay contiguous from kLowerThreshold to
// kUpperKnee, because process loops over that span to see whether they are constant.
enum KneeInport : uint32_t {
    kLevel = 0,
    kLowerThreshold = 1,
    kLowerSlope = 2,
    kLowerKnee = 3,
    kUpperThreshold = 4,
    kUpperSlope = 5,
    kUpperKnee = 6,
};

} // namespace

DynamicsGainComputerAtomProcessor::DynamicsGainComputerAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void DynamicsGainComputerAtomProcessor::setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::setParent(parent);
    // Under a parent of another type the cast gives null; helper then returns null and no levels
    // are published.
    mNode = dynamic_cast<const TransferFunctionAtomAtomNode*>(parent);
}

zrv::core::EngineSharedMemoryHelperNode* DynamicsGainComputerAtomProcessor::helper() const noexcept VANTOR_NONBLOCKING
{
    return mNode != nullptr ? mNode->helperNode() : nullptr;
}

void DynamicsGainComputerAtomProcessor::publish(float lowest, float highest) noexcept VANTOR_NONBLOCKING
{
    zrv::core::EngineSharedMemoryHelperNode* node = helper();
    std::byte* data = node != nullptr ? node->dataFor(kRecordBytes) : nullptr;
    if (data == nullptr)
        return;
    auto* levels = reinterpret_cast<float*>(data);
    // Each float is stored atomically, but the two are not stored as a pair: a reader can meet a
    // new lowest beside an old highest.
    std::atomic_ref<float>(levels[0]).store(lowest, std::memory_order_relaxed);
    std::atomic_ref<float>(levels[1]).store(highest, std::memory_order_relaxed);
}

void DynamicsGainComputerAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback DynamicsGainComputerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DynamicsGainComputerAtomProcessor::process>(this);
}

void DynamicsGainComputerAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    // Clears the published levels so that a reader does not go on showing the last ones, then
    // empties the running range for the next activation.
    publish(0.0f, 0.0f);
    mLowest = kNoLowest;
    mHighest = kNoHighest;
    DynamicPortsProcessor::deactivate();
}

void DynamicsGainComputerAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<engine::AudioOutport&>(*mOutports[0]).buffer();
    // The block length is capped by what the output buffer can hold.
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const AudioBuffer& level = audioOf(*mInports[kLevel]);
    bool constantKnee = true;
    for (uint32_t i = kLowerThreshold; i <= kUpperKnee; ++i)
        constantKnee = constantKnee && audioOf(*mInports[i]).isConstant();
    const Lane x(level);
    float* o = out.samples();

    // With constant controls one knee serves the whole block.
    if (constantKnee) {
        const SoftKnee knee{firstSample(*mInports[kLowerThreshold]), firstSample(*mInports[kLowerSlope]),
                            firstSample(*mInports[kLowerKnee]),      firstSample(*mInports[kUpperThreshold]),
                            firstSample(*mInports[kUpperSlope]),     firstSample(*mInports[kUpperKnee])};
        if (level.isConstant()) {
            // A constant level gives a constant output. Mode 0 marks it, and eight equal samples
            // are written because the exponential below runs over eight.
            out.mode = 0;
            std::fill(o, o + 8, knee.gainDb(x[0]) * kDecibelToExponent);
        } else {
            out.mode = static_cast<int32_t>(out.channels);
            for (int32_t j = 0; j < frames; ++j)
                o[j] = knee.gainDb(x[j]) * kDecibelToExponent;
        }
    } else {
        // Some of these controls may still be constant; their lanes have stride 0, so the same
        // loop handles any mix.
        const Lane tl(audioOf(*mInports[kLowerThreshold])), sl(audioOf(*mInports[kLowerSlope])),
            kl(audioOf(*mInports[kLowerKnee])), th(audioOf(*mInports[kUpperThreshold])),
            sh(audioOf(*mInports[kUpperSlope])), kh(audioOf(*mInports[kUpperKnee]));
        out.mode = static_cast<int32_t>(out.channels);
        for (int32_t j = 0; j < frames; ++j) {
            const SoftKnee knee{tl[j], sl[j], kl[j], th[j], sh[j], kh[j]};
            o[j] = knee.gainDb(x[j]) * kDecibelToExponent;
        }
    }
    // Finishes the change from decibels to linear gain: -6 dB became about -0.691 above, and its
    // exponential is about 0.501. At least eight samples are converted, so a shorter block also
    // touches samples past its end.
    platform::signal::vectorExp(o, o, out.isConstant() ? 8 : std::max(frames, 8));

    zrv::core::EngineSharedMemoryHelperNode* node = helper();
    // While no update is wanted the range is thrown away, so a later one does not start with old
    // levels.
    if (node == nullptr || !node->shouldUpdate()) {
        mLowest = kNoLowest;
        mHighest = kNoHighest;
        return;
    }
    // The range covers whole groups of four frames: 63 frames count as 60, and fewer than four
    // leave it unchanged.
    const int32_t whole = frames & ~3;
    if (whole > 0) {
        // A constant level has the same value in each frame, so one look is enough.
        const int32_t counted = level.isConstant() ? 1 : whole;
        float lowest = mLowest;
        float highest = mHighest;
        for (int32_t j = 0; j < counted; ++j) {
            // With this argument order a NaN level compares false and leaves the range as it was.
            lowest = std::min(lowest, x[j]);
            highest = std::max(highest, x[j]);
        }
        mLowest = lowest;
        mHighest = highest;
    }
    // The range grows over several blocks and goes out on a tick. It restarts only if there is
    // memory to publish to; otherwise it keeps collecting.
    if (time->uiTick != 0 && node->dataFor(kRecordBytes) != nullptr) {
        publish(mLowest, mHighest);
        mLowest = kNoLowest;
        mHighest = kNoHighest;
    }
}

// ---- LimiterGainComputerAtomProcessor

LimiterGainComputerAtomProcessor::LimiterGainComputerAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void LimiterGainComputerAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback LimiterGainComputerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&LimiterGainComputerAtomProcessor::process>(this);
}

void LimiterGainComputerAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<engine::AudioOutport&>(*mOutports[0]).buffer();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const Lane level(audioOf(*mInports[0]));
    const Lane threshold(audioOf(*mInports[1]));
    // The release time is read once per block, from its first sample, while level and threshold
    // are followed frame by frame.
    const float r = onePoleFactor(0.1, firstSample(*mInports[2]), time->sampleRate);
    const float rest = 1.0f - r;
    out.mode = static_cast<int32_t>(out.channels);
    float* o = out.samples();
    float gain = mGain;
    for (int32_t j = 0; j < frames; ++j) {
        const float target = reductionTarget(threshold[j], level[j]);
        // Moves the gain a fraction of the way back to 1. With r = 0.9, a gain of 0.5 recovers to
        // 0.55 in one frame.
        const float recovered = r * gain + rest;
        // The lower value wins, so a reduction takes hold at once and only the recovery is
        // smoothed.
        gain = target < recovered ? target : recovered; // a NaN target leaves the gain
        o[j] = gain;
    }
    mGain = gain;
}

// ---- GainDetectorAtomProcessor

GainDetectorAtomProcessor::GainDetectorAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void GainDetectorAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback GainDetectorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&GainDetectorAtomProcessor::process>(this);
}

void GainDetectorAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    // The next activation starts from silence instead of the old envelope.
    mEnvelope = 0.0f;
    DynamicPortsProcessor::deactivate();
}

namespace {

// c[i] = exp(-1 / (t[i] x rate)) over count floats (a multiple of 4), the
// reciprocal estimated: t x rate of 0 gives 0, an immediate change.
void onePoleCoefficients(const Lane& seconds, int32_t start, float* c, int32_t count,
                         double rate) noexcept VANTOR_NONBLOCKING
{
    const auto fs = static_cast<float>(rate);
    // Reads count frames from start on, which after rounding up can be as many as three past the
    // block's end. The array must be aligned to 16 bytes for the loads below.
    for (int32_t i = 0; i < count; ++i)
        c[i] = heldTime(seconds[start + i]) * fs;
    // Flipping the sign bit negates the reciprocal. A time of 0.01 at a rate of 48000 is 480
    // frames, so the exponent is about -1/480 and the coefficient about 0.9979.
    const __m128 minusZero = _mm_set1_ps(-0.0f);
    for (int32_t i = 0; i < count; i += 4)
        _mm_store_ps(c + i, _mm_xor_ps(_mm_rcp_ps(_mm_load_ps(c + i)), minusZero));
    platform::signal::vectorExp(c, c, count);
}

} // namespace

void GainDetectorAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<engine::AudioOutport&>(*mOutports[0]).buffer();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const AudioBuffer& input = audioOf(*mInports[0]);
    const AudioBuffer& attackInput = audioOf(*mInports[1]);
    const AudioBuffer& releaseInput = audioOf(*mInports[2]);
    const Lane attackTimes(attackInput), releaseTimes(releaseInput);
    // The mode is read once per block; without a mode inport the detector measures peaks.
    const bool rms =
        mInports[3] && engine::lastIntValue(static_cast<const engine::EventInport&>(*mInports[3]), 0) == kRmsMode;
    // Two channels are combined; with another count only the first is measured.
    const bool stereo = input.channels == 2;
    const float* in = input.samples();
    const ptrdiff_t stride = input.mode;
    const bool constantTimes = attackInput.isConstant() && releaseInput.isConstant();

    out.mode = static_cast<int32_t>(out.channels);
    float* o = out.samples();
    alignas(16) float attack[kChunk];
    alignas(16) float release[kChunk];
    // Constant times need one coefficient each, but the helper works in fours. The step of 0 then
    // makes each frame read element 0.
    if (constantTimes) {
        onePoleCoefficients(attackTimes, 0, attack, 4, time->sampleRate);
        onePoleCoefficients(releaseTimes, 0, release, 4, time->sampleRate);
    }
    const ptrdiff_t step = constantTimes ? 0 : 1;
    float envelope = mEnvelope;
    // Going in chunks lets varying coefficients fit in the small stack arrays.
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        if (!constantTimes) {
            // Rounds up to a multiple of four, 13 to 16 for example. kChunk must itself be a
            // multiple of four, or a full chunk would overrun the arrays.
            const int32_t padded = (n + 3) & ~3;
            onePoleCoefficients(attackTimes, start, attack, padded, time->sampleRate);
            onePoleCoefficients(releaseTimes, start, release, padded, time->sampleRate);
        }
        for (int32_t i = 0; i < n; ++i) {
            const float* frame = in + static_cast<ptrdiff_t>(start + i) * stride;
            float level;
            if (rms)
                level = stereo ? (frame[0] * frame[0] + frame[1] * frame[1]) * 0.5f : frame[0] * frame[0];
            else
                level = stereo ? std::max(std::fabs(frame[0]), std::fabs(frame[1])) : std::fabs(frame[0]);
            // A rising level uses the attack coefficient, a steady or falling one the release.
            // Nearer 1 is slower; 0 jumps straight to the level.
            const float c = envelope < level ? attack[i * step] : release[i * step];
            envelope = envelope * c + level * (1.0f - c);
            o[start + i] = envelope;
        }
    }
    // Stored before the conversion below, since the smoothing continues on the linear envelope and
    // not on decibels.
    mEnvelope = envelope;
    AudioBuffer::linearToDecibelsInPlace(out, frames);
    // The RMS envelope holds squares, whose decibels come out doubled. A steady amplitude of 0.1
    // has power 0.01, which converts to -40 and is halved to -20.
    if (rms)
        for (int32_t j = 0; j < frames; ++j)
            o[j] *= 0.5f;
}

// ---- FeedbackCompressorAtomProcessor

FeedbackCompressorAtomProcessor::FeedbackCompressorAtomProcessor(const engine::ProcessorDescription& description)
    : mOutput(engine::workFrames(description), engine::outportChannels(description, 0)),
      mGainOutport(engine::workFrames(description), 1),
      mSilence(engine::silentOutport(1))
{
}

void FeedbackCompressorAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback FeedbackCompressorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // Without both buffers there is nothing to write to, so no callback is given and run can
    // dereference them unchecked.
    if (mOutput.buffer() == nullptr || mGainOutport.buffer() == nullptr)
        return {};
    // The channel count selects the loop once, here, instead of for each sample. Outputs with more
    // than two channels also take the stereo version.
    if (mOutput.buffer()->channels == 1)
        return engine::ProcessCallback::make<&FeedbackCompressorAtomProcessor::processMono>(this);
    return engine::ProcessCallback::make<&FeedbackCompressorAtomProcessor::processStereo>(this);
}

void FeedbackCompressorAtomProcessor::processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { run<1>(*time); }

void FeedbackCompressorAtomProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { run<2>(*time); }

// One loop for both layouts. The detector looks at the input times the current gain, so each frame
// depends on the one before it and the frames must run in order.
template <uint32_t Channels>
void FeedbackCompressorAtomProcessor::run(BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutput.buffer();
    AudioBuffer& gainOut = *mGainOutport.buffer();
    const int32_t frames = std::min({time.frames, out.frameCapacity, gainOut.frameCapacity});
    const AudioBuffer& input = engine::audioOrSilence(mInput, *mSilence);
    const Lane threshold(engine::audioOrSilence(mThreshold, *mSilence));
    const Lane amount(engine::audioOrSilence(mAmount, *mSilence));
    const float a = onePoleFactor(0.1, firstSample(mAttack), time.sampleRate);
    const float r = onePoleFactor(0.1, firstSample(mRelease), time.sampleRate);

    const float* in = input.samples();
    const ptrdiff_t inStride = input.mode;
    const ptrdiff_t right = input.channels >= 2 ? 1 : 0; // a mono input feeds both
    const auto outChannels = static_cast<ptrdiff_t>(out.channels);
    out.mode = static_cast<int32_t>(out.channels);
    gainOut.mode = static_cast<int32_t>(gainOut.channels);
    float* o = out.samples();
    float* gains = gainOut.samples();
    // The loop writes only the first Channels samples of a frame, so wider outputs are cleared
    // beforehand.
    if (outChannels > static_cast<ptrdiff_t>(Channels))
        std::fill(o, o + static_cast<ptrdiff_t>(frames) * outChannels, 0.0f);

    float g = mGain;
    for (int32_t j = 0; j < frames; ++j) {
        const float* frame = in + static_cast<ptrdiff_t>(j) * inStride;
        // The gain outport gets the value the detector uses for this frame, before the update and
        // without the squaring below.
        gains[j] = g;
        const float detected =
            Channels == 1 ? std::fabs(frame[0]) * g : (std::fabs(frame[0]) + std::fabs(frame[right])) * 0.5f * g;
        const float share = amount[j];
        // The amount blends between no reduction and the full one: 0 gives a target of 1. With
        // amount 0.5, threshold 0.25 and a detected level of 0.5, the target is 0.5 x 0.5 + 0.5 =
        // 0.75.
        const float target = share * reductionTarget(threshold[j], detected) + (1.0f - share);
        // A falling gain moves at the attack factor, a rising one at the release factor.
        const float c = target < g ? a : r;
        const float next = target * (1.0f - c) + g * c;
        // NaN is the one value unequal to itself. Once stored in g it would feed every later
        // frame, and the next block through mGain.
        if (next == next) // a NaN control leaves the gain
            g = next;
        // The audio gets the square of the updated gain, so g = 0.5 scales a sample by 0.25.
        const float g2 = g * g;
        float* sample = o + static_cast<ptrdiff_t>(j) * outChannels;
        sample[0] = g2 * frame[0];
        if constexpr (Channels == 2)
            sample[1] = g2 * frame[right];
    }
    mGain = g;
}

} // namespace zrv::common_atoms
