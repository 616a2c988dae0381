// Three small event processors (ports from the description):
//
// EventSwitchProcessor: inport 0 data (trigger events), 1 control (boolean
// events); outport 0 triggers. A data event passes when the control event
// in effect at its sample is true (the first control event for a data
// event before all of them); with a single control event its value decides
// for the whole block; with none nothing passes. Only times are kept.
//
// TimerProcessor: inport 0 a rate as a pitch (one-channel audio, constant
// or per sample; 69 is 440 Hz); outport 0 triggers at that rate, the first
// at time 0. Several events may fall into one sample; a block never gets
// more than an event buffer holds: the rest are dropped and counted, and
// the timer keeps its pace.
//
// BandlimitedImpulseProcessor: inport 0 amplitudes (float events); outport 0
// one or two channels of band-limited impulses: an event at 24.8 time t adds
// a x row (t & 255) of the 16-tap sinc table from frame t >> 8, its peak
// 7 + (t & 255) / 256 frames later. The outport has 16 frames beyond the
// block for the tail, which the next block starts with. Without events and
// tail the output is a constant zero. Carried-over events (negative times)
// and events past the block are ignored.
//
// Each declares the port signature its constructor checks: a description
// that does not fit gets the silent processor from its creator.
//
// Built on the model thread; the callbacks on the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) EventSwitchProcessor : public DynamicPortsProcessor {
public:
    static constexpr PortSignature kPortSignature{portRule({PortKind::code(8), kBooleanParameterPort}, 2, kNoPort, 2),
                                                  portRule({PortKind::code(8)}, 1, kNoPort, 1)};

    explicit EventSwitchProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) TimerProcessor : public DynamicPortsProcessor {
public:
    static constexpr PortSignature kPortSignature{portRule({kMonoAudioPort}, 1, kNoPort, 1),
                                                  portRule({PortKind::code(8)}, 1, kNoPort, 1)};

    explicit TimerProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Events that did not fit their block's buffer, since construction.
    uint64_t droppedEvents() const noexcept VANTOR_NONBLOCKING { return mDropped; }

private:
    // The events of a span in which the frequency is f: while the phase is
    // below `limit`, one at time (phase / f + offset) x 256, then the phase
    // grows by the rate. Answers the new phase, before the caller takes
    // `limit` off.
    double emit(double phase, double f, double limit, int32_t offset, double rate) noexcept VANTOR_NONBLOCKING;

    float mPhase = 0.0f;
    uint64_t mDropped = 0;
};

class alignas(64) BandlimitedImpulseProcessor : public DynamicPortsProcessor {
public:
    static constexpr int32_t kTail = 16;
    static constexpr PortSignature kPortSignature{portRule({PortKind::code(9)}, 1, kNoPort, 1),
                                                  portRule({kMonoAudioPort | kStereoAudioPort}, 1, kNoPort, 1)};

    explicit BandlimitedImpulseProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    uint32_t getOutportFrames(uint32_t index, uint32_t defaultFrames) override;
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    int32_t mCarriedSamples = 0;
};

} // namespace engine
