/*
 * Runs the arithmetic, comparison, range, multiply-add and domain-conversion atoms on audio
 * buffers. Each getProcessCallback binds a routine or a process method, and the process methods
 * shown here read their inports through signalOrSilence and write their own output buffer.
 * Settings such as the comparison and the two domains start from the atom in the constructor and
 * are then changed only by handleMessage. The callbacks read them anew in each block, so a change
 * needs no new callback.
 */
#include "engine/model/common_atoms/math/MathAtomProcessors.h"

#include "engine/model/common_atoms/ScalarCapableTwoOpAtom.h"
#include "engine/model/common_atoms/math/CompareAtom.h"
#include "engine/model/common_atoms/math/DomainConverterAtom.h"
#include "engine/model/common_atoms/math/MathRoutines.h"

#include "engine/dsp/SignalDomain.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/ProcessorReports.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::kernels::Float4;

namespace {

// --- operations on 4 floats beside the buffer library's (BufferKernels.h) ---

// a x the reciprocal estimate of b, as setReciprocal then multiply would
// give, in one pass.
struct QuotientEstimate {
    // The estimate has a relative error of up to about 1.5 x 2^-12, so 6 / 3 comes out near 2 but
    // not always exactly 2. A zero or denormal b gives an infinite reciprocal, so a nonzero finite
    // a yields infinity and a zero a yields NaN.
    Float4 operator()(Float4 a, Float4 b) const noexcept
    {
        return a * std::bit_cast<Float4>(_mm_rcp_ps(std::bit_cast<__m128>(b)));
    }
};
struct Magnitude {
    Float4 operator()(Float4 x) const noexcept
    {
        // Clears only the sign bit: -1.0 (0xBF800000) becomes 1.0 (0x3F800000), and -0.0 becomes
        // 0.0. No comparison is involved, and a NaN stays a NaN.
        return engine::kernels::fromBits(engine::kernels::bits(x) & 0x7FFFFFFF);
    }
};

// --- the routines of each two-operand member ---

struct AddRoutines : KernelRoutines<engine::kernels::Sum> {
    // Only mono, stereo and stereo with a scalar have routines of their own here; the wide layouts
    // use what KernelRoutines builds from the operation.
    static constexpr auto mono = &AudioBuffer::setSumMono;
    static constexpr auto stereo = &AudioBuffer::setSumStereo;
    static constexpr auto stereoWithScalar = &AudioBuffer::setSumStereoMono;
};
struct SubtractRoutines : KernelRoutines<engine::kernels::Difference> {
    static constexpr auto mono = &AudioBuffer::setDifferenceMono;
    static constexpr auto stereo = &AudioBuffer::setDifferenceStereo;
    // Operand order matters for this member, unlike the sum: a is the stereo signal and b the
    // single channel taken from both sides.
    static constexpr auto stereoWithScalar = &AudioBuffer::setDifferenceStereoMono;
};
struct MultiplyRoutines : KernelRoutines<engine::kernels::Product> {
    static constexpr auto mono = &AudioBuffer::setProductMono;
    static constexpr auto stereo = &AudioBuffer::setProductStereo;
    static constexpr auto stereoWithScalar = &AudioBuffer::setStereoTimesMono;
};
struct MinRoutines : KernelRoutines<engine::kernels::Minimum> {
    static constexpr auto mono = &AudioBuffer::setMinimumMono;
    static constexpr auto stereo = &AudioBuffer::setMinimumStereo;
    static constexpr auto stereoWithScalar = &AudioBuffer::setMinimumStereoMono;
};
struct MaxRoutines : KernelRoutines<engine::kernels::Maximum> {
    static constexpr auto mono = &AudioBuffer::setMaximumMono;
    static constexpr auto stereo = &AudioBuffer::setMaximumStereo;
    static constexpr auto stereoWithScalar = &AudioBuffer::setMaximumStereoMono;
};
using DivideRoutines = KernelRoutines<QuotientEstimate>;

void setMagnitude(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::kernels::apply(dst, dst.channels, frames, Magnitude{}, engine::kernels::In{src});
}

// The comparisons by value id.
using CompareFunction = void (*)(AudioBuffer&, const AudioBuffer&, const AudioBuffer&,
                                 int32_t) noexcept VANTOR_NONBLOCKING;
// The position in this array is the comparison's value id, so entries must not be reordered: 0 is
// equal, 4 less-or-equal, 9 not less-or-equal. Less-or-equal and not-greater are separate entries
// because, under IEEE rules, they agree for numbers but differ when an operand is NaN.
constexpr CompareFunction kComparisons[] = {
    &AudioBuffer::setCompareEqual,        &AudioBuffer::setCompareGreater,   &AudioBuffer::setCompareLess,
    &AudioBuffer::setCompareGreaterEqual, &AudioBuffer::setCompareLessEqual, &AudioBuffer::setCompareNotEqual,
    &AudioBuffer::setCompareNotGreater,   &AudioBuffer::setCompareNotLess,   &AudioBuffer::setCompareNotGreaterEqual,
    &AudioBuffer::setCompareNotLessEqual,
};
// Derived from the array, so the range check in CompareProcessor::process follows when an entry is
// added; at present ids 0 .. 9 are valid.
constexpr int32_t kComparisonCount = static_cast<int32_t>(std::size(kComparisons));

} // namespace

