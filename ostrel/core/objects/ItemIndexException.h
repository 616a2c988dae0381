// The error of a one-to-many list operation given an index outside the list.
//
// The generated list operations check every index before they touch the
// list (an index from a peer's request included) and raise this instead; the
// list is left as it was.
#pragma once

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace ostrel::core {

class ItemIndexOutOfRangeException : public base::core::Exception {
public:
    // "Index <index> is out of range for <relationship> (<count> items)".
    ItemIndexOutOfRangeException(const base::core::String& relationship, uint64_t index, uint64_t count);
    ItemIndexOutOfRangeException(const ItemIndexOutOfRangeException&) = default;
    BASE_EXCEPTION_CLONE(ItemIndexOutOfRangeException)

    const base::core::String& getRelationship() const { return mRelationship; }
    uint64_t getIndex() const { return mIndex; }
    uint64_t getCount() const { return mCount; }

private:
    base::core::String mRelationship;
    uint64_t mIndex;
    uint64_t mCount;
};

} // namespace ostrel::core
