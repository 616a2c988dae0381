// The engine class of low_or_high_cut_atom, between the generated bases of
// the high-cut and low-cut atoms and the atom: pole_count reaches their
// processors when they are built and later as kPoleCountMessage. Model
// thread.
#pragma once

#include "engine/model/common_atoms/filter/LowOrHighCutAtomMessages.h"
#include "zorva_common_atoms/LowOrHighCutAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class LowOrHighCutAtom : public LowOrHighCutAtomBase {
public:
    // Stores the value when it differs, then posts it (an int32) as
    // kPoleCountMessage; without a node the message is dropped.
    void applyPoleCount(int32_t value) override;
};

} // namespace zrv::common_atoms
