// Two-input audio arithmetic of the track graph.
//
// AdditionProcessor22: outport 0 = inport 0 + inport 1, both read as stereo
// (the track graph's summing points). MultiplicationProcessor21: outport 0 =
// inport 0 (stereo) x inport 1 (mono gain; send amounts). Constant inputs
// give a constant output; an unconnected inport reads as silence. The
// outport has the engine block size << the description's oversampling shift
// frames and two channels: a description whose outport type 0 is not
// stereo is refused (std::invalid_argument).
//
// Built on the model thread; the callbacks on the audio thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) AdditionProcessor22 : public FixedPortsProcessor<AdditionProcessor22> {
public:
    explicit AdditionProcessor22(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mA, &mB}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    AudioInport mA;
    AudioInport mB;
    AudioOutport mOutport;
    AudioOutport* mSilence;
};

class alignas(64) MultiplicationProcessor21 : public FixedPortsProcessor<MultiplicationProcessor21> {
public:
    explicit MultiplicationProcessor21(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mGain}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    AudioInport mSignal;
    AudioInport mGain;
    AudioOutport mOutport;
    AudioOutport* mStereoSilence;
    AudioOutport* mMonoSilence;
};

} // namespace engine
