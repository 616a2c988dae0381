// The engine class of lookup_table_atom, between the generated bases of the
// continuous, discrete and indexed lookup tables and their abstract base;
// the user interface sends the table with update_table_on_engine. Model
// thread.
#pragma once

#include "zorva_common_atoms/LookupTableAtomBase.h"

namespace zrv::common_atoms {

class LookupTableAtom : public LookupTableAtomBase {
public:
    // Sends the table as the model holds it now to the node's processors
    // (message 0, a LookupTableArguments pack); nothing without a node.
    void updateTableOnEngine() override;
};

} // namespace zrv::common_atoms
