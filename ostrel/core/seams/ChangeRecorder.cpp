/*
 * Keeps the installed lookup in one process-wide atomic pointer; until one is stored, or once null
 * is stored, the search for a recorder answers null.
 */
#include "ostrel/core/seams/ChangeRecorder.h"

#include <atomic>

namespace ostrel::core {

namespace {
std::atomic<ChangeRecorderLookup> gLookup{nullptr};
}

ChangeRecorder::~ChangeRecorder() = default;

void setChangeRecorderLookup(ChangeRecorderLookup lookup) { gLookup.store(lookup, std::memory_order_release); }

ChangeRecorder* findChangeRecorder(ModelObject* object)
{
    const ChangeRecorderLookup lookup = gLookup.load(std::memory_order_acquire);
    return lookup == nullptr ? nullptr : lookup(object);
}

} // namespace ostrel::core
