// The typed part of every value atom node: the value, the applied value,
// the last value reported as automation playback, the pending automation
// events and the chain; and applyValue, the one road by which the user,
// controllers and the graph change the value.
//
// Origins: 0 internal (initialisation, item-table changes), 1 user or
// controller, 2 preset assignment or graph input. Audio thread, except
// where the node is built.
//
// It also holds what every kind does alike with its ports and voices: the
// value outport (outport 0) and the optional value inport (inport 0) that
// the kind names once (setValuePorts); a voice's outport, which is the
// voice processor's proxy while the node runs more than one voice; the
// link of each installed voice processor; and the three process steps,
// chosen by the modulation flags (stepFor).
#pragma once

#include "engine/nodes/values/ValueAtomNode.h"
#include "engine/nodes/values/ValueProcessor.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace zrv::core {

// Appends the event to the buffer (or the port's own); when it is full (and
// cannot grow), the last event takes the new time and value instead, so
// that the block always ends on the latest value. False only when the
// buffer holds no event to replace. Audio thread.
template <typename Event>
bool pushOrReplaceLastEvent(engine::EventBufferBase& events, const Event& event) noexcept VANTOR_NONBLOCKING
{
    if (void* slot = events.appendSlot()) {
        std::memcpy(slot, &event, sizeof(event));
        return true;
    }
    const uint16_t count = events.getCount();
    if (count == 0)
        return false;
    std::memcpy(events.at(static_cast<uint16_t>(count - 1)), &event, sizeof(event));
    return true;
}

template <typename Event>
bool pushOrReplaceLastEvent(engine::EventOutport& port, const Event& event) noexcept VANTOR_NONBLOCKING
{
    engine::EventBufferBase* events = port.buffer();
    return events != nullptr && pushOrReplaceLastEvent(*events, event);
}

// The engine-wide automation-playback switch (the document's). Any thread.
bool isAutomationPlaybackEnabled() noexcept VANTOR_NONBLOCKING;
void setAutomationPlaybackEnabled(bool enabled) noexcept;

template <typename T>
class ValueAtomNodeImpl : public ValueAtomNode {
public:
    using Value = T;
    static constexpr int32_t kOriginInternal = 0;
    static constexpr int32_t kOriginUser = 1;
    static constexpr int32_t kOriginGraph = 2;

    using ValueAtomNode::ValueAtomNode;

    T getValue() const noexcept VANTOR_NONBLOCKING { return mValue; }
    T getAppliedValue() const noexcept VANTOR_NONBLOCKING { return mAppliedValue; }
    // The automation run's writes.
    void setAppliedValue(T value) noexcept VANTOR_NONBLOCKING { mAppliedValue = value; }
    T getLastReportedAutomationValue() const noexcept VANTOR_NONBLOCKING { return mLastReported; }
    void setLastReportedAutomationValue(T value) noexcept VANTOR_NONBLOCKING { mLastReported = value; }
    const engine::EventBufferBase* getPendingAutomationEvents() const noexcept VANTOR_NONBLOCKING
    {
        return mPendingEvents;
    }
    void setPendingAutomationEvents(const engine::EventBufferBase* events) noexcept VANTOR_NONBLOCKING
    {
        mPendingEvents = events;
        if (events != nullptr)
            wake();
    }
    ValueAutomationChain* getAutomationChain() const noexcept VANTOR_NONBLOCKING override { return mChain; }
    // The pending automation events when they drive this block's output: the
    // value is neither overridden nor touched and the block plays or jumped.
    // Null otherwise: the value in force stands.
    const engine::EventBufferBase*
    playingAutomationEvents(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
    {
        if (isManualOverride() || isTouchRecording() || (time.playing == 0 && time.jumped == 0))
            return nullptr;
        return mPendingEvents;
    }

    // --- ports ------------------------------------------------------------
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? mValueOutport : nullptr;
    }
    // The voice processor's proxy while more than one voice runs, else the
    // value outport.
    engine::Outport* getVoiceOutport(uint32_t outport, uint32_t voice) noexcept VANTOR_NONBLOCKING override
    {
        if (outport != 0)
            return nullptr;
        if (getVoiceCount() > 1)
            if (auto* processor = dynamic_cast<ValueProcessor*>(getProcessor(voice)))
                return processor->getOutport(0);
        return mValueOutport;
    }
    // A source wakes the node; null disconnects (and does not).
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index != 0 || mValueInport == nullptr)
            return;
        mValueInport->connect(source);
        if (source != nullptr)
            wake();
    }
    void connectVoiceInport(uint32_t inport, uint32_t, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        connectInport(inport, source);
    }
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return mValueInport ? 1 : 0; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return mValueOutport ? 1 : 0; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 && mValueInport ? mInportType : engine::kNoPortType;
    }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 && mValueOutport ? mOutportType : engine::kNoPortType;
    }

    // --- voices -------------------------------------------------------------
    void processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING override
    {
        if (auto* voice = dynamic_cast<ValueProcessor*>(processor))
            voice->link(*this);
    }
    // Without polyphonic modulation every voice forwards the node's outport.
    void modulationModeChanged(bool) noexcept VANTOR_NONBLOCKING override
    {
        if (hasPolyphonicModulation())
            return;
        for (uint32_t voice = 0; voice < getProcessorCount(); ++voice)
            if (auto* processor = dynamic_cast<ValueProcessor*>(getProcessor(voice)))
                processor->forwardNodeOutport();
    }

    // Pending events of a previous chain are let go: that chain's buffer
    // may be freed before the node runs again.
    void attachAutomationChain(ValueAutomationChain* chain) noexcept VANTOR_NONBLOCKING override
    {
        if (chain != mChain)
            mPendingEvents = nullptr;
        mChain = chain;
        if (chain != nullptr)
            chain->setTimeAlignmentDelay(getTimeAlignmentDelay());
        wake();
    }
    void detachAutomationChain() noexcept VANTOR_NONBLOCKING override
    {
        mPendingEvents = nullptr;
        mChain = nullptr;
        wake();
    }

    // Sets the value for the origin: records it (origins 1 and 2 with a
    // recorder), lets it take effect unless automation keeps control.
    void applyValue(T value, int32_t origin) noexcept VANTOR_NONBLOCKING
    {
        const bool recording = isAutomationAllowed() && getRecorder() != nullptr &&
                               (origin == kOriginUser || (origin == kOriginGraph && mChain != nullptr));
        const double previous = recording ? getNormalizedValue() : 0.0;
        mValue = value;
        wake();
        const bool playing = mChain != nullptr && isAutomationPlaybackEnabled();
        const bool lane0Plays = playing && mChain->isLanePlaying(0);
        if (!(lane0Plays && origin != kOriginInternal))
            mAppliedValue = value;
        if (origin == kOriginInternal || !playing || !mChain->isAnyLanePlaying() || isManualOverride() ||
            isTouchRecording())
            valueTakesEffect(value);
        if (recording)
            record(getNormalizedValue(), previous,
                   lane0Plays ? RecordedValueKind::changeWhilePlaying : RecordedValueKind::change);
    }

