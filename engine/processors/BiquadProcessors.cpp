/*
 * Designs biquad coefficients from control signals and runs audio through them.
 * BiquadCoeffProcessor samples its inputs at intervals, calls computeCoefficients when a value
 * changed and pushes a record with a ramp length. IIRProcessor takes the last record at the start
 * of a block, sets up a linear glide towards it, and then either bypasses or filters in two
 * segments, gliding and fixed. Countdown, glide and filter states outlive the block, so results do
 * not depend on a check or glide fitting into one block.
 */
#include "engine/processors/BiquadProcessors.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorReports.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr uint32_t kTypeInportCode = 24;
constexpr uint32_t kBiquadPortCode = 26;

// x, or the floor when x is below it or NaN.
double floored(double x, double floor) noexcept VANTOR_NONBLOCKING { return x > floor ? x : floor; }

// Takes a0 first and the b terms last, but returns a1, a2, b0, b1, b2, the member order of
// BiquadCoefficients. One reciprocal replaces five divisions.
BiquadCoefficients divided(double a0, double a1, double a2, double b0, double b1, double b2) noexcept VANTOR_NONBLOCKING
{
    const double r = 1.0 / a0;
    return {a1 * r, a2 * r, b0 * r, b1 * r, b2 * r};
}

} // namespace

// ---- BiquadCoeffProcessor

BiquadCoeffProcessor::BiquadCoeffProcessor(const ProcessorDescription& description)
    : mReports(processorReports()), mSilence(silentOutport(1))
{
    // Must run first, because the checks below inspect the ports it creates from the description.
    setup(description);
    // Only the layout it is made for runs: the type as integer events, three
    // audio signals, biquad records out.
    const auto* type = dynamic_cast<const EventInport*>(getInport(0));
    const auto* out = dynamic_cast<const EventOutport*>(getOutport(0));
    // The casts come before the type codes are read, so a missing port ends the chain before index
    // 0 of a list is touched. The static casts in process and its helpers rely on this result.
    mLayoutValid = type != nullptr && dynamic_cast<const AudioInport*>(getInport(1)) != nullptr &&
                   dynamic_cast<const AudioInport*>(getInport(2)) != nullptr &&
                   dynamic_cast<const AudioInport*>(getInport(3)) != nullptr && out != nullptr &&
                   description.inportTypes[0] == kTypeInportCode && description.outportTypes[0] == kBiquadPortCode;
}

void BiquadCoeffProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback BiquadCoeffProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // With an empty callback process is not handed out, which keeps its unchecked port casts
    // valid.
    if (!mLayoutValid)
        return {};
    return ProcessCallback::make<&BiquadCoeffProcessor::process>(this);
}

