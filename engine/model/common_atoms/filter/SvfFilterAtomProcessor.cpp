/*
 * Filters each block with a kernel picked in two stages. Channel layout, oversampling factor and
 * soft limiting are template arguments, fixed when getProcessCallback chooses an instantiation of
 * process; the filter type is read from its inport in every block and looked up in a compile-time
 * table. Clip gain and resonance mode are plain values handed to the kernel with the block's
 * buffers. Settings come from the atom at construction and from messages afterwards. The kernels
 * share one state array, which activate clears. Blocks without a usable type, or with the filter
 * disabled, copy the input to the output.
 */
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"

#include "engine/model/common_atoms/filter/SvfFilterAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

// These two defaults hold for a processor built without an SvfFilterAtom; an atom supplies its own
// through its value getters.
constexpr int32_t kDefaultNonlinearity = SvfFilterAtomProcessor::kSoftLimit;
constexpr int32_t kDefaultResonanceMode = svf::kResonanceQ;

using svf::Mix;

// The kernel of a layout for each filter type 0 .. 12 at a factor, plain or
// limited: the bell at one sub-step whatever the factor, the shelves never
// limited, the cascades always limited at max(2, factor) sub-steps; 9 and 10
// name none.
template <int32_t Layout, int32_t Factor, bool Limited>
constexpr std::array<svf::Kernel, 13> layoutKernels() noexcept
{
    // Factors 1 and 2 both give 2 sub-steps; 3 and 4 stay as they are.
    constexpr int32_t kCascadeSteps = std::max(Factor, 2);
    // The position in this list is the filter type's number, so entries cannot be reordered and a
    // new type belongs at its own index. The null entries must stay in step with namesKernel:
    // process calls the looked-up pointer without testing it.
    return {&svf::filterChannels<Layout, Mix::lowpass12, Factor, Limited>,
            &svf::filterChannels<Layout, Mix::highpass12, Factor, Limited>,
            &svf::filterChannels<Layout, Mix::bandpass, Factor, Limited>,
            &svf::filterChannels<Layout, Mix::bell, 1, Limited>,
            &svf::filterChannels<Layout, Mix::notch, Factor, Limited>,
            &svf::filterChannels<Layout, Mix::loshelf, Factor, false>,
            &svf::filterChannels<Layout, Mix::hishelf, Factor, false>,
            &svf::filterChannels<Layout, Mix::allpass, Factor, Limited>,
            &svf::filterChannels<Layout, Mix::lowpass24, kCascadeSteps, true>,
            nullptr,
            nullptr,
            &svf::filterChannels<Layout, Mix::highpass24, kCascadeSteps, true>,
            &svf::filterChannels<Layout, Mix::bandpass12, kCascadeSteps, true>};
}

// One table per combination of layout, factor and limiting, computed at compile time, so that
// choosing a kernel on the audio thread is a single array read.
template <int32_t Layout, int32_t Factor, bool Limited>
constexpr std::array<svf::Kernel, 13> kLayoutKernels = layoutKernels<Layout, Factor, Limited>();

} // namespace

// 20 dB gives 10 and -20 dB gives 0.1. The constructor and the atom's clip-level message both
// convert through this function, so a built processor and an updated one get the same gain for the
// same level.
float svfClipGain(double decibels) noexcept { return static_cast<float>(std::pow(10.0, decibels * 0.05)); }

SvfFilterAtomProcessor::SvfFilterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0))),
      mControlSilence(engine::silentOutport(1)),
      mNonlinearity(kDefaultNonlinearity),
      mResonanceMode(kDefaultResonanceMode),
      mInternalOversampling(1),
      mClipGain(1.0f),
      mReciprocalClipGain(1.0f),
      mState(kStateFloats),
      mReports(engine::processorReports())
{
    // The cast gives null for a missing atom as well as for one of another class; both leave the
    // initial values in place.
    if (const auto* atom = dynamic_cast<const SvfFilterAtom*>(description.atom)) {
        mNonlinearity = atom->nonlinearityValue();
        mResonanceMode = atom->resonanceModeValue();
        mInternalOversampling = atom->getInternalOversampling();
        mClipGain = svfClipGain(atom->getClipLevel());
        // Kernels receive the reciprocal, not the gain, so it has to be renewed wherever the gain
        // is set: a gain of 0.5 gives 2.
        mReciprocalClipGain = 1.0f / mClipGain;
    }
}

