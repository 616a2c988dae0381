// The kernels of the state-variable filter: one engine block of one channel
// layout, one output mix, one sub-step count and one choice of limiting, as
// one template.
//
// The filter is the trapezoidal two-integrator state-variable filter with
// its outputs as state. Per channel and section it keeps xp (the section's
// input of the previous frame), B (band) and L (low), and the limited
// kernels the limit factor s. One frame of one section, input v:
//
//   u = v + xp, held for the frame (no input is interpolated between sub-steps)
//   n' sub-steps:  w = u - 2 L
//                  L' = L + ((a1 g) w + B (2 a1))
//                  B' = B + (w a1 - ((kd + g) (2 a1)) B)
//   limited, after the first sub-step only:
//                  B = B s, L = L s (s of the previous frame);
//                  s = max(1 - (B B) d, 0.1)
//   xp = v; the mix is taken after the last sub-step (no decimation).
//
// The grouping is the order of evaluation; the sources build without
// contraction into fused multiply-adds, so every layout and chunking rounds
// alike. kd is k (two-pole, bell), 1 (shelves) or sqrt(k) (cascades). The
// per-frame products of coefficients (a1 g, 2 a1, (kd + g) 2 a1) are formed
// per chunk with the same operations, so constant controls cost nothing per
// frame and the numbers do not change.
//
// The cascades (lowpass24, highpass24, bandpass12) run two sections per
// channel, section 2 fed with section 1's output of the previous frame (P):
// one frame of delay between them, the frame's output section 2's.
//
// The layouts: four channels, one per lane; two channels in lanes 0 - 1
// and one in lane 0, the idle lanes fed 0.0 every frame and never written
// out (8- and 4-byte loads into zeroed lanes, stores of the same width).
// The narrow cascades run both sections in one vector: section 1 in lanes
// 0 - 1, section 2 in lanes 2 - 3 fed from lanes 0 - 1 of P, the output
// from lanes 2 - 3 (two channels) or lane 2 (one). Eight channels are two
// four-lane passes over strided views of the same frames, each with its own
// state. The one-channel kernels also serve other channel counts: channel 0
// filtered, the rest silent.
//
// The input: channels the input lacks (a mono signal into a stereo filter)
// are read as 0.0, decided once per block from its mode word; a narrow
// per-sample input is widened chunk by chunk into a stack frame block, so
// no read passes its last frame and the loop keeps its one load.
//
// The state block: groups of four lanes, lane c channel c (narrow
// cascades: lanes 2 - 3 section 2).
//   0 xp, 4 B, 8 L, 12 s     two-pole, bell (plain kernels keep s), shelves
//                            (xp, B, L), cascade section 1
//   16 P                     cascade
//   20 xp, 24 B, 28 L, 32 s  cascade section 2 (four-channel layout)
//   40 .. 79                 the same for channels 4 - 7 (eight channels)
// All types share it: a change of type, factor or limiting continues with
// what it holds. After each block the kernel checks the state once: a
// non-finite value (a NaN coefficient, an unstable R2 resonance) zeroes the
// state and makes the block silent, so it cannot spread or persist.
//
// Audio thread: no allocation, no locks; the coefficient blocks of one
// chunk (kChunkFrames) live on the kernel's stack.
#pragma once

#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfLanes.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zrv::common_atoms::svf {

// The output mixes, one per filter type that names a kernel.
enum class Mix : int32_t {
    lowpass12,
    highpass12,
    bandpass,
    bell,
    notch,
    loshelf,
    hishelf,
    allpass,
    lowpass24,
    highpass24,
    bandpass12
};

constexpr bool isCascade(Mix m) noexcept { return m == Mix::lowpass24 || m == Mix::highpass24 || m == Mix::bandpass12; }
constexpr bool isShelf(Mix m) noexcept { return m == Mix::loshelf || m == Mix::hishelf; }
constexpr Family familyOf(Mix m) noexcept
{
    return m == Mix::bell ? Family::bell : isShelf(m) ? Family::shelf : Family::twoPole;
}

