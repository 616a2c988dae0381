/*
 * Renders detuned pulse/saw voices by placing band-limited edges and integrating them. renderBlock
 * cuts a request into pieces that end at the look-ahead buffers' wrap; renderPiece first has
 * placeEdge write each edge due in the piece, then integrates the buffers into the output. The
 * voices share the buffers, the integrators and one slope sum, while edge time, state, level and
 * slope are kept per voice. Inputs and detune must be set before rendering, because edges read
 * them as they are placed.
 */
#include "engine/model/common_atoms/oscillators/ClassicOscillator.h"

#include "engine/dsp/OscillatorTables.h"
#include "engine/dsp/Random.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::common_atoms {

namespace {

// One unit in the last place below the float nearest 1 / 8.175798915.
constexpr float kCyclesPerHertz = 0.12231219559907913f;
// Edges one voice may place in one piece: far above what the held pitch,
// sync and detune allow (a safety net against a stalled time).
constexpr int64_t kEdgeGuard = int64_t{1} << 20;

// Not finite: 0; then held to [lo, hi].
float heldInput(float x, float lo, float hi) noexcept VANTOR_NONBLOCKING
{
    // The substitute 0 is clamped as well: a width that is NaN, held to [0.001, 0.999], becomes
    // 0.001 and not 0.
    return std::isfinite(x) ? std::clamp(x, lo, hi) : std::clamp(0.0f, lo, hi);
}

// The pitch held to kHighestPitch; not finite: 0.
float heldPitch(float pitch) noexcept VANTOR_NONBLOCKING
{
    return std::isfinite(pitch) ? std::min(pitch, UnisonOscillator::kHighestPitch) : 0.0f;
}

} // namespace

float pitchTableLookup(const float* table, float semitones) noexcept VANTOR_NONBLOCKING
{
    float y = std::isfinite(semitones) ? semitones + static_cast<float>(engine::kPitchRatioUnison)
                                       : static_cast<float>(engine::kPitchRatioUnison);
    // The upper bound is the float just below 511, so k is at most 510 and table[k + 1] stays
    // inside the 512 entries. For 0.5 semitones y is 256.5, and the result is the mean of entries
    // 256 and 257.
    y = std::clamp(y, 0.0f, std::nextafter(static_cast<float>(engine::kPitchRatios - 1), 0.0f));
    const auto k = static_cast<int32_t>(y);
    const float phi = y - static_cast<float>(k);
    return table[k] * (1.0f - phi) + table[k + 1] * phi;
}

// ---- OscillatorBase

OscillatorBase::OscillatorBase(float sampleRate) noexcept
    : mSampleRate(sampleRate), mSampleRateReciprocal(sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f)
{
}

OscillatorBase::~OscillatorBase() = default;

void OscillatorBase::start(float) noexcept VANTOR_NONBLOCKING {}

// ---- BandlimitedStepOscillator

BandlimitedStepOscillator::BandlimitedStepOscillator(float sampleRate)
    : OscillatorBase(sampleRate),
      mLeftStore(kBufferFloats),
      mRightStore(kBufferFloats),
      mSlopeStore(kBufferFloats),
      mLeftBuffer(mLeftStore.data()),
      mRightBuffer(mRightStore.data()),
      mSlopeBuffer(mSlopeStore.data())
{
}

BandlimitedStepOscillator::~BandlimitedStepOscillator() = default;

void BandlimitedStepOscillator::clearBuffers() noexcept VANTOR_NONBLOCKING
{
    std::fill_n(mLeftBuffer, kBufferFloats, 0.0f);
    std::fill_n(mRightBuffer, kBufferFloats, 0.0f);
    std::fill_n(mSlopeBuffer, kBufferFloats, 0.0f);
}

// ---- UnisonOscillator

UnisonOscillator::UnisonOscillator(float sampleRate)
    : BandlimitedStepOscillator(sampleRate),
      mKernel(engine::oscillatorTable()),
      mRatios(engine::pitchRatios()),
      mInverse(engine::pitchRatioReciprocals())
{
    // The squared factor caps the leak, so low notes still lose any DC. At 48000 Hz r is 1 - 40 /
    // 48000 and the limit about 0.99833 per sample.
    const float r = 1.0f - 40.0f * mSampleRateReciprocal;
    mLeakLimit = r * r;
    start(50.0f);
}

void UnisonOscillator::setDetune(float semitones) noexcept VANTOR_NONBLOCKING
{
    mDetune = heldInput(semitones, -kMostOffset, kMostOffset);
}

float UnisonOscillator::syncValue() const noexcept VANTOR_NONBLOCKING
{
    return heldInput(engine::channelZeroAt(mInputs.sync, 0), -kMostOffset, kMostOffset);
}

