/*
 * Creates and frees audio buffers, changes their channel layout, and turns them into planar, mono
 * or interleaved arrays. Operations that fill a buffer write its samples and set `mode` to match;
 * readers then use `mode` as their step, so the two must stay in agreement. The integer writers
 * and the strided converters share one loop, with a small sample type choosing the width. Nothing
 * after creation checks capacity, so callers must keep frame counts within what the buffer was
 * made for. Dither works on floats and therefore has to be added before an integer conversion.
 */
#include "engine/dsp/AudioBuffer.h"

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/BufferKernels.h"
#include "engine/dsp/SampleConversion.h"
#include "platform/signal/UniformRandom.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace engine {

namespace {

// A negative count becomes 0 here; cast directly, it would turn into a huge size_t and run the
// loops and copies off the buffer.
size_t frameCount(int32_t frames) noexcept { return frames > 0 ? static_cast<size_t>(frames) : 0; }

// Fills lanes c ... 7 from the first c lanes.
void normaliseLanes(float* lanes, uint32_t c) noexcept
{
    // Eight channels already fill the lanes, and 0 would divide by zero in the remainder below.
    if (c == 0 || c >= 8)
        return;
    // The source index i % c stays below c, so it reads lanes this loop does not change: with c =
    // 2, lane 5 takes lane 1.
    for (uint32_t i = c; i < 8; ++i)
        lanes[i] = lanes[i % c];
}

// These counts all divide 8, which is what lets one frame repeat evenly across the 8 lanes.
bool isChannelCount(int32_t c) noexcept { return c == 1 || c == 2 || c == 4 || c == 8; }

// Tells whether the frame of a constant buffer is zero; for a per-sample buffer it would look at
// the first frame alone, so callers test isConstant first.
bool lanesAreZero(const AudioBuffer& b) noexcept
{
    const float* s = b.samples();
    // Both comparisons are false for NaN, so a NaN lane counts as zero; -0.0 does too.
    for (uint32_t i = 0; i < b.channels && i < 8; ++i)
        if (s[i] < 0.0f || s[i] > 0.0f)
            return false;
    return true;
}

// True when buffer floats and output samples have the same order, so that a writer can copy
// straight through.
bool isIdentityMap(const AudioBuffer& src, int32_t outputChannels, const uint32_t* map) noexcept
{
    if (outputChannels != static_cast<int32_t>(src.channels))
        return false;
    for (uint32_t k = 0; k < src.channels; ++k)
        if (map[k] != k)
            return false;
    return true;
}

// The process-wide dither state. Atomic so that overlapping callers are not
// a data race; they are not expected to overlap.
std::atomic<uint32_t> gDitherSeed{12345678};

} // namespace

// Undoes create by hand: the object was placed in a raw aligned block, so a plain delete would not
// match the allocation.
void AudioBufferDeleter::operator()(AudioBuffer* buffer) const noexcept
{
    if (buffer) {
        buffer->~AudioBuffer();
        freeAligned32(buffer);
    }
}

AudioBufferPtr AudioBuffer::create(int32_t frames, int32_t channels)
{
    if (!isChannelCount(channels))
        throw std::invalid_argument("AudioBuffer: channel count must be 1, 2, 4 or 8");
    // Must precede the size computation, where a negative count would become a huge size_t.
    if (frames < 0)
        throw std::invalid_argument("AudioBuffer: frame count must not be negative");
    // 3 stereo frames are 6 floats, rounded up to 8; with the 4 spare ones and the header the
    // block takes 16 + 12 x 4 = 64 bytes.
    size_t floats = (static_cast<size_t>(frames) * static_cast<size_t>(channels) + 7) & ~size_t(7);
    if (floats == 0)
        floats = 8; // the lanes
    const size_t bytes = sizeof(AudioBuffer) + (floats + 4) * sizeof(float);
    void* block = allocateAligned32(bytes);
    // Zeroed before the header is constructed; the constructor covers the header alone, so the
    // samples stay zero.
    std::memset(block, 0, bytes);
    auto* buffer = new (block) AudioBuffer();
    buffer->mode = 0;
    buffer->channels = static_cast<uint32_t>(channels);
    buffer->frameCapacity = frames;
    buffer->reserved = 4;
    return AudioBufferPtr(buffer);
}

