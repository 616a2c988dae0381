// Passes one of two audio inputs, chosen by a boolean selector.
//
// Inports: 0 input A, 1 input B, 2 the selector (boolean events: false A,
// true B). Outport 0 forwards: to the selected input's source in a block
// without selector events (nothing is copied), else to the work buffer,
// which takes the selected input frame by frame. An event at 24.8 time t
// applies from the first frame i with i x 256 >= t.
//
// The fading switcher crossfades linearly over 1/99.99999 s (about 10 ms)
// instead. The first value it sees after construction or deactivate is
// taken at once, without a fade, when it arrives in the first block
// processed.
//
// Built on the model thread; the callbacks and deactivate on the audio
// thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) AudioSwitcherProcessor : public FixedPortsProcessor<AudioSwitcherProcessor> {
public:
    // Two audio inputs and the boolean selector; one audio outport.
    static constexpr PortSignature kPortSignature{
        portRule({kFloatAudioPort, kFloatAudioPort, kBooleanParameterPort}, 3), portRule({kFloatAudioPort}, 1)};

    explicit AudioSwitcherProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mInputA, &mInputB, &mSelector}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool selection() const noexcept VANTOR_NONBLOCKING { return mSelection; }

protected:
    // No selector events in this block: the selection in force at its start
    // (kept when the selector shows none), forwarded without a copy.
    void forwardSelected() noexcept VANTOR_NONBLOCKING;

    AudioInport mInputA;
    AudioInport mInputB;
    DiscreteParameterInport mSelector;
    ProxyAudioOutport mOutport;
    AudioOutport mWork;
    AudioOutport* mSilence;
    bool mSelection = false;
};

class alignas(64) FadingAudioSwitcherProcessor : public AudioSwitcherProcessor {
public:
    explicit FadingAudioSwitcherProcessor(const ProcessorDescription& description);

    // The two-channel loop for a two-channel work buffer, else the loop
    // that fades every channel of each frame.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The next value is taken without a fade.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processChannels(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float position() const noexcept VANTOR_NONBLOCKING { return mPosition; }
    float increment() const noexcept VANTOR_NONBLOCKING { return mIncrement; }

private:
    template <int Channels>
    void fade(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    bool mJump = true;
    float mPosition = 0.0f;  // 0 = A, 1 = B
    float mIncrement = 0.0f; // per frame
    float mStep = 0.0f;
    FadeStep mFadeStep{99.99999f}; // a full fade lasts about 10 ms
};

} // namespace engine
