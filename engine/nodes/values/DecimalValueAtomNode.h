// The node of decimal value atoms (and of the special decimal atoms that
// reuse it): one audio channel of one engine block, rendered by the
// parameter smoother from the output base value or from the automation
// events, clamped to the range and converted from the value's domain to the
// engine's.
//
// The first automation event at sample 0 after a block the node did not
// run jumps to its value instead of ramping. Normalised values use the
// inverse range; an empty or inverted range gives 0 and the setter the
// minimum, and NaN is refused.
//
// The settable kind adds a value inport (float events, code 9).
//
// Model thread: constructor and initialize. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/dsp/processors/ParameterSmoother.h"
#include "engine/graph/Ports.h"

#include <cstdint>

namespace zrv::core {

class DecimalValueAtom;

class DecimalValueAtomNode : public ValueAtomNodeImpl<float> {
public:
    // -9999.123 (float bits 0xc61c3c7e).
    static constexpr float kSentinel = -9999.123f;
    static constexpr int32_t kMinMessage = 3;
    static constexpr int32_t kMaxMessage = 4;
    static constexpr int32_t kDomainMessage = 5;
    static constexpr int32_t kEngineDomainMessage = 6;
    static constexpr int32_t kValueOriginMessage = 7;
    static constexpr int32_t kDefaultValueMessage = 8;

    // settable: with a value inport.
    DecimalValueAtomNode(DecimalValueAtom& atom, bool settable);
    ~DecimalValueAtomNode() override;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;

    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = kSentinel; }

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getVoiceOutport(uint32_t outport, uint32_t voice) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return mSettable ? 1 : 0; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // The automation run's writes.
    float getOutputBaseValue() const noexcept VANTOR_NONBLOCKING { return mOutputBase; }
    void setOutputBaseValue(float value) noexcept VANTOR_NONBLOCKING { mOutputBase = value; }
    void setAutomationPlaying(bool playing) noexcept VANTOR_NONBLOCKING { mAutomationPlaying = playing; }
    double getMinimum() const noexcept VANTOR_NONBLOCKING { return mMinimum; }
    double getMaximum() const noexcept VANTOR_NONBLOCKING { return mMaximum; }
    int32_t getValueOrigin() const noexcept VANTOR_NONBLOCKING { return mValueOrigin; }
    const engine::AudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return mOutport.buffer(); }

    // The plain step of one block.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING override;

private:
    void setRange(double minimum, double maximum) noexcept VANTOR_NONBLOCKING;
    // Renders the pending events; answers whether any was rendered.
    bool renderAutomation(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void publish(float value) noexcept VANTOR_NONBLOCKING;

    DecimalValueAtom& mAtom;
    float mOutputBase = kSentinel;
    bool mAutomationPlaying = false;
    bool mSettable;
    double mMinimum = 0.0;
    double mMaximum = 1.0;
    int32_t mDomain = 0;
    int32_t mEngineDomain = 0;
    engine::ParameterSmoother mSmoother;
    double mInverseRange = 1.0;
    int32_t mValueOrigin = 0;
    double mDefaultValue = 0.0;
    engine::AudioOutport mOutport;
    int64_t mLastProcessedBlock = -2;
    engine::EventInport mInport;
};

} // namespace zrv::core
