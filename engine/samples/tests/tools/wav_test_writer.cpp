// Writes engine WAV files for the outside tools to check, with the exact
// floats written beside them.
//
//   wav_test_writer file <path> <format> <channels> <markers> <frames> [chunk]
//       a signal on the format's grid (2^-7, 2^-15, 2^-23; 32-bit integers
//       and floats on 2^-23), <markers> warp markers, and with "chunk" an odd-sized chunk
//       before the data; <path>.expected.f32 gets the interleaved floats.
//   wav_test_writer flushed <flushed-copy> <path>
//       writes 1000 stereo 16-bit frames, flushes, copies the file as it is
//       then to <flushed-copy>, writes 500 more and closes.
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

// A signal on the grid of a width: a slow sine plus hashed low bits, held
// inside [-1, 1).
std::vector<float> gridSignal(int32_t format, uint32_t channels, int64_t frames)
{
    // At most 24 bits: sox decodes 32-bit integers only to multiples of 2^-24.
    const int bits = std::min(int(bytesPerSample(format)) * 8, 24);
    const double scale = std::ldexp(1.0, bits - 1);
    std::vector<float> out(size_t(frames) * channels);
    uint32_t state = 0x9E3779B9u ^ uint32_t(format * 131 + int(channels));
    for (int64_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const double wave = 0.8 * std::sin(0.01 * double(f) * (c + 1));
            double code = std::floor(wave * scale) + double(state >> 28) - 8;
            code = std::fmin(std::fmax(code, -scale), scale - 1);
            out[size_t(f) * channels + c] = float(code / scale);
        }
    return out;
}

void writeFloats(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
}

SampleFileFormat makeFormat(int32_t code, uint32_t channels)
{
    SampleFileFormat format;
    format.sampleFormat = code;
    format.channelCount = channels;
    format.sampleRate = 48000;
    return format;
}

int writeFile(const std::string& path, int32_t code, uint32_t channels, int markers, int64_t frames, bool chunk)
{
    const std::vector<float> signal = gridSignal(code, channels, frames);
    WaveSampleFile file;
    file.setFormat(makeFormat(code, channels));
    if (chunk) {
        auto raw = std::make_unique<WaveRawChunk>(fourCC("note"), 5);
        std::memcpy(raw->getData(), "hello", 5);
        file.addChunkBeforeData(std::move(raw));
    }
    file.open(base::core::String(path), 0, SampleFile::OPEN_WRITE);
    // Half through the planar writer, half through the interleaved one.
    const int64_t half = frames / 2;
    SampleData planar(half, channels);
    for (int64_t f = 0; f < half; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            planar.getChannel(c)[f] = signal[size_t(f) * channels + c];
    file.writeFrames(planar.getChannels(), half);
    file.writeInterleaved(signal.data() + size_t(half) * channels, frames - half);
    for (int m = 0; m < markers; ++m)
        file.addWarpMarker(m * 1.0, m * 0.4 + (m == 2 ? 0.1 : 0.0));
    file.close();
    writeFloats(path + ".expected.f32", signal);
    return 0;
}

int writeFlushed(const std::string& flushedCopy, const std::string& path)
{
    const std::vector<float> signal = gridSignal(SAMPLE_FORMAT_INT16, 2, 1500);
    WaveSampleFile file;
    file.setFormat(makeFormat(SAMPLE_FORMAT_INT16, 2));
    file.open(base::core::String(path), 0, SampleFile::OPEN_WRITE);
    file.writeInterleaved(signal.data(), 1000);
    file.flush();
    std::filesystem::copy_file(path, flushedCopy, std::filesystem::copy_options::overwrite_existing);
    file.writeInterleaved(signal.data() + 2000, 500);
    file.close();
    writeFloats(path + ".expected.f32", signal);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (argc > 2)
            std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path());
        if (mode == "file" && (argc == 7 || argc == 8))
            return writeFile(argv[2], std::atoi(argv[3]), uint32_t(std::atoi(argv[4])), std::atoi(argv[5]),
                             std::atoll(argv[6]), argc == 8 && std::string(argv[7]) == "chunk");
        if (mode == "flushed" && argc == 4)
            return writeFlushed(argv[2], argv[3]);
    } catch (const base::core::Exception& e) {
        std::fprintf(stderr, "wav_test_writer: %s\n", e.getMessage().toStdString().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: wav_test_writer file <path> <format> <channels> <markers> <frames> [chunk]\n"
                         "       wav_test_writer flushed <flushed-copy> <path>\n");
    return 2;
}
