/*
 * Connects the arpeggiator atom to its processor: a new alignment delay goes through the base
 * class first and then on to the node as an int message, and creatorOf picks the processor class
 * to build.
 */
#include "engine/model/common_atoms/notes/ArpeggiatorAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/ArpeggiatorAtomProcessor.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

void ArpeggiatorAtom::applyTransportTimeAlignmentDelay(int32_t value)
{
    ArpeggiatorAtomBase::applyTransportTimeAlignmentDelay(value);
    sendMessageToNode(arpeggiator_messages::kAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

engine::ProcessorCreatorSingletonBase* ArpeggiatorAtom::getProcessorCreator() const
{
    return creatorOf<ArpeggiatorAtomProcessor>();
}

} // namespace zrv::common_atoms
