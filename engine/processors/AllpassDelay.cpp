#include "engine/processors/AllpassDelay.h"

#include "engine/dsp/BufferKernels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

using kernels::Float4;
using kernels::load4;
using kernels::store4;

namespace {

constexpr int32_t kMirror = 4;

// The group of 4 at sample k of a one-channel buffer, constant or per-sample.
Float4 group(const AudioBuffer& buffer, int32_t k) noexcept VANTOR_NONBLOCKING
{
    return buffer.isConstant() ? kernels::splat(buffer.samples()[0]) : load4(buffer.samples() + k);
}

// Writes `lanes` (1 to 4) values at ring index j, then keeps the mirror.
void writeGroup(float* ring, int32_t size, int32_t j, Float4 v, int32_t lanes) noexcept VANTOR_NONBLOCKING
{
    if (lanes >= 4)
        store4(ring + j, v);
    else
        std::memcpy(ring + j, &v, static_cast<size_t>(lanes) * sizeof(float));
    // Lanes written past the end belong at the start; a write at the start
    // renews the mirror. (Only a ring of 4 takes both.)
    if (j + kMirror > size)
        std::memcpy(ring, ring + size, static_cast<size_t>(j + kMirror - size) * sizeof(float));
    if (j < kMirror)
        std::memcpy(ring + size, ring, kMirror * sizeof(float));
}

int32_t runDelay(int32_t delay, int32_t size) noexcept VANTOR_NONBLOCKING { return std::clamp(delay, kMirror, size); }

// A ring that makeAllpassRing could have made.
bool usable(const float* ring, int32_t size) noexcept VANTOR_NONBLOCKING
{
    return ring != nullptr && size >= kMirror && (size & (size - 1)) == 0;
}

constexpr float kZero[8] = {};

// The output of a block without a usable ring: silence.
void silence(AudioBuffer& output) noexcept VANTOR_NONBLOCKING { AudioBuffer::setConstantFrame(output, kZero); }

// The block loop of both: step(k, p + k, mask, lanes left) per group of 4
// computes the group's output; then the write position advances by the
// block and the output is per-sample.
template <typename Step>
void forEachGroup(int32_t size, int32_t& writePosition, AudioBuffer& output, int32_t frames,
                  Step step) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = std::clamp(frames, 0, output.frameCapacity);
    const int32_t mask = size - 1;
    const int32_t p = writePosition & mask;
    float* out = output.samples();
    for (int32_t k = 0; k < n; k += 4)
        store4(out + k, step(k, p + k, mask, n - k));
    writePosition = (p + n) & mask;
    output.mode = static_cast<int32_t>(output.channels);
}

} // namespace

AlignedFloatArray makeAllpassRing(int32_t size)
{
    if (size < kMirror || (size & (size - 1)) != 0)
        throw std::invalid_argument("an all-pass ring's size is a power of two of at least 4");
    return AlignedFloatArray(static_cast<size_t>(size) + kMirror);
}

void AllpassDelay::process(AllpassDelay& delay, const AudioBuffer& g, const AudioBuffer& input, AudioBuffer& output,
                           int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!usable(delay.ring, delay.size)) {
        silence(output);
        return;
    }
    const int32_t d = runDelay(delay.delay, delay.size);
    float* ring = delay.ring;
    forEachGroup(delay.size, delay.writePosition, output, frames,
                 [&](int32_t k, int32_t at, int32_t mask, int32_t lanes) noexcept VANTOR_NONBLOCKING {
                     const Float4 c = group(g, k);
                     const Float4 old = load4(ring + ((at - d) & mask));
                     const Float4 v = group(input, k) - c * old;
                     writeGroup(ring, delay.size, at & mask, v, lanes);
                     return c * v + old;
                 });
}

void NestedAllpassDelay::process(NestedAllpassDelay& delay, const AudioBuffer& input, AudioBuffer& output,
                                 const AudioBuffer& g1, const AudioBuffer& g2,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!usable(delay.ringA, delay.size) || !usable(delay.ringB, delay.size)) {
        silence(output);
        return;
    }
    const int32_t outer = runDelay(delay.outerDelay, delay.size);
    const int32_t inner = runDelay(delay.innerDelay, delay.size);
    forEachGroup(delay.size, delay.writePosition, output, frames,
                 [&](int32_t k, int32_t at, int32_t mask, int32_t lanes) noexcept VANTOR_NONBLOCKING {
                     const Float4 c1 = group(g1, k);
                     const Float4 c2 = group(g2, k);
                     const Float4 b = load4(delay.ringA + ((at - outer) & mask));
                     const Float4 c = load4(delay.ringB + ((at - inner) & mask));
                     const Float4 fed = group(input, k) - c1 * b;
                     const Float4 w = fed - c2 * c;
                     writeGroup(delay.ringA, delay.size, at & mask, c2 * w + c, lanes);
                     writeGroup(delay.ringB, delay.size, at & mask, w, lanes);
                     return c1 * fed + b;
                 });
}

} // namespace engine