void AudioBuffer::copyFrom(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    const uint32_t c = dst.channels;
    if (src.isConstant()) {
        // memmove because dst and src may be the same buffer. All 8 lanes are copied whatever the
        // channel count, then rebuilt from the first c.
        std::memmove(dst.samples(), src.samples(), 8 * sizeof(float));
        dst.mode = 0;
        normaliseLanes(dst.samples(), c);
    } else {
        // memcpy must not be given overlapping ranges, so a copy onto itself leaves the samples
        // alone.
        if (&dst != &src)
            std::memcpy(dst.samples(), src.samples(), frameCount(frames) * c * sizeof(float));
        dst.mode = static_cast<int32_t>(c);
    }
}

void AudioBuffer::setConstantFrame(AudioBuffer& buffer, const float* frame) noexcept
{
    const uint32_t c = buffer.channels < 8 ? buffer.channels : 8;
    float lanes[8];
    // Built in a local array first, so `frame` may point into the buffer's own samples. The
    // channel count must not be 0 here.
    for (uint32_t i = 0; i < 8; ++i)
        lanes[i] = frame[i % c];
    std::memcpy(buffer.samples(), lanes, sizeof(lanes));
    buffer.mode = 0;
}

bool AudioBuffer::isSilent(const AudioBuffer& buffer, int32_t frames) noexcept
{
    constexpr float kLimit = 0x1p-23f;
    // One frame is enough for a constant buffer, as the other lanes repeat it. A per-sample buffer
    // with no frames to check counts as silent.
    const size_t n = (buffer.isConstant() ? 1 : frameCount(frames)) * buffer.channels;
    const float* s = buffer.samples();
    // Written as a negated range test so that NaN, which fails both comparisons, ends in false.
    for (size_t i = 0; i < n; ++i)
        if (!(s[i] >= -kLimit && s[i] <= kLimit))
            return false;
    return true;
}

void AudioBuffer::setMonoDownmix(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    const float* s = src.samples();
    float* d = dst.samples();
    if (src.isConstant()) {
        // Lanes 0 and 1 are L and R; their mean goes into all 8 lanes, the pattern of a mono
        // constant.
        const float v = (s[0] + s[1]) * 0.5f;
        for (int i = 0; i < 8; ++i)
            d[i] = v;
        dst.mode = 0;
        return;
    }
    const size_t n = frameCount(frames);
    for (size_t j = 0; j < n; ++j)
        d[j] = (s[2 * j] + s[2 * j + 1]) * 0.5f;
    dst.mode = 1;
}

void AudioBuffer::setStereoUpmix(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    const float* s = src.samples();
    float* d = dst.samples();
    if (src.isConstant()) {
        const float v = s[0];
        for (int i = 0; i < 8; ++i)
            d[i] = v;
        dst.mode = 0;
        return;
    }
    // Mono frame j becomes floats 2j and 2j + 1, so dst needs twice as many floats as src
    // supplies.
    const size_t n = frameCount(frames);
    for (size_t j = 0; j < n; ++j) {
        d[2 * j] = s[j];
        d[2 * j + 1] = s[j];
    }
    dst.mode = 2;
}

void AudioBuffer::setStereoTimesMono(AudioBuffer& dst, const AudioBuffer& src, const AudioBuffer& gain,
                                     int32_t frames) noexcept
{
    // Beyond saving the multiplication, this keeps the result constant when the other operand is
    // per-sample. It also gives zero where that operand holds infinity or NaN, which a
    // multiplication by 0 would turn into NaN.
    if ((gain.isConstant() && lanesAreZero(gain)) || (src.isConstant() && lanesAreZero(src))) {
        std::memset(dst.samples(), 0, 8 * sizeof(float));
        dst.mode = 0;
        return;
    }
    kernels::apply(
        dst, 2, frames, [](kernels::Float4 a, kernels::Float4 g) noexcept { return a * g; }, kernels::In{src},
        kernels::Mono{gain, 2});
}

float AudioBuffer::setStereoFromPlanar(AudioBuffer& dst, const PlanarChannels& planar, int32_t frames) noexcept
{
    const size_t n = frameCount(frames);
    float* d = dst.samples();
    float peak = 0.0f;
    for (size_t j = 0; j < n; ++j) {
        const float l = planar.left[j];
        const float r = planar.right[j];
        d[2 * j] = l;
        d[2 * j + 1] = r;
        const float al = std::fabs(l);
        const float ar = std::fabs(r);
        // A NaN sample fails the comparison and leaves the peak as it was, though it is still
        // stored in dst. The pair -0.5, 0.25 gives a peak of 0.5.
        peak = al > peak ? al : peak;
        peak = ar > peak ? ar : peak;
    }
    dst.mode = static_cast<int32_t>(dst.channels);
    return peak;
}