// The 59 kernels of a layout: two-pole mixes at 1 to 4 sub-steps, plain and
// limited (40); the bell at one sub-step, plain and limited (2); the shelves
// at 1 to 4 sub-steps, plain (8); the cascades at 2 to 4, limited (9).
template <Mix M, int32_t N, bool Limited>
inline constexpr bool kKernel = N >= 1 && N <= 4 &&
                                (isCascade(M)     ? N >= 2 && Limited
                                 : M == Mix::bell ? N == 1
                                 : isShelf(M)     ? !Limited
                                                  : true);

// The output layouts that have kernels.
template <int32_t Layout>
inline constexpr bool kLayout = Layout == 1 || Layout == 2 || Layout == 4 || Layout == 8;

// One four-lane pass's state; eight channels hold two.
inline constexpr int32_t kPassStateFloats = 40;
inline constexpr int32_t kStateFloats = 2 * kPassStateFloats;
inline constexpr int32_t kGroupXp = 0;
inline constexpr int32_t kGroupB = 4;
inline constexpr int32_t kGroupL = 8;
inline constexpr int32_t kGroupS = 12;
inline constexpr int32_t kGroupP = 16;
inline constexpr int32_t kSecondSection = 20;

// What one kernel call reads and writes.
struct KernelIo {
    const engine::AudioBuffer* input; // constant or per-sample; missing channels read as 0.0
    engine::AudioBuffer* output;      // at least the layout's channels; frames at most its capacity
    Controls controls;
    float* state;   // kStateFloats
    int32_t frames; // 0 or below: only the output's mode word is set
};

using Kernel = void (*)(const KernelIo& io) noexcept VANTOR_NONBLOCKING;

// A constant gain block whose first frame lies within two steps of 1.0 on
// every channel (bit patterns 0x3F7FFFFE .. 0x3F800002): the bell and the
// shelves copy their input for it.
bool isUnityGain(const engine::AudioBuffer& gain) noexcept VANTOR_NONBLOCKING;

// out takes in over frames: a constant input stays constant; channels the
// input lacks are zero.
void copyBlock(engine::AudioBuffer& out, const engine::AudioBuffer& in, int32_t frames) noexcept VANTOR_NONBLOCKING;

// The kernel of a layout (8, 4, 2 or 1 channels; 1 also for any other
// output width). R picks the processor's estimates or exact reciprocals for
// the preparation (the latter for references only).
template <int32_t Layout, Mix M, int32_t N, bool Limited, Reciprocals R = Reciprocals::estimated>
requires kKernel<M, N, Limited> && kLayout<Layout>
void filterChannels(const KernelIo& io) noexcept VANTOR_NONBLOCKING;

// ---- implementation

namespace detail {

// One chunk's coefficient blocks: the preparation's and the per-frame
// products formed from them.
struct ChunkCoefficients {
    CoefficientBlocks prepared;
    Block c1; // a1 g
    Block c2; // 2 a1
    Block c3; // (kd + g) 2 a1
    Block kd; // sqrt(k), cascades only
};

// dst = f(a) / f(a, b) value by value, per-sample when an operand is (one
// loop per combination of forms, so each vectorises); a constant result
// fills its 8 lanes.
template <typename F>
void derive(engine::AudioBuffer& dst, const engine::AudioBuffer& a, int32_t frames, F f) noexcept VANTOR_NONBLOCKING
{
    const float* pa = a.samples();
    float* d = dst.samples();
    const int32_t count = a.isConstant() ? 8 : frames;
    for (int32_t j = 0; j < count; ++j)
        d[j] = f(pa[j]);
    dst.mode = a.isConstant() ? 0 : 1;
}

template <typename F>
void derive(engine::AudioBuffer& dst, const engine::AudioBuffer& a, const engine::AudioBuffer& b, int32_t frames,
            F f) noexcept VANTOR_NONBLOCKING
{
    const float* pa = a.samples();
    const float* pb = b.samples();
    float* d = dst.samples();
    if (a.isConstant() && b.isConstant()) {
        for (int32_t j = 0; j < 8; ++j)
            d[j] = f(pa[j], pb[j]);
        dst.mode = 0;
        return;
    }
    if (a.isConstant()) {
        const float va = pa[0];
        for (int32_t j = 0; j < frames; ++j)
            d[j] = f(va, pb[j]);
    } else if (b.isConstant()) {
        const float vb = pb[0];
        for (int32_t j = 0; j < frames; ++j)
            d[j] = f(pa[j], vb);
    } else {
        for (int32_t j = 0; j < frames; ++j)
            d[j] = f(pa[j], pb[j]);
    }
    dst.mode = 1;
}

// A coefficient block read frame by frame, advancing by its own mode.
struct Stream {
    const float* p;
    int32_t step;

