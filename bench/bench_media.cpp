// Sample streams: getFrames on its zero-copy path (the frames lie in one
// loaded block) and on its crossing path (two parts copied into the scratch
// buffer), each against a memcpy of the same frames; and one block load
// (65536 frames of 24-bit stereo, read, decoded and published, the block
// left behind freed) against a plain pread of the same bytes decoded by a
// plain loop. The file is written once and stays in the page cache.
#include "engine/media/SampleStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using engine::SampleStream;

constexpr int64_t BLOCK = SampleStream::BLOCK_FRAMES;
constexpr int32_t BLOCKS = 16;
constexpr uint32_t CHANNELS = 2;

std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vantor-bench-" + std::to_string(getpid()) + "-" + name;
}

const std::string& streamFile()
{
    static const std::string path = [] {
        const std::string p = tempPath("stream.wav");
        std::vector<float> signal(size_t(BLOCK) * CHANNELS);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.8f * float(std::sin(0.001 * double(i)));
        engine::WaveSampleFile file;
        engine::SampleFileFormat format;
        format.sampleFormat = engine::SAMPLE_FORMAT_INT24;
        format.channelCount = CHANNELS;
        format.sampleRate = 48000;
        file.setFormat(format);
        file.open(String(p), 0, engine::SampleFile::OPEN_WRITE);
        for (int32_t b = 0; b < BLOCKS; ++b)
            file.writeInterleaved(signal.data(), BLOCK);
        file.close();
        std::atexit([] { std::remove(tempPath("stream.wav").c_str()); });
        return p;
    }();
    return path;
}

class FixedClock final : public engine::MediaClock {
public:
    int64_t nowMillis() override { return now; }
    int64_t now = 1;
};

// A stream over the file with one referrer that wants exactly one block.
struct BenchStream {
    BenchStream() : queue(clock), stream(new SampleStream(queue, nullptr)) { stream->open(String(streamFile()), 0); }

    // Wants block b alone and loads it; the block wanted before it is freed
    // by the next call, once the clock has moved past its grace.
    void want(int32_t b)
    {
        auto record = std::make_unique<engine::ReferrerRecord>();
        record->needed.assign(BLOCKS, 0);
        record->needed[size_t(b)] = 1;
        SampleStream::LockGuard guard(*stream);
        stream->removeReferrer(nullptr, false);
        stream->addReferrer(std::move(record));
        stream->markDirty();
        clock.now += SampleStream::UNWANTED_GRACE_MILLIS + 1;
        stream->updateBlocks(clock.now);
    }
    void wantAll()
    {
        auto record = std::make_unique<engine::ReferrerRecord>();
        record->needed.assign(BLOCKS, 1);
        SampleStream::LockGuard guard(*stream);
        stream->addReferrer(std::move(record));
        stream->markDirty();
        stream->updateBlocks(clock.now);
    }

    FixedClock clock;
    engine::MediaQueue queue;
    SmartPtr<SampleStream> stream;
};

// ---------------------------------------------------------------- getFrames

void BM_GetFrames_ZeroCopy(benchmark::State& state)
{
    BenchStream s;
    s.wantAll();
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<float> scratch(BLOCK);
    int64_t position = 0;
    for (auto _ : state) {
        bool underrun = false;
        SampleStream::ReadScope read(*s.stream);
        const float* frames = s.stream->getFrames(0, position, n, scratch.data(), underrun);
        benchmark::DoNotOptimize(frames);
        position = (position + 4099) % (BLOCK - n);
    }
}

void BM_GetFrames_Crossing(benchmark::State& state)
{
    BenchStream s;
    s.wantAll();
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<float> scratch(BLOCK);
    int32_t block = 1;
    for (auto _ : state) {
        bool underrun = false;
        SampleStream::ReadScope read(*s.stream);
        const float* frames = s.stream->getFrames(0, block * BLOCK - n / 2, n, scratch.data(), underrun);
        benchmark::DoNotOptimize(frames);
        benchmark::ClobberMemory();
        block = block % (BLOCKS - 1) + 1;
    }
}

void BM_GetFrames_Memcpy(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<float> source(size_t(BLOCK) * 4, 0.5f);
    std::vector<float> scratch(BLOCK);
    size_t position = 0;
    for (auto _ : state) {
        std::memcpy(scratch.data(), source.data() + position, n * sizeof(float));
        benchmark::DoNotOptimize(scratch.data());
        benchmark::ClobberMemory();
        position = (position + 4099) % (source.size() - n);
    }
}

// ---------------------------------------------------------------- block load

void BM_BlockLoad_Stream(benchmark::State& state)
{
    BenchStream s;
    int32_t block = 0;
    for (auto _ : state) {
        s.want(block);
        block = (block + 1) % BLOCKS;
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

// pread of one block's bytes and a plain 24-bit decode into two channels.
void BM_BlockLoad_PreadDecode(benchmark::State& state)
{
    engine::WaveSampleFile probe;
    probe.open(String(streamFile()), 0, engine::SampleFile::OPEN_READ_STREAMING);
    const int64_t dataOffset = probe.getDataOffset();
    probe.close();
    const int fd = ::open(streamFile().c_str(), O_RDONLY);
    const size_t bytes = size_t(BLOCK) * CHANNELS * 3;
    std::vector<uint8_t> raw(bytes);
    std::vector<float> left(BLOCK), right(BLOCK);
    int32_t block = 0;
    for (auto _ : state) {
        const ssize_t got = ::pread(fd, raw.data(), bytes, dataOffset + int64_t(block) * int64_t(bytes));
        if (got != ssize_t(bytes))
            state.SkipWithError("short read");
        const uint8_t* p = raw.data();
        for (int64_t i = 0; i < BLOCK; ++i, p += 6) {
            left[size_t(i)] = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) *
                              (1.0f / 8388608.0f);
            right[size_t(i)] = float(int32_t(uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24) >> 8) *
                               (1.0f / 8388608.0f);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        block = (block + 1) % BLOCKS;
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

} // namespace

BENCHMARK(BM_GetFrames_ZeroCopy)->Arg(128)->Arg(2048);
BENCHMARK(BM_GetFrames_Crossing)->Arg(128)->Arg(2048);
BENCHMARK(BM_GetFrames_Memcpy)->Arg(128)->Arg(2048);
BENCHMARK(BM_BlockLoad_Stream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockLoad_PreadDecode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