// ---- controlChannelZero (SignalInputs.h)

const AudioBuffer& controlChannelZero(const AudioBuffer* control, AudioBuffer& work,
                                      int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // The result refers either to control itself or to work, so it is valid only as long as both
    // are, and the next call with the same work overwrites it.
    if (control == nullptr) {
        engine::setConstantZero(work);
        return work;
    }
    // Already a single channel, so it is returned without a copy and work is left untouched.
    if (control->channels == 1)
        return *control;
    // One sample stands for the whole block, so only the first is read and work becomes constant
    // as well.
    if (control->isConstant()) {
        engine::setConstantValue(work, control->samples()[0]);
        return work;
    }
    const float* s = control->samples();
    float* w = work.samples();
    // The mode serves as the step from one frame to the next: with a mode of 2, frame 3 of channel
    // 0 is read from s[6].
    const ptrdiff_t stride = control->mode;
    // The copy stops at work's capacity: with 512 frames and room for 256, only 256 are written.
    const int32_t n = std::min(frames, work.frameCapacity);
    for (int32_t i = 0; i < n; ++i)
        w[i] = s[i * stride];
    // work now holds one sample per frame, so its mode must say so; an earlier call may have left
    // it constant.
    work.mode = 1;
    return work;
}

// ---- ScalarCapableTwoOpAtomProcessor

ScalarCapableTwoOpAtomProcessor::ScalarCapableTwoOpAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(silenceOf(description)),
      mMonoSilence(engine::silentOutport(1)->buffer())
{
    // Read once, here: handleMessage ignores everything, so a later change of this setting on the
    // atom does not reach this processor.
    if (const auto* atom = dynamic_cast<const ScalarCapableTwoOpAtomBase*>(description.atom))
        mSecondInputIsScalar = atom->getSecondInputIsScalar();
}

engine::Inport* ScalarCapableTwoOpAtomProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mA : index == 1 ? &mB : nullptr;
}

engine::Outport* ScalarCapableTwoOpAtomProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

void ScalarCapableTwoOpAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

// Picks the routine's shape from the output's channel count alone. The scalar setting does not
// matter for one channel, where b is a single channel anyway, and a missing output buffer counts
// as mono.
ScalarCapableTwoOpAtomProcessor::Layout ScalarCapableTwoOpAtomProcessor::layout() const noexcept VANTOR_NONBLOCKING
{
    const uint32_t channels = mOutport.buffer() != nullptr ? mOutport.buffer()->channels : 1;
    if (channels == 1)
        return Layout::mono;
    if (channels == 2)
        return mSecondInputIsScalar ? Layout::stereoWithScalar : Layout::stereo;
    // Reached with any count other than 1 or 2; 6 channels with a scalar second input give
    // wideWithScalar, for instance.
    return mSecondInputIsScalar ? Layout::wideWithScalar : Layout::wide;
}

engine::ProcessCallback AddProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<AddRoutines>();
}
engine::ProcessCallback SubtractProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<SubtractRoutines>();
}
engine::ProcessCallback MultiplyProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<MultiplyRoutines>();
}
// All layouts use QuotientEstimate, so quotients are approximate whatever the channel count.
engine::ProcessCallback DivideAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<DivideRoutines>();
}
engine::ProcessCallback MinProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<MinRoutines>();
}
engine::ProcessCallback MaxProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<MaxRoutines>();
}

// ---- CompareProcessor

CompareProcessor::CompareProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(silenceOf(description)),
      mReports(engine::processorReports())
{
    if (const auto* atom = dynamic_cast<const CompareAtom*>(description.atom))
        mComparison = atom->comparisonValue();
}

// Stores the id without checking its range; process does that before using it as an array index.
void CompareProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != compare_messages::kComparisonMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    const int32_t value = arguments->getInt(0);
    // Only a different value allows a new report: 12 sent twice is reported once, while 12, then
    // 3, then 12 is reported twice if a block runs after each.
    if (value != mComparison)
        mReported = false;
    mComparison = value;
}

engine::ProcessCallback CompareProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&CompareProcessor::process>(this);
}

void CompareProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutport.buffer();
    // The id indexes kComparisons directly, so anything outside 0 .. 9 has to be caught here. The
    // output is then zero, which reads as false in every frame.
    if (mComparison < 0 || mComparison >= kComparisonCount) {
        engine::setConstantZero(out);
        if (!mReported) {
            // Set before reporting, so an unknown id produces one report and not one per block.
            mReported = true;
            engine::reportWithNumber(mReports, "compare_atom: unknown comparison ", mComparison);
        }
        return;
    }
    kComparisons[mComparison](out, signalOrSilence(&mA, *mSilence), signalOrSilence(&mB, *mSilence), time->frames);
}

