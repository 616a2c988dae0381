#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"

#include "engine/model/common_atoms/filter/SvfFilterAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

constexpr int32_t kDefaultNonlinearity = SvfFilterAtomProcessor::kSoftLimit;
constexpr int32_t kDefaultResonanceMode = svf::kResonanceQ;

} // namespace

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
      mState(kStateFloats)
{
    if (const auto* atom = dynamic_cast<const SvfFilterAtom*>(description.atom)) {
        mNonlinearity = atom->nonlinearityValue();
        mResonanceMode = atom->resonanceModeValue();
        mInternalOversampling = atom->getInternalOversampling();
        mClipGain = svfClipGain(atom->getClipLevel());
        mReciprocalClipGain = 1.0f / mClipGain;
    }
}

void SvfFilterAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case SvfFilterAtom::kInternalOversamplingMessage:
        mInternalOversampling = arguments->getInt(0);
        refreshAndNotifyParent();
        break;
    case SvfFilterAtom::kNonlinearityMessage:
        mNonlinearity = arguments->getInt(0);
        refreshAndNotifyParent();
        break;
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
    engine::clearFloats(mState.data(), static_cast<int32_t>(kStateFloats));
}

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
    default:
        return softLimit ? ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 4, true>>(this)
                         : ProcessCallback::make<&SvfFilterAtomProcessor::process<Layout, 4, false>>(this);
    }
}

engine::ProcessCallback SvfFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    const auto* out = static_cast<const AudioBuffer*>(mOutport.resolveBuffer());
    if (out == nullptr)
        return {};
    // The model bounds the factor to 1 .. 4; a value past it still runs.
    const int32_t factor = std::clamp(mInternalOversampling, 1, 4);
    const bool softLimit = mNonlinearity == kSoftLimit;
    switch (layoutOf(out->channels)) {
    case 4: return entryFor<4>(factor, softLimit);
    case 2: return entryFor<2>(factor, softLimit);
    default: return entryFor<1>(factor, softLimit);
    }
}

template <int32_t Layout, int32_t Factor, bool SoftLimit>
void SvfFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Until the kernels exist every entry passes its input through.
    copyInputToOutput(blockFrames(*time));
}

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
    template void SvfFilterAtomProcessor::process<LAYOUT, 4, true>(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;

// The 24 entry points, also for callers outside this file (tests, benchmarks).
SVF_ENTRIES(4)
SVF_ENTRIES(2)
SVF_ENTRIES(1)

#undef SVF_ENTRIES

int32_t SvfFilterAtomProcessor::blockFrames(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    return std::clamp(time.frames, 0, output().frameCapacity);
}

const AudioBuffer& SvfFilterAtomProcessor::input() const noexcept VANTOR_NONBLOCKING
{
    return engine::audioOrSilence(mSignal, *mSilence);
}

svf::Controls SvfFilterAtomProcessor::controls(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    return {&engine::audioOrSilence(mCutoff, *mControlSilence),
            &engine::audioOrSilence(mGain, *mControlSilence),
            &engine::audioOrSilence(mResonance, *mControlSilence),
            time.sampleRateReciprocal,
            mResonanceMode,
            mReciprocalClipGain};
}

void SvfFilterAtomProcessor::copyInputToOutput(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = input();
    AudioBuffer& out = output();
    const uint32_t channels = out.channels;
    if (in.channels == channels) {
        AudioBuffer::copyFrom(out, in, frames);
        return;
    }
    const uint32_t present = std::min(in.channels, channels);
    const float* s = in.samples();
    if (in.isConstant()) {
        float frame[8] = {};
        for (uint32_t c = 0; c < present; ++c)
            frame[c] = s[c];
        AudioBuffer::setConstantFrame(out, frame);
        return;
    }
    float* o = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        const float* from = s + static_cast<ptrdiff_t>(i) * in.channels;
        float* to = o + static_cast<ptrdiff_t>(i) * channels;
        for (uint32_t c = 0; c < channels; ++c)
            to[c] = c < present ? from[c] : 0.0f;
    }
    out.mode = static_cast<int32_t>(channels);
}

} // namespace zrv::common_atoms
