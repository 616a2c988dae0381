/*
 * Reads and writes RIFF/WAVE files in their 32-bit and 64-bit forms, including recordings that are
 * still growing. open() either walks an existing header into the format fields, the data position
 * and the chunk lists, or writes a provisional header from the format set beforehand. The writers
 * then append at the data end and advance mFrameCount and mDataBytes, from which later headers are
 * computed. close() writes the trailing chunks before the final header, because the form size
 * includes them and the finished identifier tells a polling reader that the sizes are final.
 */
#include "engine/samples/WaveSampleFile.h"

#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Positions inside the form are counted from the RIFF base. While the header
// is walked, every size read from the file is compared with the room left:
// the rest of the RIFF extent and of the file, whichever ends first. A data
// chunk that runs past the end of the file (a writer that could not seek
// back to its header, as on a pipe, or a recording cut short) is taken as
// far as the file holds it, and the walk ends there. The frame count is
// derived only after the walk, when the last fmt chunk and the data size are
// both known.

namespace engine {

using base::core::IOException;
using base::core::String;
using base::core::VectorOutputStream;
using base::core::endian::load16LE;
using base::core::endian::load32BE;
using base::core::endian::load32LE;
using base::core::endian::load64LE;
using base::core::endian::store32BE;
using base::core::endian::store32LE;
using base::core::endian::store64LE;

namespace {

constexpr uint32_t ID_RIFF = fourCC("RIFF");
constexpr uint32_t ID_RF64 = fourCC("RF64");
// RREC and RR64 take the place of RIFF and RF64 while a recording is unfinished; pollRecording()
// waits for them to change.
constexpr uint32_t ID_RREC = fourCC("RREC");
constexpr uint32_t ID_RR64 = fourCC("RR64");
constexpr uint32_t ID_WAVE = fourCC("WAVE");
constexpr uint32_t ID_JUNK = fourCC("JUNK");
constexpr uint32_t ID_DS64 = fourCC("ds64");
constexpr uint32_t ID_FMT = fourCC("fmt ");
constexpr uint32_t ID_DATA = fourCC("data");

// Form, JUNK or ds64, fmt and the data chunk's header.
constexpr int64_t HEADER_BYTES = 80;
// JUNK reserves just what ds64 needs, three 64-bit values and one 32-bit value (3 * 8 + 4 = 28),
// so a growing file can change form without moving its samples.
constexpr uint32_t SIZE_PAYLOAD_BYTES = 28;
// Totals from here on need the 64-bit forms.
constexpr uint64_t FORM64_TOTAL = uint64_t{1} << 32;

// The tail of both extensible sub-format GUIDs, after {0000000n-0000-0010-.
constexpr uint8_t GUID_TAIL[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;

// The size field leaves out the 8 header bytes and the pad byte that follows an odd payload: 5
// payload bytes occupy 8 + 5 + 1 = 14.
uint64_t chunkBytes(const SampleFileMetaChunk& chunk)
{
    const uint64_t size = chunk.getPayloadSize();
    return 8 + size + (size & 1);
}

uint64_t listBytes(const MetaChunkList& list)
{
    uint64_t total = 0;
    for (const auto& chunk : list)
        total += chunkBytes(*chunk);
    return total;
}

// Identifier, uint32 size, payload and pad byte.
void appendChunk(std::vector<uint8_t>& out, const SampleFileMetaChunk& chunk)
{
    const uint64_t size = chunk.getPayloadSize();
    const size_t at = out.size();
    // The zero fill supplies the pad byte. Pointers into out are taken only after this, since
    // growing the vector may move its storage.
    out.resize(at + chunkBytes(chunk), 0);
    store32BE(out.data() + at, chunk.getId());
    store32LE(out.data() + at + 4, static_cast<uint32_t>(size));
    chunk.copyPayload(out.data() + at + 8);
}

uint32_t formId(bool form64, bool finished)
{
    if (form64)
        return finished ? ID_RF64 : ID_RR64;
    return finished ? ID_RIFF : ID_RREC;
}

} // namespace

WaveSampleFile::WaveSampleFile() { mWarpMarkers.reserve(10); }

WaveSampleFile::~WaveSampleFile() = default;

// For writing, the caller must have set the format first; for reading, it comes from the file.
// Structure that readHeader() rejects and errors it throws both close mRiff again before the
// exception leaves.
void WaveSampleFile::open(const String& path, int64_t riffOffset, int32_t mode)
{
    if (mode < OPEN_READ_WRITE || mode > OPEN_WRITE)
        throw IOException("Invalid File mode");
    if (mIsOpen)
        close();
    mRiff.close();

    if (mode == OPEN_WRITE) {
        const uint32_t sampleBytes = bytesPerSample(mSampleFormat);
        if (sampleBytes == 0 || mChannelCount == 0 || mChannelCount > SampleData::MAX_CHANNELS || mSampleRate == 0)
            throw IOException("Invalid format for writing a wave file");
        mRiff.setRiffBase(0);
        mRiff.open(path, File::MODE_WRITE);
        // writeHeader() chooses between a full and a patched header by mOpenMode, and the full one
        // uses the counters and mBlockAlign, so all of these are set before the call.
        mOpenMode = OPEN_WRITE;
        mIsOpen = true;
        mFormatKnown = true;
        mBlockAlign = mChannelCount * sampleBytes;
        mFrameCount = 0;
        mDataBytes = 0;
        mClaimedDataBytes = 0;
        mDataOffset = 0;
        mBeingRecorded = false;
        mDataOffset = writeHeader(false);
        return;
    }

    mRiff.setRiffBase(riffOffset);
    mRiff.open(path, mode == OPEN_READ_WRITE ? File::MODE_READ_WRITE : File::MODE_READ);
    bool accepted;
    try {
        accepted = readHeader();
    } catch (...) {
        mRiff.close();
        throw;
    }
    if (!accepted) {
        mRiff.close();
        throw IOException("Could not read wav File header.");
    }
    // A short data chunk is reported but does not prevent opening; the frames that are present can
    // be read. The claimed size is unsigned, hence the clamp before it is printed as a signed
    // number.
    if (mClaimedDataBytes > mDataBytes)
        base::core::report(String("The wave file ") + path + " is shorter than its header says: it holds " +
                           String::valueOf(static_cast<int64_t>(mDataBytes)) + " of " +
                           String::valueOf(static_cast<int64_t>(std::min<uint64_t>(mClaimedDataBytes, INT64_MAX))) +
                           " data bytes");
    mOpenMode = mode;
    mIsOpen = true;
}

void WaveSampleFile::close()
{
    // A failure leaves the file open: the owner deletes it (a retry would
    // write the same bytes again).
    if (mIsOpen && (mOpenMode == OPEN_WRITE || (mOpenMode == OPEN_READ_WRITE && anyChunkAfterDataModified()))) {
        // This may add the warp-marker chunk to the list, so it has to run before the header's
        // total is computed.
        writeTrailingChunks();
        writeHeader(true);
    }
    mRiff.close();
    mIsOpen = false;
    mOpenMode = NOT_OPEN;
}

// In write mode the header takes the sizes reached so far but keeps its unfinished identifier. In
// read-write mode only the chunks are written; their modified marks stay set, so close() writes
// them again together with the form size.
void WaveSampleFile::flush()
{
    if (!mIsOpen)
        return;
    if (mOpenMode == OPEN_WRITE)
        writeHeader(false);
    else if (mOpenMode == OPEN_READ_WRITE && anyChunkAfterDataModified())
        writeTrailingChunks();
}

// This also destroys the kept chunks, so pointers taken from the chunk lists are invalid after a
// new open for reading.
void WaveSampleFile::resetHeaderState()
{
    mChunksBeforeData.clear();
    mChunksAfterData.clear();
    mFormatKnown = false;
    mFrameCount = 0;
    mSampleFormat = SAMPLE_FORMAT_NONE;
    mChannelCount = 0;
    mSampleRate = 0;
    mDataOffset = 0;
    mDataBytes = 0;
    mClaimedDataBytes = 0;
    mBlockAlign = 0;
    mFormatBlock.fill(0);
    mBeingRecorded = false;
    mForm64 = false;
    mDs64Position = -1;
    mSkippedChunkAfterData = false;
}

// Walks the chunks in file order. position counts from the RIFF base and must advance in step with
// mRiff, because both the room left and the stored data offset come from it.
bool WaveSampleFile::readHeader()
{
    resetHeaderState();
    const int64_t base = mRiff.getRiffBase();
    mRiff.seek(base);
    uint8_t form[12];
    mRiff.readFully(form, sizeof(form));
    const uint32_t id = load32BE(form);
    // The size field does not count the identifier and itself, hence the 8. In a 64-bit form it
    // usually holds 0xFFFFFFFF, which gives a provisional extent of 4294967303 until ds64 supplies
    // the real one.
    int64_t extent = int64_t{load32LE(form + 4)} + 8;
    mRiff.setFileSize(extent);
    if (id != ID_RIFF && id != ID_RF64 && id != ID_RREC && id != ID_RR64)
        return false;
    mForm64 = id == ID_RF64 || id == ID_RR64;
    mBeingRecorded = id == ID_RREC || id == ID_RR64;

    const int64_t fileRest = mRiff.querySize() - base;
    bool haveDs64 = false;
    uint64_t ds64DataBytes = 0;
    uint64_t ds64Frames = 0;
    bool formatAccepted = false;
    bool dataSeen = false;
    int64_t position = sizeof(form);
    while (position < extent) {
        const RiffFile::ChunkHeader chunk = mRiff.readChunkHeader();
        position += 8;
        // Payload bytes that the form and the file still hold (may be negative).
        const int64_t room = std::min(extent, fileRest) - position;

        // Only the first data chunk supplies the samples; a later one is kept or skipped like an
        // unknown chunk.
        if (chunk.id == ID_DATA && !dataSeen) {
            uint64_t bytes = chunk.size;
            if (mForm64) {
                // The 32-bit size of the data chunk is not used in a 64-bit form, so ds64 has to
                // come before the data.
                if (!haveDs64)
                    return false;
                bytes = ds64DataBytes;
            }
            if (room < 0)
                return false;
            mClaimedDataBytes = bytes;
            // Suppose 1000 bytes are claimed. If form and file both have 600 left, those 600 are
            // taken; if the form has 600 left but the file 1200, the header contradicts itself and
            // is refused.
            if (bytes > static_cast<uint64_t>(room)) {
                // Inside the file but beyond the form: a broken form.
                if (bytes <= static_cast<uint64_t>(fileRest - position))
                    return false;
                dataSeen = true;
                mDataOffset = position;
                mDataBytes = static_cast<uint64_t>(room);
                break;
            }
            dataSeen = true;
            mDataOffset = position;
            mDataBytes = bytes;
            // The pad byte is not part of the data size but has to be passed over, or the next
            // chunk header would be read one byte early.
            const auto padded = static_cast<int64_t>(bytes + (bytes & 1));
            mRiff.skip(padded);
            position += padded;
            continue;
        }

        if (int64_t{chunk.size} > room)
            return false;
        const int64_t padded = mRiff.getChunkSize();
        if (chunk.id == ID_DS64) {
            uint8_t ds64[SIZE_PAYLOAD_BYTES] = {};
            // This is an absolute file position, unlike mDataOffset, which is counted from the
            // RIFF base; code that seeks to it must not add the base again.
            mDs64Position = base + position;
            mRiff.readChunkData(ds64, sizeof(ds64));
            haveDs64 = true;
            ds64DataBytes = load64LE(ds64 + 8);
            ds64Frames = load64LE(ds64 + 16);
            if (mForm64) {
                const uint64_t riffSize = load64LE(ds64);
                // INT64_MAX - 8 is the largest size to which the 8 header bytes can be added
                // without overflow.
                extent = riffSize > uint64_t{INT64_MAX - 8} ? INT64_MAX : static_cast<int64_t>(riffSize) + 8;
                mRiff.setFileSize(extent);
            }
        } else if (chunk.id == ID_FMT) {
            mFormatBlock.fill(0);
            mRiff.readChunkData(mFormatBlock.data(), static_cast<int64_t>(mFormatBlock.size()));
            if (!acceptFormatBlock())
                return false;
            formatAccepted = true;
        } else if (chunk.size <= MAX_KEPT_CHUNK_BYTES) {
            auto raw = std::make_unique<WaveRawChunk>(chunk.id, chunk.size);
            mRiff.readChunkData(raw->getData(), chunk.size);
            (dataSeen ? mChunksAfterData : mChunksBeforeData).push_back(std::move(raw));
        } else {
            mRiff.skip(padded);
            // Rewriting the trailing chunks would lose one that is not in memory, so
            // writeTrailingChunks() refuses in read-write mode once this is set.
            mSkippedChunkAfterData = mSkippedChunkAfterData || dataSeen;
        }
        position += padded;
    }

    if (!formatAccepted)
        return false;
    // A rate of 0 gives no time to any frame; writers store the rate as a
    // signed 32-bit field.
    if (mSampleRate == 0 || mSampleRate > static_cast<uint32_t>(INT32_MAX))
        throw IOException(String("Unsupported sample rate in wav File header: ") +
                          String::valueOf(static_cast<int64_t>(mSampleRate)));
    // Without a data chunk the file is still accepted, with 0 frames. Otherwise an incomplete last
    // frame is dropped: 1003 bytes of 4-byte frames give 250. The divisor is not 0, since
    // acceptFormatBlock() has succeeded.
    if (dataSeen) {
        const uint64_t frames = mDataBytes / mBlockAlign;
        mFrameCount = static_cast<int64_t>(mForm64 ? std::min(ds64Frames, frames) : frames);
    }
    mFormatKnown = true;
    mIsOpen = true;
    return true;
}

// Returns true while the file on disk still carries an unfinished identifier, and leaves the frame
// count alone until then. Once the identifier has changed, the sizes are read anew, mBeingRecorded
// is cleared, and this and later calls return false.
bool WaveSampleFile::pollRecording()
{
    if (!mIsOpen || !mBeingRecorded)
        return false;
    const int64_t base = mRiff.getRiffBase();
    mRiff.seek(base);
    uint8_t form[12];
    mRiff.readFully(form, sizeof(form));
    const uint32_t id = load32BE(form);
    if (id == ID_RREC || id == ID_RR64)
        return true;
    if (id != ID_RIFF && id != ID_RF64)
        throw IOException("Could not read wav File header.");

    uint64_t dataBytes;
    uint64_t frames;
    if (id == ID_RIFF) {
        mRiff.setFileSize(int64_t{load32LE(form + 4)} + 8);
        uint8_t size[4];
        // mDataOffset is where the first sample lies; the chunk's 32-bit size is in the 4 bytes
        // just before it.
        mRiff.seek(base + mDataOffset - 4);
        mRiff.readFully(size, sizeof(size));
        dataBytes = load32LE(size);
        frames = dataBytes / mBlockAlign;
    } else {
        // The writer puts ds64 where JUNK was: right after the form header.
        if (mDs64Position < 0) {
            // A file opened while its form was still 32-bit has no known ds64 position. The chunk
            // header is checked before the position is stored; with a base of 0 the payload starts
            // at 12 + 8 = 20.
            mRiff.seek(base + sizeof(form));
            if (mRiff.readChunkHeader().id != ID_DS64)
                throw IOException("Could not read wav File header.");
            mDs64Position = base + static_cast<int64_t>(sizeof(form)) + 8;
        }
        uint8_t ds64[SIZE_PAYLOAD_BYTES];
        mRiff.seek(mDs64Position);
        mRiff.readFully(ds64, sizeof(ds64));
        const uint64_t riffSize = load64LE(ds64);
        mRiff.setFileSize(riffSize > uint64_t{INT64_MAX - 8} ? INT64_MAX : static_cast<int64_t>(riffSize) + 8);
        dataBytes = load64LE(ds64 + 8);
        frames = std::min(load64LE(ds64 + 16), dataBytes / mBlockAlign);
        mForm64 = true;
    }
    // Even a finished header is limited by what the file holds: 8000 claimed bytes, 6000 present
    // and 4-byte frames give 1500 frames, not 2000.
    const int64_t held = std::max<int64_t>(0, mRiff.querySize() - base - mDataOffset);
    mClaimedDataBytes = dataBytes;
    mDataBytes = std::min(dataBytes, static_cast<uint64_t>(held));
    mFrameCount = static_cast<int64_t>(std::min(frames, mDataBytes / mBlockAlign));
    mBeingRecorded = false;
    return false;
}

// Decodes the block into locals and assigns the fields only after all checks have passed, so a
// refused block leaves them unchanged.
bool WaveSampleFile::acceptFormatBlock()
{
    const uint8_t* f = mFormatBlock.data();
    const uint16_t tag = load16LE(f);
    const uint16_t channels = load16LE(f + 2);
    const uint32_t rate = load32LE(f + 4);
    const uint16_t align = load16LE(f + 12);
    const uint16_t bits = load16LE(f + 14);

    uint32_t kind = tag; // TAG_PCM, TAG_FLOAT or anything else
    if (tag == TAG_EXTENSIBLE) {
        const uint32_t subFormat = load32LE(f + 24);
        const bool knownGuid = load16LE(f + 28) == 0 && load16LE(f + 30) == 0x0010 &&
                               std::memcmp(f + 32, GUID_TAIL, sizeof(GUID_TAIL)) == 0;
        // 0 matches neither tag, so an extensible block with another GUID is refused below.
        kind = knownGuid ? subFormat : 0;
    }
    // The codes for integer samples follow their width: 8 bits give 0, and 24 bits give 24 / 8 - 1
    // = 2.
    int32_t format;
    if (kind == TAG_FLOAT && bits == 32)
        format = SAMPLE_FORMAT_FLOAT32;
    else if (kind == TAG_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        format = bits / 8 - 1;
    else
        return false;
    // SampleData has room for 24 channel pointers.
    if (channels == 0 || channels > SampleData::MAX_CHANNELS)
        return false;

    mSampleFormat = format;
    mChannelCount = channels;
    mSampleRate = rate;
    // A larger alignment from the file is kept as the distance between frames; one that is too
    // small, even 0, is raised to the packed size, which is 4 for 16-bit stereo. Later divisions
    // rely on this never being 0.
    mBlockAlign = std::max<uint32_t>(align, channels * bytesPerSample(format));
    return true;
}

// Keeps the list strictly increasing in both beats and seconds; a marker that would break this is
// ignored without an error.
void WaveSampleFile::addWarpMarker(double beats, double seconds)
{
    // A stored NaN would fail each later comparison and so shut out all further markers.
    if (!std::isfinite(beats) || !std::isfinite(seconds))
        return;
    if (!mWarpMarkers.empty()) {
        const WarpMarker last = mWarpMarkers.back();
        if (!(beats > last.beats && seconds > last.seconds))
            return;
        // The last marker is dropped if it lies within 5e-5 seconds of the straight line between
        // its neighbours. With (0, 0), (1, 0.5) and a new (2, 1), the line gives 0 + 1 * 1 / 2 =
        // 0.5 at beat 1, so the middle marker adds nothing.
        if (mWarpMarkers.size() >= 2) {
            const WarpMarker before = mWarpMarkers[mWarpMarkers.size() - 2];
            const double d1 = last.beats - before.beats;
            const double d2 = beats - last.beats;
            if (d1 != 0 && d2 != 0 &&
                std::fabs(last.seconds - (before.seconds + (seconds - before.seconds) * d1 / (d1 + d2))) <= 5e-5)
                mWarpMarkers.pop_back();
        }
    }
    mWarpMarkers.push_back({beats, seconds});
}

void WaveSampleFile::addChunkBeforeData(std::unique_ptr<SampleFileMetaChunk> chunk)
{
    // The first header has already fixed where the data starts; with a longer list the next header
    // would overwrite samples.
    if (mIsOpen && mOpenMode == OPEN_WRITE)
        throw IOException("Chunks before the data can only be added before the file is created");
    mChunksBeforeData.push_back(std::move(chunk));
}

void WaveSampleFile::requireWriteMode() const
{
    if (!mIsOpen || mOpenMode != OPEN_WRITE)
        throw IOException("Wave file not opened in write mode");
}

// The position comes from the counters, so a writer finds its place again after flush() has moved
// the file position to the header.
void WaveSampleFile::seekToDataEnd()
{
    mRiff.seek(mRiff.getRiffBase() + mDataOffset + static_cast<int64_t>(mDataBytes));
}

// Both counters have to move together: the header stores both, and the next write position depends
// on mDataBytes.
void WaveSampleFile::appendedFrames(int64_t frames)
{
    mFrameCount += frames;
    mDataBytes += static_cast<uint64_t>(frames) * mBlockAlign;
}

// Only the counters move, so the next writer seeks past the skipped range and starts behind it.
void WaveSampleFile::skipFramesUnwritten(int64_t frames) { appendedFrames(frames); }

// The three writers convert one scratch buffer's worth of frames at a time
// and count frames only once they are written.

void WaveSampleFile::writeFrames(const float* const* channels, int64_t frames)
{
    requireWriteMode();
    seekToDataEnd();
    uint8_t* buffer = scratch();
    // Only whole frames go into a piece: with 4-byte frames, 131072 / 4 = 32768 of them.
    const auto piece = static_cast<int64_t>(SCRATCH_BYTES / mBlockAlign);
    const float* in[SampleData::MAX_CHANNELS] = {};
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(piece, frames - done);
        for (uint32_t c = 0; c < mChannelCount; ++c)
            in[c] = channels[c] + done;
        encodePlanar(mSampleFormat, in, mChannelCount, static_cast<size_t>(n), buffer);
        mRiff.write(buffer, n * mBlockAlign);
        appendedFrames(n);
        done += n;
    }
}

void WaveSampleFile::writeInterleaved(const float* samples, int64_t frames)
{
    requireWriteMode();
    seekToDataEnd();
    uint8_t* buffer = scratch();
    const auto piece = static_cast<int64_t>(SCRATCH_BYTES / mBlockAlign);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(piece, frames - done);
        // The source offset counts samples, not frames: after 100 stereo frames it is 200.
        encodeInterleaved(mSampleFormat, samples + done * mChannelCount, static_cast<size_t>(n) * mChannelCount,
                          buffer);
        mRiff.write(buffer, n * mBlockAlign);
        appendedFrames(n);
        done += n;
    }
}

void WaveSampleFile::writeSilence(int64_t frames)
{
    requireWriteMode();
    seekToDataEnd();
    uint8_t* buffer = scratch();
    const auto piece = static_cast<int64_t>(SCRATCH_BYTES / mBlockAlign);
    // Silence is the code of 0.0: 128 for unsigned 8-bit samples, else zero bytes.
    std::memset(buffer, mSampleFormat == SAMPLE_FORMAT_INT8 ? 0x80 : 0, SCRATCH_BYTES);
    // The buffer is filled once and can be written repeatedly, as nothing in the loop changes it.
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(piece, frames - done);
        mRiff.write(buffer, n * mBlockAlign);
        appendedFrames(n);
        done += n;
    }
}

