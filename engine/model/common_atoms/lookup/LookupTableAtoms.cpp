// The engine classes of the lookup tables: each kind names its processor;
// update_table_on_engine sends the table as message 0.
#include "engine/model/common_atoms/LookupTableAtom.h"
#include "engine/model/common_atoms/lookup/ContinuousLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/DiscreteLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/lookup/LookupTable.h"
#include "engine/model/common_atoms/lookup/LookupTableProcessors.h"

namespace zrv::common_atoms {

// Sends a fresh copy of the atom's cells, so later edits to the atom reach the processors only
// through another call.
void LookupTableAtom::updateTableOnEngine()
{
    // Without a node there is no processor to update; one created later builds its table from the
    // atom in its constructor.
    if (getNode() == nullptr)
        return;
    // The new table's first reference passes to the pack, which drops it when destroyed;
    // processors that took the table keep it alive with their own references.
    sendMessageToNode(LookupTableAtomProcessor::kTableMessage,
                      engine::ArgumentsPtr(new LookupTableArguments(LookupTableData::fromAtom(*this))));
}

engine::ProcessorCreatorSingletonBase* ContinuousLookupTableAtom::getProcessorCreator() const
{
    return creatorOf<ContinuousLookupTableAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* DiscreteLookupTableAtom::getProcessorCreator() const
{
    return creatorOf<DiscreteLookupTableAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* IndexedLookupTableAtom::getProcessorCreator() const
{
    return creatorOf<IndexedLookupTableAtomProcessor>();
}

} // namespace zrv::common_atoms