// Messages without an argument are dropped before the id is looked at. Settings that select the
// callback need a refresh after they are stored; the others are picked up by controls() in the
// next block.
void SvfFilterAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case SvfFilterAtom::kInternalOversamplingMessage:
        mInternalOversampling = arguments->getInt(0);
        // The factor is a template argument of the callback in use, so storing it alone would
        // leave the old instantiation running.
        refreshAndNotifyParent();
        break;
    case SvfFilterAtom::kNonlinearityMessage:
        mNonlinearity = arguments->getInt(0);
        refreshAndNotifyParent();
        break;
    // Both values change together, and no new callback is needed because the reciprocal is passed
    // to the kernel per block.
    case SvfFilterAtom::kClipGainMessage:
        mClipGain = arguments->getFloat(0);
        mReciprocalClipGain = 1.0f / mClipGain;
        break;
    case SvfFilterAtom::kResonanceModeMessage: mResonanceMode = arguments->getInt(0); break;
    default: break;
    }
}

void SvfFilterAtomProcessor::activate() noexcept VANTOR_NONBLOCKING
{
    Processor::activate();
    // Filtering restarts from zero instead of ringing on from before the activation. Changing the
    // type or the callback does not clear the state here.
    engine::clearFloats(mState.data(), static_cast<int32_t>(kStateFloats));
}

// Turns run-time choices into template arguments: eight instantiations per layout, four factors
// each with and without soft limiting.
template <int32_t Layout>
engine::ProcessCallback SvfFilterAtomProcessor::entryFor(int32_t factor, bool softLimit) noexcept VANTOR_NONBLOCKING
{
    using engine::ProcessCallback;
    switch (factor) {
    case 1:
        return softLimit ? ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 1, true>>(this)
                         : ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 1, false>>(this);
    case 2:
        return softLimit ? ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 2, true>>(this)
                         : ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 2, false>>(this);
    case 3:
        return softLimit ? ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 3, true>>(this)
                         : ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 3, false>>(this);
    // Stands for factor 4; getProcessCallback has already clamped the factor to 1 .. 4.
    default:
        return softLimit ? ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 4, true>>(this)
                         : ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 4, false>>(this);
    }
}

engine::ProcessCallback SvfFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    const auto* out = static_cast<const AudioBuffer*>(mOutport.resolveBuffer());
    // process writes through output() without a check of its own, so without a buffer there must
    // be no callback to run.
    if (out == nullptr)
        return {};
    // The model bounds the factor to 1 .. 4; a value past it still runs.
    const int32_t factor = std::clamp(mInternalOversampling, 1, 4);
    // Any nonlinearity other than kSoftLimit selects the plain set. The table still overrides this
    // for some types: the 24 dB cascades stay limited in the plain set, and the shelves stay
    // unlimited in the other.
    const bool softLimit = mNonlinearity == kSoftLimit;
    switch (layoutOf(out->channels)) {
    case 8: return entryFor<8>(factor, softLimit);
    case 4: return entryFor<4>(factor, softLimit);
    case 2: return entryFor<2>(factor, softLimit);
    default: return entryFor<1>(factor, softLimit);
    }
}

template <int32_t Layout, int32_t Factor, bool SoftLimit>
svf::Kernel SvfFilterAtomProcessor::kernelFor(int32_t type) noexcept VANTOR_NONBLOCKING
{
    // The check comes before the conversion to size_t, which would turn a type of -1 into a huge
    // index.
    if (!namesKernel(type))
        return nullptr;
    return kLayoutKernels<Layout, Factor, SoftLimit>[static_cast<size_t>(type)];
}

