/*
 * Keeps the node's time-signature entry in step with the model. Each of the four applies stores
 * its property and then sends the complete entry, so no message carries a lone field; changing two
 * properties sends two entries, the first still holding one old field. In the other direction the
 * node's automation report is unpacked and written back to the model, with the position turned
 * from fixed point into beats.
 */
#include "engine/model/core/transport/TimeSignatureValueAtom.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"

#include <utility>

namespace zrv::core {

TimeSignatureValueAtom::~TimeSignatureValueAtom() = default;

int64_t TimeSignatureValueAtom::startOf(const TimeSignatureValueAtomBase& atom) noexcept
{
    // With 2^32 units to a beat, a start of 1.5 beats gives 6442450944.
    return engine::truncateToInt64(atom.getStartTime() * static_cast<double>(engine::kOneBeat));
}

void TimeSignatureValueAtom::sendEntry()
{
    engine::TimeSignatureEntry entry;
    entry.word = static_cast<uint32_t>(getValue());
    entry.position = startOf(*this);
    entry.measure = getStartMeasure();
    entry.ticks = getStartTicks();
    engine::ArgumentsPtr arguments = engine::Arguments::makeTimeSignatureEvent(entry);
    // Goes behind the entry's own items, so it has to be added after the pack is made.
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(value_messages::kValue, std::move(arguments));
}

void TimeSignatureValueAtom::applyValue(int32_t value)
{
    TimeSignatureValueAtomBase::applyValue(value);
    sendEntry();
}

void TimeSignatureValueAtom::applyStartTime(double value)
{
    TimeSignatureValueAtomBase::applyStartTime(value);
    sendEntry();
}

void TimeSignatureValueAtom::applyStartMeasure(int32_t value)
{
    TimeSignatureValueAtomBase::applyStartMeasure(value);
    sendEntry();
}

void TimeSignatureValueAtom::applyStartTicks(int32_t value)
{
    TimeSignatureValueAtomBase::applyStartTicks(value);
    sendEntry();
}

engine::EngineNodePtr TimeSignatureValueAtom::createNode()
{
    return std::make_unique<TimeSignatureValueAtomNode>(*this);
}

void TimeSignatureValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (kind != value_messages::kAutomationValue) {
        ValueAtom::receiveNodeMessage(kind, arguments);
        return;
    }
    // Items 0 to 4 are read below, so a shorter pack is dropped whole rather than read past its
    // end.
    if (arguments == nullptr || arguments->getCount() < 5 || !isServed())
        return;
    setValueFromAutomationPlayback(arguments->getInt(0),
                                   static_cast<double>(arguments->getInt64(1)) / static_cast<double>(engine::kOneBeat),
                                   arguments->getInt(2), arguments->getInt(3), arguments->getBool(4));
}

} // namespace zrv::core
