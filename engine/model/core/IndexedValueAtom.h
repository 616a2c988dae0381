// The engine class of indexed_value_atom, whose value is the id of an item
// of its value type's list, and the base of the special indexed value atoms;
// its applies keep the data object's storing until the value atom nodes take
// them over. Model thread.
#pragma once

#include "zorva_core/IndexedValueAtomBase.h"

namespace zrv::core {

class IndexedValueAtom : public IndexedValueAtomBase {
public:
    // The user interface changed the value type's items; it reaches the
    // node once the atom has one. Nothing yet.
    void invalidateValueType() override;
};

} // namespace zrv::core
