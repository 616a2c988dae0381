// The instruction-set variants of the vector maths (internal to the signal
// layer and its tests). The first call picks the widest variant the
// processor supports; initialiseSignalLibrary makes that choice at start-up.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace platform::signal {

struct VectorMathPath {
    using Fn = void (*)(const float*, float*, int32_t) noexcept VANTOR_NONBLOCKING;
    Fn exp;
    Fn ln;
    Fn log10;
    Fn sin;
    Fn tan;
    Fn tanh;
};

extern const VectorMathPath kBaselinePath;
extern const VectorMathPath kAvx2Path; // call only where the processor has AVX2

// The variant in use. Any thread; lock-free.
const VectorMathPath& vectorMathPath() noexcept VANTOR_NONBLOCKING;

} // namespace platform::signal
