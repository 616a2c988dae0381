// A lookup table as the engine holds it: rows x columns doubles, row-major,
// shared by the processors of every voice and counted.
//
// Built on the model thread from the atom, then read on the audio thread;
// the count is raised there and lowered only on the model thread (release
// frees the table at zero), so no table is freed on the audio thread.
#pragma once

#include "engine/graph/Arguments.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::common_atoms {

class LookupTableAtom;

class LookupTableData {
public:
    static constexpr uint32_t kMaxSide = 32;

    // row_count rows of column_count cells of the atom's row_data (each held
    // to 1 .. 32); cells the rows lack read 0. Count 1. Model thread.
    static LookupTableData* fromAtom(const LookupTableAtom& atom);

    uint32_t rows() const noexcept VANTOR_NONBLOCKING { return mRows; }
    uint32_t columns() const noexcept VANTOR_NONBLOCKING { return mColumns; }
    // Row r, column c (both within the table).
    double at(uint32_t r, uint32_t c) const noexcept VANTOR_NONBLOCKING { return mValues[r * mColumns + c]; }

    void retain() noexcept VANTOR_NONBLOCKING { mReferences.fetch_add(1, std::memory_order_relaxed); }
    // Model thread: frees the table when the last reference goes.
    void release() noexcept;

private:
    LookupTableData(uint32_t rows, uint32_t columns);

    uint32_t mRows;
    uint32_t mColumns;
    std::vector<double> mValues;
    std::atomic<int32_t> mReferences{1};
};

// Message 0's pack: the new table for every processor of the atom's node,
// and room for the tables they let go, which go back with the pack and are
// released on the model thread.
class LookupTableArguments final : public engine::Arguments {
public:
    // Tables handed back at most: one per voice of the largest module.
    static constexpr size_t kMaxRetired = 1024;

    // Takes over one reference to table.
    explicit LookupTableArguments(LookupTableData* table);
    ~LookupTableArguments() override;

    LookupTableData* table() const noexcept VANTOR_NONBLOCKING { return mTable; }
    // Hands a processor's old table back (null is nothing); false when the
    // pack has no room left, and the caller keeps its table.
    bool retire(LookupTableData* old) noexcept VANTOR_NONBLOCKING;

private:
    LookupTableData* mTable;
    std::unique_ptr<std::vector<LookupTableData*>> mRetired;
};
static_assert(sizeof(LookupTableArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

} // namespace zrv::common_atoms
