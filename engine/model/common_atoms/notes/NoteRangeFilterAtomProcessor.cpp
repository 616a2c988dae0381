/*
 * Loads four int inports into mBounds, hands them to the base filter as its window and lets the
 * base filter run the block.
 */
#include "engine/model/common_atoms/notes/NoteRangeFilterAtomProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/NoteRangeFilterAtom.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* NoteRangeFilterAtom::getProcessorCreator() const
{
    return creatorOf<NoteRangeFilterAtomProcessor>();
}

NoteRangeFilterAtomProcessor::NoteRangeFilterAtomProcessor(const engine::ProcessorDescription& description)
    : NoteFilterProcessor(description)
{
}

engine::ProcessCallback NoteRangeFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteRangeFilterAtomProcessor::process>(this);
}

void NoteRangeFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Bound i comes from inport i + 1, as inport 0 carries the notes.
    for (uint32_t i = 0; i < 4; ++i)
        mBounds[i] = lastIntValue(static_cast<const engine::EventInport&>(*mInports[i + 1]), mBounds[i]);
    // The window is set before the base class runs; otherwise this block's notes would be judged
    // by the previous bounds.
    setKeyRange(mBounds[0], mBounds[1]);
    setVelocityRange(mBounds[2], mBounds[3]);
    NoteFilterProcessor::process(time);
}

} // namespace zrv::common_atoms
