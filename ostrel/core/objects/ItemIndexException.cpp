#include "ostrel/core/objects/ItemIndexException.h"

#include <string>

namespace ostrel::core {

namespace {
base::core::String describe(const base::core::String& relationship, uint64_t index, uint64_t count)
{
    return base::core::String("Index ") + base::core::String(std::to_string(index).c_str()) + " is out of range for " +
           relationship + " (" + base::core::String(std::to_string(count).c_str()) + " items)";
}
} // namespace

ItemIndexOutOfRangeException::ItemIndexOutOfRangeException(const base::core::String& relationship, uint64_t index,
                                                           uint64_t count)
    : Exception(describe(relationship, index, count)), mRelationship(relationship), mIndex(index), mCount(count)
{
}

} // namespace ostrel::core