// Works in normalised angular frequency: 12000 Hz at a 48000 Hz sample rate gives w0 = pi / 2. The
// order matters: unknown types and unity gain leave early, then the inputs are floored, and then
// the type decides how w0 and Q are treated before its formula runs.
BiquadCoefficients BiquadCoeffProcessor::computeCoefficients(double frequency, double gain, double q, int32_t type,
                                                             double sampleRate) noexcept VANTOR_NONBLOCKING
{
    constexpr double pi = std::numbers::pi;
    if (type < 0 || type > biquad_high_shelf)
        return BiquadCoefficients::identity();
    const bool gainType =
        type == biquad_peak || type == biquad_peak_same || type == biquad_low_shelf || type == biquad_high_shelf;
    // At unity gain A is 1 and the numerator equals the denominator in these four types. Returning
    // the exact identity, free of rounding, lets IIRProcessor recognise it and copy its input.
    if (gain == 1.0 && gainType)
        return BiquadCoefficients::identity();

    // The floors precede every division, so q, gain and w0 are above zero for a positive sample
    // rate, even when an input is 0 or NaN.
    frequency = floored(frequency, kMinimumFrequency);
    q = floored(q, kMinimumQ);
    gain = floored(gain, kMinimumGain);
    const double w0 = 2.0 * pi * frequency / sampleRate;
    // The types whose w0 is held at pi, and those that correct Q by
    // w0 / sin(w0).
    const bool limited = type == biquad_bandpass || type == biquad_peak || type == biquad_peak_same ||
                         type == biquad_low_shelf || type == biquad_high_shelf;
    // For these types the sine cancels and alpha becomes w / (2 q). With w = pi / 2 and q = 1 that
    // is about 0.785, against 0.5 for the uncorrected form.
    const bool corrected = type == biquad_bandpass || type == biquad_allpass || type == biquad_notch ||
                           type == biquad_low_shelf || type == biquad_high_shelf;
    // Holding at pi keeps a frequency above half the sample rate from folding back: 30000 Hz at
    // 48000 Hz gives 1.25 pi, which is designed as pi.
    const double w = limited ? std::min(w0, pi) : w0;
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    // sin(w) / w tends to 1 at w = 0, where the formula would be 0 / 0.
    const double alpha = corrected ? sn * 0.5 / (q * (w > 0.0 && sn != 0.0 ? sn / w : 1.0)) : sn / (2.0 * q);
    // The square root splits the gain between numerator and denominator. In the peak types a gain
    // of 4 gives A = 2, and at the centre frequency alpha A over alpha / A is 4 again.
    const double A = std::sqrt(gain);

    switch (type) {
    case biquad_lowpass:
        // With the cutoff above half the sample rate the whole band passes, hence the identity.
        if (w0 > pi)
            return BiquadCoefficients::identity();
        return divided(1.0 + alpha, -2.0 * cs, 1.0 - alpha, (1.0 - cs) * 0.5, 1.0 - cs, (1.0 - cs) * 0.5);
    case biquad_highpass:
        // The opposite of the lowpass case: nothing lies above the cutoff, so all coefficients are
        // zero and the output is silence.
        if (w0 > pi)
            return {0.0, 0.0, 0.0, 0.0, 0.0};
        return divided(1.0 + alpha, -2.0 * cs, 1.0 - alpha, (1.0 + cs) * 0.5, -(1.0 + cs), (1.0 + cs) * 0.5);
    case biquad_bandpass: return divided(1.0 + alpha, -2.0 * cs, 1.0 - alpha, alpha, 0.0, -alpha);
    // The numerator is the denominator in reverse order, which leaves the magnitude at 1 and
    // changes only the phase.
    case biquad_allpass:
        if (w0 < 0.0 || w0 > pi)
            return BiquadCoefficients::identity();
        return divided(1.0 + alpha, -2.0 * cs, 1.0 - alpha, 1.0 - alpha, -2.0 * cs, 1.0 + alpha);
    case biquad_peak:
    case biquad_peak_same:
        return divided(1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A, 1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A);
    case biquad_notch: return divided(1.0 + alpha, -2.0 * cs, 1.0 - alpha, 1.0, -2.0 * cs, 1.0);
    // At 0 Hz the coefficient sums are 4 A A (1 - cs) over 4 (1 - cs), which is the gain. At half
    // the sample rate both are 4 A (1 + cs), so the top of the band stays at 1.
    case biquad_low_shelf: {
        const double beta = 2.0 * std::sqrt(A) * alpha;
        return divided((A + 1.0) + (A - 1.0) * cs + beta, -2.0 * ((A - 1.0) + (A + 1.0) * cs),
                       (A + 1.0) + (A - 1.0) * cs - beta, A * ((A + 1.0) - (A - 1.0) * cs + beta),
                       2.0 * A * ((A - 1.0) - (A + 1.0) * cs), A * ((A + 1.0) - (A - 1.0) * cs - beta));
    }
    // The low shelf with the signs of the cs terms swapped, so the gain applies at the top of the
    // band and 0 Hz stays at 1.
    case biquad_high_shelf: {
        const double beta = 2.0 * std::sqrt(A) * alpha;
        return divided((A + 1.0) - (A - 1.0) * cs + beta, 2.0 * ((A - 1.0) - (A + 1.0) * cs),
                       (A + 1.0) - (A - 1.0) * cs - beta, A * ((A + 1.0) + (A - 1.0) * cs + beta),
                       -2.0 * A * ((A - 1.0) + (A + 1.0) * cs), A * ((A + 1.0) + (A - 1.0) * cs - beta));
    }
    default: return BiquadCoefficients::identity();
    }
}

