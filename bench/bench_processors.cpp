// The built-in processors against plain baselines: the mixer module's
// samples per second with constant and with varying gain and pan against a
// scalar loop doing the same pan law and multiplies, and the delay
// compensation's note events per second against copying the same events
// into a std::vector.
#include "engine/processors/MixerModuleProcessor.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace engine;

constexpr int32_t kFrames = 256;

ProcessorDescription describe(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports)
{
    // The creator is null because the processors here are constructed directly as locals, not
    // through a creator.
    return describeProcessor(nullptr, inports, outports);
}

void fill(AudioOutport& port, float base)
{
    AudioBuffer& buffer = *port.buffer();
    // The mode is set to the channel count for a buffer with a value per sample; the constant case
    // in mixerBlocks goes through setConstantFrame instead.
    buffer.mode = static_cast<int32_t>(buffer.channels);
    // Writes a ramp that restarts every 97 values: from 0 to about 0.99 with base 0, and from -0.5
    // to about 0.49 with base -0.5. A stereo port gets 512 values.
    for (int32_t i = 0; i < kFrames * static_cast<int32_t>(buffer.channels); ++i)
        buffer.samples()[i] = base + static_cast<float>(i % 97) / 97.0f;
}

// --- mixer ------------------------------------------------------------------------

void mixerBlocks(benchmark::State& state, bool varying)
{
    // The block size is engine-wide state, so it is set before the ports and the mixer are made
    // and put back to 0 at the end for the next benchmark.
    setCurrentEngineBlockSize(kFrames);
    // The mixer reads the silent ports where an inport has no source; they
    // live for the rest of the process (a second call finds them made).
    (void)AudioOutport::createSilentPorts();
    // The inports are signal, gain, pan and a fourth that stays unconnected, which is why the
    // silent ports must exist. The connectInport indices below follow this order.
    const ProcessorDescription description = describe({1, 0, 0, 24}, {1});
    MixerModuleProcessor mixer(description);
    AudioOutport signal(kFrames, 2);
    AudioOutport gain(kFrames, 1);
    AudioOutport pan(kFrames, 1);
    fill(signal, -0.5f);
    if (varying) {
        fill(gain, 0.0f);
        fill(pan, -0.5f);
    } else {
        // Gain and pan have one channel, so a constant frame is a single float and the address of
        // one local is enough.
        const float g = 0.8f;
        const float p = 0.3f;
        AudioBuffer::setConstantFrame(*gain.buffer(), &g);
        AudioBuffer::setConstantFrame(*pan.buffer(), &p);
    }
    mixer.connectInport(0, &signal);
    mixer.connectInport(1, &gain);
    mixer.connectInport(2, &pan);
    mixer.refreshProcessCallback();
    BlockTimeInfo time;
    time.frames = kFrames;
    for (auto _ : state) {
        ProcessCallback::invoke(mixer.processCallback(), &time);
        benchmark::DoNotOptimize(mixer.getOutport(0));
        benchmark::ClobberMemory();
    }
    // A stereo frame counts as one item here and in the scalar loop, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kFrames);
    setCurrentEngineBlockSize(0);
}

void BM_MixerConstantGainAndPan(benchmark::State& state) { mixerBlocks(state, false); }
BENCHMARK(BM_MixerConstantGainAndPan);

void BM_MixerVaryingGainAndPan(benchmark::State& state) { mixerBlocks(state, true); }
BENCHMARK(BM_MixerVaryingGainAndPan);

// The baseline: the same pan law and multiplies over plain arrays.
void BM_ScalarMixLoop(benchmark::State& state)
{
    std::vector<float> in(2 * kFrames);
    std::vector<float> gain(kFrames);
    std::vector<float> pan(kFrames);
    std::vector<float> out(2 * kFrames);
    for (int32_t i = 0; i < 2 * kFrames; ++i)
        in[static_cast<size_t>(i)] = -0.5f + static_cast<float>(i % 97) / 97.0f;
    for (int32_t i = 0; i < kFrames; ++i) {
        // Gain and pan get the same ramps as in the varying mixer case, so both sides multiply the
        // same numbers.
        gain[static_cast<size_t>(i)] = static_cast<float>(i % 97) / 97.0f;
        pan[static_cast<size_t>(i)] = -0.5f + static_cast<float>(i % 97) / 97.0f;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kFrames); ++i) {
            // Pan 0 gives both sides 1, a factor of about 1.0002. Pan -0.5 gives 1.5 and 0.5,
            // factors of about 1.365 and 0.545; at pan -1 the right side would be 0 and the left
            // about 1.64.
            const float vl = 1.0f - pan[i];
            const float vr = 1.0f + pan[i];
            out[2 * i] = in[2 * i] * (1.1805120706558228f * vl - 0.1803559958934784f * vl * vl) * gain[i];
            out[2 * i + 1] = in[2 * i + 1] * (1.1805120706558228f * vr - 0.1803559958934784f * vr * vr) * gain[i];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ScalarMixLoop);

// --- delay compensation -----------------------------------------------------------

constexpr int32_t kNotesPerBlock = 64;

std::vector<NoteEvent> blockOfNotes()
{
    std::vector<NoteEvent> notes;
    // The offsets run from 0 to 252 in steps of 4, in rising order and all inside the block of 256
    // frames. The last argument runs from 1 to 64, so no two notes share it.
    for (int32_t i = 0; i < kNotesPerBlock; ++i)
        notes.emplace_back(EventTime::fromSampleOffset(i * 4), 0, 60, NoteEvent::NOTE_ON, 0.5f, i + 1);
    return notes;
}

void BM_PdcNoteDelay(benchmark::State& state)
{
    setCurrentEngineBlockSize(kFrames);
    EventStorageReserve::shared().refill();
    const ProcessorDescription description = describe({12}, {12});
    NotePdcDelayProcessor delay(description);
    EventOutport source(12, kEventOutportCapacity);
    delay.connectInport(0, &source);
    // Counted in frames, a delay of 100 moves the 39 notes at offsets 0 to 152 within their own
    // block and carries the other 25 into the next, so both paths are exercised.
    delay.prepareDelay(100);
    delay.refreshProcessCallback();
    const std::vector<NoteEvent> notes = blockOfNotes();
    // The downcast relies on the port having been made with code 12, the same code the processor's
    // note ports are described with.
    auto* input = static_cast<EventBuffer<NoteEvent>*>(source.buffer());
    BlockTimeInfo time;
    time.frames = kFrames;
    for (auto _ : state) {
        // The input is rewritten inside the timed loop, so the result includes one copy of the 64
        // notes, the very work BM_CopyNotesIntoVector measures alone.
        input->clear();
        for (const NoteEvent& note : notes)
            input->push(note);
        ProcessCallback::invoke(delay.processCallback(), &time);
        benchmark::DoNotOptimize(delay.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * kNotesPerBlock);
    setCurrentEngineBlockSize(0);
}
BENCHMARK(BM_PdcNoteDelay);

// The baseline: the same events copied into a vector (its room kept).
void BM_CopyNotesIntoVector(benchmark::State& state)
{
    const std::vector<NoteEvent> notes = blockOfNotes();
    std::vector<NoteEvent> copy;
    // Reserving up front, with clear() keeping the capacity, means no allocation happens in the
    // timed loop.
    copy.reserve(notes.size());
    for (auto _ : state) {
        copy.clear();
        for (const NoteEvent& note : notes)
            copy.push_back(note);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNotesPerBlock);
}
BENCHMARK(BM_CopyNotesIntoVector);

} // namespace

BENCHMARK_MAIN();