protected:
    // The value is in force now (automation does not keep control).
    virtual void valueTakesEffect(T value) noexcept VANTOR_NONBLOCKING = 0;

    // The kind's ports and their type codes (the inport may be null). Model
    // thread, in the constructor.
    void setValuePorts(engine::Inport* inport, uint32_t inportType, engine::Outport* outport,
                       uint32_t outportType) noexcept
    {
        mValueInport = inport;
        mInportType = inportType;
        mValueOutport = outport;
        mOutportType = outportType;
    }
    // The step the flags choose: with polyphonic modulation Polyphonic, with
    // modulation Modulated, else Plain.
    template <auto Plain, auto Modulated, auto Polyphonic, typename Node>
    engine::ProcessCallback stepFor(Node* node) const noexcept VANTOR_NONBLOCKING
    {
        if (hasPolyphonicModulation())
            return engine::ProcessCallback::make<Polyphonic>(node);
        if (hasModulation())
            return engine::ProcessCallback::make<Modulated>(node);
        return engine::ProcessCallback::make<Plain>(node);
    }
    // Runs the voice processors that the enclosing module marks active (all
    // without a module), after the node's own step.
    void runVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        const AtomModule* module = findModuleNode();
        const auto voices = static_cast<uint32_t>(getVoiceCount() > 1 ? getVoiceCount() : 1);
        for (uint32_t voice = 0; voice < voices && voice < getProcessorCount(); ++voice)
            if (module == nullptr || module->isVoiceActive(static_cast<int32_t>(voice)))
                engine::ProcessCallback::invoke(getProcessor(voice)->processCallback(), time);
    }

    // The modulated step's output for the block's sum (frames samples): with
    // a varying sum or playing automation one value a sample, the automation
    // events applied in time order; else one value at time 0. Each value is
    // modulate(applied value, sum sample), posted by push(time, value).
    template <typename Modulate, typename Push>
    void pushModulatedOutput(const engine::BlockTimeInfo& time, const engine::AudioBuffer& sum, int32_t frames,
                             Modulate modulate, Push push) noexcept VANTOR_NONBLOCKING
    {
        const float* m = sum.samples();
        const auto* events =
            static_cast<const engine::EventBuffer<engine::AutomationEvent<T>>*>(playingAutomationEvents(time));
        const bool automation = events != nullptr;
        if (!sum.isConstant() || automation) {
            const int32_t step = sum.isConstant() ? 0 : 1;
            uint16_t next = 0;
            const uint16_t count = automation ? events->getCount() : 0;
            for (int32_t i = 0; i < frames; ++i) {
                while (next < count && (events->eventAt(next)->time >> 8) <= i)
                    mAppliedValue = events->eventAt(next++)->value;
                push(engine::EventTime::fromSampleOffset(i), modulate(mAppliedValue, m[i * step]));
            }
        } else {
            push(0, modulate(mAppliedValue, m[0]));
        }
    }

    void timeAlignmentDelayChanged(int32_t delay) noexcept VANTOR_NONBLOCKING override
    {
        ValueAtomNode::timeAlignmentDelayChanged(delay);
        if (mChain != nullptr)
            mChain->setTimeAlignmentDelay(delay);
    }
    void clearPendingAutomationEvents() noexcept VANTOR_NONBLOCKING { mPendingEvents = nullptr; }

    T mValue{};
    T mAppliedValue{};
    T mLastReported{};

private:
    const engine::EventBufferBase* mPendingEvents = nullptr;
    ValueAutomationChain* mChain = nullptr;
    engine::Inport* mValueInport = nullptr;
    engine::Outport* mValueOutport = nullptr;
    uint32_t mInportType = engine::kNoPortType;
    uint32_t mOutportType = engine::kNoPortType;
};

} // namespace zrv::core
