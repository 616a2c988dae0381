/*
 * Links the atom to its processor by handing the graph the shared creator for
 * SurgeClassicOscillatorAtomProcessor; it keeps no state.
 */
#include "engine/model/common_atoms/oscillators/SurgeClassicOscillatorAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/oscillators/SurgeClassicOscillatorAtomProcessor.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* SurgeClassicOscillatorAtom::getProcessorCreator() const
{
    return creatorOf<SurgeClassicOscillatorAtomProcessor>();
}

} // namespace zrv::common_atoms
