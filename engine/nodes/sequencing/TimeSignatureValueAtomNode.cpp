/*
 * Holds the time signature in force as an entry and emits it as an event when its position, word
 * or measure changes. initialize, the value message and launcher clips supply new entries, and the
 * automation chain supplies events. What was applied is kept in mAppliedValue and what the
 * transport last got in mLastOutput. Each processed block compares the two, writes the difference
 * to the outport, publishes the word and empties the pending lists. Without an automation chain
 * the node disables itself once nothing new is left, so whatever changes the entry later has to
 * wake it.
 */
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"

#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"
#include "engine/processors/ProcessorReports.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace zrv::core {

// ---- TimeSignatureAutomationInterpolator

void TimeSignatureAutomationInterpolator::feed(const Events* input, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // The base step runs first because it fills mOutput and mValue, which the checks below then
    // correct in place.
    SimpleAutomationInterpolator<TimeSignatureAutomationEvent>::feed(input, frames);
    if (input == nullptr)
        return;
    for (uint16_t i = 0; i < mOutput.getCount(); ++i) {
        TimeSignatureAutomationEvent* event = mOutput.eventAt(i);
        if (!engine::TimeSignature{event->value.word}.isUsable())
            event->value = mDefault;
    }
    // The held value is stored apart from the event list, so it needs its own check; otherwise an
    // unusable word could outlast the block.
    if (!engine::TimeSignature{mValue.word}.isUsable())
        mValue = mDefault;
}

// ---- TimeSignatureValueAtomNode

TimeSignatureValueAtomNode::TimeSignatureValueAtomNode(TimeSignatureValueAtom& atom)
    : ValueAtomNodeImpl<engine::TimeSignatureEntry>(atom),
      mAtom(atom),
      mReports(engine::processorReports()),
      mOutport(kOutportType, kOutportCapacity),
      mLauncherEvents(1)
{
    mValue = Entry{};
    mAppliedValue = Entry{};
    mLastReported = Entry{};
    // The node has no value inport, hence the null and kNoPortType.
    setValuePorts(nullptr, engine::kNoPortType, &mOutport, kOutportType);
}

TimeSignatureValueAtomNode::~TimeSignatureValueAtomNode() = default;

// An unusable word discards the position, measure and ticks as well, so a bad word given for
// measure 9 yields the default entry at position 0.
TimeSignatureValueAtomNode::Entry TimeSignatureValueAtomNode::entryOf(uint32_t word, int64_t position, int32_t measure,
                                                                      int32_t ticks) noexcept VANTOR_NONBLOCKING
{
    if (!engine::TimeSignature{word}.isUsable())
        return Entry{};
    Entry entry;
    entry.position = position;
    entry.word = word;
    entry.measure = measure;
    entry.ticks = ticks;
    entry.fromLauncherClip = false;
    return entry;
}

// Entries at the same position with the same word and measure but ticks 0 and 12 count as equal;
// fromLauncherClip is not compared either.
bool TimeSignatureValueAtomNode::differs(const Entry& a, const Entry& b) noexcept VANTOR_NONBLOCKING
{
    return a.position != b.position || a.word != b.word || a.measure != b.measure;
}

void TimeSignatureValueAtomNode::initialize()
{
    ValueAtomNodeImpl<engine::TimeSignatureEntry>::initialize();
    const Entry entry = entryOf(static_cast<uint32_t>(mAtom.getValue()), TimeSignatureValueAtom::startOf(mAtom),
                                mAtom.getStartMeasure(), mAtom.getStartTicks());
    applyValue(entry, kOriginInternal);
    // The entry is pushed without the comparison that process makes. An atom holding the default
    // entry equals the initial mLastOutput and would otherwise produce no first event.
    mOutport.buffer()->clear();
    pushOutput(0, entry);
}

void TimeSignatureValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == value_messages::kValue) {
        // Index 5 is the highest one read, so a shorter pack is dropped and the value stays.
        if (arguments == nullptr || arguments->getCount() < 6)
            return;
        const Entry entry = entryOf(static_cast<uint32_t>(arguments->getInt(0)), arguments->getInt64(1),
                                    arguments->getInt(2), arguments->getInt(3));
        applyValue(entry, arguments->getBool(5) ? kOriginGraph : kOriginUser);
        return;
    }
    ValueAtomNodeImpl<engine::TimeSignatureEntry>::handleMessage(id, arguments);
}

void TimeSignatureValueAtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0 && source != nullptr)
        wake();
}

double TimeSignatureValueAtomNode::getNormalizedValue() const noexcept VANTOR_NONBLOCKING
{
    return automation_run::normalizedWord(mValue.word);
}

namespace {
std::atomic<bool> gReportedHardwareValue{false}; // once per process
} // namespace

void TimeSignatureValueAtomNode::refuseHardwareValue() noexcept VANTOR_NONBLOCKING
{
    // exchange returns the former flag, so of several callers at once exactly one sees false and
    // reports. Relaxed order is enough because the flag guards no other data.
    if (!gReportedHardwareValue.exchange(true, std::memory_order_relaxed))
        mReports.enqueue("Time signature: a hardware control cannot set it; the request is ignored and the value kept");
}

