/*
 * Keeps the wanted blocks of a sample file in memory and copies frames out of them for readers
 * that never wait for the disk. The referrer records add up to the wanted blocks; updateBlocks
 * compares these with what is loaded and calls loadBlock or freeBlock. Reads go through fetch,
 * which splits them at a block border and fills gaps with silence. Two atomics join both sides:
 * loaded publishes a block's data, and mReaders stops freeBlock from taking it while a reader is
 * inside. open must come first, as loadBlock and pollRecording use the file it creates.
 */
#include "engine/media/SampleStream.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "engine/media/MediaItem.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <typeinfo>

// Block b of a frame position p is p >> 16 (rounded down, also for negative
// positions) and the offset in it p & 0xFFFF. A read of n frames crosses
// into block b + 1 when offset + n > 65536; n never exceeds a block, so a
// read touches at most two blocks, and only block -1 (the frames just
// before the start) can reach block 0 from below.

namespace engine {

using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;

namespace {

constexpr int32_t ZERO_GUARD_FLOATS = 16;
// The leading guard is 16 floats, or 64 bytes, so the pointer that zeroFrames returns past it
// keeps the 64-byte alignment of the array.
alignas(64) const float gZeroFrames[SampleStream::BLOCK_FRAMES + 2 * ZERO_GUARD_FLOATS] = {};

} // namespace

MediaStream::~MediaStream() = default;

SampleStream::SampleStream(MediaQueue& queue, SampleMediaItem* owner) : mOwner(owner), mQueue(queue) {}

SampleStream::~SampleStream()
{
    // No reference is left, so no reader either: everything goes at once,
    // wanted or not.
    LockGuard guard(*this);
    const int32_t count = mBlockCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        BlockRecord& record = mBlocks.get(i);
        if (record.loaded.load(std::memory_order_relaxed) == BLOCK_LOADED)
            freeBlock(record);
        record.loaded.store(BLOCK_DESTROYED, std::memory_order_relaxed);
    }
    if (mFile)
        mFile->close();
}

void SampleStream::open(const String& path, int64_t riffOffset)
{
    mPath = path;
    mFile = std::make_unique<WaveSampleFile>();
    mFile->open(path, riffOffset, SampleFile::OPEN_READ_STREAMING);
    mChannels = mFile->getChannelCount();
    mSampleRate = mFile->getSampleRateAsFloat();
    mInverseSampleRate = mSampleRate > 0.0f ? 1.0f / mSampleRate : 0.0f;
    setLength(mFile->getFrameCount());
    if (mFile->isBeingRecorded())
        post(new PollRecordingSampleJob(this));
}