int32_t BiquadCoeffProcessor::blockType() const noexcept VANTOR_NONBLOCKING
{
    const auto& inport = *static_cast<const EventInport*>(mInports[0].get());
    // The type is read once per block from the last event, so it holds for the whole block
    // whatever that event's time.
    if (inport.getEventCount() == 0)
        return mLastType;
    return mapFilterType(static_cast<const IntEvent*>(inport.lastEvent())->value);
}

// The cheap test that lets process skip its loop. A false result costs only time, since the loop
// compares the values again and sends nothing when they are equal.
bool BiquadCoeffProcessor::inputsUnchanged(const AudioBuffer& frequency, const AudioBuffer& gain, const AudioBuffer& q,
                                           int32_t type) const noexcept VANTOR_NONBLOCKING
{
    // A buffer that varies within the block fails at once. The negated equality also makes a NaN
    // lane count as changed.
    const auto equalLanes = [](const AudioBuffer& buffer, float last) noexcept VANTOR_NONBLOCKING {
        if (!buffer.isConstant())
            return false;
        const uint32_t channels = std::min(buffer.channels, 8u);
        for (uint32_t c = 0; c < channels; ++c)
            if (!(buffer.samples()[c] == last))
                return false;
        return true;
    };
    const auto& typeInport = *static_cast<const EventInport*>(mInports[0].get());
    return equalLanes(frequency, mLastFrequency) && equalLanes(q, mLastQ) && equalLanes(gain, mLastGain) &&
           typeInport.getEventCount() == 1 && type == mLastType;
}

void BiquadCoeffProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<EventOutport*>(mOutports[0].get());
    // Comes before the early return, so the outport is trimmed even in blocks that push nothing.
    out.keepLastEventOnly();
    const AudioBuffer& frequency = audioOrSilence(*static_cast<const AudioInport*>(mInports[1].get()), *mSilence);
    const AudioBuffer& gain = audioOrSilence(*static_cast<const AudioInport*>(mInports[2].get()), *mSilence);
    const AudioBuffer& q = audioOrSilence(*static_cast<const AudioInport*>(mInports[3].get()), *mSilence);
    const int32_t type = blockType();
    if (inputsUnchanged(frequency, gain, q, type)) {
        // After an unchanged block the next change is checked at frame 0 instead of waiting out an
        // old countdown.
        mCountdown = 0;
        return;
    }

    auto& events = *static_cast<EventBuffer<BiquadEvent>*>(out.buffer());
    const int32_t frames = time->frames;
    int32_t i = 0;
    while (i < frames) {
        // The countdown carries over between blocks. With an interval of 512 and blocks of 480
        // frames, a check at frame 0 leaves 33 at the end of the block, so the next one falls on
        // frame 33, 513 samples later.
        if (mCountdown > 0) {
            const int32_t skipped = std::min(mCountdown, frames - i);
            mCountdown -= skipped;
            i += skipped;
            continue;
        }
        // Reads the first channel. Multiplying by the mode makes a buffer with mode 0 return the
        // same sample for every i.
        const float f = frequency.samples()[static_cast<size_t>(i) * static_cast<size_t>(frequency.mode)];
        const float g = gain.samples()[static_cast<size_t>(i) * static_cast<size_t>(gain.mode)];
        const float qi = q.samples()[static_cast<size_t>(i) * static_cast<size_t>(q.mode)];
        // The stored values start at -1, so ordinary inputs, silence included, differ at the first
        // check and send the first record.
        if (f != mLastFrequency || g != mLastGain || qi != mLastQ || type != mLastType) {
            mLastFrequency = f;
            mLastGain = g;
            mLastQ = qi;
            mLastType = type;
            // The flag keeps a lasting unknown type from filling the report ring from the audio
            // thread.
            if ((type < 0 || type > biquad_high_shelf) && !mReportedUnknownType) {
                mReportedUnknownType = true;
                reportWithNumber(mReports, "Unknown FilterType: ", type);
            }
            const BiquadCoefficients c = computeCoefficients(static_cast<double>(f), static_cast<double>(g),
                                                             static_cast<double>(qi), type, time->sampleRate);
            // The first record carries ramp length 0, as there is no earlier design to glide from.
            // Later ramps last one interval, so a glide is over before the next check can send
            // another record.
            events.push(BiquadEvent{EventTime::fromSampleOffset(i), mFirst ? 0 : mUpdateInterval, c.a1, c.a2, c.b0,
                                    c.b1, c.b2});
            mFirst = false;
        }
        // Restarts after every check, whether or not a record was sent. An interval of 0 checks
        // every sample.
        mCountdown = mUpdateInterval;
        ++i;
    }
}

