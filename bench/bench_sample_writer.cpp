// The recording file writer: 64 tracks of 24-bit stereo staged in 256-frame
// blocks and written by the "Sample writer" thread, against a plain
// sequential write() of the same bytes (the encoded frames of every track,
// file by file, in 16 KiB pieces) to the same file system; and, paced at
// real time, the most pool blocks in use at once (of 1024).
#include "engine/media/SampleWriter.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/samples/SampleCodec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::String;

constexpr int32_t kTracks = 64;
constexpr int32_t kBlock = 256;
constexpr int32_t kFrames = 188 * kBlock; // about one second a track
constexpr int32_t kRate = 48000;

std::string tempPath(int32_t track)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vantor-bench-writer-" + std::to_string(getpid()) + "-" +
           std::to_string(track) + ".wav";
}

engine::AudioBufferPtr signalBlock()
{
    engine::AudioBufferPtr buffer = engine::AudioBuffer::create(kBlock, 2);
    buffer->mode = 2;
    for (int32_t j = 0; j < 2 * kBlock; ++j)
        buffer->samples()[j] = 0.5f * static_cast<float>(std::sin(0.01 * j));
    return buffer;
}

class NullWriter final : public zrv::core::SampleBackgroundWriter {
public:
    explicit NullWriter(zrv::core::WriterThread& thread) : SampleBackgroundWriter(&thread) {}
};

struct Rig {
    Rig() : pool(std::make_unique<engine::SampleWriterPool>()), thread(new zrv::core::WriterThread(*pool, nullptr))
    {
        thread->start();
        for (int32_t t = 0; t < kTracks; ++t)
            writers.push_back(std::make_unique<NullWriter>(*thread));
    }
    ~Rig() { thread->stop(); }

    std::unique_ptr<engine::SampleWriterPool> pool;
    base::core::SmartPtr<zrv::core::WriterThread> thread;
    std::vector<std::unique_ptr<NullWriter>> writers;
};

// Stages every track's second, block by block; paced: at real time, else
// only held back while three quarters of the pool are in use.
void recordSecond(Rig& rig, const engine::AudioBuffer& block, bool paced)
{
    const engine::SampleFileFormat format{0, engine::SAMPLE_FORMAT_INT24, 2, kRate};
    for (int32_t t = 0; t < kTracks; ++t)
        if (!rig.writers[t]->postOpenPath(String(tempPath(t)), format, 0))
            std::abort();
    auto next = std::chrono::steady_clock::now();
    for (int32_t at = 0; at < kFrames; at += kBlock) {
        if (paced) {
            next += std::chrono::microseconds(1000000LL * kBlock / kRate);
            std::this_thread::sleep_until(next);
        } else {
            while (rig.thread->blocksInUse() > 768)
                std::this_thread::yield();
        }
        for (int32_t t = 0; t < kTracks; ++t)
            rig.writers[t]->appendFrames(block, 0, kBlock);
    }
    for (int32_t t = 0; t < kTracks; ++t)
        rig.writers[t]->flushAndFinish();
    rig.thread->sync();
}

void removeFiles()
{
    for (int32_t t = 0; t < kTracks; ++t)
        std::remove(tempPath(t).c_str());
}

void BM_Writer64TracksStereo24(benchmark::State& state)
{
    Rig rig;
    const engine::AudioBufferPtr block = signalBlock();
    for (auto _ : state) {
        recordSecond(rig, *block, false);
        state.PauseTiming();
        removeFiles();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kTracks} * kFrames * 6);
    state.counters["carried_tasks"] = static_cast<double>(rig.thread->carriedWriteTasks());
}
BENCHMARK(BM_Writer64TracksStereo24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same encoded bytes, file by file, with write().
void BM_PlainWrite64TracksStereo24(benchmark::State& state)
{
    const engine::AudioBufferPtr block = signalBlock();
    std::vector<uint8_t> bytes(size_t{kFrames} * 6);
    for (int32_t at = 0; at < kFrames; at += kBlock)
        engine::encodeInterleaved(engine::SAMPLE_FORMAT_INT24, block->samples(), 2 * kBlock,
                                  bytes.data() + size_t(at) * 6);
    for (auto _ : state) {
        for (int32_t t = 0; t < kTracks; ++t) {
            const int fd = ::open(tempPath(t).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                std::abort();
            for (size_t at = 0; at < bytes.size(); at += 16384) {
                const size_t n = std::min<size_t>(16384, bytes.size() - at);
                if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n))
                    std::abort();
            }
            ::close(fd);
        }
        state.PauseTiming();
        removeFiles();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kTracks} * kFrames * 6);
}
BENCHMARK(BM_PlainWrite64TracksStereo24)->Unit(benchmark::kMillisecond)->UseRealTime();

// At real time (one second of 64 tracks per iteration): the pool's peak fill.
void BM_Writer64TracksRealTimePeakFill(benchmark::State& state)
{
    Rig rig;
    const engine::AudioBufferPtr block = signalBlock();
    for (auto _ : state) {
        recordSecond(rig, *block, true);
        state.PauseTiming();
        removeFiles();
        state.ResumeTiming();
    }
    state.counters["peak_blocks"] = rig.thread->peakBlocksInUse();
    state.counters["peak_fill"] = rig.thread->peakBlocksInUse() / 1024.0;
    state.counters["carried_tasks"] = static_cast<double>(rig.thread->carriedWriteTasks());
}
BENCHMARK(BM_Writer64TracksRealTimePeakFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
