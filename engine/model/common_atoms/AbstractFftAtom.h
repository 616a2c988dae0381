// The engine class of abstract_fft_atom, between the generated bases of the
// FFT and IFFT atoms and their abstract base: the order lookup, and the
// window_function change both atoms post as kWindowMessage. Model thread.
#pragma once

#include "zorva_common_atoms/AbstractFftAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class AbstractFftAtom : public AbstractFftAtomBase {
public:
    // The window's value id, an int32.
    static constexpr int32_t kWindowMessage = 0;
    // The FFT atom's overlap, a double.
    static constexpr int32_t kOverlapMessage = 1;

    // The FFT order (the base-2 logarithm of the FFT size) the atom runs
    // at: its own fft_order unless that is "parent"; then, when its parent
    // is a generic module, that module's effective order
    // (GenericModule::findFftOrder, which climbs while the order is
    // "parent"); else GenericModule::kDefaultFftOrder.
    int32_t getFftOrder() const;
    // Stores the window, then posts its value id as kWindowMessage (dropped
    // without a node).
    void applyWindowFunction(::zrv::core::WindowFunction* value) override;
};

} // namespace zrv::common_atoms
