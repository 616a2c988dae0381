// The engine class of abstract_fft_atom, between the generated bases of the
// FFT and IFFT atoms and their abstract base. Model thread.
#pragma once

#include "zorva_common_atoms/AbstractFftAtomBase.h"

namespace zrv::common_atoms {

class AbstractFftAtom : public AbstractFftAtomBase {};

} // namespace zrv::common_atoms
