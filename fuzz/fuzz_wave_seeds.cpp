// Writes seed inputs for fuzz_wave_header into the folder given as the only
// argument: files of the engine's writer (every sample format, markers, a
// chunk before the data) and hand-made RF64 and extensible headers.
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Appends the lowest bytes of the value, least significant first, as RIFF fields are stored:
// put(b, 0xFFFE, 2) adds FE, then FF. Higher bytes are dropped without notice.
void put(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters, so a shorter id must be padded by the caller, as "fmt " is with
// its space.
void putId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

void writeEngineFile(const std::string& path, int32_t format, uint32_t channels, bool extras)
{
    WaveSampleFile file;
    SampleFileFormat f;
    f.sampleFormat = format;
    f.channelCount = channels;
    f.sampleRate = 44100;
    // The format and the extra chunk are handed over before open; the samples and markers follow
    // it.
    file.setFormat(f);
    if (extras) {
        // Five bytes is an odd size, after which RIFF expects a pad byte.
        auto chunk = std::make_unique<WaveRawChunk>(fourCC("LIST"), 5);
        std::memcpy(chunk->getData(), "INFOx", 5);
        file.addChunkBeforeData(std::move(chunk));
    }
    file.open(base::core::String(path), 0, SampleFile::OPEN_WRITE);
    std::vector<float> samples(7 * channels);
    // A ramp from -0.5 to just under 0.5; with two channels the last of 14 values is 13/14 - 0.5,
    // about 0.43.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) / float(samples.size()) - 0.5f;
    file.writeInterleaved(samples.data(), 7);
    if (extras) {
        file.addWarpMarker(0, 0);
        file.addWarpMarker(1, 0.5);
        file.addWarpMarker(3, 2);
    }
    file.close();
}

// RF64 with ds64 first and an extensible float fmt.
std::vector<uint8_t> rf64Extensible()
{
    std::vector<uint8_t> b;
    putId(b, "RF64");
    // All ones in a 32-bit size field means that the real size stands in ds64.
    put(b, 0xFFFFFFFF, 4);
    putId(b, "WAVE");
    putId(b, "ds64");
    put(b, 28, 4);
    // The 64-bit RIFF size: 12 header bytes, 36 for ds64, 48 for fmt, 8 for the data header and 16
    // of data make 120, less the first 8 gives 112.
    put(b, 12 + 36 + 48 + 8 + 16 - 8, 8);
    put(b, 16, 8);
    // Two frames: 16 data bytes at 8 bytes a frame.
    put(b, 2, 8);
    put(b, 0, 4);
    putId(b, "fmt ");
    put(b, 40, 4);
    put(b, 0xFFFE, 2);
    put(b, 2, 2);
    put(b, 48000, 4);
    put(b, 48000 * 8, 4);
    put(b, 8, 2);
    put(b, 32, 2);
    // The extension's size: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format.
    put(b, 22, 2);
    put(b, 32, 2);
    put(b, 3, 4);
    put(b, 3, 4);
    put(b, 0, 2);
    put(b, 0x10, 2);
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 8);
    putId(b, "data");
    put(b, 0xFFFFFFFF, 4);
    for (int i = 0; i < 16; ++i)
        b.push_back(static_cast<uint8_t>(i * 13));
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        for (int32_t format = SAMPLE_FORMAT_INT8; format <= SAMPLE_FORMAT_FLOAT32; ++format)
            writeEngineFile(dir + "/engine-" + std::to_string(format) + ".wav", format, format % 2 + 1, format >= 2);
        const std::vector<uint8_t> rf64 = rf64Extensible();
        std::ofstream(dir + "/rf64-extensible.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(rf64.data()), std::streamsize(rf64.size()));
    } catch (const base::core::Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().toStdString().c_str());
        return 1;
    }
    return 0;
}
