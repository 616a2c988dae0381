/*
 * Finds an item's position by scanning from the front, so among duplicate ids the lowest index
 * wins.
 */
#include "engine/model/core/IndexedValueType.h"

#include "zorva_core/IndexedValueItem.h"

namespace zrv::core {

int32_t IndexedValueType::indexOfValue(int32_t valueId) const
{
    const uint64_t count = getItemCount();
    for (uint64_t i = 0; i < count; ++i) {
        if (getItem(i)->getId() == valueId)
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace zrv::core