void AudioBuffer::copyToPlanar(const AudioBuffer& src, const PlanarChannels& planar, int32_t frames) noexcept
{
    const size_t n = frameCount(frames);
    const float* s = src.samples();
    // 0 for a constant buffer, so the loops reread its single frame for every j and need no
    // separate branch.
    const size_t step = static_cast<size_t>(src.mode);
    // The mono case does not touch planar.right.
    if (src.channels == 1) {
        for (size_t j = 0; j < n; ++j)
            planar.left[j] = s[j * step];
    } else if (src.channels == 2) {
        for (size_t j = 0; j < n; ++j) {
            planar.left[j] = s[j * step];
            planar.right[j] = s[j * step + 1];
        }
    }
}

void AudioBuffer::copyToMonoArray(const AudioBuffer& src, float* out, int32_t frames) noexcept
{
    const size_t n = frameCount(frames);
    const float* s = src.samples();
    const size_t step = static_cast<size_t>(src.mode);
    if (src.channels == 1) {
        for (size_t j = 0; j < n; ++j)
            out[j] = s[j * step];
    } else if (src.channels == 2) {
        for (size_t j = 0; j < n; ++j)
            out[j] = (s[j * step] + s[j * step + 1]) * 0.5f;
    }
}

// --- interleaved output ----------------------------------------------------------

void AudioBuffer::writeInterleavedFloat(const AudioBuffer& src, float* dst, int32_t frames, int32_t outputChannels,
                                        const uint32_t* map, bool clip) noexcept
{
    // NaN fails both comparisons and passes through even with clipping on.
    auto limit = [clip](float x) noexcept { return clip ? (x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x)) : x; };
    const size_t n = frameCount(frames);
    const float* s = src.samples();
    const uint32_t c = src.channels;
    if (isIdentityMap(src, outputChannels, map)) {
        const size_t total = n * c;
        if (src.isConstant()) {
            // The lane pattern repeats every 8 floats, so i & 7 finds the right channel: in
            // stereo, float 9 is the right sample of frame 4 and reads lane 1.
            for (size_t i = 0; i < total; ++i)
                dst[i] = limit(s[i & 7]);
        } else {
            for (size_t i = 0; i < total; ++i)
                dst[i] = limit(s[i]);
        }
        return;
    }
    const size_t step = static_cast<size_t>(src.mode);
    const size_t stride = static_cast<size_t>(outputChannels);
    // One pass per buffer channel. A stereo source in 4 output channels with map {2, 3} puts the
    // right sample of frame 5 at 5 x 4 + 3 = 23.
    for (uint32_t k = 0; k < c; ++k)
        for (size_t j = 0; j < n; ++j)
            dst[j * stride + map[k]] = limit(s[j * step + k]);
}

namespace {

// How one float sample is stored by each integer writer; the element index
// counts samples, not bytes.
struct Int16Samples {
    using Sample = int16_t;
    static void put(int16_t* dst, ptrdiff_t i, float v) noexcept { dst[i] = floatToInt16(v); }
};
struct Int24Samples {
    using Sample = uint8_t;
    // Sample i starts at byte 3i, so sample 5 fills bytes 15 to 17.
    static void put(uint8_t* dst, ptrdiff_t i, float v) noexcept { storeInt24(dst + 3 * i, floatToInt24(v)); }
};
struct Int32Samples {
    using Sample = int32_t;
    static void put(int32_t* dst, ptrdiff_t i, float v) noexcept { dst[i] = floatToInt32(v); }
};

template <typename Out>
void convertStrided(const float* src, int32_t srcIndex, int32_t srcStep, typename Out::Sample* dst, int32_t dstIndex,
                    int32_t dstStep, int32_t count) noexcept
{
    // The indices are widened before multiplying, since i x dstStep may exceed 32 bits in a long
    // run with a wide stride. A count of 0 or less writes nothing.
    for (int32_t i = 0; i < count; ++i)
        Out::put(dst, static_cast<ptrdiff_t>(dstIndex) + static_cast<ptrdiff_t>(i) * dstStep,
                 src[static_cast<ptrdiff_t>(srcIndex) + static_cast<ptrdiff_t>(i) * srcStep]);
}

template <typename Out>
void writeInterleaved(const AudioBuffer& src, typename Out::Sample* dst, int32_t frames, int32_t outputChannels,
                      const uint32_t* map) noexcept
{
    const float* s = src.samples();
    const uint32_t c = src.channels;
    // The straight copy must leave out constant buffers, whose floats past the lanes are stale.
    // Frame counts that are not a multiple of 8 take the strided path and give the same samples.
    if (isIdentityMap(src, outputChannels, map) && frames % 8 == 0 && !src.isConstant()) {
        const size_t total = frameCount(frames) * c;
        for (size_t i = 0; i < total; ++i)
            Out::put(dst, static_cast<ptrdiff_t>(i), s[i]);
        return;
    }
    // src.mode as the source step makes a constant buffer repeat its frame.
    for (uint32_t k = 0; k < c; ++k)
        convertStrided<Out>(s, static_cast<int32_t>(k), src.mode, dst, static_cast<int32_t>(map[k]), outputChannels,
                            frames);
}

} // namespace

