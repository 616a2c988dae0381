// WAV and RF64 sample files: the engine's one audio file format, read for
// streaming and analysis and written by recordings and renderings.
//
// Layout written (little-endian; positions from the RIFF base; M = the
// chunks kept before the data, each 8 + payload + pad):
//   0   form    "RIFF" finished / "RREC" being written (total < 2^32),
//               "RF64" / "RR64" (total >= 2^32)
//   4   size    total - 8, or 0xFFFFFFFF in the 64-bit forms
//   8   "WAVE"
//   12  "JUNK" 28 and 28 zero bytes, or "ds64" 28: uint64 total - 8,
//       uint64 data bytes, uint64 frames, uint32 table length 0
//   48  "fmt " 16: tag (3 float, else 1), channels, rate, byte rate,
//       block align, bits
//   72  the chunks before the data
//   72+M "data", data bytes (0xFFFFFFFF in the 64-bit forms), the frames
//   then a pad byte when the data bytes are odd, the chunks after the data,
//       and "VTXM" when two or more warp markers were added.
// The 32- or 64-bit form is chosen at every header write from the total at
// that moment; ds64 takes the place of JUNK, so the data never moves.
//
// Reading walks every chunk of the form: ds64, fmt (PCM or float, plain or
// extensible), data, and keeps every other chunk of up to 16 MiB as raw
// bytes, before or after the data. Every size read from the file is checked
// against the rest of the form and of the file before it is used; a data
// chunk that claims more than the file holds is cut to what it holds (the
// end of the file ends the walk); 1 to 24 channels and rates of 1 to
// 2^31 - 1 Hz are accepted; frames may be padded (block align above the
// packed size) and are then read with the block-align stride.
//
// One thread at a time; not for the audio thread.
#pragma once

#include "engine/samples/SampleFile.h"

#include <array>
#include <vector>

namespace engine {

class WaveSampleFile : public MetaDataCapableSampleFile {
public:
    struct WarpMarker {
        double beats;
        double seconds;
    };

    // Raw chunks larger than this are skipped while reading, not kept.
    static constexpr uint64_t MAX_KEPT_CHUNK_BYTES = 16 * 1024 * 1024;

    WaveSampleFile();
    // Closes the file without writing anything: close a file being written first.
    ~WaveSampleFile() override;

    // Modes OPEN_READ_WRITE, OPEN_READ and OPEN_READ_STREAMING read the
    // header (IOException "Could not read wav File header." when it is not a
    // readable WAV or RF64 header, "Unsupported sample rate in wav File
    // header: N" for a rate of 0 or above 2^31 - 1); a file shorter than its
    // data size says is opened with the frames it holds, reported in one
    // line. OPEN_WRITE creates or truncates the file and writes the header
    // in the being-written form; setFormat must have been called (format 0
    // to 4, 1 to 24 channels, a rate above 0, else IOException "Invalid
    // format for writing a wave file"). Other modes:
    // IOException "Invalid File mode". Failures to open the file throw the
    // "Could not open File: " message of File::open. A file already open is
    // closed first.
    void open(const base::core::String& path, int64_t riffOffset, int32_t mode) override;
    // Writing: appends the trailing chunks and writes the finished header.
    // Read-write: the same, only when a chunk after the data is marked
    // modified. Then closes the file.
    void close() override;
    // Writing: rewrites the header in the being-written form, so that its
    // sizes cover what is written. Read-write: rewrites the chunks after the
    // data when one is marked modified.
    void flush() override;

    // Parses the header of the open RIFF file from its RIFF base; true when
    // a format chunk was accepted (and the walk found nothing to refuse).
    // I/O failures propagate: EOSException for a chunk header cut short,
    // IOException for an unsupported sample rate.
    bool readHeader();

    // For a file read while being recorded: reads the form header again.
    // Once it says "RIFF" or "RF64" the recording has finished: the flag is
    // cleared and the frame count read again (from the data size of the
    // 32-bit form, from ds64 in the 64-bit one), cut to the frames that the
    // file holds. Answers whether the file is still being recorded.
    // IOException as for reading (EOSException for a header cut short),
    // "Could not read wav File header." when the form is none of the four.
    bool pollRecording();

