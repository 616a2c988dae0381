// The engine classes of the pitch atoms: each names its processor's
// function-static creator.
#include "engine/model/common_atoms/notes/DiatonicNoteTransposeAtom.h"
#include "engine/model/common_atoms/notes/NotePitchAtom.h"
#include "engine/model/common_atoms/notes/PitchBendInputAtom.h"
#include "engine/model/common_atoms/notes/PitchClassMappingAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/PitchAtomProcessors.h"

namespace zrv::common_atoms {

// The template argument alone ties an atom to its processor, and the two names need not match:
// here the processor's name lacks the word Atom. A pair that is mixed up would still compile,
// since each getter returns the same base pointer.
engine::ProcessorCreatorSingletonBase* PitchBendInputAtom::getProcessorCreator() const
{
    // The creator is function-static, so the pointer is not the caller's to delete.
    return creatorOf<PitchBendInputProcessor>();
}

engine::ProcessorCreatorSingletonBase* DiatonicNoteTransposeAtom::getProcessorCreator() const
{
    return creatorOf<DiatonicNoteTransposeAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* NotePitchAtom::getProcessorCreator() const
{
    return creatorOf<NotePitchAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* PitchClassMappingAtom::getProcessorCreator() const
{
    return creatorOf<PitchClassMappingAtomProcessor>();
}

} // namespace zrv::common_atoms