bool UnisonOscillator::syncDisabled() const noexcept VANTOR_NONBLOCKING
{
    return mInputs.sync == nullptr || engine::isSilentConstant(*mInputs.sync);
}

void UnisonOscillator::randomisePhases() noexcept VANTOR_NONBLOCKING
{
    for (int32_t v = 0; v < mVoiceCount; ++v) {
        const int32_t r = engine::randomInteger();
        const float d = voiceDetune(v);
        // For an undetuned voice the lookup at -12 semitones gives 2, so a random value at its
        // maximum yields 2 x 0.25 = 0.5 cycles. Edge and master start at the same time, so the
        // first edge is not taken for a sync reset.
        const auto t = static_cast<float>(static_cast<double>(pitchTableLookup(mInverse, d - 12.0f)) * r *
                                          (0.25 / engine::kRandomIntegerMax));
        mEdgeTime[v] = t;
        mMasterTime[v] = t;
        mLevel[v] = 0.0f;
        mSlope[v] = 0.0f;
        mEdgeState[v] = 0;
    }
}

void UnisonOscillator::setVoiceCount(int32_t n) noexcept VANTOR_NONBLOCKING
{
    n = std::clamp(n, 1, kMaxVoices);
    mVoiceCount = n;
    // Voices with random phases add in power, so the gain falls with the square root of the count:
    // 4 voices get 0.5 each.
    mVoiceGain = 1.0f / std::sqrt(static_cast<float>(n));
    if (n == 1) {
        mDetuneStep = 1.0f;
        mDetuneOrigin = 0.0f;
        mLeftGain[0] = 1.0f;
        mRightGain[0] = 1.0f;
    } else {
        // Voice detunes run evenly from -1 to 1 times the detune; three voices get -1, 0 and 1. A
        // single voice needs the branch above, since both n - 1 and mid would be 0 as divisors
        // here.
        mDetuneOrigin = -1.0f;
        mDetuneStep = 2.0f / static_cast<float>(n - 1);
        const float mid = static_cast<float>(n) * 0.5f - 0.5f;
        for (int32_t i = 0; i < n; ++i) {
            float m = std::fabs(static_cast<float>(i) - mid) / mid;
            // Voices i and n - 1 - i must land on opposite sides. For an even n the sign change at
            // odd i does this; for an odd n both have the same parity, so the upper half is
            // flipped first. Four voices get left gains 0, 4/3, 2/3 and 2, which add up to 4.
            if ((n & 1) != 0 && i >= n / 2)
                m = -m;
            if ((i & 1) != 0)
                m = -m;
            mLeftGain[i] = 1.0f - m;
            mRightGain[i] = 1.0f + m;
        }
    }
    // Gains and spread are set even without the tables; only the phases need a lookup. They come
    // last because voiceDetune uses the new spread.
    if (!ready())
        return;
    randomisePhases();
    mSlopeSum = 0.0f;
}

void UnisonOscillator::updateLeak() noexcept VANTOR_NONBLOCKING
{
    const double f = static_cast<double>(pitchTableLookup(mRatios, mPitch)) * static_cast<double>(kNoteZeroHertz) *
                     static_cast<double>(mSampleRateReciprocal);
    // The leak grows with the pitch: f is the frequency in cycles per sample, and at 48000 Hz the
    // power drops below the limit above about 990 Hz. renderBlock stores a new pitch without
    // coming here, so the leak follows at the next start or retrigger.
    mLeak = std::min(mLeakLimit, std::pow(0.98f, static_cast<float>(4.0 * std::min(1.0, f))));
}

void UnisonOscillator::start(float pitch) noexcept VANTOR_NONBLOCKING
{
    if (!ready())
        return;
    mLeftIntegrator = 0.0f;
    mRightIntegrator = 0.0f;
    mWritePosition = 0;
    mSlopeSum = 0.0f;
    setVoiceCount(mVoiceCount);
    clearBuffers();
    std::fill_n(mSlope, kMaxVoices, 0.0f);
    std::fill_n(mLevel, kMaxVoices, 0.0f);
    // The pitch has to be stored before updateLeak, which reads it.
    mPitch = heldPitch(pitch);
    updateLeak();
    randomisePhases();
    std::fill_n(mWidth, kMaxVoices, 0.5f);
    std::fill_n(mSubWidth, kMaxVoices, 0.5f);
}

