// Conversion of parameter signals between numeric domains.
//
// Parameter values travel through the graph in the numeric domains of the
// model's value types (zorva_core.numeric_domain): a gain in decibels, a
// frequency as a note number, a decay time as a per-sample damping factor.
// Each domain is a mapping of the linear value v:
//
//   code  domain               x from v                         v from x
//   0     linear               v                                x
//   1     decibel              20 log10(max(v, 1e-15))          e^(x ln10/20)
//   2     pitch                12 log2(v) - 36.376316           e^(x ln2/12 + ln 8.1757989)
//   3     log10                log10 v                          e^(x ln10)
//   4     reciprocal           1/v (estimate, about 12 bits)    1/x (estimate)
//   5     cube_root            cbrt v                           x^3
//   6     pitch_relative       12 log2(v)                       e^(x ln2/12)
//   7     log                  ln v                             e^x
//   8     damp_coefficient_60  e^(ln 0.001 / (v r))             ln 0.001 / (r ln x)
//
// r is the sample rate: a damping factor decays by 60 dB in v seconds. Note
// 0 of the pitch domain is 8.1758 Hz (note 69 is 440 Hz). Codes outside 1 to
// 8 are linear. The constants are the float32 values of these expressions.
//
// Audio threads: no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include <cstdint>

namespace engine {

enum NumericDomainCode : uint32_t {
    kDomainLinear = 0,
    kDomainDecibel = 1,
    kDomainPitch = 2,
    kDomainLog10 = 3,
    kDomainReciprocal = 4,
    kDomainCubeRoot = 5,
    kDomainPitchRelative = 6,
    kDomainLog = 7,
    kDomainDampCoefficient60 = 8,
};

// Converts the values of src from domain `from` to domain `to` into dst,
// through the linear domain, over `frames` frames at sampleRate (used by the
// damping domain only). dst may be src (the common use); otherwise both have
// the same channel count and dst room for the frames. Equal domains copy src
// into a distinct dst and do nothing in place. The result is constant when
// src is, with all 8 lanes converted; element-wise steps cover at least 8
// floats.
void convertSignalDomain(uint32_t from, uint32_t to, AudioBuffer& dst, const AudioBuffer& src, uint32_t frames,
                         float sampleRate) noexcept VANTOR_NONBLOCKING;

// Single values through the shaping curves of the atoms that shape them.
class NumericDomainConverter {
public:
    // The five shaping curves, one per shaping code, supplied by their
    // owners; each takes the value and the curve's parameter.
    class Shaping {
    public:
        virtual ~Shaping();
        virtual float shape2(float value, float parameter) const noexcept = 0;
        virtual float shape3(float value, float parameter) const noexcept = 0;
        virtual float shape4(float value, float parameter) const noexcept = 0;
        virtual float shape10(float value, float parameter) const noexcept = 0;
        virtual float shape12(float value, float parameter) const noexcept = 0;
    };

    // The shaping object is not owned and outlives the converter.
    explicit NumericDomainConverter(const Shaping& shaping) noexcept : mShaping(&shaping) {}

    // Codes 2, 3, 4, 10 and 12: the matching curve of value and parameter,
    // both taken as float; every other code: value unchanged.
    double convert(int32_t code, double value, double parameter) const noexcept;

private:
    const Shaping* mShaping;
};

} // namespace engine
