// The sample-file interfaces: SampleFile (open, close, flush, format),
// StreamingSampleFile (blocks of decoded frames) and
// MetaDataCapableSampleFile (the chunks kept beside the samples). The only
// implementation is WaveSampleFile.
//
// A sample file belongs to one thread at a time (the sample writer, the
// media queue, an analysis host); nothing here locks, and nothing here is
// meant for the audio thread: every operation may block on the disk or
// allocate.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "engine/samples/File.h"
#include "engine/samples/SampleCodec.h"
#include "engine/samples/SampleData.h"
#include "engine/samples/SampleFileMetaChunk.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace engine {

// The format record that writers set before creating a file.
struct SampleFileFormat {
    int64_t frameCount = 0; // ignored by setFormat
    int32_t sampleFormat = SAMPLE_FORMAT_NONE;
    uint32_t channelCount = 0;
    uint32_t sampleRate = 0;
    uint32_t spare = 0; // carried, not used
};

class SampleFile {
public:
    // Open modes.
    static constexpr int32_t OPEN_READ_WRITE = 0;
    static constexpr int32_t OPEN_READ = 1;
    static constexpr int32_t OPEN_READ_STREAMING = 2;
    static constexpr int32_t OPEN_WRITE = 3;
    static constexpr int32_t NOT_OPEN = 4;

    SampleFile() = default;
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;
    virtual ~SampleFile() = default;

    // path is a native path; riffOffset is where the RIFF form starts in
    // the file (ignored when writing).
    virtual void open(const base::core::String& path, int64_t riffOffset, int32_t mode) = 0;
    virtual void close() { mIsOpen = false; }
    virtual void flush() {}
    // Copies the record (not its frame count) and sets the frame count to 0.
    virtual void setFormat(const SampleFileFormat& format);

    bool isOpen() const noexcept { return mIsOpen; }
    bool isFormatKnown() const noexcept { return mFormatKnown; }
    // Frames in the data (reading) or written so far (writing).
    int64_t getFrameCount() const noexcept { return mFrameCount; }
    int32_t getSampleFormat() const noexcept { return mSampleFormat; }
    uint32_t getChannelCount() const noexcept { return mChannelCount; }
    uint32_t getSampleRate() const noexcept { return mSampleRate; }
    float getSampleRateAsFloat() const noexcept { return static_cast<float>(mSampleRate); }
    uint32_t getSpare() const noexcept { return mSpare; }

protected:
    bool mIsOpen = false;
    bool mFormatKnown = false;
    int64_t mFrameCount = 0;
    int32_t mSampleFormat = SAMPLE_FORMAT_NONE;
    uint32_t mChannelCount = 0;
    uint32_t mSampleRate = 0;
    uint32_t mSpare = 0;
};

class StreamingSampleFile : public SampleFile {
public:
    static constexpr int64_t BLOCK_FRAMES = 65536;

    ~StreamingSampleFile() override;

    // A new block of BLOCK_FRAMES frames holding the decoded frames
    // [first, end) (at most BLOCK_FRAMES of them); the frames after them are
    // zero, and so is the whole block for an unknown sample format.
    // IOException "Error seeking to position in file", EOSException when
    // the file ends first, std::bad_alloc; std::invalid_argument for first < 0.
    base::core::SmartPtr<SampleData> readBlock(int64_t first, int64_t end);
    // Decodes frames first .. last (inclusive) into frames 0 .. last - first
    // of target, channel c into channel c; target must hold that many frames
    // and at least the file's channels (else std::invalid_argument). Nothing
    // is read when last < first. Exceptions as readBlock.
    void read(int64_t first, int64_t last, SampleData& target);

    // Byte range [first, end) of the frame range, counted from the RIFF base.
    virtual std::pair<int64_t, int64_t> frameRangeToByteRange(int64_t first, int64_t end) const = 0;
    // Converts frames of file bytes to per-channel floats; false for an
    // unknown sample format.
    virtual bool decodeFrames(const uint8_t* bytes, float* const* out, size_t frames) const = 0;
    virtual RiffFile& riffFile() noexcept = 0;

protected:
    // Bytes of the conversion buffer that reading and writing share.
    static constexpr size_t SCRATCH_BYTES = 128 * 1024;
    // The conversion buffer, 16-byte aligned, made on first use (std::bad_alloc).
    uint8_t* scratch();
    // Bytes from one frame to the next in the file.
    virtual uint32_t bytesPerFrame() const noexcept = 0;

private:
    void readInto(int64_t first, int64_t count, SampleData& target);

    struct ScratchDeleter {
        void operator()(uint8_t* block) const noexcept;
    };
    std::unique_ptr<uint8_t, ScratchDeleter> mScratch;
};

class MetaDataCapableSampleFile : public StreamingSampleFile {
public:
    // Chunks met before the data (written back between fmt and data) and
    // after it (written after the data), in file order. The chunks
    // themselves may be changed (their modified mark, a raw payload).
    const MetaChunkList& getChunksBeforeData() const noexcept { return mChunksBeforeData; }
    const MetaChunkList& getChunksAfterData() const noexcept { return mChunksAfterData; }

protected:
    MetaChunkList mChunksBeforeData;
    MetaChunkList mChunksAfterData;
};

} // namespace engine
