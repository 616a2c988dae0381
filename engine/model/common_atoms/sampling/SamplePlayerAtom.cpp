/*
 * Connects the atom to SamplePlayerProcessor and forwards oversampling changes to a node that is
 * already running.
 */
#include "engine/model/common_atoms/sampling/SamplePlayerAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/sampling/SamplePlayerProcessor.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

void SamplePlayerAtom::applyModuleOversampling(bool value)
{
    // The base stores first, so a processor built afterwards starts from the new value.
    SamplePlayerAtomBase::applyModuleOversampling(value);
    sendMessageToNode(kModuleOversamplingMessage, engine::Arguments::makeBool(value));
}

engine::ProcessorCreatorSingletonBase* SamplePlayerAtom::getProcessorCreator() const
{
    return creatorOf<SamplePlayerProcessor>();
}

} // namespace zrv::common_atoms
