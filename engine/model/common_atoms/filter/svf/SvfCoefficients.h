// Coefficient preparation of the state-variable filter: before its frame
// loop a kernel turns the cutoff, gain and resonance controls of a stretch of
// frames into one-channel coefficient blocks, so that the loop only
// multiplies and adds.
//
//   g   tan(pi cutoff T / n), the cutoff held to [0, 0.99 Nyquist]      all families
//   k   damping: 1/max(R, 0.1) (resonance mode Q), R itself (R2);
//       1/sqrt(max(R, 0.1)^2 G) for the bell; 1 for the shelf           all families
//   a1  g / (1 + g (g + k))                                             all families
//   m   (G - 1) k, the bell's input scale                               bell
//   d   g max(1 - k, 0.1) 0.1 / clip gain, the limit strength           limited preparations
//
// The steps run block-wise through the AudioBuffer operations, in a fixed
// order: two of them are the processor's estimates (reciprocal and
// reciprocal square root, relative error at most 1.5 x 2^-12, no refinement),
// so the order fixes the numbers. Every step is element-wise, so a block
// prepared in chunks gives the values it gives whole. A block is constant
// when every control it is computed from is constant, else per-sample; a
// kernel steps through each block by its own mode (0 or 1 value per frame).
//
// NaN rules: a NaN cutoff gives the limit value (the SSE min keeps its
// scalar operand for NaN), a NaN resonance 0.1 in resonance mode Q and for
// the bell. A negative cutoff gives g = 0 (a still filter, never poles in
// the right half plane); a bell gain of 0 or below gives a large, finite k.
//
// Audio thread: no allocation, no locks. The blocks live on the kernel's
// stack, a chunk of at most kChunkFrames frames at a time.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms::svf {

// Frames per preparation call; kernels walk longer blocks in chunks.
inline constexpr int32_t kChunkFrames = 256;

// The resonance modes (svf_filter_resonance_mode values).
inline constexpr int32_t kResonanceQ = 0;
inline constexpr int32_t kResonanceR2 = 1;

enum class Family { twoPole, bell, shelf };

// The processor's estimates, or exact division and square root: the latter
// only for references in tests and measurements.
enum class Reciprocals { estimated, exact };

// What one block's preparation reads: the control blocks (single-channel;
// of a wider block channel 0 is read), the sample period T (1 / the node's
// rate, not multiplied by the internal oversampling) and the processor's
// message-set fields. None of the blocks may be null.
struct Controls {
    const engine::AudioBuffer* cutoff;    // Hz
    const engine::AudioBuffer* gain;      // linear factor; bell only
    const engine::AudioBuffer* resonance; // Q, or 2R in mode R2; not read by the shelf
    double period;
    int32_t resonanceMode;    // kResonanceQ, else R2
    float reciprocalClipGain; // 1 / the soft limit's clip gain; limited only
};

using Block = engine::LocalAudioBuffer<kChunkFrames>;

// The five scratch blocks of one chunk; frame j of each stands for frame
// offset + j of the engine block. Each family fills its own: two-pole g, k,
// a1 (limited: d); bell g, k, a1, m (limited: d); shelf g, k (constant 1), a1.
struct CoefficientBlocks {
    Block g;
    Block k;
    Block a1;
    Block m;
    Block d;
};

// The combinations the kernels use: the two-pole family for 1 to 4 sub-steps
// plain and limited, the bell for one sub-step plain and limited, the shelf
// for 1 to 4 sub-steps plain.
template <Family F, int32_t N, bool Limited>
inline constexpr bool kPrepared = N >= 1 && N <= 4 &&
                                  (F == Family::twoPole || (F == Family::bell && N == 1) ||
                                   (F == Family::shelf && !Limited));

// Fills the family's blocks for frames [offset, offset + frames) of the
// controls (frames is held to kChunkFrames; past a control block's capacity
// its last frame repeats). N is the sub-step count g is computed for.
template <Family F, int32_t N, bool Limited, Reciprocals R = Reciprocals::estimated>
requires kPrepared<F, N, Limited>
void prepareCoefficients(const Controls& controls, int32_t offset, int32_t frames,
                         CoefficientBlocks& blocks) noexcept VANTOR_NONBLOCKING;

// dst (one channel) takes channel 0 of frames [offset, offset + frames) of
// src (past src's capacity its last frame repeats), or lane 0 of a constant
// src on all 8 lanes (dst constant).
void loadControl(engine::AudioBuffer& dst, const engine::AudioBuffer& src, int32_t offset,
                 int32_t frames) noexcept VANTOR_NONBLOCKING;

// The cutoff limit of n sub-steps: 0.99 pi/2 / n, in single precision.
float cutoffLimit(int32_t n) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::common_atoms::svf
