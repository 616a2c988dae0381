// Sample streams: one WAV or RF64 file played from disk in blocks of 65536
// frames, of which only the blocks that some prime location asks for are
// kept in memory (as SampleData).
//
// The media queue loads and frees blocks (updateBlocks); readers on the
// audio thread and the time-stretch workers copy frames out of loaded blocks
// and never wait for the disk: a missing block reads as silence and counts
// as a read underrun. A block that stops being wanted stays loaded for 20 s
// (of the media clock) in case it is wanted again; a destroyed stream frees
// every block at once.
//
// Reading protocol: a reader brackets its calls of copyFrames, getFrames and
// readFrames with beginRead/endRead (or a ReadScope). Freeing a block waits
// until no reader is inside and holds new readers off meanwhile (the readers
// count is -1000), so a pointer that getFrames or readFrames returned stays
// valid until its reader calls endRead. Loading publishes a complete block
// before marking it loaded.
//
// The spin lock guards the block records' wanted state, the referrers and
// the file against the media queue and its jobs; it is taken after the
// media lock, never before (MediaQueue.h). The reading operations take no
// lock and never allocate.
//
// Threads: open on the creating thread; setLength, updateBlocks, the
// referrers and pollRecording on the media queue (or under the media lock),
// holding the spin lock; the reading operations on any thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "engine/media/GrowableChunkedArray.h"
#include "engine/media/MediaQueue.h"
#include "engine/samples/SampleData.h"
#include "engine/samples/WaveSampleFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class SampleMediaItem;
class SamplePrimeLocation;

class MediaStream : public base::core::Object {
public:
    ~MediaStream() override;
};

// Which blocks of one stream one prime location needs: needed[i] != 0 for
// block i, for the blocks the stream had when the record was built.
struct ReferrerRecord {
    const SamplePrimeLocation* location = nullptr;
    std::vector<uint8_t> needed;
};

class SampleStream final : public MediaStream {
public:
    static constexpr int64_t BLOCK_FRAMES = StreamingSampleFile::BLOCK_FRAMES;
    static constexpr int32_t BLOCK_SHIFT = 16;
    static constexpr int32_t COPY_FRAMES = 128;
    static constexpr int32_t CHUNK_BLOCKS = 64;
    static constexpr int32_t SPIN_LIMIT = 16;
    static constexpr int64_t UNWANTED_GRACE_MILLIS = 20000;
    // Blocks a stream may have (2^40 frames); longer files are refused.
    static constexpr int64_t MAX_BLOCKS = int64_t{1} << 24;
    static constexpr int32_t READERS_FREEING = -1000;

    static constexpr int32_t BLOCK_NOT_LOADED = 0;
    static constexpr int32_t BLOCK_LOADED = 1;
    static constexpr int32_t BLOCK_DESTROYED = 2;

    struct BlockRecord {
        // Written before loaded becomes 1, cleared only while no reader is inside.
        base::core::SmartPtr<SampleData> data;
        std::atomic<int32_t> loaded{BLOCK_NOT_LOADED};
        // Media queue only, under the spin lock.
        int32_t wanted = 0;
        int64_t changedAt = 0;
        // The last load failed: not tried again until the block is wanted anew.
        bool readFailed = false;
        SampleStream* stream = nullptr;
        int32_t index = -1;
    };

    // Jobs go through owner when there is one, else straight to queue.
    SampleStream(MediaQueue& queue, SampleMediaItem* owner);
    // Frees every block at once and closes the file.
    ~SampleStream() override;

    // Opens path (a native path) for streaming, once, and takes its format
    // and length; a file still being recorded gets a polling job.
    // Exceptions of the open pass to the caller (IOException for a file
    // that cannot be read or is longer than MAX_BLOCKS blocks).
    void open(const base::core::String& path, int64_t riffOffset);

    // The length in frames; block records are added as needed, never
    // removed. IOException beyond MAX_BLOCKS blocks.
    void setLength(int64_t frames);

    // Under the media lock: marks the wanted state dirty and updates the
    // blocks now; an Exception is logged ("SampleStream exception: ").
    void update();
    // Recomputes which blocks are wanted when dirty, loads the wanted ones
    // and frees those unwanted for more than 20 s (at once when now is 0).
    void updateBlocks(int64_t now);
    // Asks the next updateBlocks to recompute the wanted blocks. Any thread.
    void markDirty() noexcept { mDirty.store(true, std::memory_order_release); }

    // The referrer records (media queue, spin lock held).
    void addReferrer(std::unique_ptr<ReferrerRecord> record);
    // Removes the first record of location; with updateNow the blocks are
    // updated at once, otherwise at the next updateBlocks.
    void removeReferrer(const SamplePrimeLocation* location, bool updateNow);
    size_t referrerCount() const noexcept { return mReferrers.size(); }

    // The body of PollRecordingSampleJob: reads the header again and takes
    // the final length once the recording has finished.
    void pollRecording();

