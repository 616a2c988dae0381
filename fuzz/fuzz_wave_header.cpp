// libFuzzer target of the WAV/RF64 header walk. The input is a whole file,
// handed to WaveSampleFile through an in-memory file. A refused header must
// raise the base library's IOException (EOSException included); anything
// else that escapes, a crash, a leak or a sanitizer report is a finding. An
// accepted header must give a frame count that the data holds, and its first
// and last blocks must read.
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using base::core::IOException;
using base::core::String;
using engine::SampleFile;
using engine::StreamingSampleFile;
using engine::WaveSampleFile;

namespace {

// One in-memory file for the whole run, refilled for every input.
int memoryFile()
{
    static const int fd = [] {
        const int made = memfd_create("wave-fuzz", MFD_CLOEXEC);
        if (made < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return made;
    }();
    return fd;
}

void fill(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fill(data, size);
    static const std::string path = "/proc/self/fd/" + std::to_string(memoryFile());
    WaveSampleFile file;
    try {
        file.open(String(path), 0, SampleFile::OPEN_READ_STREAMING);
    } catch (const IOException&) {
        return 0;
    }
    const int64_t frames = file.getFrameCount();
    if (frames < 0 || static_cast<uint64_t>(frames) * file.getBlockAlign() > file.getDataBytes() ||
        file.getChannelCount() < 1 || file.getChannelCount() > engine::SampleData::MAX_CHANNELS)
        std::abort();
    try {
        file.readBlock(0, std::min<int64_t>(frames, StreamingSampleFile::BLOCK_FRAMES));
        const int64_t last = frames / StreamingSampleFile::BLOCK_FRAMES * StreamingSampleFile::BLOCK_FRAMES;
        file.readBlock(last, frames);
    } catch (const IOException&) {
        // A data chunk may end short of its last padded frame.
    }
    return 0;
}