    explicit Stream(const engine::AudioBuffer& b) noexcept : p(b.samples()), step(b.mode) {}
    Lanes next() noexcept
    {
        const Lanes v = Lanes::broadcast(p);
        p += step;
        return v;
    }
};

struct Section {
    Lanes xp, b, l, s;

    static Section load(const float* state) noexcept
    {
        return {Lanes::load(state + kGroupXp), Lanes::load(state + kGroupB), Lanes::load(state + kGroupL),
                Lanes::load(state + kGroupS)};
    }
    void store(float* state) const noexcept
    {
        xp.store(state + kGroupXp);
        b.store(state + kGroupB);
        l.store(state + kGroupL);
        s.store(state + kGroupS);
    }
    // Zero on every lane where all four values are finite.
    Lanes finiteProbe() const noexcept
    {
        const Lanes z = Lanes::zero();
        return ((xp * z + b * z) + l * z) + s * z;
    }
};

// The coefficient values of one frame.
struct FrameCoefficients {
    Lanes a1, c1, c2, c3;
};

inline void subStep(Section& s, Lanes u, const FrameCoefficients& c) noexcept VANTOR_NONBLOCKING
{
    const Lanes w = u - Lanes::splat(2.0f) * s.l;
    const Lanes l = s.l + (c.c1 * w + s.b * c.c2);
    const Lanes b = s.b + (w * c.a1 - c.c3 * s.b);
    s.b = b;
    s.l = l;
}

// One frame of one section: n' sub-steps on u = v + xp, the limit factor
// after the first.
template <int32_t N, bool Limited>
inline void runSection(Section& s, Lanes v, const FrameCoefficients& c, Lanes d) noexcept VANTOR_NONBLOCKING
{
    const Lanes u = v + s.xp;
    subStep(s, u, c);
    if constexpr (Limited) {
        s.b = s.b * s.s;
        s.l = s.l * s.s;
        s.s = max(Lanes::splat(1.0f) - (s.b * s.b) * d, Lanes::splat(0.1f));
    }
    [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) { ((static_cast<void>(I), subStep(s, u, c)), ...); }
    (std::make_integer_sequence<int32_t, N - 1>{});
    s.xp = v;
}

} // namespace detail