    // ---------------------------------------------------------- reading

    void beginRead() noexcept VANTOR_NONBLOCKING;
    void endRead() noexcept VANTOR_NONBLOCKING;

    class ReadScope {
    public:
        explicit ReadScope(SampleStream& stream) noexcept VANTOR_NONBLOCKING : mStream(stream) { mStream.beginRead(); }
        ~ReadScope() VANTOR_NONBLOCKING { mStream.endRead(); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        SampleStream& mStream;
    };

    // Copies exactly COPY_FRAMES frames of one channel from a frame
    // position (which may be negative) into destination; frames that are
    // not there are zeros, and a block that exists but is not loaded is a
    // read underrun.
    void copyFrames(float* destination, uint32_t channel, int64_t position) noexcept VANTOR_NONBLOCKING;
    // count (1 to 65536) frames of one channel from position: a pointer
    // straight into a loaded block when they lie in one, else scratch
    // (count floats) holding them, or the shared zero frames when nothing
    // can be read. A read underrun also sets underrun.
    const float* getFrames(uint32_t channel, int64_t position, int32_t count, float* scratch,
                           bool& underrun) noexcept VANTOR_NONBLOCKING;
    // getFrames, or with reverse set the frames played backwards: frame k
    // of a reverse read at position p is frame (frame count - 1 - (p + k)),
    // handed back in scratch.
    const float* readFrames(bool reverse, uint32_t channel, int64_t position, int32_t count, float* scratch,
                            bool& underrun) noexcept VANTOR_NONBLOCKING;

    // 65536 read-only zero floats, with 64 zero bytes before and after.
    static const float* zeroFrames() noexcept VANTOR_NONBLOCKING;

    // ---------------------------------------------------------- spin lock

    void lock() noexcept;
    void unlock() noexcept;

    class LockGuard {
    public:
        explicit LockGuard(SampleStream& stream) noexcept : mStream(stream) { mStream.lock(); }
        ~LockGuard() { mStream.unlock(); }
        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;

    private:
        SampleStream& mStream;
    };

    // ---------------------------------------------------------- state

    uint32_t getChannelCount() const noexcept { return mChannels; }
    float getSampleRate() const noexcept { return mSampleRate; }
    float getInverseSampleRate() const noexcept { return mInverseSampleRate; }
    int64_t getFrameCount() const noexcept VANTOR_NONBLOCKING { return mFrameCount.load(std::memory_order_acquire); }
    int32_t getBlockCount() const noexcept VANTOR_NONBLOCKING { return mBlockCount.load(std::memory_order_acquire); }
    // BLOCK_NOT_LOADED, BLOCK_LOADED or BLOCK_DESTROYED; BLOCK_NOT_LOADED
    // for a block the stream does not have.
    int32_t blockState(int32_t block) noexcept;
    const base::core::String& getPath() const noexcept { return mPath; }
    SampleMediaItem* getOwner() const noexcept { return mOwner; }
    MediaQueue& getQueue() const noexcept { return mQueue; }
    const WaveSampleFile* getFile() const noexcept { return mFile.get(); }

    // Posts through the owner, or to the queue without one.
    void post(MediaQueueJob* job);

private:
    // The channel of block b when it is loaded; null otherwise, which is a
    // read underrun when the block exists.
    const float* loadedChannel(int64_t block, uint32_t channel, bool& underrun) noexcept VANTOR_NONBLOCKING;
    // count frames from position into out (direct: may answer a pointer
    // into a block or the zero frames instead).
    const float* fetch(uint32_t channel, int64_t position, int32_t count, float* out, bool direct,
                       bool& underrun) noexcept VANTOR_NONBLOCKING;
    void loadBlock(BlockRecord& record);
    void freeBlock(BlockRecord& record);

    SampleMediaItem* mOwner;
    MediaQueue& mQueue;
    GrowableChunkedArray<BlockRecord, CHUNK_BLOCKS> mBlocks;
    base::core::SpinLock mLock{SPIN_LIMIT};
    std::atomic<int32_t> mBlockCount{0};
    uint32_t mChannels = 0;
    float mSampleRate = 0.0f;
    float mInverseSampleRate = 0.0f;
    std::atomic<int64_t> mFrameCount{0};
    std::unique_ptr<WaveSampleFile> mFile;
    base::core::String mPath;
    alignas(64) std::atomic<int32_t> mReaders{0};
    std::vector<std::unique_ptr<ReferrerRecord>> mReferrers;
    std::vector<uint8_t> mWantedScratch;
    std::atomic<bool> mDirty{false};
};

// Polls a stream whose file is being recorded; holds one reference to it.
class PollRecordingSampleJob final : public MediaQueueJob {
public:
    explicit PollRecordingSampleJob(SampleStream* stream) : mStream(stream) {}
    void run() override;

private:
    base::core::SmartPtr<SampleStream> mStream;
};

} // namespace engine
