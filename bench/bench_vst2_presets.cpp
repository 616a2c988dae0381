// A VST 2 bank of one 1 MiB program chunk written and read through the
// preset files (Vst2PresetFile.h: header, chunk, temporary file and rename
// on write; whole-file read, size checks and the set-chunk call on read)
// against plain write and read of the same bytes, all in one folder. Both
// run in one program; compare their medians (--benchmark_repetitions).
#include "pluginhost/vst2/Vst2PresetFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace abi = pluginhost::vst2::abi;
namespace op = abi::effect_opcode;

// 1,048,576 bytes, used for the chunk, the clamp on a set chunk and the byte rate of all four
// benchmarks.
constexpr size_t CHUNK_BYTES = 1u << 20;

// An effect whose whole state is one chunk; a chunk set is taken by copy,
// as a plug-in does.
struct ChunkEffect {
    // Both buffers get their full size here, so setting a chunk copies into existing memory and
    // the read benchmark doesn't pay for an allocation in the effect.
    ChunkEffect() : chunk(CHUNK_BYTES), taken(CHUNK_BYTES)
    {
        // The cast keeps the low eight bits: 0, 31, 62 and so on, with i = 9 giving 279 - 256 =
        // 23. As 31 is odd, each run of 256 bytes holds every byte value once.
        for (size_t i = 0; i < CHUNK_BYTES; ++i)
            chunk[i] = static_cast<uint8_t>(i * 31u);
        effect.magic = abi::EFFECT_MAGIC;
        effect.dispatcher = &dispatcher;
        // The static dispatcher finds its instance through this pointer. A copied or moved
        // ChunkEffect would still point at the old one, so use it in place, as effect() does by
        // returning a reference.
        effect.object = this;
        effect.flags = abi::EFFECT_PROGRAM_CHUNKS;
        effect.numPrograms = 1;
        effect.uniqueId = 0x42656E63;
        effect.version = 1;
    }
    static intptr_t dispatcher(abi::Effect* e, int32_t opcode, int32_t, intptr_t value, void* ptr, float)
    {
        auto* self = static_cast<ChunkEffect*>(e->object);
        switch (opcode) {
        case op::GET_CHUNK:
            *static_cast<void**>(ptr) = self->chunk.data();
            // The caller receives a pointer into the effect's own chunk, with the size as the
            // return value; nothing is copied on this side.
            return static_cast<intptr_t>(self->chunk.size());
        case op::SET_CHUNK:
            // The length is capped at the buffer size: a 2 MiB chunk would leave just its first 1
            // MiB in taken.
            std::copy_n(static_cast<const uint8_t*>(ptr), std::min<size_t>(static_cast<size_t>(value), CHUNK_BYTES),
                        self->taken.data());
            return 1;
        default: return 0;
        }
    }

    // Value-initialised, so the fields the constructor doesn't set are zero or null.
    abi::Effect effect{};
    std::vector<uint8_t> chunk;
    // Kept apart from chunk, so that reading a bank doesn't overwrite the bytes the next write
    // takes.
    std::vector<uint8_t> taken;
};

struct Folder {
    Folder()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vantor-bench-presets-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        path = pattern;
    }
    ~Folder()
    {
        // rmdir removes empty folders only, so a benchmark that adds another file name must list
        // it here too. A name that was never written, as when a filter leaves a benchmark out,
        // just makes its unlink fail.
        for (const char* name : {"/bank.fxb", "/raw.bin"})
            ::unlink((path + name).c_str());
        ::rmdir(path.c_str());
    }
    std::string path;
};

Folder& folder()
{
    // Made on first use and destroyed at normal program exit, so the benchmarks share one folder.
    static Folder made;
    return made;
}

ChunkEffect& effect()
{
    static ChunkEffect made;
    return made;
}

void BM_WriteChunkBank(benchmark::State& state)
{
    const base::core::String path((folder().path + "/bank.fxb").c_str());
    for (auto _ : state)
        pluginhost::vst2::writeBankFile(effect().effect, path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(CHUNK_BYTES));
}
BENCHMARK(BM_WriteChunkBank);

void BM_WriteSameBytesPlain(benchmark::State& state)
{
    // The file image is built once, before timing, so the loop measures opening, writing and
    // closing alone.
    const std::vector<uint8_t> bytes = pluginhost::vst2::bankFileBytes(effect().effect);
    const std::string path = folder().path + "/raw.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        // write may take fewer bytes than asked, so the loop goes on from done until all are
        // written or a call returns zero or an error.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(CHUNK_BYTES));
}
BENCHMARK(BM_WriteSameBytesPlain);

void BM_ReadChunkBank(benchmark::State& state)
{
    const base::core::String path((folder().path + "/bank.fxb").c_str());
    // Writes the bank itself, so the benchmark also works when a filter runs it without
    // BM_WriteChunkBank.
    pluginhost::vst2::writeBankFile(effect().effect, path);
    for (auto _ : state)
        pluginhost::vst2::readPresetFile(effect().effect, path);
    benchmark::DoNotOptimize(effect().taken.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(CHUNK_BYTES));
}
BENCHMARK(BM_ReadChunkBank);

void BM_ReadSameBytesPlain(benchmark::State& state)
{
    const std::string path = folder().path + "/bank.fxb";
    pluginhost::vst2::writeBankFile(effect().effect, base::core::String(path.c_str()));
    // The extra 4096 bytes leave room for what the bank file holds besides the chunk. The read
    // loop ends on the call that returns 0 at end of file.
    std::vector<uint8_t> buffer(CHUNK_BYTES + 4096);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(CHUNK_BYTES));
}
BENCHMARK(BM_ReadSameBytesPlain);

} // namespace

BENCHMARK_MAIN();
