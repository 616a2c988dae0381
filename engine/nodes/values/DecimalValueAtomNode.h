// The node of decimal value atoms (and of the special decimal atoms that
// reuse it): one audio channel of one engine block, rendered by the
// parameter smoother from the output base value or from the automation
// events, clamped to the range and converted from the value's domain to the
// engine's.
//
// The first automation event at sample 0 after a block the node did not
// run jumps to its value instead of ramping. Normalised values use the
// inverse range; an empty or inverted range gives 0 and the setter the
// minimum, and NaN is refused. Without a decimal value type the node holds
// its output to no range (a tempo atom without one plays its value);
// normalised access then spans 0 to 1.
//
// The settable kind adds a value inport (float events, code 9).
//
// Modulation adds amount x signal of each mapping to the rendered base
// before the range and the domain apply; with polyphonic modulation the
// voice processors add their voices' signals (DecimalValueProcessor) and
// the published value is the voices' average.
//
// As a value stream (the tempo and crossfade atoms' nodes, read by the
// transport node): its process callback for the block, and its outport's
// buffer once a step has filled it.
//
// Model thread: constructor and initialize. Audio thread: the rest.
#pragma once

#include "engine/nodes/sequencing/TransportSources.h"
#include "engine/nodes/values/DecimalValueAtomMessages.h"
#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/Ports.h"
#include "engine/processors/ParameterSmoother.h"

#include <cstdint>

namespace zrv::core {

class DecimalValueAtom;

class DecimalValueAtomNode : public ValueAtomNodeImpl<float>, public TransportValueStream {
public:
    // -9999.123 (float bits 0xc61c3c7e).
    static constexpr float kSentinel = -9999.123f;

    // settable: with a value inport.
    DecimalValueAtomNode(DecimalValueAtom& atom, bool settable);
    ~DecimalValueAtomNode() override;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;

    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = kSentinel; }

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // A three-lane float chain.
    ValueAutomationChain* createAutomationChain() override;

    void processValue(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    const engine::AudioBuffer* valueBuffer() const noexcept VANTOR_NONBLOCKING override;

    // The automation run's writes.
    float getOutputBaseValue() const noexcept VANTOR_NONBLOCKING { return mOutputBase; }
    void setOutputBaseValue(float value) noexcept VANTOR_NONBLOCKING { mOutputBase = value; }
    void setAutomationPlaying(bool playing) noexcept VANTOR_NONBLOCKING { mAutomationPlaying = playing; }
    double getMinimum() const noexcept VANTOR_NONBLOCKING { return mMinimum; }
    double getMaximum() const noexcept VANTOR_NONBLOCKING { return mMaximum; }
    // A value type gave the range the output is held to.
    bool hasRange() const noexcept VANTOR_NONBLOCKING { return mHasRange; }
    int32_t getValueOrigin() const noexcept VANTOR_NONBLOCKING { return mValueOrigin; }
    int32_t getDomain() const noexcept VANTOR_NONBLOCKING { return mDomain; }
    int32_t getEngineDomain() const noexcept VANTOR_NONBLOCKING { return mEngineDomain; }
    const engine::AudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return mOutport.buffer(); }
    engine::AudioOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }

    // The plain step of one block; the step with modulation; the step with
    // polyphonic modulation, which leaves its buffer unclamped in the
    // value's domain and then runs the voices.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING override;

private:
    void setRange(double minimum, double maximum) noexcept VANTOR_NONBLOCKING;
    struct Rendered {
        bool events;   // automation events were rendered
        bool moves;    // the smoother has not settled
        bool newInput; // the settable kind's inport brought events
    };
    // The graph input and the base signal into the outport.
    Rendered renderBase(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Renders the pending events; answers whether any was rendered.
    bool renderAutomation(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Adds the mappings that are not polyphonic to the outport.
    void addModulation(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Clamps to the range and converts to the engine's domain.
    void finishOutput(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void endStep(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // The average modulated value of the active voices, else the first sample.
    float polyphonicValue() noexcept VANTOR_NONBLOCKING;
    void publish(float value) noexcept VANTOR_NONBLOCKING;

    DecimalValueAtom& mAtom;
    float mOutputBase = kSentinel;
    bool mAutomationPlaying = false;
    bool mSettable;
    double mMinimum = 0.0;
    double mMaximum = 1.0;
    bool mHasRange = false;
    int32_t mDomain = 0;
    int32_t mEngineDomain = 0;
    engine::ParameterSmoother mSmoother;
    double mInverseRange = 1.0;
    int32_t mValueOrigin = 0;
    double mDefaultValue = 0.0;
    engine::AudioOutport mOutport;
    int64_t mLastProcessedBlock = -2;
    bool mHasOutput = false; // a step has filled the outport
    engine::EventInport mInport;
};

} // namespace zrv::core
