/*
 * Builds the nodes of the value-carrying events from their current values and posts later changes
 * to them. The setters first store through the base class and then send one message per value. The
 * indexed event differs from the rest: its node works with the position of an item, not with the
 * stored value, so itemPosition translates it through the automation timeline above the event,
 * both for createNode and for applyValue.
 */
#include "engine/model/core/events/BoolValueEvent.h"

#include "engine/model/core/events/DecimalValueEvent.h"
#include "engine/model/core/events/IndexedValueEvent.h"
#include "engine/model/core/events/IntegerValueEvent.h"
#include "engine/model/core/events/TimeSignatureEvent.h"

#include "engine/model/core/IndexedValueType.h"
#include "engine/model/core/ValueAtom.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/AutomationTimelineBase.h"

namespace zrv::core {

// ---- bool_value_event

engine::EngineNodePtr BoolValueEvent::createNode()
{
    return std::make_unique<BoolValueEventNode>(this, eventTiming(), getValue());
}

void BoolValueEvent::applyValue(bool value)
{
    BoolValueEventBase::applyValue(value);
    sendMessageToNode(BoolValueEventNode::kValueMessage, engine::Arguments::makeBool(value));
}

// ---- integer_value_event

engine::EngineNodePtr IntegerValueEvent::createNode()
{
    return std::make_unique<IntegerValueEventNode>(this, eventTiming(), getValue());
}

void IntegerValueEvent::applyValue(int32_t value)
{
    IntegerValueEventBase::applyValue(value);
    sendMessageToNode(IntegerValueEventNode::kValueMessage, engine::Arguments::makeInt(value));
}

// ---- indexed_value_event

engine::EngineNodePtr IndexedValueEvent::createNode()
{
    // The position is worked out at this moment, so the event needs its automation timeline above
    // it already; without one the node starts with kNoItem.
    return std::make_unique<IndexedValueEventNode>(this, eventTiming(), itemPosition());
}

void IndexedValueEvent::applyValue(int32_t value)
{
    IndexedValueEventBase::applyValue(value);
    // itemPosition reads the stored value through getValue, so this must follow the base call;
    // before it, the position of the old value would be posted.
    sendMessageToNode(IndexedValueEventNode::kValueMessage, engine::Arguments::makeInt(itemPosition()));
}

int32_t IndexedValueEvent::itemPosition() const
{
    // The nearest automation timeline decides. If it has no value atom, or its atom's type is not
    // indexed, the answer is kNoItem and no timeline further up is tried.
    for (const ostrel::core::ModelObject* above = getParent(); above != nullptr; above = above->getParent()) {
        const auto* automation = dynamic_cast<const AutomationTimelineBase*>(above);
        if (automation == nullptr)
            continue;
        const ValueAtom* atom = automation->getValueAtom();
        const auto* type = atom != nullptr ? dynamic_cast<const IndexedValueType*>(atom->getValueType()) : nullptr;
        return type != nullptr ? type->indexOfValue(getValue()) : IndexedValueEventNode::kNoItem;
    }
    return IndexedValueEventNode::kNoItem;
}

// ---- decimal_value_event (and tempo_value_event)

engine::EngineNodePtr DecimalValueEvent::createNode()
{
    return std::make_unique<DecimalValueEventNode>(this, eventTiming(), getValue(), getCurvature());
}

void DecimalValueEvent::applyValue(double value)
{
    DecimalValueEventBase::applyValue(value);
    sendMessageToNode(DecimalValueEventNode::kValueMessage, engine::Arguments::makeDouble(value));
}

void DecimalValueEvent::applyCurvature(double value)
{
    DecimalValueEventBase::applyCurvature(value);
    sendMessageToNode(DecimalValueEventNode::kCurvatureMessage, engine::Arguments::makeDouble(value));
}

// ---- time_signature_event

engine::EngineNodePtr TimeSignatureEvent::createNode()
{
    return std::make_unique<TimeSignatureEventNode>(this, eventTiming(),
                                                    TimeSignatureEventValues{getValue(), getMeasure(), getTicks()});
}

void TimeSignatureEvent::applyTime(double value)
{
    // The inherited applyTime posts the time as double beats, so the node gets that message before
    // the fixed-point one below. A time of 1.5 beats is 6442450944 in 32.32 form, which is 1.5
    // times 2 to the power 32.
    TimeSignatureEventBase::applyTime(value);
    sendMessageToNode(TimeSignatureEventNode::kPositionMessage, engine::Arguments::makeInt64(truncatedBeatTime(value)));
}

void TimeSignatureEvent::applyValue(int32_t value)
{
    TimeSignatureEventBase::applyValue(value);
    sendMessageToNode(TimeSignatureEventNode::kValueMessage, engine::Arguments::makeInt(value));
}

void TimeSignatureEvent::applyMeasure(int32_t value)
{
    TimeSignatureEventBase::applyMeasure(value);
    sendMessageToNode(TimeSignatureEventNode::kMeasureMessage, engine::Arguments::makeInt(value));
}

void TimeSignatureEvent::applyTicks(int32_t value)
{
    TimeSignatureEventBase::applyTicks(value);
    sendMessageToNode(TimeSignatureEventNode::kTicksMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
