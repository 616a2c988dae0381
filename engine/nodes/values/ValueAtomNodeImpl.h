// The typed part of every value atom node: the value, the applied value,
// the last value reported as automation playback, the pending automation
// events and the chain; and applyValue, the one road by which the user,
// controllers and the graph change the value.
//
// Origins: 0 internal (initialisation, item-table changes), 1 user or
// controller, 2 preset assignment or graph input. Audio thread, except
// where the node is built.
#pragma once

#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/EventBuffer.h"

#include <atomic>
#include <cstdint>

namespace zrv::core {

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
    ValueAutomationChain* getAutomationChain() const noexcept VANTOR_NONBLOCKING { return mChain; }

    void attachAutomationChain(ValueAutomationChain* chain) noexcept VANTOR_NONBLOCKING override
    {
        mChain = chain;
        if (chain != nullptr)
            chain->setTimeAlignmentDelay(getTimeAlignmentDelay());
        wake();
    }
    void detachAutomationChain() noexcept VANTOR_NONBLOCKING override
    {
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
};

} // namespace zrv::core