template <int32_t Layout, int32_t Factor, bool SoftLimit>
void SvfFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = blockFrames(*time);
    // The last value in the block decides for the whole block, and true is the fallback, so a
    // filter with no enable value runs.
    const bool enabled = engine::lastBoolValue(mEnable, true);
    if (!enabled || mType.getEventCount() == 0) {
        copyInputToOutput(frames);
        return;
    }
    // Reading the last event relies on the count test above. Earlier type events of the same block
    // are ignored, and the type found applies from the first frame on.
    const int32_t type = static_cast<const engine::IntEvent*>(mType.lastEvent())->value;
    // Tested ahead of namesKernel so that bypass, a regular choice, copies the input without an
    // unknown-type report.
    if (type == kBypass) {
        copyInputToOutput(frames);
        return;
    }
    if (!namesKernel(type)) {
        unknownType(type, frames);
        return;
    }
    kernelFor<Layout, Factor, SoftLimit>(type)(kernelIo(*time, frames));
}

void SvfFilterAtomProcessor::unknownType(int32_t type, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!mReportedUnknownType) {
        // Set once and not reset in this file: a stuck bad type would otherwise report in every
        // block. A different unknown type later on is passed through without a further report.
        mReportedUnknownType = true;
        engine::reportWithNumber(mReports, "Unknown state-variable filter type, input passed through: ", type);
    }
    copyInputToOutput(frames);
}

// The template bodies live in this source file, so callers elsewhere can link just to what is
// instantiated here. Each use covers four factors, limited or not, for process and for kernelFor;
// a new layout or factor needs its own entries.
#define SVF_ENTRIES(LAYOUT)                                                                                            \
    template void SvfFilterAtomProcessor::process<LAYOUT, 1, false>(                                                   \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 1, true>(                                                    \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 2, false>(                                                   \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 2, true>(                                                    \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 3, false>(                                                   \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 3, true>(                                                    \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 4, false>(                                                   \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template void SvfFilterAtomProcessor::process<LAYOUT, 4, true>(                                                    \
        engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;                                                           \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 1, false>(int32_t) noexcept VANTOR_NONBLOCKING;     \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 1, true>(int32_t) noexcept VANTOR_NONBLOCKING;      \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 2, false>(int32_t) noexcept VANTOR_NONBLOCKING;     \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 2, true>(int32_t) noexcept VANTOR_NONBLOCKING;      \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 3, false>(int32_t) noexcept VANTOR_NONBLOCKING;     \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 3, true>(int32_t) noexcept VANTOR_NONBLOCKING;      \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 4, false>(int32_t) noexcept VANTOR_NONBLOCKING;     \
    template svf::Kernel SvfFilterAtomProcessor::kernelFor<LAYOUT, 4, true>(int32_t) noexcept VANTOR_NONBLOCKING;

// The 32 entry points and their tables, also for callers outside this file
// (tests, benchmarks).
SVF_ENTRIES(8)
SVF_ENTRIES(4)
SVF_ENTRIES(2)
SVF_ENTRIES(1)

#undef SVF_ENTRIES

int32_t SvfFilterAtomProcessor::blockFrames(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    // A negative count becomes 0 and a count beyond the outport's buffer is cut: 600 frames with a
    // capacity of 512 give 512.
    return std::clamp(time.frames, 0, output().frameCapacity);
}

const AudioBuffer& SvfFilterAtomProcessor::input() const noexcept VANTOR_NONBLOCKING
{
    return engine::audioOrSilence(mSignal, *mSilence);
}

svf::Controls SvfFilterAtomProcessor::controls(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    // The initialisers are positional: cutoff, gain, resonance, then the scalars. Mode and
    // reciprocal are copied afresh for every block, which is how their messages take effect.
    return {&engine::audioOrSilence(mCutoff, *mControlSilence),
            &engine::audioOrSilence(mGain, *mControlSilence),
            &engine::audioOrSilence(mResonance, *mControlSilence),
            time.sampleRateReciprocal,
            mResonanceMode,
            mReciprocalClipGain};
}

svf::KernelIo SvfFilterAtomProcessor::kernelIo(const engine::BlockTimeInfo& time,
                                               int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Holds addresses of the port buffers and of the persistent state, so it is built anew per
    // block and not kept.
    return {&input(), &output(), controls(time), state(), frames};
}

void SvfFilterAtomProcessor::copyInputToOutput(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // The filter state is left untouched, so when filtering resumes after a copied block it
    // continues from the values of the last filtered one.
    svf::copyBlock(output(), input(), frames);
}

} // namespace zrv::common_atoms
