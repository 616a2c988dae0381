/*
 * Keeps a lookup table and an out-of-bounds mode for each processor and, for the indexed kind,
 * turns an integer index into one constant value per outport. The constructor fills both from the
 * atom, so a processor is usable before any message arrives; handleMessage replaces them later.
 * process asks rowFor for a row and reads one column of it per outport.
 */
#include "engine/model/common_atoms/lookup/LookupTableProcessors.h"

#include "engine/model/common_atoms/LookupTableAtom.h"
#include "engine/model/common_atoms/lookup/LookupTable.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_common_atoms/OutOfBoundsMode.h"

namespace zrv::common_atoms {

LookupTableAtomProcessor::LookupTableAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // With another kind of atom, or none, mTable stays null and the mode stays clip; process then
    // writes zeros.
    if (const auto* atom = dynamic_cast<const LookupTableAtom*>(description.atom)) {
        mTable = LookupTableData::fromAtom(*atom);
        if (const OutOfBoundsMode* mode = atom->getWrapMode())
            mWrapMode = mode->getValueId();
    }
}

LookupTableAtomProcessor::~LookupTableAtomProcessor()
{
    if (mTable != nullptr)
        mTable->release();
}

void LookupTableAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr)
        return;
    if (id == LookupTableAtom::kForwardedWrapMode && arguments->getCount() > 0) {
        mWrapMode = static_cast<int32_t>(arguments->getInt64(0));
    } else if (id == kTableMessage) {
        auto* pack = dynamic_cast<LookupTableArguments*>(arguments);
        // retire comes before mTable is overwritten, since it passes this processor's reference on
        // the old table to the pack. If the pack is full, the old table stays in use and its
        // reference stays here. A null mTable needs no room and passes.
        if (pack == nullptr || pack->table() == nullptr || !pack->retire(mTable))
            return;
        // The pack drops its own reference when destroyed, so the processor needs one of its own.
        pack->table()->retain();
        mTable = pack->table();
    }
}

IndexedLookupTableAtomProcessor::IndexedLookupTableAtomProcessor(const engine::ProcessorDescription& description)
    : LookupTableAtomProcessor(description)
{
}

engine::ProcessCallback IndexedLookupTableAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IndexedLookupTableAtomProcessor::process>(this);
}

int32_t IndexedLookupTableAtomProcessor::rowFor(int32_t index, int32_t rows, int32_t mode) noexcept VANTOR_NONBLOCKING
{
    if (rows <= 0)
        return -1;
    switch (mode) {
    case kWrap: {
        // C++ remainders take the sign of the index: with 4 rows, 5 gives 1, but -1 gives -1,
        // which becomes row 3.
        const int32_t r = index % rows;
        return r < 0 ? r + rows : r;
    }
    case kZero: return index >= 0 && index < rows ? index : -1;
    // Clip, and also the fallback for an unknown mode: with 4 rows, -2 gives 0 and 9 gives 3.
    default: return index < 0 ? 0 : (index > rows - 1 ? rows - 1 : index);
    }
}

void IndexedLookupTableAtomProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const auto& indexes = static_cast<const engine::EventInport&>(*mInports[0]);
    // A missing table counts as 0 rows, which rowFor answers with -1 in every mode.
    const int32_t rows = mTable != nullptr ? static_cast<int32_t>(mTable->rows()) : 0;
    const int32_t row = rowFor(engine::lastIntValue(indexes, 0), rows, mWrapMode);
    for (size_t k = 0; k < mOutports.size(); ++k) {
        auto* out = mOutports[k] ? static_cast<engine::AudioBuffer*>(mOutports[k]->ownBuffer()) : nullptr;
        if (out == nullptr)
            continue;
        // The row test must come first: row is -1 when mTable is null, so the column test never
        // dereferences a null table.
        const bool inTable = row >= 0 && k < mTable->columns();
        engine::setConstantValue(
            *out,
            inTable ? static_cast<float>(mTable->at(static_cast<uint32_t>(row), static_cast<uint32_t>(k))) : 0.0f);
    }
}

} // namespace zrv::common_atoms