namespace detail {

// One pass's frames: Width channels of interleaved frames.
struct PassView {
    const float* in;   // frame i at in + i inStep
    ptrdiff_t inStep;  // 0: one frame stands for every frame
    int32_t inPresent; // channels the input holds; below Width (per-sample only) widened with 0.0
    float* out;        // frame i at out + i outStep
    ptrdiff_t outStep;
    float* state; // kPassStateFloats
};

// The view of pass channels [first, first + width) of in and out; a
// constant input lacking some of them is padded into constantFrame (4
// floats), one lacking all reads a zero frame.
PassView passView(const engine::AudioBuffer& in, engine::AudioBuffer& out, int32_t first, int32_t width,
                  float* constantFrame, float* state) noexcept VANTOR_NONBLOCKING;

// dst (4 floats a frame) takes the first present channels of frames of
// src (step floats apart), the other lanes 0.0.
void widenFrames(float* dst, const float* src, ptrdiff_t step, int32_t present,
                 int32_t frames) noexcept VANTOR_NONBLOCKING;

// Channels [first, channels) of every frame of a per-sample out set to 0.0.
void clearChannels(engine::AudioBuffer& out, uint32_t first, int32_t frames) noexcept VANTOR_NONBLOCKING;

// A non-finite state: the whole state zeroed, the output a constant silence.
void silence(engine::AudioBuffer& out, float* state) noexcept VANTOR_NONBLOCKING;

struct PassRegisters {
    Section first;
    Lanes p;
    Section second; // four-lane cascades only
};

// Every pass over frames: per chunk the preparation once, then each pass's
// frame loop on its own registers. Whether the states stayed finite.
template <Mix M, int32_t N, bool Limited, int32_t Width, Reciprocals R, size_t Passes>
bool filterPasses(const Controls& controls, int32_t totalFrames,
                  const std::array<PassView, Passes>& views) noexcept VANTOR_NONBLOCKING
{
    using engine::AudioBuffer;
    constexpr Family family = familyOf(M);
    constexpr bool cascade = isCascade(M);
    // The four-lane cascades keep section 2 in groups of its own; the
    // narrow ones in lanes 2 - 3 of section 1's.
    constexpr bool splitSections = cascade && Width == 4;

    std::array<PassRegisters, Passes> regs;
    for (size_t j = 0; j < Passes; ++j) {
        regs[j].first = Section::load(views[j].state);
        regs[j].p = Lanes::load(views[j].state + kGroupP);
        if constexpr (splitSections)
            regs[j].second = Section::load(views[j].state + kSecondSection);
    }

    for (int32_t offset = 0; offset < totalFrames; offset += kChunkFrames) {
        const int32_t frames = std::min(kChunkFrames, totalFrames - offset);
        ChunkCoefficients chunk;
        CoefficientBlocks& prepared = chunk.prepared;
        prepareCoefficients<family, N, Limited, R>(controls, offset, frames, prepared);
        const AudioBuffer& g = prepared.g.buffer();
        const AudioBuffer& a1 = prepared.a1.buffer();
        const AudioBuffer& k = prepared.k.buffer();
        AudioBuffer& kd = cascade ? chunk.kd.buffer() : prepared.k.buffer();
        if constexpr (cascade)
            derive(kd, k, frames, [](float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); });
        if constexpr (isShelf(M)) {
            // The shelves' m block holds G - 1.
            AudioBuffer& gm = prepared.m.buffer();
            loadControl(gm, *controls.gain, offset, frames);
            derive(gm, gm, frames, [](float v) { return v - 1.0f; });
        }
        derive(chunk.c1.buffer(), a1, g, frames, [](float a, float b) { return a * b; });
        derive(chunk.c2.buffer(), a1, frames, [](float a) { return 2.0f * a; });
        derive(chunk.c3.buffer(), kd, g, frames, [](float a, float b) { return a + b; });
        derive(chunk.c3.buffer(), chunk.c3.buffer(), chunk.c2.buffer(), frames, [](float a, float b) { return a * b; });

        alignas(16) float wide[kChunkFrames * 4];
        for (size_t j = 0; j < Passes; ++j) {
            const PassView& view = views[j];
            PassRegisters r = regs[j]; // a local copy: its lanes stay in registers
            const float* x = view.in + offset * view.inStep;
            ptrdiff_t inStep = view.inStep;
            if (view.inPresent < Width) {
                widenFrames(wide, x, inStep, view.inPresent, frames);
                x = wide;
                inStep = 4;
            }
            float* y = view.out + offset * view.outStep;
            const ptrdiff_t outStep = view.outStep;

            Stream sa1(a1), sc1(chunk.c1.buffer()), sc2(chunk.c2.buffer()), sc3(chunk.c3.buffer());
            Stream sk(kd), sm(prepared.m.buffer()), sd(prepared.d.buffer());
            for (int32_t i = 0; i < frames; ++i) {
                const Lanes xi = Lanes::loadFirst<Width>(x);
                x += inStep;
                const FrameCoefficients c{sa1.next(), sc1.next(), sc2.next(), sc3.next()};
                const Lanes kv = sk.next();
                const Lanes mv = sm.next(); // bell m, shelf G - 1
                const Lanes dv = sd.next();
                Lanes o;
                if constexpr (cascade) {
                    // Both sections of a lane run the same mix.
                    auto mix = [&](const Section& s, Lanes v) {
                        if constexpr (M == Mix::lowpass24)
                            return s.l;
                        else if constexpr (M == Mix::bandpass12)
                            return s.b;
                        else
                            return v - (kv * s.b + s.l);
                    };
                    if constexpr (splitSections) {
                        const Lanes v2 = r.p;
                        runSection<N, Limited>(r.first, xi, c, dv);
                        runSection<N, Limited>(r.second, v2, c, dv);
                        r.p = mix(r.first, xi);
                        o = mix(r.second, v2);
                    } else {
                        const Lanes v = lowHalves(xi, r.p);
                        runSection<N, Limited>(r.first, v, c, dv);
                        r.p = mix(r.first, v);
                        o = r.p;
                    }
                } else if constexpr (M == Mix::bell) {
                    runSection<N, Limited>(r.first, mv * xi, c, dv);
                    o = xi + r.first.b;
                } else {
                    runSection<N, Limited>(r.first, xi, c, dv);
                    const Lanes b = r.first.b;
                    const Lanes l = r.first.l;
                    if constexpr (M == Mix::lowpass12)
                        o = l;
                    else if constexpr (M == Mix::highpass12)
                        o = xi - (kv * b + l);
                    else if constexpr (M == Mix::bandpass)
                        o = b;
                    else if constexpr (M == Mix::notch)
                        o = xi - kv * b;
                    else if constexpr (M == Mix::allpass)
                        o = xi - Lanes::splat(2.0f) * (kv * b);
                    else if constexpr (M == Mix::loshelf)
                        o = mv * (l + b) + xi;
                    else
                        o = ((xi - (b + l)) + b) * mv + xi;
                }
                if constexpr (cascade && !splitSections)
                    o.storeUpper<Width>(y);
                else
                    o.storeFirst<Width>(y);
                y += outStep;
            }
            regs[j] = r;
        }
    }

