/*
 * Mixes one channel strip into interleaved stereo by choosing, per block, one of 32 specialised
 * loops. The callback is picked from the connection state of inport 3 and the input layout fixed
 * at construction, so a change of that connection has to trigger a new pick. Every callback first
 * tries the silent-input shortcut, which finishes the block by itself; otherwise the work goes to
 * renderStereo or, for stereo with silent pan, to a plain multiply. The two routes leave the
 * output buffer in different modes, so each one sets the mode itself.
 */
#include "engine/processors/MixerModuleProcessor.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <array>
#include <utility>

namespace engine {

MixerModuleProcessor::MixerModuleProcessor(const ProcessorDescription& description)
    : mOutport(workFrames(description), 2),
      mSilence(silentOutport(2)),
      mStereoInput(description.inportTypes.size() > 0 && description.inportTypes.channelCountAt(0) == 2)
{
}

void MixerModuleProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback MixerModuleProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mAssignment.isConnected())
        return ProcessCallback::make<&MixerModuleProcessor::processCrossfading>(this);
    if (mStereoInput)
        return ProcessCallback::make<&MixerModuleProcessor::processStereo>(this);
    return ProcessCallback::make<&MixerModuleProcessor::processMono>(this);
}

// The callback depends on whether inport 3 is connected, so the parent has to be told to fetch it
// again; the other inports do not affect the choice.
void MixerModuleProcessor::inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 3)
        refreshAndNotifyParent();
}

void MixerModuleProcessor::inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 3)
        refreshAndNotifyParent();
}

// True means the output is already complete and the caller must return without rendering.
bool MixerModuleProcessor::outputSilenceForSilentInput() noexcept VANTOR_NONBLOCKING
{
    if (!isSilentConstant(audioOrSilence(mSignal, *mSilence)))
        return false;
    setConstantZero(*mOutport.buffer());
    return true;
}

namespace {

// One mixer loop per layout, so that each compiles to straight vector code:
// a stereo or mono signal, each input per-sample or constant (read at frame
// 0), and with or without the crossfade gain of `side`.
template <bool StereoIn, bool SignalVaries, bool GainVaries, bool PanVaries, bool Crossfade>
void mixKernel(const float* __restrict s, const float* __restrict g, const float* __restrict p,
               const float* __restrict w, float side, float* __restrict o, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // A stride of 0 makes every frame read the same first sample or pair, which is how a constant
    // signal fills the block.
    constexpr int32_t inStride = SignalVaries ? (StereoIn ? 2 : 1) : 0;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = s[i * inStride];
        const float inR = StereoIn ? s[i * inStride + 1] : inL;
        const float pan = p[PanVaries ? i : 0];
        float gain = g[GainVaries ? i : 0];
        // The crossfader pointer is read only in this branch, so the other kernels accept null for
        // it.
        if constexpr (Crossfade) {
            // For side A (side = -1), w = 0 gives x = 1 and 1.5 is held to 1; w = 0.5 gives x =
            // 0.5 and a gain of 0.375; w = 1 gives 0. The cap keeps full level until w is about
            // 0.18.
            const float x = 1.0f + side * w[i];
            gain *= std::min(1.0f, 1.5f * x * x);
        }
        o[2 * i] = inL * mixerPanGain(1.0f - pan) * gain;
        o[2 * i + 1] = inR * mixerPanGain(1.0f + pan) * gain;
    }
}

using MixKernel = void (*)(const float*, const float*, const float*, const float*, float, float*,
                           int32_t) noexcept VANTOR_NONBLOCKING;

// The bit order here must match the index built in renderStereo. Index 7, for example, is a stereo
// per-sample signal with per-sample gain, constant pan and no crossfade.
template <int Index>
constexpr MixKernel kernelAt() noexcept
{
    return &mixKernel<(Index & 1) != 0, (Index & 2) != 0, (Index & 4) != 0, (Index & 8) != 0, (Index & 16) != 0>;
}

template <int... Index>
constexpr std::array<MixKernel, sizeof...(Index)> kernelTable(std::integer_sequence<int, Index...>) noexcept
{
    return {kernelAt<Index>()...};
}

constexpr std::array<MixKernel, 32> kMixKernels = kernelTable(std::make_integer_sequence<int, 32>());

} // namespace

void MixerModuleProcessor::renderStereo(const BlockTimeInfo& time, float side) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = audioOrSilence(mSignal, *mSilence);
    const AudioBuffer& gain = audioOrSilence(mGain, *mSilence);
    const AudioBuffer& pan = audioOrSilence(mPan, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    // Without a crossfader buffer the block is rendered at full level, whatever the side.
    const bool crossfade = side != 0.0f && time.crossfader != nullptr;
    // A mono signal serves both sides; a stereo one is read as L, R.
    const int index = (in.channels >= 2 ? 1 : 0) | (in.mode != 0 ? 2 : 0) | (gain.mode != 0 ? 4 : 0) |
                      (pan.mode != 0 ? 8 : 0) | (crossfade ? 16 : 0);
    if (in.mode != 0 && in.mode != (in.channels >= 2 ? 2 : 1)) {
        // Wider signals than stereo: the first two channels of each frame.
        const int32_t stride = in.mode;
        const float* s = in.samples();
        for (int32_t i = 0; i < time.frames; ++i) {
            const float frame[2] = {s[i * stride], s[i * stride + 1]};
            // Each frame is copied to a pair and rendered as a block of one, so the signal-varies
            // bit is cleared. Gain and pan advance by their own mode, which keeps a constant one
            // (mode 0) at its first value.
            kMixKernels[static_cast<size_t>(index & ~2)](
                frame, gain.samples() + i * gain.mode, pan.samples() + i * pan.mode,
                crossfade ? time.crossfader + i : nullptr, side, out.samples() + 2 * i, 1);
        }
    } else {
        kMixKernels[static_cast<size_t>(index)](in.samples(), gain.samples(), pan.samples(), time.crossfader, side,
                                                out.samples(), time.frames);
    }
    // An earlier silent block may have left the buffer marked constant; mode 2 marks it as
    // interleaved per-frame stereo again.
    out.mode = 2;
}

void MixerModuleProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (outputSilenceForSilentInput())
        return;
    // The pan law gives 1.0001561 at the centre, so this branch differs from renderStereo by that
    // small factor.
    if (isSilentConstant(audioOrSilence(mPan, *mSilence))) {
        AudioBuffer::setStereoTimesMono(*mOutport.buffer(), audioOrSilence(mSignal, *mSilence),
                                        audioOrSilence(mGain, *mSilence), time->frames);
        return;
    }
    renderStereo(*time, 0.0f);
}

void MixerModuleProcessor::processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (outputSilenceForSilentInput())
        return;
    renderStereo(*time, 0.0f);
}

void MixerModuleProcessor::processCrossfading(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (outputSilenceForSilentInput())
        return;
    // The last event's value holds for the whole block. With no event, or a value other than 1 or
    // 2, the strip is on side A.
    const int32_t assignment =
        mAssignment.getEventCount() > 0 ? static_cast<const IntEvent*>(mAssignment.lastEvent())->value : crossfade_a;
    if (assignment == crossfade_ab) {
        if (mStereoInput)
            processStereo(time);
        else
            renderStereo(*time, 0.0f);
        return;
    }
    // Side A fades out towards w = +1, side B towards w = -1.
    renderStereo(*time, assignment == crossfade_b ? 1.0f : -1.0f);
}

} // namespace engine