// ---- IIRProcessor

namespace {

// One channel's transposed direct form II state, kept in registers for a
// segment of the block.
struct Section {
    // The part of the next output already settled by past samples; s2 is the part that moves into
    // s1 one sample later.
    double s1;
    double s2;
};

// Runs frames [begin, end) over Channels channels (0: `channels` at run
// time), gliding the coefficients by `step` per sample when Glide is set.
template <uint32_t Channels, bool Glide>
void runSegment(BiquadCoefficients& c, const BiquadCoefficients& step, double* s1, double* s2, const float* in,
                int32_t inStride, const uint32_t* inLane, float* out, uint32_t channels, int32_t begin,
                int32_t end) noexcept VANTOR_NONBLOCKING
{
    // A compile-time count where there is one, so the channel loops have a fixed length.
    const uint32_t n = Channels != 0 ? Channels : channels;
    const auto stride = static_cast<size_t>(inStride);
    if constexpr ((Channels == 1 || Channels == 2) && Glide) {
        Section state[Channels];
        for (uint32_t ch = 0; ch < Channels; ++ch)
            state[ch] = {s1[ch], s2[ch]};
        double a1 = c.a1, a2 = c.a2, b0 = c.b0, b1 = c.b1, b2 = c.b2;
        for (int32_t i = begin; i < end; ++i) {
            // The coefficients move before the sample is filtered, so the last sample of a ramp
            // already uses the target, apart from rounding.
            a1 += step.a1;
            a2 += step.a2;
            b0 += step.b0;
            b1 += step.b1;
            b2 += step.b2;
            for (uint32_t ch = 0; ch < Channels; ++ch) {
                const auto x = static_cast<double>(in[static_cast<size_t>(i) * stride + inLane[ch]]);
                const double y = b0 * x + state[ch].s1;
                // Needs the old s2, so it must come before the line that overwrites it. The
                // feedback uses y in double; only the output is rounded to float.
                state[ch].s1 = (b1 * x + state[ch].s2) - a1 * y;
                state[ch].s2 = b2 * x - a2 * y;
                out[static_cast<size_t>(i) * Channels + ch] = static_cast<float>(y);
            }
        }
        for (uint32_t ch = 0; ch < Channels; ++ch) {
            s1[ch] = state[ch].s1;
            s2[ch] = state[ch].s2;
        }
        // Hands the glided coefficients back to the caller, where the next block resumes the
        // glide.
        c = {a1, a2, b0, b1, b2};
    } else if constexpr (Channels == 1 || Channels == 2) {
        // The same recurrence with s1 split into u - a1 y[n-1], so that the
        // loop-carried chain is one multiply and one subtraction:
        //     y = (b0 x + u) - a1 y[n-1];  u = b1 x + s2;  s2 = b2 x - a2 y
        struct Carry {
            double u, y, s2;
        } state[Channels];
        // With y starting at 0, u - a1 y equals the stored s1, so the split form picks up exactly
        // where the last segment stopped. The split needs a fixed a1, since the feedback is
        // applied one sample late, which is why the gliding branch does not use it.
        for (uint32_t ch = 0; ch < Channels; ++ch)
            state[ch] = {s1[ch], 0.0, s2[ch]};
        const double a1 = c.a1, a2 = c.a2, b0 = c.b0, b1 = c.b1, b2 = c.b2;
        for (int32_t i = begin; i < end; ++i) {
            for (uint32_t ch = 0; ch < Channels; ++ch) {
                Carry& st = state[ch];
                const auto x = static_cast<double>(in[static_cast<size_t>(i) * stride + inLane[ch]]);
                const double y = (b0 * x + st.u) - a1 * st.y;
                // Takes s2 from the previous sample, so it has to run before s2 is replaced.
                st.u = b1 * x + st.s2;
                st.s2 = b2 * x - a2 * y;
                st.y = y;
                out[static_cast<size_t>(i) * Channels + ch] = static_cast<float>(y);
            }
        }
        for (uint32_t ch = 0; ch < Channels; ++ch) {
            // Joins the two parts into the plain s1 again, the form that the other branches and
            // the next block expect. With no frames to run, y is still 0 and s1 comes back
            // unchanged.
            s1[ch] = state[ch].u - a1 * state[ch].y;
            s2[ch] = state[ch].s2;
        }
    } else {
        // Serves channel counts known only at run time. The states are updated in the arrays, with
        // the same recurrence and the same order of updates.
        for (int32_t i = begin; i < end; ++i) {
            if constexpr (Glide) {
                c.a1 += step.a1;
                c.a2 += step.a2;
                c.b0 += step.b0;
                c.b1 += step.b1;
                c.b2 += step.b2;
            }
            for (uint32_t ch = 0; ch < n; ++ch) {
                const auto x = static_cast<double>(in[static_cast<size_t>(i) * stride + inLane[ch]]);
                const double y = c.b0 * x + s1[ch];
                s1[ch] = (c.b1 * x + s2[ch]) - c.a1 * y;
                s2[ch] = c.b2 * x - c.a2 * y;
                out[static_cast<size_t>(i) * n + ch] = static_cast<float>(y);
            }
        }
    }
}

} // namespace