    // The plain two-pole kernels and the shelves leave s as it was; the
    // shelves never change it, so storing what was loaded is exact.
    Lanes probe = Lanes::zero();
    for (size_t j = 0; j < Passes; ++j) {
        const PassRegisters& r = regs[j];
        r.first.store(views[j].state);
        probe = probe + r.first.finiteProbe();
        if constexpr (cascade) {
            r.p.store(views[j].state + kGroupP);
            probe = probe + r.p * Lanes::zero();
        }
        if constexpr (splitSections) {
            r.second.store(views[j].state + kSecondSection);
            probe = probe + r.second.finiteProbe();
        }
    }
    return allZero(probe);
}

} // namespace detail

template <int32_t Layout, Mix M, int32_t N, bool Limited, Reciprocals R>
requires kKernel<M, N, Limited> && kLayout<Layout>
void filterChannels(const KernelIo& io) noexcept VANTOR_NONBLOCKING
{
    using namespace detail;
    using engine::AudioBuffer;
    constexpr int32_t kWidth = Layout == 8 ? 4 : Layout;
    constexpr size_t kPasses = Layout == 8 ? 2 : 1;

    AudioBuffer& out = *io.output;
    const AudioBuffer& in = *io.input;
    if constexpr (familyOf(M) != Family::twoPole) {
        if (isUnityGain(*io.controls.gain)) {
            copyBlock(out, in, io.frames);
            return;
        }
    }
    out.mode = static_cast<int32_t>(out.channels);
    if (io.frames <= 0)
        return;

    alignas(16) float constantFrames[kPasses][4];
    std::array<PassView, kPasses> views;
    for (size_t j = 0; j < kPasses; ++j)
        views[j] = passView(in, out, static_cast<int32_t>(j) * kWidth, kWidth, constantFrames[j],
                            io.state + j * kPassStateFloats);
    const bool finite = filterPasses<M, N, Limited, kWidth, R, kPasses>(io.controls, io.frames, views);
    if constexpr (Layout == 1) {
        if (out.channels > 1)
            clearChannels(out, 1, io.frames);
    }
    if (!finite)
        silence(out, io.state);
}

} // namespace zrv::common_atoms::svf