bool WaveSampleFile::anyChunkAfterDataModified() const
{
    return std::any_of(mChunksAfterData.begin(), mChunksAfterData.end(),
                       [](const auto& chunk) { return chunk->isModified(); });
}

// Relies on mDataOffset for everything before the samples. writeFullHeader() does its own sum
// because mDataOffset is still 0 when open() asks for the first header.
uint64_t WaveSampleFile::totalBytes() const
{
    return static_cast<uint64_t>(mDataOffset) + mDataBytes + (mDataBytes & 1) + listBytes(mChunksAfterData);
}

// Returns the start of the data, counted from the RIFF base, which open() stores as mDataOffset.
int64_t WaveSampleFile::writeHeader(bool finished)
{
    return mOpenMode == OPEN_WRITE ? writeFullHeader(finished) : patchFormHeader(finished);
}

int64_t WaveSampleFile::writeFullHeader(bool finished)
{
    // The 80 bytes are 12 for the form, 8 + 28 for JUNK or ds64, 8 + 16 for fmt and 8 for the data
    // header. Both forms have the same length, so rewriting the header leaves the samples in place
    // as long as the chunks before them keep their sizes.
    const auto headerBytes = static_cast<int64_t>(HEADER_BYTES + listBytes(mChunksBeforeData));
    const uint64_t total =
        static_cast<uint64_t>(headerBytes) + mDataBytes + (mDataBytes & 1) + listBytes(mChunksAfterData);
    // The form is chosen afresh on each call, so a recording changes to 64-bit at the first header
    // written after its total reaches 4294967296 bytes.
    const bool form64 = total >= FORM64_TOTAL;
    const uint32_t sampleBytes = bytesPerSample(mSampleFormat);

    VectorOutputStream out(static_cast<size_t>(headerBytes), base::core::LITTLE_ENDIAN_MODE);
    out.writeInt32BE(static_cast<int32_t>(formId(form64, finished)));
    out.writeInt32(form64 ? -1 : static_cast<int32_t>(total - 8));
    out.writeInt32BE(static_cast<int32_t>(ID_WAVE));
    out.writeInt32BE(static_cast<int32_t>(form64 ? ID_DS64 : ID_JUNK));
    out.writeInt32(SIZE_PAYLOAD_BYTES);
    if (form64) {
        // The order has to match what readHeader() and pollRecording() expect: form size at offset
        // 0, data size at 8, frame count at 16.
        out.writeInt64(static_cast<int64_t>(total - 8));
        out.writeInt64(static_cast<int64_t>(mDataBytes));
        out.writeInt64(mFrameCount);
        out.writeInt32(0);
    } else {
        const uint8_t zeros[SIZE_PAYLOAD_BYTES] = {};
        out.write(zeros, sizeof(zeros));
    }
    out.writeInt32BE(static_cast<int32_t>(ID_FMT));
    out.writeInt32(16);
    out.writeInt16(static_cast<int16_t>(mSampleFormat == SAMPLE_FORMAT_FLOAT32 ? TAG_FLOAT : TAG_PCM));
    out.writeInt16(static_cast<int16_t>(mChannelCount));
    out.writeInt32(static_cast<int32_t>(mSampleRate));
    out.writeInt32(static_cast<int32_t>(mSampleRate * mBlockAlign));
    out.writeInt16(static_cast<int16_t>(mBlockAlign));
    out.writeInt16(static_cast<int16_t>(sampleBytes * 8));
    std::vector<uint8_t> bytes = out.takeBytes();
    for (const auto& chunk : mChunksBeforeData)
        appendChunk(bytes, *chunk);
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    store32BE(bytes.data() + at, ID_DATA);
    store32LE(bytes.data() + at + 4, form64 ? 0xFFFFFFFFu : static_cast<uint32_t>(mDataBytes));

    mRiff.seek(mRiff.getRiffBase());
    mRiff.write(bytes.data(), static_cast<int64_t>(bytes.size()));
    mForm64 = form64;
    return headerBytes;
}

