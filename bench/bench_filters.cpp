// The filter processors against plain baselines in the same run: the IIR
// filter's samples per second at 1 and 2 channels against a direct-form-I
// double loop over the same coefficients, and the Moog ladder's at 1, 2 and
// 4 channels against a scalar per-sample loop of the same recurrence (both
// with constant cutoff and resonance, so both run the ladder alone; the
// modulated form adds the per-sample coefficients).
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/LadderFilterProcessors.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace engine;

// The ports, the engine block size, the block time and the plain loops share this frame count.
// Buffers hold kFrames times the channel count, so at 4 channels the last index is 1023.
constexpr int32_t kFrames = 256;
constexpr double kRate = 48000.0;

// Turns a channel count into the code describeProcessor is given: 1, 2 and 4 become 0, 1 and 2,
// and any other count falls through to 3.
uint32_t code(uint32_t channels) { return channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3; }

// Writes a sine plus a small step pattern that repeats every 13 samples, so values stay within
// about 0.62. The index runs over interleaved samples, not frames: with two channels, channel 0
// gets the even values of i and channel 1 the odd ones, so the channels differ.
void fill(AudioOutport& port)
{
    AudioBuffer& buffer = *port.buffer();
    // The mode is set to the channel count for a buffer written sample by sample, as the modulated
    // cutoff does below with 1. Constant inputs go through setConstantFrame instead.
    buffer.mode = static_cast<int32_t>(buffer.channels);
    for (int32_t i = 0; i < kFrames * static_cast<int32_t>(buffer.channels); ++i)
        buffer.samples()[i] = 0.5f * std::sin(0.037f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 13);
}

// Rate and reciprocal both come from kRate and must stay in step. The fields not set here keep the
// defaults of BlockTimeInfo.
BlockTimeInfo blockTime()
{
    BlockTimeInfo time;
    time.frames = kFrames;
    time.sampleRate = kRate;
    time.sampleRateReciprocal = 1.0 / kRate;
    return time;
}

// Runs before a processor is built, including the ladder baseline's twin, which only computes
// coefficients. The direct-form baseline builds just a port and goes without it.
void prepareEngine()
{
    setCurrentEngineBlockSize(kFrames);
    (void)AudioOutport::createSilentPorts();
    EventStorageReserve::shared().refill();
}

// Computed once during static initialisation, outside any timing. The processor receives these
// values in an event and the baseline reads them directly, so both filter with the same numbers.
const BiquadCoefficients kLowpass = BiquadCoeffProcessor::computeCoefficients(1200.0, 1.0, 0.8, 0, kRate);

// --- IIR --------------------------------------------------------------------

void iirProcessor(benchmark::State& state)
{
    prepareEngine();
    const auto channels = static_cast<uint32_t>(state.range(0));
    IIRProcessor iir(describeProcessor(nullptr, {code(channels), 26, 25}, {code(channels)}));
    AudioOutport in(kFrames, channels);
    DiscreteParameterOutport coefficients(26, 64);
    fill(in);
    // One event at time 0 carries the coefficients, pushed before timing starts; the timed loop
    // itself adds none. The cast is unchecked, so the event type must match the type number the
    // port was built with. The feedback terms a1 and a2 come before b0 to b2.
    static_cast<EventBuffer<BiquadEvent>*>(coefficients.buffer())
        ->push(BiquadEvent{0, 0, kLowpass.a1, kLowpass.a2, kLowpass.b0, kLowpass.b1, kLowpass.b2});
    iir.connectInport(0, &in);
    iir.connectInport(1, &coefficients);
    // Refreshed once all inports are connected, since the loop below invokes whatever
    // processCallback() then returns.
    iir.refreshProcessCallback();
    BlockTimeInfo time = blockTime();
    for (auto _ : state) {
        ProcessCallback::invoke(iir.processCallback(), &time);
        benchmark::DoNotOptimize(iir.getOutport(0)->ownBuffer());
        benchmark::ClobberMemory();
    }
    // Items are single samples, not frames: a stereo block counts as 512.
    state.SetItemsProcessed(state.iterations() * kFrames * channels);
}

// The baseline: direct form I in double precision, channel by channel.
void iirDirectFormBaseline(benchmark::State& state)
{
    const auto channels = static_cast<uint32_t>(state.range(0));
    AudioOutport in(kFrames, channels);
    fill(in);
    std::vector<float> out(static_cast<size_t>(kFrames) * channels);
    // Two past inputs and two past outputs per channel, starting at zero. They live outside the
    // timed loop, so each block continues from the state the last one left.
    std::vector<double> x1(channels), x2(channels), y1(channels), y2(channels);
    const BiquadCoefficients c = kLowpass;
    const float* x = in.buffer()->samples();
    for (auto _ : state) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // Local copies for the inner loop: a and b are the last two inputs, p and q the last
            // two outputs. They are written back after the block.
            double a = x1[ch], b = x2[ch], p = y1[ch], q = y2[ch];
            for (int32_t i = 0; i < kFrames; ++i) {
                const double xi = x[static_cast<size_t>(i) * channels + ch];
                // The feedback terms are subtracted, which takes the coefficients as already
                // normalised to a leading 1.
                const double y = c.b0 * xi + c.b1 * a + c.b2 * b - c.a1 * p - c.a2 * q;
                // The older value is overwritten first; assigning a before b, or p before q, would
                // lose a sample of history.
                b = a;
                a = xi;
                q = p;
                p = y;
                out[static_cast<size_t>(i) * channels + ch] = static_cast<float>(y);
            }
            x1[ch] = a;
            x2[ch] = b;
            y1[ch] = p;
            y2[ch] = q;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * channels);
}

