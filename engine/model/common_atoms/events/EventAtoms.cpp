// The engine classes of the event atoms: each names its processor's
// function-static creator; the int event atom posts its value.
#include "engine/model/common_atoms/events/ClockAtom.h"
#include "engine/model/common_atoms/events/DecimalEventFilterAtom.h"
#include "engine/model/common_atoms/events/EventRepeaterAtom.h"
#include "engine/model/common_atoms/events/EventSwitchAtom.h"
#include "engine/model/common_atoms/events/GateDetectorAtom.h"
#include "engine/model/common_atoms/events/HeldImpulseAtom.h"
#include "engine/model/common_atoms/events/ImpulseAtom.h"
#include "engine/model/common_atoms/events/IntCounterAtom.h"
#include "engine/model/common_atoms/events/IntEventAtom.h"
#include "engine/model/common_atoms/events/NoteEventToDecimalEventAtom.h"
#include "engine/model/common_atoms/events/PulseOscillatorAtom.h"
#include "engine/model/common_atoms/events/TimerAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/events/EventAtomProcessors.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/EventProcessors.h"

namespace zrv::common_atoms {

// Connects the event atoms of the model to the processors that run for their nodes. An atom class
// answers getProcessorCreator with the creator for one processor type, either one from this
// namespace or one from the engine library, so the choice is fixed at compile time and does not
// depend on the atom's values. Only IntEventAtom also carries a value across at run time: it
// stores the value in its base and then posts it to the node.
engine::ProcessorCreatorSingletonBase* ClockAtom::getProcessorCreator() const
{
    return creatorOf<ClockAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* TimerAtom::getProcessorCreator() const
{
    return creatorOf<engine::TimerProcessor>();
}

engine::ProcessorCreatorSingletonBase* ImpulseAtom::getProcessorCreator() const
{
    return creatorOf<engine::BandlimitedImpulseProcessor>();
}

engine::ProcessorCreatorSingletonBase* HeldImpulseAtom::getProcessorCreator() const
{
    return creatorOf<HeldImpulseAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* EventRepeaterAtom::getProcessorCreator() const
{
    return creatorOf<EventRepeaterAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* PulseOscillatorAtom::getProcessorCreator() const
{
    return creatorOf<engine::SilentProcessor>();
}

engine::ProcessorCreatorSingletonBase* GateDetectorAtom::getProcessorCreator() const
{
    return creatorOf<GateDetectorAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* EventSwitchAtom::getProcessorCreator() const
{
    return creatorOf<engine::EventSwitchProcessor>();
}

// The post is not tied to a comparison here, so applying the same value twice sends two messages.
void IntEventAtom::applyEventValue(int32_t value)
{
    // The base stores the value first. A processor built later reads it from the atom, so a value
    // whose message is dropped for lack of a node is still picked up.
    IntEventAtomBase::applyEventValue(value);
    // The argument must stay a single Int32, as the message id promises to the receiving
    // processor.
    sendMessageToNode(int_event_messages::kEventValueMessage, engine::Arguments::makeInt(value));
}

engine::ProcessorCreatorSingletonBase* IntEventAtom::getProcessorCreator() const
{
    return creatorOf<IntEventProcessor>();
}

engine::ProcessorCreatorSingletonBase* IntCounterAtom::getProcessorCreator() const
{
    return creatorOf<IntCounterProcessor>();
}

engine::ProcessorCreatorSingletonBase* DecimalEventFilterAtom::getProcessorCreator() const
{
    return creatorOf<DecimalEventFilterAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* NoteEventToDecimalEventAtom::getProcessorCreator() const
{
    return creatorOf<NoteEventToDecimalEventAtomProcessor>();
}

} // namespace zrv::common_atoms
