// Gain, pan and crossfader assignment of one channel strip; always stereo.
//
// Inports: 0 the signal (one or two channels, from the description), 1 the
// gain (a linear factor per frame), 2 the pan (-1 left .. +1 right per
// frame), 3 the crossfader assignment (integer events: 0 side A, 1 both,
// 2 side B; optional). Outport 0: the two-channel result.
//
// Each side gets g(v) = 1.1805120706558228 v - 0.1803559958934784 v^2 with
// v = 1 - pan (left) and 1 + pan (right): 1.0001561 at the centre, 1.6396 and
// 0 at a hard pan. A silent constant input gives a constant zero block; a
// silent constant pan (stereo input) skips the pan law: both sides are the
// input times the gain. With the assignment connected, side A is scaled by
// min(1, 1.5 (1 - w)^2) and side B by min(1, 1.5 (1 + w)^2) for the block's
// crossfader position w.
//
// Built on the model thread; the callbacks on the audio thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

namespace engine {

// The mixer's pan law for one side.
inline float mixerPanGain(float v) noexcept VANTOR_NONBLOCKING
{
    return 1.1805120706558228f * v - 0.1803559958934784f * v * v;
}

class alignas(64) MixerModuleProcessor : public FixedPortsProcessor<MixerModuleProcessor> {
public:
    enum CrossfadeAssignment : int32_t { crossfade_a = 0, crossfade_ab = 1, crossfade_b = 2 };

    // Signal, gain and pan audio, the crossfader assignment (integer values;
    // the description may leave it out); one audio outport.
    static constexpr PortSignature kPortSignature{
        portRule({kFloatAudioPort, kFloatAudioPort, kFloatAudioPort, kIntegerValuePort}, 3),
        portRule({kFloatAudioPort}, 1)};

    explicit MixerModuleProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 3; }
    // The crossfading callback while inport 3 is connected, else the stereo
    // or the mono one.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 4> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mGain, &mPan, &mAssignment}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processCrossfading(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    // The shortcut of every callback: a silent constant input.
    bool outputSilenceForSilentInput() noexcept VANTOR_NONBLOCKING;
    // out = the stereo formula, times the crossfade gain of `side` (0 none,
    // -1 side A, +1 side B) per frame.
    void renderStereo(const BlockTimeInfo& time, float side) noexcept VANTOR_NONBLOCKING;

    AudioInport mSignal;
    AudioInport mGain;
    AudioInport mPan;
    DiscreteParameterInport mAssignment;
    AudioOutport mOutport;
    AudioOutport* mSilence;
    bool mStereoInput;
};

} // namespace engine