void SampleStream::setLength(int64_t frames)
{
    // Rounds up to whole blocks: 65536 frames need 1 block, 65537 need 2, and zero or fewer need
    // none.
    const int64_t needed = frames <= 0 ? 0 : (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    if (needed > MAX_BLOCKS)
        throw IOException(StringBuilder("Sample file too long to stream: ").append(mPath));
    const int32_t count = mBlockCount.load(std::memory_order_relaxed);
    // Records are only added. A shorter length lowers the frame count but leaves the block count
    // and its records as they are.
    if (needed > count) {
        mBlocks.ensureSize(static_cast<int32_t>(needed));
        for (auto i = count; i < needed; ++i) {
            BlockRecord& record = mBlocks.get(i);
            record.index = i;
            record.stream = this;
        }
    }
    // The block count is stored last, with release: a reader that sees the new count also sees the
    // filled-in records and the new length.
    mFrameCount.store(frames, std::memory_order_release);
    if (needed > count)
        mBlockCount.store(static_cast<int32_t>(needed), std::memory_order_release);
}

// ---------------------------------------------------------------- blocks

void SampleStream::update()
{
    MediaLockScope media(mQueue.mediaLock());
    // Without the mark updateBlocks would return at once if an earlier pass had already consumed
    // it.
    markDirty();
    try {
        updateBlocks(mQueue.clock().nowMillis());
    } catch (const base::core::Exception& e) {
        base::core::getOutputStream().println(String("SampleStream exception: ") + e.getMessage());
    }
}

void SampleStream::updateBlocks(int64_t now)
{
    // The mark is taken before the referrers are looked at, so a markDirty that arrives during the
    // pass survives and leads to another one.
    if (!mDirty.exchange(false, std::memory_order_acq_rel))
        return;
    const int32_t count = mBlockCount.load(std::memory_order_relaxed);

    // Builds the union of all records. A record made when the stream had 3 blocks says nothing
    // about blocks 3 and 4 of a stream grown to 5; those stay unwanted unless another record asks
    // for them.
    mWantedScratch.assign(static_cast<size_t>(count), 0);
    for (const auto& record : mReferrers) {
        const size_t n = std::min(record->needed.size(), mWantedScratch.size());
        for (size_t i = 0; i < n; ++i)
            mWantedScratch[i] |= record->needed[i] != 0 ? 1 : 0;
    }

    bool kept = false;
    for (int32_t i = 0; i < count; ++i) {
        BlockRecord& record = mBlocks.get(i);
        const int32_t wanted = mWantedScratch[static_cast<size_t>(i)];
        // changedAt moves only when the wanted state flips, so repeated passes over an unwanted
        // block don't restart its grace time.
        if (wanted != record.wanted) {
            record.wanted = wanted;
            record.changedAt = now;
            if (wanted)
                record.readFailed = false;
        }
        const int32_t loaded = record.loaded.load(std::memory_order_relaxed);
        if (wanted && loaded == BLOCK_NOT_LOADED && !record.readFailed) {
            loadBlock(record);
        } else if (!wanted && loaded == BLOCK_LOADED) {
            // A block unwanted since 1000 is still kept at 21000, as the difference of 20000 is
            // not above the limit, and is freed by a pass at 21001.
            if (now == 0 || now - record.changedAt > UNWANTED_GRACE_MILLIS)
                freeBlock(record);
            else
                kept = true;
        }
    }
    // A kept block needs a later pass to free it, and with the mark consumed above that pass would
    // return early.
    if (kept)
        markDirty();
}

void SampleStream::loadBlock(BlockRecord& record)
{
    const int64_t first = int64_t{record.index} * BLOCK_FRAMES;
    // The last block may be short: with 100000 frames, block 1 reads frames 65536 to 99999.
    const int64_t end = std::min(mFrameCount.load(std::memory_order_relaxed), first + BLOCK_FRAMES);
    base::core::SmartPtr<SampleData> data;
    // Logged once: the block is tried again only when it is wanted anew.
    const auto failed = [&](const std::type_info& type, const String& message) {
        record.readFailed = true;
        base::core::getOutputStream().println(StringBuilder("IOException reading ")
                                                  .append(mPath)
                                                  .append(": ")
                                                  .append(shortTypeName(type))
                                                  .append(": ")
                                                  .append(message));
    };
    try {
        data = mFile->readBlock(first, end);
    } catch (const base::core::Exception& e) {
        failed(typeid(e), e.getMessage());
        return;
    } catch (const std::exception& e) {
        failed(typeid(e), String(e.what()));
        return;
    }
    mQueue.statistics().blockLoaded(mChannels, data->getFrameCapacity());
    record.data = std::move(data);
    // Pairs with the acquire load in loadedChannel: a reader that sees BLOCK_LOADED also sees the
    // data pointer stored before it.
    record.loaded.store(BLOCK_LOADED, std::memory_order_release);
}

void SampleStream::freeBlock(BlockRecord& record)
{
    for (;;) {
        // Reset on each try, because a failed exchange overwrites it with the current count. Only
        // a count of 0 can become READERS_FREEING; until then new readers may still enter and
        // prolong the wait.
        int32_t idle = 0;
        if (mReaders.compare_exchange_weak(idle, READERS_FREEING, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        base::core::cpuPause();
    }
    base::core::SmartPtr<SampleData> data = std::move(record.data);
    // Relaxed is enough here: the release store on mReaders below publishes it to the next reader
    // that enters.
    record.loaded.store(BLOCK_NOT_LOADED, std::memory_order_relaxed);
    int32_t freeing = READERS_FREEING;
    mReaders.compare_exchange_strong(freeing, 0, std::memory_order_release, std::memory_order_relaxed);
    // No reader can reach the data any more: release it with readers running.
    mQueue.statistics().blockFreed(mChannels, data->getFrameCapacity());
}

int32_t SampleStream::blockState(int32_t block) noexcept
{
    if (block < 0 || block >= getBlockCount())
        return BLOCK_NOT_LOADED;
    BlockRecord* record = mBlocks.find(block);
    return record ? record->loaded.load(std::memory_order_acquire) : BLOCK_NOT_LOADED;
}

// ---------------------------------------------------------------- referrers

void SampleStream::addReferrer(std::unique_ptr<ReferrerRecord> record) { mReferrers.push_back(std::move(record)); }

void SampleStream::removeReferrer(const SamplePrimeLocation* location, bool updateNow)
{
    // The location serves only as an address to compare and is not dereferenced.
    const auto found = std::find_if(mReferrers.begin(), mReferrers.end(),
                                    [location](const auto& record) { return record->location == location; });
    if (found != mReferrers.end()) {
        mReferrers.erase(found);
        // The wanted blocks must be recomputed even when a pass has already
        // consumed the dirty mark that the location set with the post.
        markDirty();
    }
    // update sets the dirty mark itself, so the pass runs even when no record was found.
    if (updateNow)
        update();
}

// ---------------------------------------------------------------- recordings

void SampleStream::pollRecording()
{
    LockGuard guard(*this);
    const bool recording = mFile->pollRecording();
    // The length is taken on each poll, before the decision to go on, so the poll that ends the
    // recording still picks up the last frames. The isRunning test below matters because without a
    // queue thread a posted job runs at once, and polling would recurse.
    setLength(mFile->getFrameCount());
    // A stream that only this job still holds has no one left to play it.
    if (recording && mQueue.isRunning() && getRefCount() > 1)
        post(new PollRecordingSampleJob(this));
}

void PollRecordingSampleJob::run() { mStream->pollRecording(); }

void SampleStream::post(MediaQueueJob* job)
{
    if (mOwner != nullptr)
        mOwner->post(job);
    else
        mQueue.post(job);
}

// ---------------------------------------------------------------- spin lock

void SampleStream::lock() noexcept
{
    mLock.lock();
    MediaLock::streamLockTaken();
}

void SampleStream::unlock() noexcept
{
    // Told before the release, as lock tells it after the take, so both notes are made while the
    // spin lock is held.
    MediaLock::streamLockReleased();
    mLock.unlock();
}

// ---------------------------------------------------------------- reading

void SampleStream::beginRead() noexcept VANTOR_NONBLOCKING
{
    // A failed exchange reloads readers by itself; only the freeing branch has to load it again.
    // The acquire pairs with the release that ends freeBlock, so a reader let in afterwards finds
    // the block not loaded.
    int32_t readers = mReaders.load(std::memory_order_relaxed);
    for (;;) {
        if (readers == READERS_FREEING) {
            base::core::cpuPause();
            readers = mReaders.load(std::memory_order_relaxed);
        } else if (mReaders.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
            return;
        }
    }
}

// The release lets freeBlock's acquire see this reader's accesses as finished. Each call must
// match one beginRead, since freeBlock waits for exactly 0.
void SampleStream::endRead() noexcept VANTOR_NONBLOCKING { mReaders.fetch_sub(1, std::memory_order_release); }

const float* SampleStream::zeroFrames() noexcept VANTOR_NONBLOCKING { return gZeroFrames + ZERO_GUARD_FLOATS; }

const float* SampleStream::loadedChannel(int64_t block, uint32_t channel, bool& underrun) noexcept VANTOR_NONBLOCKING
{
    // A block outside the stream is plain silence and leaves underrun alone. The flag is only ever
    // set here, so callers clear it beforehand.
    if (block < 0 || block >= getBlockCount())
        return nullptr;
    BlockRecord* record = mBlocks.find(static_cast<int32_t>(block));
    if (record != nullptr && record->loaded.load(std::memory_order_acquire) == BLOCK_LOADED)
        return record->data->getChannel(channel);
    underrun = true;
    return nullptr;
}

const float* SampleStream::fetch(uint32_t channel, int64_t position, int32_t count, float* out, bool direct,
                                 bool& underrun) noexcept VANTOR_NONBLOCKING
{
    const auto n = static_cast<size_t>(count);
    const auto nothing = [&]() noexcept VANTOR_NONBLOCKING -> const float* {
        if (direct)
            return zeroFrames();
        std::memset(out, 0, n * sizeof(float));
        return out;
    };
    if (count <= 0 || count > BLOCK_FRAMES || channel >= mChannels)
        return nothing();

    // Position -10 gives block -1 and offset 65526. A read of 128 frames then crosses the border
    // with a head of 10: ten zeros, followed by 118 frames from the start of block 0.
    const int64_t block = position >> BLOCK_SHIFT;
    const auto offset = static_cast<size_t>(position & (BLOCK_FRAMES - 1));
    const bool crossing = offset + n > static_cast<size_t>(BLOCK_FRAMES);
    // Frames taken from the first block; the rest come from the next one.
    const size_t head = crossing ? static_cast<size_t>(BLOCK_FRAMES) - offset : n;

    const float* first = nullptr;
    if (block == -1) {
        if (!crossing)
            return nothing();
        std::memset(out, 0, head * sizeof(float));
    } else {
        if (block < 0 || block >= getBlockCount())
            return nothing();
        first = loadedChannel(block, channel, underrun);
        // With the first block missing the whole read is silent, even if the block after it is
        // loaded.
        if (first == nullptr)
            return nothing();
        if (!crossing) {
            // Only a read within one block can be answered by pointer; one that crosses has to be
            // joined in out.
            if (direct)
                return first + offset;
            std::memcpy(out, first + offset, n * sizeof(float));
            return out;
        }
        std::memcpy(out, first + offset, head * sizeof(float));
    }
    // The tail starts at the first frame of the next block. If that block is missing the head is
    // still delivered and only the tail is silent; past the last block this is no underrun.
    if (const float* next = loadedChannel(block + 1, channel, underrun))
        std::memcpy(out + head, next, (n - head) * sizeof(float));
    else
        std::memset(out + head, 0, (n - head) * sizeof(float));
    return out;
}

void SampleStream::copyFrames(float* destination, uint32_t channel, int64_t position) noexcept VANTOR_NONBLOCKING
{
    bool underrun = false;
    fetch(channel, position, COPY_FRAMES, destination, false, underrun);
    if (underrun)
        mQueue.statistics().reportReadUnderrun();
}

const float* SampleStream::getFrames(uint32_t channel, int64_t position, int32_t count, float* scratch,
                                     bool& underrun) noexcept VANTOR_NONBLOCKING
{
    // A flag of its own, since the caller's may already be set from an earlier read and would
    // count an underrun again.
    bool missing = false;
    const float* frames = fetch(channel, position, count, scratch, true, missing);
    if (missing) {
        mQueue.statistics().reportReadUnderrun();
        underrun = true;
    }
    return frames;
}

const float* SampleStream::readFrames(bool reverse, uint32_t channel, int64_t position, int32_t count, float* scratch,
                                      bool& underrun) noexcept VANTOR_NONBLOCKING
{
    if (!reverse)
        return getFrames(channel, position, count, scratch, underrun);
    // Frame k is frame L - 1 - (p + k): the forward read of the n frames
    // from L - n - p, turned around (wrapping arithmetic for absurd positions).
    const auto mirrored = static_cast<int64_t>(static_cast<uint64_t>(getFrameCount()) - static_cast<uint64_t>(count) -
                                               static_cast<uint64_t>(position));
    // With 1000 frames, a reverse read of 100 at position 0 reads from 900 and returns 999 down to
    // 900. At position 950 it reads from -50, so frames 49 to 0 come first and 50 zeros follow.
    const float* frames = getFrames(channel, mirrored, count, scratch, underrun);
    // A negative count would turn into a huge size_t below.
    if (count <= 0)
        return frames;
    const auto n = static_cast<size_t>(count);
    // Frames already in scratch are turned in place. Otherwise the pointer leads into a loaded
    // block or the shared zeros, which other readers use too, so the turned copy goes to scratch.
    if (frames == scratch)
        std::reverse(scratch, scratch + n);
    else
        std::reverse_copy(frames, frames + n, scratch);
    return scratch;
}

} // namespace engine
