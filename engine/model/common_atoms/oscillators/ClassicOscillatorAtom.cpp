/*
 * Connects the classic oscillator atom to ClassicOscillatorProcessor through the creator that the
 * engine asks the atom for.
 */
#include "engine/model/common_atoms/oscillators/ClassicOscillatorAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/oscillators/ClassicOscillatorProcessor.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* ClassicOscillatorAtom::getProcessorCreator() const
{
    return creatorOf<ClassicOscillatorProcessor>();
}

} // namespace zrv::common_atoms
