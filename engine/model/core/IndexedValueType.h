// The engine class of indexed_value_type: a list of items, each identified
// by its id; an item's position in the list is its index. Model thread.
#pragma once

#include "zorva_core/IndexedValueTypeBase.h"

#include <cstdint>

namespace zrv::core {

class IndexedValueType : public IndexedValueTypeBase {
public:
    // The index of the first item whose id is valueId, else -1.
    int32_t indexOfValue(int32_t valueId) const;
};

} // namespace zrv::core
