/*
 * Runs an on/off value in the graph: it takes changes from messages, the inport, controller
 * mappings, automation and modulation, and emits an event when the resulting output changes. A
 * step is framed by beginStep, which reads the inport, and endStep, which publishes the output and
 * puts the node to sleep when nothing is left to do; activate wakes it again. Three values are
 * kept apart: mValue is the set value, mAppliedValue the one in effect, and mLastOutput the one
 * last sent.
 */
#include "engine/nodes/values/BooleanValueAtomNode.h"

#include "engine/nodes/values/AutomationLaneChains.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kInportType = 8;
constexpr uint32_t kOutportType = 25;

} // namespace

BooleanValueAtomNode::BooleanValueAtomNode(BooleanValueAtom& atom)
    : ValueAtomNodeImpl<bool>(atom), mSensitive(atom.hasSensitiveThreshold()), mOutport(kOutportType, kOutportCapacity)
{
    setValuePorts(&mInport, kInportType, &mOutport, kOutportType);
    mOutport.keepLastEventOnly();
    // Pushed directly and not through pushOutput, so the initial value is on the outport whatever
    // mLastOutput holds.
    mOutport.pushBoolEvent(0, atom.getValue());
    applyValue(atom.getValue(), kOriginInternal);
}

BooleanValueAtomNode::~BooleanValueAtomNode() = default;

// The value message carries two booleans, the new value and whether it came from the graph; with
// fewer it is dropped. Other messages go to the base class.
void BooleanValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == value_messages::kValue) {
        if (arguments == nullptr || arguments->getCount() < 2)
            return;
        applyValue(arguments->getBool(0), arguments->getBool(1) ? kOriginGraph : kOriginUser);
        return;
    }
    ValueAtomNodeImpl<bool>::handleMessage(id, arguments);
}

void BooleanValueAtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    ValueAtomNodeImpl<bool>::activate();
    // Wakes the node only if a step would have work: an applied value not yet sent, a forced
    // output, or unread input.
    if (mAppliedValue != mLastOutput || mForceOutput || (mInport.isConnected() && mInport.hasNewEvents()))
        wake();
}

// Sets a value that arose in the engine and reports it to the model along with its mapping. A
// value equal to mValue stops here, so repeats cause no reports.
void BooleanValueAtomNode::postEngineValue(bool v, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    if (v == mValue)
        return;
    applyValue(v, kOriginUser);
    engine::ArgumentsPtr report = engine::Arguments::makeBool(v);
    if (report)
        report->addObject(mapping);
    postToModel(value_messages::kEngineValue, std::move(report));
}

void BooleanValueAtomNode::setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    // NaN is ignored and does not count as off. The switch point belongs to on: 0.5 gives true,
    // 0.49 gives false.
    if (!std::isnan(x))
        postEngineValue(x >= 0.5, mapping);
}

void BooleanValueAtomNode::stepValue(int32_t delta, double, double,
                                     engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    // Any upward step turns the value on and any downward step of one or more turns it off: 1 - 1
    // = 0 is false, 0 + 3 is true, and a delta of 0 keeps the value. The 64-bit sum cannot
    // overflow, even for the largest delta.
    postEngineValue(static_cast<int64_t>(mValue ? 1 : 0) + delta > 0, mapping);
}

void BooleanValueAtomNode::valueTakesEffect(bool value) noexcept VANTOR_NONBLOCKING
{
    mAppliedValue = value;
    // An inactive node runs no endStep, so the published value is written here; while active,
    // endStep publishes the output instead.
    if (!isActive())
        if (std::byte* data = publishedAddress())
            records::storeInt(data, records::PublishedValue::value, value ? 1 : 0);
}

void BooleanValueAtomNode::pushOutput(int32_t time, bool value) noexcept VANTOR_NONBLOCKING
{
    if (value != mLastOutput || mForceOutput) {
        // The state changes only when the push succeeds. After a failed push, mLastOutput still
        // differs or mForceOutput is still set, so a later call tries again.
        if (pushOrReplaceLastEvent(mOutport, engine::BoolEvent{time, static_cast<uint8_t>(value ? 1 : 0)})) {
            mLastOutput = value;
            mForceOutput = false;
        }
    }
}

