// Silences its input by a boolean, with a 20 ms smoothstep fade.
//
// Inports: 0 the signal, 1 the mute (boolean events). Outport 0 forwards:
// to the input's source while it plays unchanged, to the silent outport
// while it is muted, and to the work buffer while it fades. An event at
// 24.8 time t applies from frame t >> 8. With invert (message 0) the signal
// plays while the mute input is true.
//
// The first block processed, and a block after one or more blocks that were
// not processed, jump to the target without a fade. A work buffer of 4 or 8
// channels has no callback (its owners never build one).
//
// Built on the model thread; messages and the callback on the audio thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) MuteProcessor : public FixedPortsProcessor<MuteProcessor> {
public:
    static constexpr int32_t kInvertMessage = 0;

    explicit MuteProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mMute}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Renders frames [from, to) of the fade: x += d (held to 0 .. 1), gain
    // 3x^2 - 2x^3. Stops the fade at either end and answers whether it did.
    bool applyFade(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;

    bool isInverted() const noexcept VANTOR_NONBLOCKING { return mInvert; }

protected:
    // The invert flag a subclass takes from its owner at construction.
    void setInverted(bool invert) noexcept { mInvert = invert; }

private:
    // Aims the fade at the gain for mute value v (1 when v equals invert).
    void retarget(bool v) noexcept VANTOR_NONBLOCKING;

    AudioInport mSignal;
    DiscreteParameterInport mMute;
    AudioOutport mWork;
    ProxyAudioOutport mOutport;
    AudioOutport* mSilence;
    float mStep = 0.0f;
    float mTarget = 0.0f;    // t, 0 or 1
    float mIncrement = 0.0f; // d, per frame
    float mPosition = 0.0f;  // x
    uint64_t mLastBlock = 0;
    bool mInvert = false;
    FadeStep mFadeStep{49.999996f}; // a full fade lasts 20 ms
};

} // namespace engine
