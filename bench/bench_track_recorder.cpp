// The track recorder's node: one 256-frame block recording a stereo audio
// take while 64 note events and 256 automation values arrive, against the
// same block with the recorder idle (not recording), and against the writer
// thread's own work for the same frames (SampleBackgroundWriter::writeSamples
// of 256 stereo frames into a 24-bit file). No engine runs: the reports are
// made and freed as they would be when the node manager drops them.
#include "engine/nodes/tracks/TrackRecorderNode.h"

#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorderSampleBackgroundWriter.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"
#include "engine/media/SampleWriter.h"
#include "engine/samples/SampleCodec.h"

#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::core::String;

// Drives a recorder node block by block with made-up input, then times the file write by itself.
// Rig owns the node and everything it reads: block() refills the note buffer, queues automation
// values, and passes the node the time information that next() prepares. The recording and idle
// runs differ only in the flag that next() copies into that time information, so the cost of
// preparing the input is in both. The writer benchmark bypasses the node and calls the write on
// its own thread, after the writer thread has handled the open.
constexpr int32_t kBlock = 256;
// Song position per sample at 120 BPM and 48 kHz: 48000 * 60 / 120 = 24000 samples to a beat.
constexpr int64_t kStep = engine::kOneBeat / 24000;

// The process id keeps concurrent runs apart, while calls within one process get the same path, so
// cleanup finds what setup used.
std::string folder()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vantor-bench-recorder-" + std::to_string(getpid());
}

struct Rig {
    explicit Rig(bool record)
        : provider(nullptr, String("Bench"), 0), node(nullptr, &provider), audio(kBlock, 2), notes(12, 128)
    {
        base::core::initPoolAllocator();
        zrv::core::setRecordingProjectFolder(String(folder()));
        engine::AudioBuffer& b = *audio.buffer();
        b.mode = 2;
        for (int32_t j = 0; j < 2 * kBlock; ++j)
            b.samples()[j] = 0.5f * static_cast<float>(std::sin(0.01 * j));
        positions.resize(kBlock);
        // One entry more than there are frames: entry 0 stays zero from resize(), and entry 256
        // holds the whole block's advance, equal to beatsAdvanced.
        cumulative.resize(kBlock + 1);
        node.requestArmed(true);
        node.requestInput({&audio, &notes, 0});
        recording = record;
    }
    ~Rig()
    {
        // Waits for the writer thread before its folder is removed. The error_code overload keeps
        // a failed removal from throwing out of the destructor.
        zrv::core::WriterThread::process().sync();
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }

    // Returns the same object each time, pointing into the two vectors, so they must not be
    // resized after construction. Blocks join without a gap: the second one starts at 256 * kStep.
    engine::BlockTimeInfo& next()
    {
        time.clear();
        for (int32_t j = 0; j < kBlock; ++j) {
            positions[static_cast<size_t>(j)] = position + kStep * j;
            cumulative[static_cast<size_t>(j) + 1] = kStep * (j + 1);
        }
        position += kStep * kBlock;
        time.frames = kBlock;
        time.sampleRate = 48000.0;
        time.positions = positions.data();
        time.cumulativePositions = cumulative.data();
        time.beatsAdvanced = kStep * kBlock;
        time.playing = 1;
        time.recording = recording ? 1 : 0;
        time.writingArrangerAutomation = 0;
        return time;
    }
    void block()
    {
        notes.buffer()->clear();
        for (int32_t k = 0; k < 64; ++k) {
            // Each even k starts a note that k + 1 ends on the same channel and key: k = 2 and 3
            // both give channel 1, key 37.
            const engine::NoteEvent e(k * 4, (k / 2) % 16, 36 + (k / 2) % 32,
                                      k % 2 ? engine::NoteEvent::NOTE_OFF : engine::NoteEvent::NOTE_ON, 0.7f, 0);
            (void)notes.buffer()->append(&e, sizeof(e));
        }
        for (int32_t k = 0; k < 256; ++k)
            node.addRecordedAutomationValue({0.5, 0.25, nullptr, 0, zrv::core::RecordedValueKind::change});
        node.processBlock(next());
    }

    zrv::core::EngineRecordedFileNameProviderNode provider;
    zrv::core::TrackRecorderNode node;
    engine::AudioOutport audio;
    engine::EventOutport notes;
    engine::BlockTimeInfo time;
    std::vector<int64_t> positions;
    std::vector<int64_t> cumulative;
    int64_t position = 0;
    bool recording = false;
};

void BM_RecorderBlockRecording(benchmark::State& state)
{
    Rig rig(true);
    for (auto _ : state)
        rig.block();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
// A fixed count gives the recording and idle runs the same song length, 20000 * 256 = 5,120,000
// frames, and bounds what is written to disk.
BENCHMARK(BM_RecorderBlockRecording)->Iterations(20000);

// Baseline: the same block, recorder idle.
void BM_RecorderBlockIdle(benchmark::State& state)
{
    Rig rig(false);
    for (auto _ : state)
        rig.block();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RecorderBlockIdle)->Iterations(20000);

// Makes writeSamples callable from the benchmark, so the write is timed without the hand-over to
// the writer thread.
class DirectWriter final : public zrv::core::SampleBackgroundWriter {
public:
    using SampleBackgroundWriter::SampleBackgroundWriter;
    using SampleBackgroundWriter::writeSamples;
};

// Baseline: the writer thread's write of the same 256 stereo frames.
void BM_WriterWriteSamples(benchmark::State& state)
{
    zrv::core::setRecordingProjectFolder(String(folder()));
    DirectWriter writer(&zrv::core::WriterThread::process());
    const std::string path = folder() + "/direct.wav";
    std::filesystem::create_directories(folder());
    const engine::SampleFileFormat format{0, engine::SAMPLE_FORMAT_INT24, 2, 48000};
    if (!writer.postOpenPath(String(path), format, 0))
        std::abort();
    // The open was only posted; the direct writes below must not begin until the writer thread has
    // carried it out.
    zrv::core::WriterThread::process().sync();
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t j = 0; j < kBlock; ++j) {
        left[static_cast<size_t>(j)] = 0.5f * static_cast<float>(std::sin(0.01 * j));
        right[static_cast<size_t>(j)] = -left[static_cast<size_t>(j)];
    }
    for (auto _ : state)
        writer.writeSamples(left.data(), right.data(), kBlock);
    state.SetItemsProcessed(state.iterations() * kBlock);
    (void)writer.flushAndFinish();
    // Lets the posted finish complete before the folder goes away.
    zrv::core::WriterThread::process().sync();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}
// At 6 bytes per stereo frame the count limits the file to about 31 MB of samples.
BENCHMARK(BM_WriterWriteSamples)->Iterations(20000);

} // namespace

BENCHMARK_MAIN();
