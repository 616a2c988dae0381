// The engine class of abstract_fft_atom, between the generated bases of the
// FFT and IFFT atoms and their abstract base. Model thread.
#pragma once

#include "zorva_common_atoms/AbstractFftAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class AbstractFftAtom : public AbstractFftAtomBase {
public:
    // The FFT order (the base-2 logarithm of the FFT size) the atom runs
    // at: its own fft_order unless that is "parent"; then, when its parent
    // is a generic module, that module's effective order
    // (GenericModule::findFftOrder, which climbs while the order is
    // "parent"); else GenericModule::kDefaultFftOrder.
    int32_t getFftOrder() const;
};

} // namespace zrv::common_atoms