void AudioBuffer::writeInterleavedInt16(const AudioBuffer& src, int16_t* dst, int32_t frames, int32_t outputChannels,
                                        const uint32_t* map) noexcept
{
    writeInterleaved<Int16Samples>(src, dst, frames, outputChannels, map);
}

// dst is addressed in bytes: 512 frames to 2 output channels stay within 512 x 2 x 3 = 3072 bytes.
void AudioBuffer::writeInterleavedInt24(const AudioBuffer& src, uint8_t* dst, int32_t frames, int32_t outputChannels,
                                        const uint32_t* map) noexcept
{
    writeInterleaved<Int24Samples>(src, dst, frames, outputChannels, map);
}

void AudioBuffer::writeInterleavedInt32(const AudioBuffer& src, int32_t* dst, int32_t frames, int32_t outputChannels,
                                        const uint32_t* map) noexcept
{
    writeInterleaved<Int32Samples>(src, dst, frames, outputChannels, map);
}

// Uses the same loop as the buffer writers, so a sample converts identically by either route.
void convertFloatToInt16Strided(const float* src, int32_t srcIndex, int32_t srcStep, int16_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept
{
    convertStrided<Int16Samples>(src, srcIndex, srcStep, dst, dstIndex, dstStep, count);
}

// With dstIndex 1 and dstStep 2, i = 3 goes to sample 7, which is bytes 21 to 23.
void convertFloatToInt24Strided(const float* src, int32_t srcIndex, int32_t srcStep, uint8_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept
{
    convertStrided<Int24Samples>(src, srcIndex, srcStep, dst, dstIndex, dstStep, count);
}

void convertFloatToInt32Strided(const float* src, int32_t srcIndex, int32_t srcStep, int32_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept
{
    convertStrided<Int32Samples>(src, srcIndex, srcStep, dst, dstIndex, dstStep, count);
}

void clearFloats(float* p, int32_t n) noexcept
{
    // The test keeps a negative n from becoming a huge byte count.
    if (n > 0)
        std::memset(p, 0, static_cast<size_t>(n) * sizeof(float));
}

// --- dither --------------------------------------------------------------------------

void addTpdfDither(float* samples, int32_t depthCode, int32_t count) noexcept
{
    float amplitude;
    // Each amplitude is half an LSB. At 16 bits an LSB is 2^-15, and two draws within +-2^-16 add
    // up to at most that. An unknown code returns before the seed is read, so it does not advance
    // the noise.
    switch (depthCode) {
    case kDither8Bit: amplitude = 0x1p-8f; break;
    case kDither16Bit: amplitude = 0x1p-16f; break;
    case kDither24Bit: amplitude = 0x1p-24f; break;
    case kDither32Bit: amplitude = 0x1p-32f; break;
    default: return;
    }
    // One stereo engine block (2048 floats) is done as exactly two runs of
    // the generator, r1 then r2; longer calls go in such runs block by block.
    constexpr int32_t kRun = 2048;
    // The two arrays take 16 KiB of the calling thread's stack.
    float r1[kRun];
    float r2[kRun];
    uint32_t seed = gDitherSeed.load(std::memory_order_relaxed);
    // A count of 3000 goes as runs of 2048 and 952. Changing the run length or the order of the
    // two fills would change the noise a given seed yields.
    for (int32_t base = 0; base < count; base += kRun) {
        const int32_t n = count - base < kRun ? count - base : kRun;
        platform::signal::fillUniform(r1, n, -amplitude, amplitude, seed);
        platform::signal::fillUniform(r2, n, -amplitude, amplitude, seed);
        float* s = samples + base;
        // The sum of two independent uniform values has the triangular distribution; a single draw
        // would be flat.
        for (int32_t i = 0; i < n; ++i)
            s[i] += r1[i] + r2[i];
    }
    // Relaxed order is enough, because no other data is handed between threads through the seed.
    gDitherSeed.store(seed, std::memory_order_relaxed);
}

} // namespace engine