    // Collects a marker for the "VTXM" chunk; ignored unless both values
    // grow; the previous marker is dropped when it lies within 5e-5 seconds
    // of the straight line from the one before it to the new one.
    void addWarpMarker(double beats, double seconds);
    const std::vector<WarpMarker>& getWarpMarkers() const noexcept { return mWarpMarkers; }

    // Appends a chunk to be written between fmt and data; only before the
    // file is created (while it is being written the data must not move:
    // IOException).
    void addChunkBeforeData(std::unique_ptr<SampleFileMetaChunk> chunk);

    // Appending frames, mode OPEN_WRITE only (else IOException "Wave file
    // not opened in write mode"): from per-channel buffers (the layout of
    // SampleData::getChannels), from interleaved floats, or silence (the
    // code of 0.0).
    void writeFrames(const float* const* channels, int64_t frames);
    void writeInterleaved(const float* samples, int64_t frames);
    void writeSilence(int64_t frames);

    // Writes the header (finished or being written) and answers its size,
    // which is where the data starts. A file opened read-write keeps its own
    // header and data: only its form identifier and RIFF size are rewritten.
    int64_t writeHeader(bool finished);
    // Writes the data pad byte, the "VTXM" chunk built from the collected
    // markers (then appended to the chunks after the data) and every chunk
    // after the data.
    void writeTrailingChunks();

    std::pair<int64_t, int64_t> frameRangeToByteRange(int64_t first, int64_t end) const override;
    bool decodeFrames(const uint8_t* bytes, float* const* out, size_t frames) const override;
    RiffFile& riffFile() noexcept override { return mRiff; }

    int32_t getOpenMode() const noexcept { return mOpenMode; }
    // Where the first sample byte lies, from the RIFF base.
    int64_t getDataOffset() const noexcept { return mDataOffset; }
    // Bytes of sample data: the data chunk's size as read (cut to what the
    // file holds), or what was written.
    uint64_t getDataBytes() const noexcept { return mDataBytes; }
    uint32_t getBlockAlign() const noexcept { return mBlockAlign; }
    // The header read last had the form "RREC" or "RR64".
    bool isBeingRecorded() const noexcept { return mBeingRecorded; }
    // The first 40 bytes of the last fmt chunk read, zero-filled.
    const std::array<uint8_t, 40>& getFormatBlock() const noexcept { return mFormatBlock; }

protected:
    uint32_t bytesPerFrame() const noexcept override { return mBlockAlign; }
    // Test seam: counts frames as written without writing them, leaving a
    // hole that reads as zeros, so the 64-bit forms can be reached without
    // writing 4 GB.
    void skipFramesUnwritten(int64_t frames);

private:
    void resetHeaderState();
    bool acceptFormatBlock();
    void requireWriteMode() const;
    void seekToDataEnd();
    void appendedFrames(int64_t frames);
    bool anyChunkAfterDataModified() const;
    uint64_t totalBytes() const;
    int64_t writeFullHeader(bool finished);
    int64_t patchFormHeader(bool finished);

    int32_t mOpenMode = NOT_OPEN;
    int64_t mDataOffset = 0;
    uint64_t mDataBytes = 0;
    // The data size the header gave; above mDataBytes when the file is cut short.
    uint64_t mClaimedDataBytes = 0;
    uint32_t mBlockAlign = 0;
    std::array<uint8_t, 40> mFormatBlock = {};
    RiffFile mRiff;
    bool mBeingRecorded = false;
    // The form read was RF64 or RR64; the position of the ds64 payload.
    bool mForm64 = false;
    int64_t mDs64Position = -1;
    // A chunk after the data was too large to keep (rewriting them would lose it).
    bool mSkippedChunkAfterData = false;
    std::vector<WarpMarker> mWarpMarkers;
};

} // namespace engine
