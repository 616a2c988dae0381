// The buffer in which audio travels between processors.
//
// One heap block: a 16-byte header, then interleaved float frames. A buffer
// is either per-sample (`mode` == `channels`: frameCapacity frames of
// `channels` floats) or constant (`mode` == 0: one frame stands for the whole
// block). A constant buffer keeps its frame in the first 8 floats (the lanes),
// repeated in a fixed pattern: 1 channel x,x,x,x,x,x,x,x; 2 channels
// L,R,L,R,...; 4 channels a,b,c,d,a,b,c,d; 8 channels once. Every operation
// that produces a constant buffer leaves its lanes in that pattern, so float
// k of a per-sample block lines up with lane k mod 8 of a constant one.
// Floats past the lanes of a constant buffer are stale.
//
// Storage is sized for frames x channels floats rounded up to a multiple of
// 8, plus 4 spare floats, so operations may read and write whole groups of 4
// or 8 floats past the last frame. The block is 32-byte aligned; the samples
// start 16 bytes in.
//
// All operations except create are plain functions on caller-owned memory
// for the audio threads, marked VANTOR_NONBLOCKING: no allocation, no locks,
// no logging. A buffer is
// written by one processor per block and then read by any number.
//
// The element-wise arithmetic members follow one contract on their operands:
// - when every buffer operand (in-place members: the destination too) is
//   constant, the result is constant and its 8 lanes are the operation
//   applied lane by lane (scalars and mono operands' lane 0 broadcast);
// - otherwise the result is per-sample (`mode` = its channel count) and float
//   k of the n x c result uses float k of each per-sample operand and lane
//   k mod 8 of each constant one;
// - a mono operand's sample of frame j serves every channel of frame j;
// - a constant destination that is also an operand is read as it was before
//   the call.
// min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b (NaN in either
// gives b); ordered comparisons are false for NaN, their negations true.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace engine {

// Stereo audio as two separate arrays (the plug-in side's layout).
struct PlanarChannels {
    float* left;
    float* right;
};

class AudioBuffer;

struct AudioBufferDeleter {
    void operator()(AudioBuffer* buffer) const noexcept;
};
using AudioBufferPtr = std::unique_ptr<AudioBuffer, AudioBufferDeleter>;

class alignas(16) AudioBuffer {
public:
    // Readers use `mode` as the distance in floats between frames: 0 for a
    // constant buffer, else equal to `channels`.
    int32_t mode;
    uint32_t channels;     // 1, 2, 4 or 8
    int32_t frameCapacity; // frames the buffer was made for
    int32_t reserved;      // 4 from creation; not read by the operations

    float* samples() noexcept { return reinterpret_cast<float*>(reinterpret_cast<std::byte*>(this) + sizeof(*this)); }
    const float* samples() const noexcept
    {
        return reinterpret_cast<const float*>(reinterpret_cast<const std::byte*>(this) + sizeof(*this));
    }
    bool isConstant() const noexcept { return mode == 0; }

    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // --- creation and copies ---------------------------------------------

    // A constant silent buffer (all storage zeroed). channels must be 1, 2, 4
    // or 8 and frames at least 0, else std::invalid_argument; std::bad_alloc
    // when memory runs out. Any thread but the audio threads.
    static AudioBufferPtr create(int32_t frames, int32_t channels);