// Trims the outport to its last event and takes the inport's newest value; earlier input events of
// the block are not looked at. The result tells endStep that input arrived, even if it did not
// change the value.
bool BooleanValueAtomNode::beginStep() noexcept VANTOR_NONBLOCKING
{
    mOutport.keepLastEventOnly();
    const bool newInput = mInport.isConnected() && mInport.hasNewEvents();
    if (newInput) {
        const bool v = static_cast<const engine::BoolEvent*>(mInport.lastEvent())->value != 0;
        if (v != mValue) {
            applyValue(v, kOriginGraph);
            engine::ArgumentsPtr report = engine::Arguments::makeBool(v);
            if (report)
                report->addObject(nullptr);
            postToModel(value_messages::kEngineValue, std::move(report));
            // Sends mAppliedValue, the value in effect, and not the raw input.
            pushOutput(0, mAppliedValue);
        }
    }
    return newInput;
}

void BooleanValueAtomNode::endStep(bool newInput) noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = publishedAddress())
        records::storeInt(data, records::PublishedValue::value, mLastOutput ? 1 : 0);
    // No event, or a single one carried over from before, means this step sent nothing new.
    const uint16_t count = mOutport.getEventCount();
    const bool carriedOnly =
        count == 0 || (count == 1 && static_cast<const engine::BoolEvent*>(mOutport.buffer()->at(0))->time ==
                                         engine::EventTime::kCarriedOver);
    // The node sleeps only without modulation, an automation chain, fresh output and new input,
    // because each of these may need another step.
    if (!hasModulation() && getAutomationChain() == nullptr && carriedOnly && !newInput) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
    clearAutomationPending();
    clearPendingAutomationEvents();
}

void BooleanValueAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const bool newInput = beginStep();
    const auto* events =
        static_cast<const engine::EventBuffer<engine::AutomationEvent<bool>>*>(playingAutomationEvents(*time));
    if (events == nullptr) {
        pushOutput(0, mAppliedValue);
    } else {
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            const auto* event = events->eventAt(i);
            // Only changes go out: with the last output false, events false at 0, true at 32, true
            // at 48 and false at 96 yield output at 32 and 96. Storing the value in mAppliedValue
            // keeps it in effect once the automation falls silent.
            if (event->value != mLastOutput) {
                mAppliedValue = event->value;
                pushOutput(event->time, event->value);
            }
        }
    }
    endStep(newInput);
}

void BooleanValueAtomNode::processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const bool newInput = beginStep();
    // The frame count is limited to kModulationFrames, so sumModulation is never asked for more
    // than that.
    const int32_t frames = std::clamp(time->frames, 0, kModulationFrames);
    ModulationBuffer sum;
    sumModulation(*time, sum.buffer(), frames);
    // The first callback turns the value plus modulation into on or off, using the atom's
    // sensitivity; the second sends the result through pushOutput, which drops repeats.
    pushModulatedOutput(
        *time, sum.buffer(), frames,
        [this](bool value, float m) noexcept VANTOR_NONBLOCKING { return threshold(value, m, mSensitive); },
        [this](int32_t at, bool value) noexcept VANTOR_NONBLOCKING { pushOutput(at, value); });
    endStep(newInput);
}

void BooleanValueAtomNode::processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The shared value completes its whole step, endStep included, before the voices run.
    processModulated(time);
    runVoices(time);
}

engine::ProcessCallback BooleanValueAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return stepFor<&BooleanValueAtomNode::process, &BooleanValueAtomNode::processModulated,
                   &BooleanValueAtomNode::processPolyphonic>(this);
}

ValueAutomationChain* BooleanValueAtomNode::createAutomationChain()
{
    // Ownership passes to the caller with the released pointer.
    return makeAutomationChain<BooleanAutomationLaneSequencerChain>().release();
}

} // namespace zrv::core