BENCHMARK(iirProcessor)->Arg(1)->Arg(2);
BENCHMARK(iirDirectFormBaseline)->Arg(1)->Arg(2);

// --- Moog ladder ------------------------------------------------------------

void moogProcessor(benchmark::State& state, bool modulated)
{
    prepareEngine();
    const auto channels = static_cast<uint32_t>(state.range(0));
    // Only the first inport and the output follow the channel count. Cutoff and resonance keep
    // code 0, matching their one-channel ports.
    MoogFilterProcessor moog(describeProcessor(nullptr, {code(channels), 0, 0}, {code(channels)}));
    AudioOutport in(kFrames, channels);
    AudioOutport cutoff(kFrames, 1);
    AudioOutport resonance(kFrames, 1);
    fill(in);
    const float r = 0.7f;
    // Both forms use constant resonance, so only the cutoff differs between them. A single float
    // is enough because the port has one channel.
    AudioBuffer::setConstantFrame(*resonance.buffer(), &r);
    if (modulated) {
        // The sine's argument ends at 2.55, short of half a turn, so the cutoff climbs from 60 to
        // about 80 near sample 157 and falls to about 71. Each pass replays the same block.
        for (int32_t i = 0; i < kFrames; ++i)
            cutoff.buffer()->samples()[i] = 60.0f + 20.0f * std::sin(0.01f * static_cast<float>(i));
        cutoff.buffer()->mode = 1;
    } else {
        const float c = 72.0f;
        AudioBuffer::setConstantFrame(*cutoff.buffer(), &c);
    }
    moog.connectInport(0, &in);
    moog.connectInport(1, &cutoff);
    moog.connectInport(2, &resonance);
    moog.refreshProcessCallback();
    BlockTimeInfo time = blockTime();
    for (auto _ : state) {
        ProcessCallback::invoke(moog.processCallback(), &time);
        benchmark::DoNotOptimize(moog.getOutport(0)->ownBuffer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * channels);
}

void moogConstant(benchmark::State& state) { moogProcessor(state, false); }
void moogModulated(benchmark::State& state) { moogProcessor(state, true); }

// The baseline: the same recurrence per sample and channel in scalar floats,
// with the constant coefficients the processor computes for cutoff 72.
void moogScalarBaseline(benchmark::State& state)
{
    prepareEngine();
    const auto channels = static_cast<uint32_t>(state.range(0));
    // Never processes audio: it exists so that the baseline takes its coefficients from the
    // processor's own computation.
    MoogFilterProcessor twin(describeProcessor(nullptr, {0, 0, 0}, {0}));
    AudioOutport cutoff(kFrames, 1);
    AudioOutport resonance(kFrames, 1);
    const float c72 = 72.0f;
    const float r07 = 0.7f;
    AudioBuffer::setConstantFrame(*cutoff.buffer(), &c72);
    AudioBuffer::setConstantFrame(*resonance.buffer(), &r07);
    const LadderCoefficients k = twin.computeCoefficients(blockTime(), *cutoff.buffer(), *resonance.buffer());
    // With constant cutoff and resonance, the first value of each coefficient buffer stands for
    // the whole block.
    const float g = k.g.samples()[0];
    const float r = k.r.samples()[0];
    const float s = k.s.samples()[0];
    AudioOutport in(kFrames, channels);
    fill(in);
    std::vector<float> out(static_cast<size_t>(kFrames) * channels);
    struct Stage {
        // z1 to z3 hold the first three one-pole stages. y1 is both the fourth stage's state and
        // the last output; y2 is the output before it.
        float z1 = 0, z2 = 0, z3 = 0, y1 = 0, y2 = 0;
    };
    std::vector<Stage> stages(channels);
    const float* x = in.buffer()->samples();
    for (auto _ : state) {
        for (int32_t i = 0; i < kFrames; ++i) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                Stage& st = stages[ch];
                // Feedback uses the sum of the last two outputs, so both must still be the old
                // values here.
                const float input = s * x[static_cast<size_t>(i) * channels + ch] - r * (st.y1 + st.y2);
                float u = st.z1 + g * (input - st.z1);
                // The clamp to plus or minus 12 bounds the cubic that follows. At u = 12 it gives
                // 12 - 1728/3456 = 11.5, and inside the range the curve keeps rising.
                u = u > -12.0f ? u : -12.0f;
                u = u < 12.0f ? u : 12.0f;
                st.z1 = u - u * u * u * (1.0f / 3456.0f);
                st.z2 += g * (st.z1 - st.z2);
                st.z3 += g * (st.z2 - st.z3);
                const float y = st.y1 + g * (st.z3 - st.y1);
                // y2 takes the old output before y1 is replaced; the next sample's feedback needs
                // both.
                st.y2 = st.y1;
                st.y1 = y;
                out[static_cast<size_t>(i) * channels + ch] = y;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * channels);
}

BENCHMARK(moogConstant)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(moogScalarBaseline)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(moogModulated)->Arg(1)->Arg(2)->Arg(4);

} // namespace

BENCHMARK_MAIN();