    // dst takes src's signal: frames x channels floats when src is per-sample,
    // else its (normalised) lanes. Same channel counts.
    static void copyFrom(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Makes the buffer constant with one frame of `channels` values.
    static void setConstantFrame(AudioBuffer& buffer, const float* frame) noexcept VANTOR_NONBLOCKING;

    // --- inspection and channel layouts ----------------------------------

    // Every sample of the first (constant ? 1 : frames) frames lies within
    // +-2^-23; a NaN is not silent.
    static bool isSilent(const AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst (mono) = (L + R) x 0.5 of a stereo src.
    static void setMonoDownmix(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst (stereo) = the mono src on both channels.
    static void setStereoUpmix(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst (stereo) = src (stereo) x gain (mono). A constant all-zero gain or
    // src (NaN counting as zero) gives a constant zero at once.
    static void setStereoTimesMono(AudioBuffer& dst, const AudioBuffer& src, const AudioBuffer& gain,
                                   int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Interleaves planar stereo into dst (per-sample) and returns the largest
    // absolute sample (0 for no frames).
    static float setStereoFromPlanar(AudioBuffer& dst, const PlanarChannels& planar,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;
    // 1 channel to left, 2 channels de-interleaved; other counts write nothing.
    static void copyToPlanar(const AudioBuffer& src, const PlanarChannels& planar,
                             int32_t frames) noexcept VANTOR_NONBLOCKING;
    // 1 channel copied, 2 channels as (L + R) x 0.5; other counts write nothing.
    static void copyToMonoArray(const AudioBuffer& src, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;

    // --- interleaved device and file formats -----------------------------
    // Buffer channel k of frame j goes to interleaved position
    // j x outputChannels + map[k] (map entries below outputChannels); output
    // channels the map does not name are left as they were. Integer samples
    // are x times 2^(bits-1), truncated toward zero and held to the width's
    // range; NaN gives 0.

    static void writeInterleavedFloat(const AudioBuffer& src, float* dst, int32_t frames, int32_t outputChannels,
                                      const uint32_t* map, bool clip) noexcept VANTOR_NONBLOCKING;
    static void writeInterleavedInt16(const AudioBuffer& src, int16_t* dst, int32_t frames, int32_t outputChannels,
                                      const uint32_t* map) noexcept VANTOR_NONBLOCKING;
    // 3 bytes per sample, little-endian.
    static void writeInterleavedInt24(const AudioBuffer& src, uint8_t* dst, int32_t frames, int32_t outputChannels,
                                      const uint32_t* map) noexcept VANTOR_NONBLOCKING;
    static void writeInterleavedInt32(const AudioBuffer& src, int32_t* dst, int32_t frames, int32_t outputChannels,
                                      const uint32_t* map) noexcept VANTOR_NONBLOCKING;

    // --- arithmetic, fixed channel layouts (dst, a, b, frames) -----------
    // "Mono"/"Stereo": every operand has 1/2 channels; "StereoMono": b is
    // mono over a 2-channel dst; "MultiMono": b is mono over an 8-channel dst.

    static void setSumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                           int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setSumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                             int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setSumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setDifferenceMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                  int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setDifferenceStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setDifferenceStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                        int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setProductMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setProductStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMinimumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMinimumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMinimumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMaximumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMaximumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMaximumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Bitwise a XOR b.
    static void setXorMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                           int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst += a x b.
    static void multiplyAddMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void multiplyAddStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                      int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void multiplyAddMultiMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;

    // --- arithmetic, any channel count (c = dst's channels) ---------------

    static void setSum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                       int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst += src; nothing at all for a constant src whose lanes are all zero or NaN.
    static void add(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setSumWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst += s; nothing for s zero or NaN.
    static void addScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setDifferenceWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s,
                                        int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = s - src.
    static void setScalarMinus(AudioBuffer& dst, float s, const AudioBuffer& src,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void oneMinusInPlace(AudioBuffer& dst, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = a x b; a 1-channel a or b is broadcast over a wider dst.
    static void setProductMultiMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setProductWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst *= src; a 1-channel src is broadcast over a wider dst; nothing at
    // all for a constant src whose lanes are all 1 or NaN.
    static void multiply(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst *= s; nothing for s 1 or NaN.
    static void multiplyScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst += a x b.
    static void multiplyAdd(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                            int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst += src x s.
    static void addScaled(AudioBuffer& dst, const AudioBuffer& src, float s,
                          int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = a x b + c.
    static void setMultiplyAdd(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, const AudioBuffer& c,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = a x s + b.
    static void setScaledSum(AudioBuffer& dst, const AudioBuffer& a, float s, const AudioBuffer& b,
                             int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = (a + b) x 2.
    static void setDoubledSum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                              int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = dst x scale + offset.
    static void scaleOffsetInPlace(AudioBuffer& dst, float scale, float offset,
                                   int32_t frames) noexcept VANTOR_NONBLOCKING;
    // With l the mono control: dst = (l^3 - 2l^2 + 1) src - (l^3 - l^2 - l) dst;
    // l = 0 gives src, l = 1 keeps dst.
    static void crossfadeCubic(AudioBuffer& dst, const AudioBuffer& src, const AudioBuffer& control,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Bitwise (a AND NOT mask) OR (b AND mask).
    static void setSelect(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, const AudioBuffer& mask,
                          int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void minInPlace(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setMaximum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                           int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void minScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void maxScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // min(hi, max(dst, lo)): NaN becomes lo when lo <= hi; lo above hi gives hi.
    static void clampInPlace(AudioBuffer& dst, float lo, float hi, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // max(src, 0.1f).
    static void setFloorAtTenth(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The processor's estimates (relative error at most 1.5 x 2^-12).
    static void setReciprocal(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void reciprocalInPlace(AudioBuffer& dst, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void reciprocalSqrtInPlace(AudioBuffer& dst, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Integer powers by repeated multiplication: 2 as x*x, 3 as (x*x)*x,
    // 4 as (x*x)*(x*x); other exponents by squaring, 0 giving 1 and negative
    // exponents the reciprocal of the positive power.
    static void powerInPlace(AudioBuffer& dst, int32_t exponent, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setPower(AudioBuffer& dst, const AudioBuffer& src, int32_t exponent,
                         int32_t frames) noexcept VANTOR_NONBLOCKING;

    // --- comparisons to masks (all ones where the predicate holds) --------

    static void setCompareEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareGreater(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                  int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareGreaterEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareLess(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                               int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareLessEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareNotEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                   int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareNotGreater(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                     int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareNotGreaterEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                          int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareNotLess(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                  int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setCompareNotLessEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept VANTOR_NONBLOCKING;

    // --- vector mathematics -----------------------------------------------
    // Map (src constant ? 1 : frames) x c floats, never fewer than 8, through
    // the signal layer's routines (a constant src maps all 8 lanes).

    static void setExp(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setLn(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setLog10(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setSin(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void setTanh(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = tan dst, x in radians.
    static void tanInPlace(AudioBuffer& dst, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // dst = 20 log10(max(dst, 1e-15)): zero and negative gains give -300.
    static void linearToDecibelsInPlace(AudioBuffer& dst, int32_t frames) noexcept VANTOR_NONBLOCKING;

private:
    template <int32_t Frames, int32_t Channels>
    friend class LocalAudioBuffer;

    AudioBuffer() = default;
};

static_assert(sizeof(AudioBuffer) == 16, "the samples start 16 bytes into the block");

// A buffer of up to Frames frames in the owner's own storage, laid out as
// create lays out its block (32-byte aligned, storage rounded up to groups
// of 8 floats plus 4 spare): scratch blocks of audio-thread code, which live
// on its stack. Constant silent at construction, like create. Not copyable:
// the buffer is the storage.
template <int32_t Frames, int32_t Channels = 1>
class alignas(32) LocalAudioBuffer {
    static_assert(Frames > 0 && (Channels == 1 || Channels == 2 || Channels == 4 || Channels == 8));

public:
    static constexpr int32_t kFloats = ((Frames * Channels + 7) & ~7) + 4;

    LocalAudioBuffer() noexcept VANTOR_NONBLOCKING
    {
        auto* header = ::new (static_cast<void*>(mStorage)) AudioBuffer();
        header->mode = 0;
        header->channels = static_cast<uint32_t>(Channels);
        header->frameCapacity = Frames;
        header->reserved = 4;
        for (int32_t i = 0; i < 8; ++i)
            header->samples()[i] = 0.0f;
    }
    LocalAudioBuffer(const LocalAudioBuffer&) = delete;
    LocalAudioBuffer& operator=(const LocalAudioBuffer&) = delete;

    AudioBuffer& buffer() noexcept VANTOR_NONBLOCKING
    {
        return *std::launder(reinterpret_cast<AudioBuffer*>(mStorage));
    }
    const AudioBuffer& buffer() const noexcept VANTOR_NONBLOCKING
    {
        return *std::launder(reinterpret_cast<const AudioBuffer*>(mStorage));
    }

private:
    alignas(32) std::byte mStorage[sizeof(AudioBuffer) + kFloats * sizeof(float)];
};

// Zeroes n floats.
void clearFloats(float* p, int32_t n) noexcept VANTOR_NONBLOCKING;

// One channel to interleaved integers with arbitrary strides: source float
// srcIndex + i x srcStep goes to destination sample dstIndex + i x dstStep,
// for i < count (a source step of 0 repeats one sample). The 24-bit form
// counts its destination in 3-byte samples. Rules as for the writers above.
void convertFloatToInt16Strided(const float* src, int32_t srcIndex, int32_t srcStep, int16_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept VANTOR_NONBLOCKING;
void convertFloatToInt24Strided(const float* src, int32_t srcIndex, int32_t srcStep, uint8_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept VANTOR_NONBLOCKING;
void convertFloatToInt32Strided(const float* src, int32_t srcIndex, int32_t srcStep, int32_t* dst, int32_t dstIndex,
                                int32_t dstStep, int32_t count) noexcept VANTOR_NONBLOCKING;

// Dither depth codes.
enum DitherDepth : int32_t { kDither8Bit = 0, kDither16Bit = 1, kDither24Bit = 2, kDither32Bit = 3 };

// Adds triangular noise of +-1 LSB at the given depth to count interleaved
// samples in place (other codes add nothing). The noise comes from one
// process-wide seed that starts at 12345678 and advances with every call, so
// a run's dither is reproducible from program start. Render threads; calls
// are not meant to overlap (overlapping calls may repeat noise, nothing worse).
void addTpdfDither(float* samples, int32_t depthCode, int32_t count) noexcept VANTOR_NONBLOCKING;

} // namespace engine