void UnisonOscillator::retrigger() noexcept VANTOR_NONBLOCKING
{
    if (!ready())
        return;
    updateLeak();
    // Zero times make each voice place its state 0 edge at the first frame rendered next, all in
    // phase, unlike the random phases of start. The write position may stay where it is because
    // the buffers are cleared whole.
    std::fill_n(mEdgeTime, kMaxVoices, 0.0f);
    std::fill_n(mMasterTime, kMaxVoices, 0.0f);
    std::fill_n(mEdgeState, kMaxVoices, 0);
    clearBuffers();
    std::fill_n(mSlope, kMaxVoices, 0.0f);
    std::fill_n(mLevel, kMaxVoices, 0.0f);
    std::fill_n(mWidth, kMaxVoices, 0.0f);
    std::fill_n(mSubWidth, kMaxVoices, 0.0f);
    mSlopeSum = 0.0f;
    mLeftIntegrator = 0.0f;
    mRightIntegrator = 0.0f;
}

void UnisonOscillator::renderBlock(float pitch, int32_t frames, float* out,
                                   int32_t firstFrame) noexcept VANTOR_NONBLOCKING
{
    if (!ready() || frames <= 0)
        return;
    mPitch = heldPitch(pitch);
    mMostEdges = 0;
    while (frames > 0) {
        // A piece never crosses the wrap: at write position 48, a request for 32 frames becomes
        // two pieces of 16.
        const int32_t n = std::min(frames, kBlockFrames - mWritePosition);
        renderPiece(n, out, firstFrame);
        out += 2 * static_cast<ptrdiff_t>(n);
        firstFrame += n;
        frames -= n;
    }
}

void UnisonOscillator::renderPiece(int32_t frames, float* out, int32_t firstFrame) noexcept VANTOR_NONBLOCKING
{
    // Pitch 69 at 48000 Hz gives about 109.1 samples per cycle. The floor of 1 keeps the
    // reciprocal at or below one cycle per sample.
    mSamplesPerCycle = std::max(1.0f, pitchTableLookup(mInverse, mPitch) * mSampleRate * kCyclesPerHertz);
    mCyclesPerSample = 1.0f / mSamplesPerCycle;
    const float a = static_cast<float>(frames) * mCyclesPerSample;
    mSync = syncValue();
    mHardSync = !syncDisabled();
    const bool masterRuns = mSync > 0.0f;
    for (int32_t v = 0; v < mVoiceCount; ++v) {
        int64_t edges = 0;
        while (((masterRuns && mMasterTime[v] < a) || mEdgeTime[v] < a) && edges < kEdgeGuard) {
            placeEdge(v, firstFrame);
            ++edges;
        }
        mMostEdges = std::max(mMostEdges, edges);
        // Times are rebased to the start of the next piece. Being in cycles and not samples, they
        // stay valid when the pitch changes between pieces.
        mEdgeTime[v] -= a;
        if (masterRuns)
            mMasterTime[v] -= a;
    }

    const float removal = mVoiceGain * mCyclesPerSample;
    float left = mLeftIntegrator;
    float right = mRightIntegrator;
    for (int32_t k = 0; k < frames; ++k) {
        const int32_t p = mWritePosition + k;
        // The slope buffer holds changes, so the running sum is the current total fall per cycle
        // of the voices. One sum serves both sides: the left gains and the right gains each add up
        // to the voice count, which matches the unpanned sum while the voices' slopes are alike.
        mSlopeSum += mSlopeBuffer[p];
        left = left * mLeak + (mLeftBuffer[p] - mSlopeSum * removal);
        right = right * mLeak + (mRightBuffer[p] - mSlopeSum * removal);
        out[2 * k] = left;
        out[2 * k + 1] = right;
    }
    mLeftIntegrator = left;
    mRightIntegrator = right;

    std::fill_n(mLeftBuffer + mWritePosition, frames, 0.0f);
    std::fill_n(mRightBuffer + mWritePosition, frames, 0.0f);
    std::fill_n(mSlopeBuffer + mWritePosition, frames, 0.0f);
    mWritePosition += frames;
    if (mWritePosition >= kBlockFrames) {
        mWritePosition = 0;
        for (float* buffer : {mLeftBuffer, mRightBuffer, mSlopeBuffer}) {
            // Kernels placed near the end reach into the 12 overhang frames; these move to the
            // front, where the next piece continues them, and the overhang is zeroed because edges
            // add to it.
            std::memcpy(buffer, buffer + kBlockFrames, kTaps * sizeof(float));
            std::fill_n(buffer + kBlockFrames, kTaps, 0.0f);
        }
    }
}

