/*
 * Mixes one mono or stereo signal to a stereo output with gain, pan and an optional crossfader
 * side. getProcessCallback picks one of three callbacks from the assignment connection and the
 * input's channel count. All three first try to answer a silent signal with a constant zero, and
 * otherwise most paths end in renderStereo, which does the work frame by frame.
 */
#include "engine/dsp/processors/MixerModuleProcessor.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>

namespace engine {

// The size test comes first so that channelCountAt(0) is not asked of an empty list.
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

// getProcessCallback depends on a connection, so a change at index 3 has the choice made again.
// Signal, gain and pan are looked up in each block and need nothing here.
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

bool MixerModuleProcessor::outputSilenceForSilentInput() noexcept VANTOR_NONBLOCKING
{
    if (!isSilentConstant(audioOrSilence(mSignal, *mSilence)))
        return false;
    setConstantZero(*mOutport.buffer());
    return true;
}

void MixerModuleProcessor::renderStereo(const BlockTimeInfo& time, float side) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = audioOrSilence(mSignal, *mSilence);
    const AudioBuffer& gain = audioOrSilence(mGain, *mSilence);
    const AudioBuffer& pan = audioOrSilence(mPan, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = time.frames;
    // A mono signal serves both sides; a stereo one is read as L, R.
    const int32_t inStride = in.mode;
    const int32_t rightOffset = in.channels >= 2 ? 1 : 0;
    const float* s = in.samples();
    const float* g = gain.samples();
    const float* p = pan.samples();
    const int32_t gainStride = gain.mode;
    const int32_t panStride = pan.mode;
    const float* crossfader = side != 0.0f ? time.crossfader : nullptr;
    float* o = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        const float pi = p[i * panStride];
        float gi = g[i * gainStride];
        if (crossfader != nullptr) {
            // With side -1 a crossfader value of 0 gives w = 1 and full gain (1.5 is capped at 1),
            // 0.5 gives 0.375 and 1 gives 0.
            const float w = 1.0f + side * crossfader[i];
            gi *= std::min(1.0f, 1.5f * w * w);
        }
        o[2 * i] = s[i * inStride] * mixerPanGain(1.0f - pi) * gi;
        o[2 * i + 1] = s[i * inStride + rightOffset] * mixerPanGain(1.0f + pi) * gi;
    }
    // An earlier silent block may have left the buffer marked constant.
    out.mode = 2;
}

void MixerModuleProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (outputSilenceForSilentInput())
        return;
    // A constant pan of 0, or none connected, needs no pan gains.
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
    // The last event holds for the whole block; without events side A applies.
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
