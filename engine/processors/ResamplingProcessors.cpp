// The resamplers' loops. The polyphase ones keep every section's three
// vectors in registers for a whole block (the loops are instantiated per
// filter order, so the section loop unrolls) and store them back after it.
#include "engine/processors/ResamplingProcessors.h"

#include "engine/graph/BlockTimeInfo.h"

#include <xmmintrin.h>

#include <algorithm>

namespace engine {

namespace {

// ---- plain

// Frame i to frames 2i and 2i + 1 / frame 2i to frame i, C channels.
template <uint32_t C>
struct Repeat {
    static void run(const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        for (int32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < C; ++c) {
                const float x = in[static_cast<size_t>(i) * C + c];
                out[static_cast<size_t>(2 * i) * C + c] = x;
                out[static_cast<size_t>(2 * i + 1) * C + c] = x;
            }
    }
};

template <uint32_t C>
struct Drop {
    static void run(const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        for (int32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < C; ++c)
                out[static_cast<size_t>(i) * C + c] = in[static_cast<size_t>(2 * i) * C + c];
    }
};

// Loop<channels> over frames low-rate frames.
template <template <uint32_t> class Loop>
void forChannels(uint32_t channels, const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    switch (channels) {
    case 1: Loop<1>::run(in, out, frames); break;
    case 2: Loop<2>::run(in, out, frames); break;
    case 4: Loop<4>::run(in, out, frames); break;
    case 8: Loop<8>::run(in, out, frames); break;
    default: break;
    }
}

// The silence and constant cases every resampler shares: true when done.
bool passConstant(const AudioBuffer& in, AudioBuffer& out) noexcept VANTOR_NONBLOCKING
{
    if (in.channels != out.channels) {
        setConstantZero(out);
        return true;
    }
    if (in.mode == 0) {
        AudioBuffer::copyFrom(out, in, 1);
        return true;
    }
    return false;
}

// Low-rate frames of a block of n high-rate frames, held to what both
// buffers hold.
int32_t downFrames(const AudioBuffer& in, const AudioBuffer& out, int32_t n) noexcept VANTOR_NONBLOCKING
{
    return std::max(0, std::min({n / 2, in.frameCapacity / 2, out.frameCapacity}));
}

int32_t upFrames(const AudioBuffer& in, const AudioBuffer& out, int32_t n) noexcept VANTOR_NONBLOCKING
{
    return std::max(0, std::min({n / 2, in.frameCapacity, out.frameCapacity / 2}));
}

// ---- polyphase

// The sections of one filter in registers.
template <int Order>
struct Sections {
    __m128 a[Order];
    __m128 x1[Order];
    __m128 y1[Order];

    explicit Sections(const PolyphaseHalfbandFilter& f) noexcept VANTOR_NONBLOCKING
    {
        for (int s = 0; s < Order; ++s) {
            a[s] = _mm_load_ps(f.sections[s].coefficients.lanes);
            x1[s] = _mm_load_ps(f.sections[s].inputState.lanes);
            y1[s] = _mm_load_ps(f.sections[s].outputState.lanes);
        }
    }
    void store(PolyphaseHalfbandFilter& f) const noexcept VANTOR_NONBLOCKING
    {
        for (int s = 0; s < Order; ++s) {
            _mm_store_ps(f.sections[s].inputState.lanes, x1[s]);
            _mm_store_ps(f.sections[s].outputState.lanes, y1[s]);
        }
    }
    // y = (x - y1) a + x1 through every section in turn.
    __m128 run(__m128 x) noexcept VANTOR_NONBLOCKING
    {
        for (int s = 0; s < Order; ++s) {
            const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, y1[s]), a[s]), x1[s]);
            x1[s] = x;
            y1[s] = y;
            x = y;
        }
        return x;
    }
};

const __m64* pairAt(const float* p) noexcept VANTOR_NONBLOCKING { return reinterpret_cast<const __m64*>(p); }
__m64* pairAt(float* p) noexcept VANTOR_NONBLOCKING { return reinterpret_cast<__m64*>(p); }

// Mono: branch A gets x[2i], branch B x[2i - 1]; y[i] = (A + B) / 2. The
// filter's input state keeps the last odd sample in lanes 2 and 3.
template <int Order>
struct DownMono {
    static void run(PolyphaseHalfbandFilter& f, const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        Sections<Order> sections(f);
        __m128 previous = _mm_load_ps(f.inputState.lanes);
        const __m128 half = _mm_set1_ps(0.5f);
        for (int32_t i = 0; i < frames; ++i) {
            const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), pairAt(in + 2 * static_cast<size_t>(i)));
            const __m128 current = _mm_unpacklo_ps(pair, pair); // (x0, x0, x1, x1)
            const __m128 y = sections.run(_mm_shuffle_ps(current, previous, _MM_SHUFFLE(3, 2, 1, 0)));
            previous = current;
            _mm_store_ss(out + i, _mm_mul_ps(_mm_add_ps(y, _mm_movehl_ps(y, y)), half));
        }
        sections.store(f);
        _mm_store_ps(f.inputState.lanes, previous);
    }
};