void TimeSignatureValueAtomNode::setNormalizedValue(double, engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
    refuseHardwareValue();
}

void TimeSignatureValueAtomNode::stepValue(int32_t, double, double, engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
    refuseHardwareValue();
}

void TimeSignatureValueAtomNode::resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING
{
    // A plain default entry would read as a real signature; the word kNone makes the last reported
    // value stand for none.
    mLastReported = Entry{};
    mLastReported.word = engine::TimeSignature::kNone;
}

ValueAutomationChain* TimeSignatureValueAtomNode::createAutomationChain()
{
    // release gives up the smart pointer's ownership, so the caller owns the chain.
    return makeAutomationChain<Chain>(std::make_unique<TimeSignatureAutomationInterpolator>()).release();
}

void TimeSignatureValueAtomNode::valueTakesEffect(Entry value) noexcept VANTOR_NONBLOCKING
{
    mAppliedValue = value;
    // An active node leaves publishing to process, which writes the word of the last output.
    if (!isActive())
        publishWord(value.word);
}

void TimeSignatureValueAtomNode::publishWord(uint32_t word) noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = publishedAddress())
        records::storeInt(data, records::PublishedValue::value, static_cast<int32_t>(word));
}

void TimeSignatureValueAtomNode::pushOutput(int32_t time, const Entry& entry) noexcept VANTOR_NONBLOCKING
{
    const engine::TimeSignatureEvent event{time, 0, entry};
    // mLastOutput changes only when the event went in. An applied entry that found no room
    // therefore still differs in the next block and is tried again.
    if (pushOrReplaceLastEvent(mOutport, event))
        mLastOutput = entry;
}

void TimeSignatureValueAtomNode::applyLauncherClipTimeSignature(int32_t sampleTime, const Entry& start,
                                                                uint32_t clipWord) noexcept VANTOR_NONBLOCKING
{
    Entry entry;
    entry.position = start.position;
    entry.word = clipWord;
    // A clip starting in measure 4 with ticks 120 gets measure 5; with ticks 0 it keeps measure 4.
    entry.measure = start.ticks != 0 ? start.measure + 1 : start.measure;
    entry.ticks = start.ticks;
    entry.fromLauncherClip = true;
    // The same bar grid is reason to stop only while automation is not in control; otherwise the
    // clip must still take over below.
    if (engine::isOnSameBarGrid(entry, mAppliedValue) && (!hasTrackAutomation() || isManualOverride()))
        return;
    mAppliedValue = entry;
    mLauncherEvents.clear();
    mLauncherEvents.push(TimeSignatureAutomationEvent{sampleTime, entry, true});
    setPendingAutomationEvents(&mLauncherEvents);
    // With the override set, process passes over the pending event and emits mAppliedValue at time
    // 0 instead.
    if (hasTrackAutomation() && !isManualOverride() && isAutomationAllowed()) {
        setManualOverride(true);
        resetReportedAutomationValue();
    }
    postToModel(value_messages::kAutomationValue, engine::Arguments::makeTimeSignatureEvent(entry));
    // A disabled node skips its block step, so without the wake the new entry would not reach the
    // outport.
    if (isActive() && isDisabled())
        wake();
}

engine::ProcessCallback TimeSignatureValueAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TimeSignatureValueAtomNode::process>(this);
}

void TimeSignatureValueAtomNode::processTimeSignature(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (!isDisabled())
        process(&time);
}

void TimeSignatureValueAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    mOutport.keepLastEventOnly();
    bool pushed = false;
    const auto* events =
        static_cast<const engine::EventBuffer<TimeSignatureAutomationEvent>*>(getPendingAutomationEvents());
    if (!isTouchRecording() && !isManualOverride() && events != nullptr) {
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            const TimeSignatureAutomationEvent* event = events->eventAt(i);
            if (differs(event->value, mLastOutput)) {
                pushOutput(event->time, event->value);
                pushed = true;
            }
            // Updated even for events that were not pushed, so that the ticks of the last output
            // stay current.
            mLastOutput = event->value;
        }
    }
    // An automation event pushed in this block takes precedence over the applied entry.
    if (!pushed && differs(mAppliedValue, mLastOutput))
        pushOutput(0, mAppliedValue);
    publishWord(mLastOutput.word);
    const engine::EventBufferBase* out = mOutport.buffer();
    const bool carriedOnly =
        out == nullptr || out->getCount() == 0 ||
        (out->getCount() == 1 &&
         static_cast<const engine::TimeSignatureEvent*>(out->at(0))->time == engine::EventTime::kCarriedOver);
    // A fresh event keeps the node running for one more block, in which it becomes the
    // carried-over one; only then may the node sleep. A chain keeps it awake.
    if (getAutomationChain() == nullptr && carriedOnly) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
    // The pending list may be mLauncherEvents itself, so both the buffer and the reference to it
    // are cleared, and no event is played twice.
    mLauncherEvents.clear();
    clearAutomationPending();
    clearPendingAutomationEvents();
}

} // namespace zrv::core
