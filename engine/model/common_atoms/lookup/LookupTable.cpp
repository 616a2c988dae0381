/*
 * Copies an atom's rows and cells into one flat counted table and carries such tables between
 * threads in a message pack. fromAtom starts the count at one, the pack takes over that reference,
 * and a processor adds its own with retain. Tables given to retire stay in the pack until its
 * destructor releases them, so the pack has to die on the model thread.
 */
#include "engine/model/common_atoms/lookup/LookupTable.h"

#include "engine/model/common_atoms/LookupTableAtom.h"

#include "zorva_common_atoms/LookupTableCell.h"
#include "zorva_common_atoms/LookupTableRow.h"

#include <algorithm>

namespace zrv::common_atoms {

namespace {

// Holds a count to 1 .. 32: 0 or -5 gives 1, 40 gives 32, so a table has at least one cell.
uint32_t side(int32_t count) { return static_cast<uint32_t>(std::clamp<int32_t>(count, 1, LookupTableData::kMaxSide)); }

} // namespace

LookupTableData::LookupTableData(uint32_t rows, uint32_t columns)
    : mRows(rows), mColumns(columns), mValues(static_cast<size_t>(rows) * columns, 0.0)
{
}

LookupTableData* LookupTableData::fromAtom(const LookupTableAtom& atom)
{
    auto* table = new LookupTableData(side(atom.getRowCount()), side(atom.getColumnCount()));
    const uint64_t rows = std::min<uint64_t>(table->mRows, atom.getRowDataCount());
    for (uint64_t r = 0; r < rows; ++r) {
        const LookupTableRow* row = atom.getRowData(r);
        // A null row counts as having no cells, so its values keep the 0.0 set by the constructor.
        const uint64_t cells = row != nullptr ? std::min<uint64_t>(table->mColumns, row->getCellCount()) : 0;
        for (uint64_t c = 0; c < cells; ++c)
            if (const LookupTableCell* cell = row->getCell(c))
                table->mValues[r * table->mColumns + c] = cell->getValue();
    }
    return table;
}

void LookupTableData::release() noexcept
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

LookupTableArguments::LookupTableArguments(LookupTableData* table)
    : mTable(table), mRetired(std::make_unique<std::vector<LookupTableData*>>())
{
    // Room is made here because retire runs on the audio thread and may append only within the
    // existing capacity.
    mRetired->reserve(kMaxRetired);
}

LookupTableArguments::~LookupTableArguments()
{
    for (LookupTableData* old : *mRetired)
        old->release();
    if (mTable != nullptr)
        mTable->release();
}

bool LookupTableArguments::retire(LookupTableData* old) noexcept VANTOR_NONBLOCKING
{
    if (old == nullptr)
        return true;
    return base::core::appendWithinCapacity(*mRetired, old);
}

} // namespace zrv::common_atoms
