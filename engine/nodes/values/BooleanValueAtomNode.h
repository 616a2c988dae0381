// The node of boolean value atoms (and of the special boolean atoms that
// reuse it): a value inport (code 8), a discrete-parameter outport of bool
// events (code 25, 64 events) and the modulation threshold.
//
// threshold(base, m): a false base turns true when m >= g, a true base
// false when m <= -g, with g = 0.0001 for a sensitive atom (device
// enabled), else 0.5.
//
// With modulation the output is threshold(applied value, amount x signal),
// sample by sample while the sum or the automation moves; per voice with
// polyphonic modulation (BooleanValueAtomProcessor).
//
// Model thread: the constructor. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/Ports.h"

#include <cstdint>

namespace zrv::core {

class BooleanValueAtom;

class BooleanValueAtomNode final : public ValueAtomNodeImpl<bool> {
public:
    static constexpr uint32_t kOutportCapacity = 64;
    static constexpr float kSensitiveLimit = 0.0001f;
    static constexpr float kLimit = 0.5f;

    explicit BooleanValueAtomNode(BooleanValueAtom& atom);
    ~BooleanValueAtomNode() override;

    static bool threshold(bool base, float modulation, bool sensitive) noexcept VANTOR_NONBLOCKING
    {
        const float g = sensitive ? kSensitiveLimit : kLimit;
        return base ? !(modulation <= -g) : modulation >= g;
    }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;

    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override { return mValue ? 1.0 : 0.0; }
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    bool isStepped() const noexcept VANTOR_NONBLOCKING override { return true; }
    void stepValue(int32_t delta, double low, double high,
                   engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = false; }

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // A one-lane bool chain.
    ValueAutomationChain* createAutomationChain() override;

    bool isSensitive() const noexcept VANTOR_NONBLOCKING { return mSensitive; }
    bool getLastOutputValue() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }
    engine::DiscreteParameterOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }

    // The plain step of one block, the step with modulation, and that step
    // followed by the voices.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(bool value) noexcept VANTOR_NONBLOCKING override;

private:
    // When v differs from the value: applyValue(v, 1), then report 1.
    void postEngineValue(bool v, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING;
    void pushOutput(int32_t time, bool value) noexcept VANTOR_NONBLOCKING;
    bool beginStep() noexcept VANTOR_NONBLOCKING;
    void endStep(bool newInput) noexcept VANTOR_NONBLOCKING;

    bool mLastOutput = false;
    bool mForceOutput = true;
    bool mSensitive;
    engine::EventInport mInport;
    engine::DiscreteParameterOutport mOutport;
};

} // namespace zrv::core
