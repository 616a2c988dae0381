// An envelope that behaves like an analog ADSR circuit: an exponential
// approach to an attack target above full scale (gate 1.5), an exponential
// decay to the sustain level once the level has passed 1.0, an exponential
// release with the gate off. Computed once per group of four samples and
// written as linear ramps (EnvelopeWriter); a group that does not fit the
// block is finished at the start of the next one, and the groups of a block
// start after those carried samples.
//
// Ports (from the description): inports 0 the gate (boolean events), 1
// attack, 2 decay, 3 sustain, 4 release (one-channel audio, read at each
// group's first sample; unconnected reads 0); outports 0 the envelope (one
// channel), 1 whether it is active (boolean events; false at time 0 from
// construction). An attack, decay or release value x gives the per-group
// coefficient exp(6 - 8x) x 4 / rate (0: about 2.5 ms, 1: about 7.4 s); a
// sustain value x the level x^2. The rate is the block's (oversampling
// included).
//
// Built on the model thread; the callback and deactivate on the audio
// thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/processors/EnvelopeWriter.h"
#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) AnalogAdsrProcessor : public DynamicPortsProcessor {
public:
    static constexpr float kGateOn = 1.5f;
    static constexpr float kActiveThreshold = 1e-5f;

    explicit AnalogAdsrProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Back to silence: the state zeroed, a pending false on outport 1 when
    // it was active.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float level() const noexcept VANTOR_NONBLOCKING { return mLevel; }
    float gate() const noexcept VANTOR_NONBLOCKING { return mGate; }
    bool isActive() const noexcept VANTOR_NONBLOCKING { return mActive; }
    bool attackDone() const noexcept VANTOR_NONBLOCKING { return mAttackDone; }

private:
    // The coefficient of an attack, decay or release value.
    float coefficient(float x) const noexcept VANTOR_NONBLOCKING;

    EnvelopeWriter mWriter{&mLastValue};
    double mRate = 0.0;
    float mLogTerm = 0.0f; // 6 - ln(rate / 4)
    float mGate = 0.0f;
    float mLevel = 0.0f;
    float mPreviousLevel = 0.0f;
    bool mAttackDone = false;
    float mLastValue = 0.0f;
    bool mActive = false;
};

} // namespace engine