// The outport is capped at kMaxChannels because the state arrays and the lane table have that many
// entries. A description without inports counts as mono.
IIRProcessor::IIRProcessor(const ProcessorDescription& description)
    : mOutport(workFrames(description), std::min(outportChannels(description, 0), kMaxChannels)),
      mSilence(silentOutport(description.inportTypes.size() > 0 ? description.inportTypes.channelCountAt(0) : 1)),
      mChannels(description.inportTypes.size() > 0 ? description.inportTypes.channelCountAt(0) : 1)
{
}

void IIRProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback IIRProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    // Both sides must have two channels. A mono input with a stereo output goes to processMono,
    // which picks the run-time loop.
    if (mChannels == 2 && mOutport.buffer()->channels == 2)
        return ProcessCallback::make<&IIRProcessor::processStereo>(this);
    return ProcessCallback::make<&IIRProcessor::processMono>(this);
}

int32_t IIRProcessor::blockFrames(const BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    // A negative frame count becomes 0, and one beyond the output's capacity is cut to it.
    return std::clamp(time.frames, 0, mOutport.buffer()->frameCapacity);
}

bool IIRProcessor::beginBlock(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (mEnable.isConnected() && mEnable.hasNewEvents())
        mEnabled = boolEventValue(mEnable, static_cast<uint16_t>(mEnable.getEventCount() - 1));
    // The last record wins and takes effect at the start of the block; its event time is not read.
    if (mCoefficients.hasNewEvents()) {
        const auto& event = *static_cast<const BiquadEvent*>(mCoefficients.lastEvent());
        mTarget = {event.a1, event.a2, event.b0, event.b1, event.b2};
        mIdentity = mTarget.isIdentity();
        if (event.rampLength <= 0) {
            mRemaining = 0;
            mCurrent = mTarget;
            mIncrement = {0.0, 0.0, 0.0, 0.0, 0.0};
        } else {
            // The glide starts from wherever the coefficients stand, so a record arriving
            // mid-glide bends the path without a jump. For b0 going from 1.0 to 0.5 over 512
            // samples the increment is about -0.00098.
            mRemaining = event.rampLength;
            const double r = 1.0 / event.rampLength;
            mIncrement = {(mTarget.a1 - mCurrent.a1) * r, (mTarget.a2 - mCurrent.a2) * r,
                          (mTarget.b0 - mCurrent.b0) * r, (mTarget.b1 - mCurrent.b1) * r,
                          (mTarget.b2 - mCurrent.b2) * r};
        }
    }
    // An identity target still runs the filter until its glide has ended. Before the first record
    // mIdentity is false and the coefficients are zero, so an enabled filter gives silence rather
    // than a copy.
    if (!mEnabled || (mIdentity && mRemaining == 0)) {
        // The coefficients stay while bypassed; a glide that runs out
        // meanwhile ends at its target, so the filter never stays half-way.
        if (mRemaining > 0) {
            // A positive remainder here means the filter is disabled; the ramp is still counted
            // down by the frames that pass.
            mRemaining = std::max(0, mRemaining - frames);
            if (mRemaining == 0)
                mCurrent = mTarget;
        }
        bypass(frames);
        return true;
    }
    return false;
}

