/*
 * Reads ranges of frames from a sample file and decodes them to floats, one scratch buffer at a
 * time. Both readBlock() and read() end in readInto(), which seeks, reads bytes and hands them to
 * decodeFrames(). The scratch buffer and the file position are shared by all reads of one object,
 * so two reads must not overlap.
 */
#include "engine/samples/SampleFile.h"

#include "base/core/system/SystemUtilities.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

void SampleFile::setFormat(const SampleFileFormat& format)
{
    mSampleFormat = format.sampleFormat;
    mChannelCount = format.channelCount;
    mSampleRate = format.sampleRate;
    mSpare = format.spare;
    // The count is reset with the format, so set it after this call.
    mFrameCount = 0;
}

StreamingSampleFile::~StreamingSampleFile() = default;

void StreamingSampleFile::ScratchDeleter::operator()(uint8_t* block) const noexcept { base::core::freeAligned(block); }

uint8_t* StreamingSampleFile::scratch()
{
    if (!mScratch)
        mScratch.reset(static_cast<uint8_t*>(base::core::allocateAlignedZeroed(SCRATCH_BYTES)));
    return mScratch.get();
}

base::core::SmartPtr<SampleData> StreamingSampleFile::readBlock(int64_t first, int64_t end)
{
    // A new block is zeroed, so the frames after the decoded ones are zero.
    base::core::SmartPtr<SampleData> data(new SampleData(BLOCK_FRAMES, getChannelCount()));
    // An end before first gives 0 frames and thus a silent block.
    readInto(first, std::clamp<int64_t>(end - first, 0, BLOCK_FRAMES), *data);
    return data;
}

void StreamingSampleFile::read(int64_t first, int64_t last, SampleData& target)
{
    if (last < first)
        return;
    // last is inclusive: frames 10 to 19 are 10 frames.
    const int64_t count = last - first + 1;
    if (count > target.getFrameCapacity() || getChannelCount() > target.getChannelCount())
        throw std::invalid_argument("StreamingSampleFile::read: the target is too small");
    readInto(first, count, target);
}

// Reads and decodes in pieces of the scratch buffer's size, so memory stays
// bounded whatever the frame size, and each piece is decoded while it is
// still in the cache.
void StreamingSampleFile::readInto(int64_t first, int64_t count, SampleData& target)
{
    if (first < 0)
        throw std::invalid_argument("StreamingSampleFile: negative frame position");
    const uint32_t stride = bytesPerFrame();
    // Without a usable format the target is silenced and the file is not touched.
    if (count == 0 || stride == 0 || bytesPerSample(getSampleFormat()) == 0) {
        target.zeroFrames(0, count);
        return;
    }
    RiffFile& riff = riffFile();
    uint8_t* buffer = scratch();
    // Rounded down to whole frames, so no frame is split between two pieces.
    const int64_t piece = static_cast<int64_t>(SCRATCH_BYTES / stride);
    float* out[SampleData::MAX_CHANNELS] = {};
    const uint32_t channels = getChannelCount();
    // One seek is enough, as each readFully() ends where the next piece starts.
    riff.seek(riff.getRiffBase() + frameRangeToByteRange(first, first).first);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(piece, count - done);
        const auto [from, to] = frameRangeToByteRange(first + done, first + done + n);
        riff.readFully(buffer, to - from);
        for (uint32_t c = 0; c < channels; ++c)
            out[c] = target.getChannel(c) + done;
        // A failed decode also clears the pieces already decoded, so the target never holds half a
        // range.
        if (!decodeFrames(buffer, out, static_cast<size_t>(n))) {
            target.zeroFrames(0, count);
            return;
        }
        done += n;
    }
}

} // namespace engine
