// All-pass delays over mirrored power-of-two rings: a Schroeder all-pass
// comb (AllpassDelay) and an all-pass nested inside another's delay
// (NestedAllpassDelay), the building blocks of diffusers and reverberators.
//
// A ring holds size + 4 floats (makeAllpassRing): the four after the end
// always mirror the first four, so every 4-sample read or write is done
// without wrapping. Both work on one channel, four samples per step, with
// coefficient buffers that may vary per sample (constant buffers give one
// value to every sample). A delay is run as at least 4 samples (a shorter
// one would read its own group before it is written) and at most the ring's
// size. A block whose length is not a multiple of 4 computes a whole last
// group of output, writes the ring only for the block's samples, and
// advances the write position by the block length. Without a usable ring
// (none, or a size that makeAllpassRing refuses) the output is silence.
//
// All-pass, per sample (transfer function (g + z^-D) / (1 + g z^-D)):
//     d = ring[p - D]; v = x - g d; y = g v + d; ring[p] = v
// Nested, with outer ring A (delay D1, coefficient g1) and inner ring B (D2, g2):
//     b = A[p - D1]; c = B[p - D2]
//     y = g1 (x - g1 b) + b
//     w = x - g1 b - g2 c; A[p] = g2 w + c; B[p] = w
//
// The rings belong to their owner (the atom's processor), which makes them
// off the audio thread; process runs on the audio thread.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

// Zeroed storage for a ring of `size` floats and its mirror. size must be a
// power of two of at least 4, else std::invalid_argument; std::bad_alloc
// when memory runs out.
AlignedFloatArray makeAllpassRing(int32_t size);

struct AllpassDelay {
    float* ring = nullptr;     // size + 4 floats
    int32_t size = 0;          // a power of two, at least 4
    int32_t delay = 4;         // samples
    int32_t writePosition = 0; // 0 to size - 1

    // One block of `frames` samples: output = the all-pass of input with the
    // coefficients g; the output becomes per-sample. Audio thread.
    static void process(AllpassDelay& delay, const AudioBuffer& g, const AudioBuffer& input, AudioBuffer& output,
                        int32_t frames) noexcept VANTOR_NONBLOCKING;
};

struct NestedAllpassDelay {
    float* ringA = nullptr; // outer, size + 4 floats
    float* ringB = nullptr; // inner, size + 4 floats
    int32_t size = 0;       // of both, a power of two, at least 4
    int32_t outerDelay = 4;
    int32_t innerDelay = 4;
    int32_t writePosition = 0;

    static void process(NestedAllpassDelay& delay, const AudioBuffer& input, AudioBuffer& output, const AudioBuffer& g1,
                        const AudioBuffer& g2, int32_t frames) noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
