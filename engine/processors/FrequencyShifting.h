// The building blocks of a single-sideband frequency shifter of the Weaver
// kind: a quadrature oscillator and a half-band lowpass, for one or two
// channels.
//
// QuadratureOscillator keeps a rotating unit phasor per channel in double
// precision, starting at (0, -1); setShift / setShifts set the rotation per
// sample and renormalise the phasor, so calling one per block keeps its
// length 1. modulate writes out1 = re x in and out2 = im x in after each
// rotation (a constant input is read at its one frame); modulateInPlace
// multiplies two buffers by them. Outputs are marked per-sample with their
// channel count; counts other than 1 and 2 write nothing.
//
// HalfbandLowpass filters interleaved stereo in place: two branches of six
// allpass sections in z^-2 (the steep 12-coefficient design), both channels
// and both branches in one four-lane frame, and the half-sum of branch A
// with the delayed branch B. Its half-power point lies at a quarter of the
// rate. More frames than its capacity are an assertion and are processed in
// pieces of the capacity.
//
// Owned by a processor: built on the model thread, run on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine {

class QuadratureOscillator {
public:
    // Radians per sample, for both channels / for each.
    void setShift(double w) noexcept VANTOR_NONBLOCKING;
    void setShifts(double w0, double w1) noexcept VANTOR_NONBLOCKING;

    void modulate(const AudioBuffer& in, AudioBuffer& out1, AudioBuffer& out2,
                  int32_t frames) noexcept VANTOR_NONBLOCKING;
    void modulateInPlace(AudioBuffer& buf1, AudioBuffer& buf2, int32_t frames) noexcept VANTOR_NONBLOCKING;

    // The phasor of a channel (0 or 1).
    double real(int32_t channel) const noexcept VANTOR_NONBLOCKING { return mRe[static_cast<size_t>(channel)]; }
    double imaginary(int32_t channel) const noexcept VANTOR_NONBLOCKING { return mIm[static_cast<size_t>(channel)]; }

private:
    void renormalise() noexcept VANTOR_NONBLOCKING;
    // One rotation of both lanes.
    void rotate() noexcept VANTOR_NONBLOCKING
    {
        for (size_t c = 0; c < 2; ++c) {
            const double re = mRc[c] * mRe[c] - mRs[c] * mIm[c];
            const double im = mRc[c] * mIm[c] + mRs[c] * mRe[c];
            mRe[c] = re;
            mIm[c] = im;
        }
    }

    alignas(32) std::array<double, 2> mRe{0.0, 0.0};
    alignas(32) std::array<double, 2> mIm{-1.0, -1.0};
    alignas(32) std::array<double, 2> mRc{1.0, 1.0};
    alignas(32) std::array<double, 2> mRs{0.0, 0.0};
};

class HalfbandLowpass {
public:
    static constexpr int32_t kSections = 6;
    static constexpr std::array<float, kSections> kBranchA = {0.03668150305747986f, 0.2746317684650421f,
                                                              0.5610989928245544f,  0.7697418332099915f,
                                                              0.8922607898712158f,  0.9620945453643799f};
    static constexpr std::array<float, kSections> kBranchB = {0.13654762506484985f, 0.4231386184692383f,
                                                              0.6775400638580322f,  0.839889645576477f,
                                                              0.9315419793128967f,  0.9878163933753967f};

    // capacity: the frames of the owner's block (oversampling included).
    explicit HalfbandLowpass(uint32_t capacity);

    void process(float* data, uint32_t frames) noexcept VANTOR_NONBLOCKING;

    uint32_t capacity() const noexcept VANTOR_NONBLOCKING { return mCapacity; }

private:
    using Lanes = std::array<float, 4>;
    struct Section {
        Lanes a;
        Lanes x1{}, x2{}, y1{}, y2{};
    };

    void processPiece(float* data, uint32_t frames) noexcept VANTOR_NONBLOCKING;

    std::array<Section, kSections> mSections;
    Lanes mDelayed{}; // the previous frame's lanes (1 and 3 read)
    uint32_t mCapacity;
    std::vector<float> mWork; // capacity x 4
};

} // namespace engine