// A file opened read-write keeps its own header layout (its JUNK chunk, if
// any, is among the chunks before the data), so only the form identifier
// and the RIFF size change, and the data stays where it is.
int64_t WaveSampleFile::patchFormHeader(bool finished)
{
    const uint64_t total = totalBytes();
    const int64_t base = mRiff.getRiffBase();
    uint8_t bytes[8];
    // The three sample writers refuse to run in read-write mode, so the data size and frame count
    // in ds64 can stay; only its first field, the form size, changes.
    if (mForm64) {
        store32BE(bytes, formId(true, finished));
        mRiff.seek(base);
        mRiff.write(bytes, 4);
        if (mDs64Position >= 0) {
            store64LE(bytes, total - 8);
            mRiff.seek(mDs64Position);
            mRiff.write(bytes, 8);
        }
    } else {
        // The form is not changed in place here, so a total beyond the 32-bit field has to be
        // refused.
        if (total >= FORM64_TOTAL)
            throw IOException("The chunks after the data do not fit a 32-bit wave file");
        store32BE(bytes, formId(false, finished));
        store32LE(bytes + 4, static_cast<uint32_t>(total - 8));
        mRiff.seek(base);
        mRiff.write(bytes, 8);
    }
    return mDataOffset;
}

// Writes the whole list from the data end onwards, not just the modified chunks, since a chunk
// that changes length shifts those after it.
void WaveSampleFile::writeTrailingChunks()
{
    if (mOpenMode == OPEN_READ_WRITE && mSkippedChunkAfterData)
        throw IOException("Cannot rewrite the chunks after the data: one was too large to keep");
    // Its data size would still claim the chunks written after the data.
    if (mOpenMode == OPEN_READ_WRITE && mClaimedDataBytes > mDataBytes)
        throw IOException("Cannot rewrite the chunks after the data: the file is shorter than its header says");
    std::vector<uint8_t> bytes;
    // The pad byte belongs to the data chunk but is written here, because seekToDataEnd() stops
    // right after the last sample byte.
    if (mDataBytes & 1)
        bytes.push_back(0);
    // A lone marker spans no interval, so the chunk needs at least two. Three markers take 8 + 16
    // * 3 = 56 payload bytes.
    if (mWarpMarkers.size() >= 2) {
        const auto count = static_cast<int32_t>(mWarpMarkers.size());
        VectorOutputStream payload(8 + 16 * mWarpMarkers.size(), base::core::LITTLE_ENDIAN_MODE);
        payload.writeInt32(1);
        payload.writeInt32(count);
        for (const WarpMarker& marker : mWarpMarkers) {
            payload.writeDouble(marker.beats);
            payload.writeDouble(marker.seconds);
        }
        // In the list the chunk is counted by totalBytes(); clearing the markers afterwards keeps
        // a second call from adding them again.
        mChunksAfterData.push_back(std::make_unique<VantorWarpMarkerChunk>(payload.takeBytes()));
        mWarpMarkers.clear();
    }
    for (const auto& chunk : mChunksAfterData)
        appendChunk(bytes, *chunk);
    // Checked before anything is written, so the old chunks on disk survive a refusal. In write
    // mode no check is needed, as the full header can change to the 64-bit form.
    if (mOpenMode == OPEN_READ_WRITE && !mForm64 && totalBytes() >= FORM64_TOTAL)
        throw IOException("The chunks after the data do not fit a 32-bit wave file");
    seekToDataEnd();
    mRiff.write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// With data at offset 80 and 4-byte frames, frames 10 to 20 are bytes 120 to 160. The 64-bit
// arguments make the products 64-bit too.
std::pair<int64_t, int64_t> WaveSampleFile::frameRangeToByteRange(int64_t first, int64_t end) const
{
    return {mBlockAlign * first + mDataOffset, mBlockAlign * end + mDataOffset};
}

// Steps by mBlockAlign rather than the packed frame size, so any extra bytes at the end of each
// frame are passed over.
bool WaveSampleFile::decodeFrames(const uint8_t* bytes, float* const* out, size_t frames) const
{
    return decodeSamples(mSampleFormat, bytes, mBlockAlign, mChannelCount, out, frames);
}

} // namespace engine
