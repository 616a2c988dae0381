// Sample files: reading one 65536-frame block of a page-cached 24-bit stereo
// file and writing 65536 interleaved frames as 24-bit, against libsndfile
// doing the same on the same file (sf_readf_float / sf_writef_float). Both
// sides run in the same process, one after the other per repetition.
#include "engine/samples/WaveSampleFile.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using engine::SampleFile;
using engine::StreamingSampleFile;
using engine::WaveSampleFile;

// Read ranges below start at multiples of the engine's own block size, so one timed engine read
// covers exactly one streaming block.
constexpr int64_t BLOCK = StreamingSampleFile::BLOCK_FRAMES;
// 64 blocks of 65536 frames, 2 channels and 3 bytes give 25165824 bytes. The writers use the same
// count as the length of each file.
constexpr int64_t BLOCKS = 64; // 25 MB of 24-bit stereo: stays in the page cache
constexpr uint32_t CHANNELS = 2;

// The process id keeps two runs at the same time apart. Within one process a name gives the same
// path each time, which the exit handler in readFile() relies on.
std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vantor-bench-" + std::to_string(getpid()) + "-" + name;
}

// The phase advances per float, not per frame, so the second channel runs 0.001 rad ahead of the
// first. The 0.8 peak stays below full scale.
std::vector<float> interleavedSignal(int64_t frames)
{
    std::vector<float> out(size_t(frames) * CHANNELS);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.8f * float(std::sin(0.001 * double(i)));
    return out;
}

engine::SampleFileFormat format24()
{
    engine::SampleFileFormat f;
    f.sampleFormat = engine::SAMPLE_FORMAT_INT24;
    f.channelCount = CHANNELS;
    f.sampleRate = 48000;
    return f;
}

// The file both readers read, written once by the engine.
const std::string& readFile()
{
    // The static initializer runs on the first call only. Both readers make that call before their
    // timed loop, so writing the file is not measured.
    static const std::string path = [] {
        const std::string p = tempPath("read.wav");
        const std::vector<float> signal = interleavedSignal(BLOCK);
        WaveSampleFile file;
        file.setFormat(format24());
        file.open(base::core::String(p), 0, SampleFile::OPEN_WRITE);
        for (int64_t b = 0; b < BLOCKS; ++b)
            file.writeInterleaved(signal.data(), BLOCK);
        // Closed before the path is handed out, so that no reader opens a file still being
        // written.
        file.close();
        // atexit takes a plain function pointer, so the lambda cannot capture p and builds the
        // path again.
        std::atexit([] { std::remove(tempPath("read.wav").c_str()); });
        return p;
    }();
    return path;
}

void BM_ReadBlock_Engine(benchmark::State& state)
{
    WaveSampleFile file;
    file.open(base::core::String(readFile()), 0, SampleFile::OPEN_READ_STREAMING);
    int64_t block = 0;
    for (auto _ : state) {
        // The end is the start of the next block: block 3 asks for 196608 to 262144.
        base::core::SmartPtr<engine::SampleData> data = file.readBlock(block * BLOCK, (block + 1) * BLOCK);
        benchmark::DoNotOptimize(data->getChannel(1)[BLOCK - 1]);
        // Block 63 is followed by block 0, so no request passes the end of the file.
        block = (block + 1) % BLOCKS;
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void BM_ReadBlock_Sndfile(benchmark::State& state)
{
    // libsndfile expects a zeroed format field when it opens a file for reading.
    SF_INFO info = {};
    SNDFILE* file = sf_open(readFile().c_str(), SFM_READ, &info);
    if (!file) {
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    std::vector<float> buffer(size_t(BLOCK) * CHANNELS);
    int64_t block = 0;
    for (auto _ : state) {
        // The seek is timed too, since the engine's call also takes a position. It is what brings
        // the reader back to the start after block 63.
        sf_seek(file, block * BLOCK, SEEK_SET);
        benchmark::DoNotOptimize(sf_readf_float(file, buffer.data(), BLOCK));
        benchmark::DoNotOptimize(buffer.back());
        block = (block + 1) % BLOCKS;
    }
    sf_close(file);
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

// Writers start a new file every BLOCKS blocks (not timed), so the file stays
// in the page cache.
void BM_WriteInterleaved24_Engine(benchmark::State& state)
{
    const std::string path = tempPath("write-engine.wav");
    const std::vector<float> signal = interleavedSignal(BLOCK);
    auto file = std::make_unique<WaveSampleFile>();
    // The old file is closed before the new one opens on the same path. The first call closes an
    // object that was never opened, so close() has to accept that.
    auto restart = [&] {
        file->close();
        file = std::make_unique<WaveSampleFile>();
        file->setFormat(format24());
        file->open(base::core::String(path), 0, SampleFile::OPEN_WRITE);
    };
    restart();
    int64_t written = 0;
    for (auto _ : state) {
        file->writeInterleaved(signal.data(), BLOCK);
        // Counting before the test restarts after writes 64, 128 and so on, which gives each full
        // file exactly BLOCKS blocks.
        if (++written % BLOCKS == 0) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
    }
    file->close();
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void BM_WriteInterleaved24_Sndfile(benchmark::State& state)
{
    const std::string path = tempPath("write-sndfile.wav");
    const std::vector<float> signal = interleavedSignal(BLOCK);
    SNDFILE* file = nullptr;
    auto restart = [&] {
        // On the first call there is no file to close yet.
        if (file)
            sf_close(file);
        SF_INFO info = {};
        info.samplerate = 48000;
        info.channels = CHANNELS;
        // The same container and sample width as format24(), so both writers convert to 24 bits.
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        file = sf_open(path.c_str(), SFM_WRITE, &info);
    };
    restart();
    if (!file) {
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    int64_t written = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sf_writef_float(file, signal.data(), BLOCK));
        if (++written % BLOCKS == 0) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
    }
    sf_close(file);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

} // namespace

BENCHMARK(BM_ReadBlock_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBlock_Sndfile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteInterleaved24_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteInterleaved24_Sndfile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