void UnisonOscillator::placeEdge(int32_t v, int32_t firstFrame) noexcept VANTOR_NONBLOCKING
{
    const float d = mVoiceCount > 1 ? voiceDetune(v) : 0.0f;

    if (mHardSync && mMasterTime[v] < mEdgeTime[v]) {
        const float excess = mEdgeTime[v] - mMasterTime[v];
        mEdgeState[v] = 0;
        mEdgeTime[v] = mMasterTime[v];
        // mLevel already holds the value expected at the planned edge. The master cuts the ramp
        // short, so the fall that will not happen is added back: 0.2 cycles early at a slope of 2
        // raises the level by 0.4.
        mLevel[v] += excess * mSlope[v];
        // The master advances by two periods of the voice's detuned base pitch, the span of the
        // four edge states.
        mMasterTime[v] = std::max(0.0f, mMasterTime[v] + 2.0f * pitchTableLookup(mInverse, d));
    }

    // The edge's place: whole samples, 256 kernel phases and the fraction
    // between them, from 20 bits below the sample.
    const float t = mEdgeTime[v] * mSamplesPerCycle;
    // An edge at 5.25 samples gives m = 5 and phase 64 of 256. The piece's 64 frames at most keep
    // the product well inside 32 bits, and the limit on m keeps all 12 taps within the buffer if
    // rounding reaches the end.
    const auto position = static_cast<int32_t>(t * 1048576.0f);
    const int32_t m = std::min(position >> 20, kBlockFrames - mWritePosition);
    const int32_t phase = (position >> 12) & 255;
    const auto fraction = static_cast<float>((position & 4095) * 16);

    const int32_t frame = firstFrame + m;
    const float f = heldInput(engine::channelZeroAt(mInputs.shape, frame), -1.0f, 1.0f);
    const float h = heldInput(engine::channelZeroAt(mInputs.subMix, frame), -1.0f, 1.0f);
    // r is the length of a main period in base cycles, 0.5 for a sync of 12 semitones. The cap
    // holds pitch plus sync to 135 before detune.
    const float r = pitchTableLookup(mInverse, std::min(mSync, 135.0f - mPitch) + d);
    // An exact reciprocal: the hardware estimate's 2^-12 error would leave a
    // DC of about -40 dB at high pitches against the slope removal.
    const float rho = 1.0f / r;

    float step = 0.0f;
    const float w = mWidth[v];
    const float sw = mSubWidth[v];
    const float ramp = (1.0f + f) * (1.0f - h);
    // mLevel is the value just before the next edge: each case adds its step and takes off the
    // ramp's fall over the coming segment. State 0 steps to the absolute level g, so errors and
    // input changes do not build up beyond one round of four states. With shape -1, no sub and
    // both widths at 0.5, the level alternates between 0.5 and -0.5.
    switch (mEdgeState[v]) {
    case 0: {
        const float w0 = heldInput(engine::channelZeroAt(mInputs.width, frame), 0.001f, 0.999f);
        const float w2 = heldInput(engine::channelZeroAt(mInputs.subWidth, frame), 0.001f, 0.999f);
        mWidth[v] = w0;
        mSubWidth[v] = 2.0f * w2;
        const float g = ((w0 - 0.5f) * f + 0.5f) * (1.0f - h) + (2.0f - mSubWidth[v]) * h * 0.5f;
        step = g - mLevel[v];
        mLevel[v] = g - mSubWidth[v] * w0 * ramp;
        break;
    }
    case 1:
        step = (1.0f - h) * f - h;
        mLevel[v] += step - (2.0f - sw) * (1.0f - w) * ramp;
        break;
    case 2:
        step = 1.0f - h;
        mLevel[v] += step - (2.0f - sw) * w * ramp;
        break;
    default:
        step = (1.0f - h) * f + h;
        mLevel[v] += step - (1.0f - w) * sw * ramp;
        break;
    }

    const float leftAmount = step * mVoiceGain * mLeftGain[v];
    const float rightAmount = step * mVoiceGain * mRightGain[v];
    const float* row = mKernel + static_cast<ptrdiff_t>(phase) * engine::kOscillatorRowFloats;
    float* left = mLeftBuffer + mWritePosition + m;
    float* right = mRightBuffer + mWritePosition + m;
    for (int32_t i = 0; i < kTaps; ++i) {
        const float k = row[i] + fraction * row[kTaps + i];
        left[i] += k * leftAmount;
        right[i] += k * rightAmount;
    }

    const float slope = ramp * rho;
    // The slope changes at the middle of the 12 taps, where the band-limited step is centred; an
    // earlier or later change would leave an offset in the integrators.
    mSlopeBuffer[mWritePosition + m + 6] += slope - mSlope[v];
    mSlope[v] = slope;

    const int32_t state = mEdgeState[v];
    // Segment lengths must match the falls taken off in the switch. With width 0.25, stored sub
    // width 1 and r = 1 they are 0.25, 0.75, 0.25 and 0.75, two periods in all.
    const float x = ((state & 1) != 0 ? 1.0f - mWidth[v] : mWidth[v]) * r *
                    (((state + 1) & 2) != 0 ? 2.0f - mSubWidth[v] : mSubWidth[v]);
    mEdgeState[v] = (state + 1) & 3;
    mEdgeTime[v] = std::max(0.0f, mEdgeTime[v] + x);
}

} // namespace zrv::common_atoms