// One channel pair at `stride` floats per frame: branch A gets frame 2i,
// branch B frame 2i - 1; y[i] = (A + B) / 2 per channel.
template <int Order>
struct DownPair {
    static void run(PolyphaseHalfbandFilter& f, const float* in, float* out, size_t stride,
                    int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        Sections<Order> sections(f);
        __m128 previous = _mm_load_ps(f.inputState.lanes);
        const __m128 half = _mm_set1_ps(0.5f);
        for (int32_t i = 0; i < frames; ++i) {
            const float* even = in + 2 * static_cast<size_t>(i) * stride;
            const __m128 current = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pairAt(even)), pairAt(even + stride));
            const __m128 y = sections.run(_mm_shuffle_ps(current, previous, _MM_SHUFFLE(3, 2, 1, 0)));
            previous = current;
            _mm_storel_pi(pairAt(out + static_cast<size_t>(i) * stride),
                          _mm_mul_ps(_mm_add_ps(y, _mm_movehl_ps(y, y)), half));
        }
        sections.store(f);
        _mm_store_ps(f.inputState.lanes, previous);
    }
};

// Mono: both branches get x[i]; y[2i] = A, y[2i + 1] = B.
template <int Order>
struct UpMono {
    static void run(PolyphaseHalfbandFilter& f, const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        Sections<Order> sections(f);
        for (int32_t i = 0; i < frames; ++i) {
            const __m128 y = sections.run(_mm_set1_ps(in[i]));
            _mm_storel_pi(pairAt(out + 2 * static_cast<size_t>(i)), _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        sections.store(f);
    }
};

// One channel pair: both branches get frame i; frame 2i = A, 2i + 1 = B.
template <int Order>
struct UpPair {
    static void run(PolyphaseHalfbandFilter& f, const float* in, float* out, size_t stride,
                    int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        Sections<Order> sections(f);
        for (int32_t i = 0; i < frames; ++i) {
            const __m128 frame = _mm_loadl_pi(_mm_setzero_ps(), pairAt(in + static_cast<size_t>(i) * stride));
            const __m128 y = sections.run(_mm_movelh_ps(frame, frame)); // (L, R, L, R)
            float* even = out + 2 * static_cast<size_t>(i) * stride;
            _mm_storel_pi(pairAt(even), y);
            _mm_storeh_pi(pairAt(even + stride), y);
        }
        sections.store(f);
    }
};

// Runs Loop<order> (orders 1 to 4; a filter without sections passes
// nothing through and writes nothing).
template <template <int> class Loop, typename... Args>
void forOrder(PolyphaseHalfbandFilter& f, Args... args) noexcept VANTOR_NONBLOCKING
{
    switch (f.order) {
    case 1: Loop<1>::run(f, args...); break;
    case 2: Loop<2>::run(f, args...); break;
    case 3: Loop<3>::run(f, args...); break;
    case 4: Loop<4>::run(f, args...); break;
    default: break;
    }
}

// Loop pairs of channels over frames low-rate frames: a mono signal with
// filter 0, else pair k (channels 2k, 2k + 1) with filter k.
template <template <int> class MonoLoop, template <int> class PairLoop>
void runPolyphase(PolyphaseHalfbandFilter* filters, const AudioBuffer& in, AudioBuffer& out,
                  int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const uint32_t channels = out.channels;
    if (channels == 1) {
        forOrder<MonoLoop>(filters[0], in.samples(), out.samples(), frames);
    } else {
        const size_t stride = channels;
        for (uint32_t k = 0; 2 * k < channels && k < HalfratePolyphaseBaseProcessor::kFilters; ++k)
            forOrder<PairLoop>(filters[k], in.samples() + 2 * k, out.samples() + 2 * k, stride, frames);
    }
    out.mode = static_cast<int32_t>(channels);
}

} // namespace

// ---- plain

void UpsamplingProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = input();
    AudioBuffer& out = output();
    if (passConstant(in, out))
        return;
    out.mode = static_cast<int32_t>(out.channels);
    forChannels<Repeat>(out.channels, in.samples(), out.samples(), upFrames(in, out, time->frames));
}

void DownsamplingProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = input();
    AudioBuffer& out = output();
    if (passConstant(in, out))
        return;
    out.mode = static_cast<int32_t>(out.channels);
    forChannels<Drop>(out.channels, in.samples(), out.samples(), downFrames(in, out, time->frames));
}

// ---- polyphase

HalfratePolyphaseBaseProcessor::HalfratePolyphaseBaseProcessor(const ProcessorDescription& description)
    : ResamplerPorts(description)
{
    loadFilters(4, false);
}

void HalfratePolyphaseBaseProcessor::loadFilters(int32_t order, bool steep)
{
    for (PolyphaseHalfbandFilter& f : mFilters)
        f.setOrder(order, steep);
}

PolyphaseDownsamplingProcessor::PolyphaseDownsamplingProcessor(const ProcessorDescription& description)
    : HalfratePolyphaseBaseProcessor(description)
{
    loadFilters(4, true);
}

void PolyphaseDownsamplingProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = input();
    AudioBuffer& out = output();
    if (!passConstant(in, out))
        runPolyphase<DownMono, DownPair>(mFilters, in, out, downFrames(in, out, time->frames));
}

PolyphaseUpsamplingProcessor::PolyphaseUpsamplingProcessor(const ProcessorDescription& description)
    : HalfratePolyphaseBaseProcessor(description)
{
    // Order 2 of the steep design: sections (A, B) = (0.12073212, 0.39036217)
    // and (0.66320205, 0.89078683); every state cleared.
    loadFilters(2, true);
}

void PolyphaseUpsamplingProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = input();
    AudioBuffer& out = output();
    if (!passConstant(in, out))
        runPolyphase<UpMono, UpPair>(mFilters, in, out, upFrames(in, out, time->frames));
}

} // namespace engine
