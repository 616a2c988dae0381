// The engine class of lookup_table_atom, between the generated bases of the
// continuous, discrete and indexed lookup tables and their abstract base;
// the user interface sends the table with update_table_on_engine. Model
// thread.
#pragma once

#include "zorva_common_atoms/LookupTableAtomBase.h"

namespace zrv::common_atoms {

class LookupTableAtom : public LookupTableAtomBase {
public:
    // The table's rows and cells are taken as the model holds them; nothing
    // reaches the engine yet.
    void updateTableOnEngine() override;
};

} // namespace zrv::common_atoms