void IIRProcessor::bypass(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = audioOrSilence(mSignal, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    if (in.channels == out.channels) {
        AudioBuffer::copyFrom(out, in, frames);
        return;
    }
    // Channel c takes input channel c, or the input's last one.
    const auto stride = static_cast<size_t>(in.mode);
    for (int32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < out.channels; ++c)
            out.samples()[static_cast<size_t>(i) * out.channels + c] =
                in.samples()[static_cast<size_t>(i) * stride + std::min(c, in.channels - 1)];
    out.mode = static_cast<int32_t>(out.channels);
}

template <uint32_t Channels>
void IIRProcessor::process(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = blockFrames(time);
    if (beginBlock(frames))
        return;
    const AudioBuffer& in = audioOrSilence(mSignal, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const uint32_t channels = out.channels;
    // Maps each output channel to an input lane, repeating the last one: mono into stereo gives
    // lanes 0 and 0.
    uint32_t inLane[kMaxChannels];
    for (uint32_t c = 0; c < channels; ++c)
        inLane[c] = std::min(c, in.channels - 1);
    // Splits the block where the ramp ends. With 700 samples left and blocks of 480, the first
    // block glides throughout, and the next glides for 220 frames and runs 260 fixed.
    const int32_t glide = std::min(mRemaining, frames);
    if (glide > 0) {
        runSegment<Channels, true>(mCurrent, mIncrement, mS1, mS2, in.samples(), in.mode, inLane, out.samples(),
                                   channels, 0, glide);
        mRemaining -= glide;
        if (mRemaining == 0)
            mCurrent = mTarget; // lands exactly, whatever the rounding of the steps
    }
    // Runs the rest at fixed coefficients, starting from the states the glide left. When the glide
    // fills the block the range is empty.
    runSegment<Channels, false>(mCurrent, mIncrement, mS1, mS2, in.samples(), in.mode, inLane, out.samples(), channels,
                                glide, frames);
    // The output is written frame by frame even for a constant input, so its step must be the
    // channel count.
    out.mode = static_cast<int32_t>(channels);
}

void IIRProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { process<2>(*time); }

void IIRProcessor::processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // One channel gets the fixed-size loop; other layouts use the channel count found at run time.
    if (mOutport.buffer()->channels == 1)
        process<1>(*time);
    else
        process<0>(*time);
}

} // namespace engine