// ---- OneInputProcessor

OneInputProcessor::OneInputProcessor(const engine::ProcessorDescription& description) { setup(description); }

// The one-input functions have no settings to change, so messages are ignored.
void OneInputProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

// The one-input processors below differ only in the routine given to callbackOf; this one uses the
// local setMagnitude, the others take theirs from AudioBuffer.
engine::ProcessCallback AbsProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&setMagnitude>();
}
engine::ProcessCallback ReciprocalProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&AudioBuffer::setReciprocal>();
}
engine::ProcessCallback ExponentialProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&AudioBuffer::setExp>();
}
engine::ProcessCallback LogarithmProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&AudioBuffer::setLn>();
}
engine::ProcessCallback SineProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&AudioBuffer::setSin>();
}
engine::ProcessCallback TanhProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&AudioBuffer::setTanh>();
}

// ---- LimitRangeProcessor

LimitRangeProcessor::LimitRangeProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(silenceOf(description))
{
}

void LimitRangeProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback LimitRangeProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the buffer without a check, so an empty callback is returned when there
    // is none.
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&LimitRangeProcessor::process>(this);
}

void LimitRangeProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = time->frames;
    // The lower bound is applied first and the upper last, so the upper wins when they cross:
    // value 0.5, lower 0.8 and upper 0.2 give 0.8, then 0.2. An upper bound that falls back to
    // silence caps the output at 0.
    AudioBuffer::setMaximum(out, signalOrSilence(&mValue, *mSilence), signalOrSilence(&mLower, *mSilence), frames);
    // Works in place on the maximum just written to out, so these two calls cannot be swapped.
    AudioBuffer::minInPlace(out, signalOrSilence(&mUpper, *mSilence), frames);
}

// ---- MultiplyAddProcessor

MultiplyAddProcessor::MultiplyAddProcessor(const engine::ProcessorDescription& description)
    : mSilence(silenceOf(description))
{
    setup(description);
}

void MultiplyAddProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

// Without an own buffer on outport 0 there is nothing to compute into, so the outports are cleared
// and no callback is given; process relies on this check.
engine::ProcessCallback MultiplyAddProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (getOutport(0) == nullptr || getOutport(0)->ownBuffer() == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&MultiplyAddProcessor::process>(this);
}

// Computes inport 0 plus the products of the pairs that follow: in0 + in1 x in2 + in3 x in4 and so
// on.
void MultiplyAddProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<AudioBuffer*>(getOutport(0)->ownBuffer());
    const int32_t frames = time->frames;
    const uint32_t inputs = getInportCount();
    const auto in = [&](uint32_t k) noexcept VANTOR_NONBLOCKING -> const AudioBuffer& {
        return signalOrSilence(getInport(k), *mSilence);
    };
    // Without a complete pair only inport 0 passes through; with two inports the second has no
    // partner and is ignored, and with none the output is silence.
    if (inputs < 3) {
        AudioBuffer::copyFrom(out, inputs > 0 ? in(0) : *mSilence, frames);
        return;
    }
    // The first pair and the addend go in one call that overwrites out, so the loop can add to it
    // without clearing it first.
    AudioBuffer::setMultiplyAdd(out, in(1), in(2), in(0), frames);
    // Integer division drops an unpaired last inport: 7 inports give 3 pairs, and 6 give 2,
    // leaving inport 5 unused. The loop starts at 1 because pair 0 is done; k = 1 reads inports 3
    // and 4.
    const uint32_t pairs = (inputs - 1) / 2;
    for (uint32_t k = 1; k < pairs; ++k)
        AudioBuffer::multiplyAdd(out, in(2 * k + 1), in(2 * k + 2), frames);
}

// ---- DomainConverterAtomProcessor

DomainConverterAtomProcessor::DomainConverterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(silenceOf(description))
{
    if (const auto* atom = dynamic_cast<const DomainConverterAtom*>(description.atom)) {
        mSource = atom->sourceDomainValue();
        mDestination = atom->destinationDomainValue();
    }
}

// Each message changes one domain and leaves the other. Changing both takes two messages, and a
// block run between them would use the new source with the old destination. Other ids are ignored.
void DomainConverterAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    if (id == domain_converter_messages::kSourceDomainMessage)
        mSource = arguments->getInt(0);
    else if (id == domain_converter_messages::kDestinationDomainMessage)
        mDestination = arguments->getInt(0);
}

engine::ProcessCallback DomainConverterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&DomainConverterAtomProcessor::process>(this);
}

void DomainConverterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The frame count is held to 0 or more before the cast, since -1 would otherwise turn into
    // 4294967295 frames.
    engine::convertSignalDomain(static_cast<uint32_t>(mSource), static_cast<uint32_t>(mDestination), *mOutport.buffer(),
                                signalOrSilence(&mInport, *mSilence), static_cast<uint32_t>(std::max(time->frames, 0)),
                                static_cast<float>(time->sampleRate));
}

} // namespace zrv::common_atoms
