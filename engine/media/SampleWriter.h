// The recording file writer: audio produced on an audio thread (recordings,
// the real-time bounce) goes into WAV files without that thread ever
// touching the disk.
//
// A SampleBackgroundWriter stages the frames of one file on its producing
// thread in two 4096-sample arrays; every full stretch is copied into blocks
// of the process-wide pool (1024 blocks of 16 KiB) and handed, as a task, to
// the one "Sample writer" thread (WriterThread) through a lock-free ring of
// 16384 tasks and a semaphore released once per task. The writer thread
// opens, writes, marks and closes the file (engine::WaveSampleFile) through
// the writer's virtual operations and reports errors and the end of each
// file through two more, which subclasses turn into model-thread actions.
//
// Task types: 0 open a numbered recording, 1 open a file by path, 2 write a
// stretch, 3 add a warp marker, 4 finish, 5 signal a semaphore. Tasks come
// from the real-time small-object allocator and go back to it on the writer
// thread, their last user.
//
// Nothing is lost without a trace:
// - the ring never overwrites: write and warp-marker tasks may fill it only
//   up to RESERVED_TASKS below its capacity, so open, finish and signal
//   tasks always find room; a write task that does not fit is not posted,
//   its frames are carried and written as silence before that writer's next
//   write (or its finish), so the file keeps its timing, and the
//   write-underrun countdown is set; a warp marker that does not fit is
//   dropped and counted;
// - an exhausted pool gives null blocks: the writer thread writes silence
//   of that stretch's length, and the countdown is set;
// - formats other than 1 or 2 channels are refused when the file is opened.
//
// Threads: a writer's producer operations (appendFrames, flush,
// flushAndFinish, postWarpMarker, the opens) belong to one producing thread
// at a time (the audio thread, or the thread that sets up a bounce before
// it reaches the audio thread); its virtual operations run on the writer
// thread only. Construction and destruction happen while no task of the
// writer is pending.
#pragma once

#include "engine/graph/MemoryPool.h"
#include "engine/samples/SampleFile.h"
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class AudioBuffer;
class MediaStatistics;

// One block of the sample writers' pool: 16384 bytes (4096 floats), 16-byte
// aligned.
struct alignas(16) SampleWriterBlock {
    unsigned char bytes[16384];
};
using SampleWriterPool = MemoryPool<SampleWriterBlock, 1024>;

// The process's pool: made by createSampleWriterPool (the ordered
// initialisation, or the first process writer thread); null before. Any
// thread.
SampleWriterPool* sampleWriterPool() noexcept VANTOR_NONBLOCKING;
// Makes the pool unless it exists; answers whether it made it. Any thread
// (concurrent calls make one). Throws std::bad_alloc.
bool createSampleWriterPool();
// Stops the process's writer thread (every queued task runs first) and
// frees the pool. At process exit, when no writer is left.
void destroySampleWriterPool() noexcept;

} // namespace engine

namespace zrv::core {

class SampleBackgroundWriter;

// The folder recordings go into: the document's project_dir_path, copied
// here whenever the document applies it (model thread); read by the writer
// thread when it opens a numbered recording. Empty: none.
void setRecordingProjectFolder(const base::core::String& folder);
base::core::String recordingProjectFolder();

// The path of a new recording: folder, "/", "recordings/", the base name,
// "-", the number in decimal and ".wav". In the base name '/', '\\', NUL
// and a leading '.' become '_', so that no name leaves "recordings/".
base::core::String makeRecordingFilePath(const base::core::String& projectFolder, const base::core::String& baseName,
                                         int32_t number);

// The record that carries one request to the writer thread.
struct SampleWriterTask {
    enum Type : int32_t {
        OPEN_NUMBERED = 0,
        OPEN_PATH = 1,
        WRITE = 2,
        WARP_MARKER = 3,
        FINISH = 4,
        SIGNAL = 5,
    };

    int32_t type = SIGNAL;
    SampleBackgroundWriter* writer = nullptr;
    int32_t audioFileId = 0;
    // The base name (type 0) or the whole path (type 1).
    base::core::String name;
    int32_t recordingNumber = 0;
    // Pool blocks, or null where the pool had none (types 2).
    float* first = nullptr;
    float* second = nullptr;
    int32_t frameCount = 0;
    engine::SampleFileFormat format{};
    double beats = 0.0;
    double seconds = 0.0;
    base::core::Semaphore* semaphore = nullptr;
    // Frames of silence written before the stretch (type 2) or before the
    // close (type 4): stretches whose tasks found no room.
    int64_t silenceBefore = 0;
};

// The "Sample writer" thread with its task ring and its pool. The process
// has one (process()); tests make their own around a pool of their own.
class WriterThread final : public base::core::Thread {
public:
    static constexpr int32_t RING_CAPACITY = 16384;
    // Room in the ring that only open, finish and signal tasks may use.
    static constexpr int32_t RESERVED_TASKS = 256;
    static constexpr int32_t PRIORITY_KIND = 3;

    // pool: where the blocks come from (not owned); statistics: where the
    // write-underrun countdown goes (not owned; null: nowhere); the ring's
    // capacity (a power of two; tests use small rings, whose reserve is a
    // quarter of them). Not started.
    WriterThread(engine::SampleWriterPool& pool, engine::MediaStatistics* statistics,
                 int32_t ringCapacity = RING_CAPACITY);
    ~WriterThread() override;

    // The process's thread over the process's pool, started on first use.
    // Model thread (the first writer's construction).
    static WriterThread& process();
    // Sets the stop flag, wakes the thread and joins it; every task queued
    // before runs first. The process's thread is stopped by
    // destroySampleWriterPool. Controlling thread.
    void stop();

    void run() override;

    // Queues the task and wakes the thread. Write and warp-marker tasks
    // (control false) are refused when the ring is full up to the reserve;
    // a refused task is not taken. Any thread.
    [[nodiscard]] bool post(SampleWriterTask* task, bool control) noexcept VANTOR_NONBLOCKING;
    // A task from the small-object allocator, type set, other fields empty;
    // null when the allocator has none. Any thread.
    static SampleWriterTask* makeTask(int32_t type) noexcept VANTOR_NONBLOCKING;
    // Destroys a task of makeTask and gives its record back to the pool (a
    // producer whose task was refused).
    static void freeTask(SampleWriterTask* task) noexcept VANTOR_NONBLOCKING;
    // The same for any task, sync's heap fallback included: the writer
    // thread and the model thread.
    static void releaseTask(SampleWriterTask* task) noexcept;
    // Posts a signal task and waits until the thread has run everything
    // queued before it. Not on the audio thread.
    void sync();

    // Pool blocks: one or null (exhausted); a block of this pool back.
    float* acquireBlock() noexcept VANTOR_NONBLOCKING;
    void releaseBlock(float* block) noexcept VANTOR_NONBLOCKING;
    // The status gauges: the blocks-in-use snapshot (copied after every
    // flush and every written stretch), the capacity (1024 beside it) and
    // the most blocks ever in use at once. Any thread.
    int32_t blocksInUseSnapshot() const noexcept { return mSnapshot.load(std::memory_order_relaxed); }
    int32_t capacityGauge() const noexcept { return mCapacity.load(std::memory_order_relaxed); }
    int32_t peakBlocksInUse() const noexcept { return mPeak.load(std::memory_order_relaxed); }
    int32_t blocksInUse() const noexcept { return mBlocksInUse.load(std::memory_order_relaxed); }
    void updateGauges() noexcept VANTOR_NONBLOCKING;
    // Sets the write-underrun countdown. Any thread.
    void reportWriteUnderrun() noexcept VANTOR_NONBLOCKING;
    // Tasks refused: write tasks turned into carried silence, warp markers
    // dropped, control tasks that found neither a record nor room. Any thread.
    int64_t carriedWriteTasks() const noexcept { return mCarriedWrites.load(std::memory_order_relaxed); }
    int64_t droppedWarpMarkers() const noexcept { return mDroppedMarkers.load(std::memory_order_relaxed); }
    int64_t lostControlTasks() const noexcept { return mLostControl.load(std::memory_order_relaxed); }
    void countCarriedWrite() noexcept VANTOR_NONBLOCKING { mCarriedWrites.fetch_add(1, std::memory_order_relaxed); }
    void countDroppedMarker() noexcept VANTOR_NONBLOCKING { mDroppedMarkers.fetch_add(1, std::memory_order_relaxed); }
    void countLostControl() noexcept VANTOR_NONBLOCKING { mLostControl.fetch_add(1, std::memory_order_relaxed); }

private:
    void runTask(SampleWriterTask& task);

    engine::SampleWriterPool& mPool;
    engine::MediaStatistics* mStatistics;
    const int32_t mRingCapacity;
    const int32_t mReserved;
    base::core::ConcurrentQueue mRing;
    base::core::Semaphore mWakeUp;
    std::atomic<int32_t> mStop{0};
    alignas(64) std::atomic<int32_t> mQueued{0};
    alignas(64) std::atomic<int32_t> mBlocksInUse{0};
    std::atomic<int32_t> mSnapshot{0};
    std::atomic<int32_t> mCapacity{0};
    std::atomic<int32_t> mPeak{0};
    std::atomic<int64_t> mCarriedWrites{0};
    std::atomic<int64_t> mDroppedMarkers{0};
    std::atomic<int64_t> mLostControl{0};
};

class SampleBackgroundWriter : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t STAGE_FRAMES = 4096;

    // Starts the process's writer thread when thread is null. Model thread.
    explicit SampleBackgroundWriter(WriterThread* thread = nullptr);
    // Deletes the file object without closing it.
    virtual ~SampleBackgroundWriter();

    // ---- producing thread

    // Posts an open task for a numbered recording (type 0: the writer thread
    // builds the path from the project folder) or for a path (type 1), and
    // sets up staging for the format: the audio file id, frames offered 0,
    // frames to skip. False, with nothing posted and nothing changed, for a
    // format of other than 1 or 2 channels or when no task can be had.
    [[nodiscard]] bool postOpenNumbered(int32_t audioFileId, const base::core::String& baseName, int32_t number,
                                        const engine::SampleFileFormat& format,
                                        int32_t framesToSkip) noexcept VANTOR_NONBLOCKING;
    [[nodiscard]] bool postOpenPath(const base::core::String& path, const engine::SampleFileFormat& format,
                                    int32_t framesToSkip) noexcept VANTOR_NONBLOCKING;
    // Stages frames first .. first + count - 1 of the buffer (channel 0, or
    // channels 0 and 1; a mono buffer gives both channels), dropping the
    // frames still to skip, flushing every 4096. Nothing without an open
    // format.
    void appendFrames(const engine::AudioBuffer& buffer, int32_t first, int32_t count) noexcept VANTOR_NONBLOCKING;
    // Hands the staged frames to the writer thread as one write task.
    void flush() noexcept VANTOR_NONBLOCKING;
    // flush, then a finish task; the producer fields are reset. Answers
    // whether the finish task went out (false: no record or no room, counted).
    bool flushAndFinish() noexcept VANTOR_NONBLOCKING;
    void postWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING;
    // Posts a signal task and waits until the writer thread has run every
    // task queued before it, at most timeoutMillis: a producer whose device
    // does not run in real time so never outruns the disk. The wait lasts
    // as long as the tasks ahead take (the pool bounds their audio to
    // 16 MiB); the time-out is for a stopped thread or a disk that hangs,
    // after which the signal's unit is taken by the next wait. False, at
    // once, when no task can be had or posted; false after the time-out.
    bool waitForWriter(int64_t timeoutMillis) noexcept VANTOR_NONBLOCKING;

    int32_t getAudioFileId() const noexcept VANTOR_NONBLOCKING { return mAudioFileId; }
    int64_t getFramesOffered() const noexcept VANTOR_NONBLOCKING { return mFramesOffered; }
    int32_t getStagedCount() const noexcept VANTOR_NONBLOCKING { return mStagedCount; }
    int32_t getFramesToSkip() const noexcept VANTOR_NONBLOCKING { return mFramesToSkip; }
    void setFramesToSkip(int32_t frames) noexcept VANTOR_NONBLOCKING { mFramesToSkip = frames; }
    // Frames whose write task found no room, to be written as silence.
    int64_t getCarriedFrames() const noexcept VANTOR_NONBLOCKING { return mCarriedFrames; }
    const engine::SampleFileFormat& getFormat() const noexcept VANTOR_NONBLOCKING { return mFormat; }
    WriterThread& thread() const noexcept VANTOR_NONBLOCKING { return mThread; }

    // ---- writer thread

    engine::WaveSampleFile* getFile() const noexcept { return mFile.get(); }
    const base::core::String& getPath() const noexcept { return mPath; }
    int32_t getOpenAudioFileId() const noexcept { return mOpenAudioFileId; }
    bool isErrored() const noexcept { return mErrored; }
    const base::core::String& getErrorMessage() const noexcept { return mErrorMessage; }

    // Runs one task of this writer (WriterThread::run).
    void runTask(SampleWriterTask& task);

protected:
    virtual void errorWritingFile(const base::core::String& path, const base::core::IOException& error);
    virtual void finishedWritingFile(int32_t audioFileId, int64_t lengthInFrames,
                                     const base::core::String& errorMessage);
    // Creates missing folders, opens the file for writing.
    virtual void openFile(engine::WaveSampleFile& file, const base::core::String& path);
    // One stretch: 1 channel writes first (null: silence), 2 channels
    // interleave both (either null: silence).
    virtual void writeSamples(const float* first, const float* second, int32_t frames);
    virtual void closeFile(engine::WaveSampleFile& file);

private:
    // A task for an open of the format; null for a refused format or when
    // no record can be had (counted).
    SampleWriterTask* makeOpenTask(int32_t type, const engine::SampleFileFormat& format) noexcept VANTOR_NONBLOCKING;
    bool postOpen(SampleWriterTask* task, const engine::SampleFileFormat& format, int32_t audioFileId,
                  int32_t framesToSkip) noexcept VANTOR_NONBLOCKING;
    void open(const base::core::String& path, int32_t audioFileId, const engine::SampleFileFormat& format,
              const char* refusal);
    void fail(const base::core::IOException& error);
    void writeSilence(int64_t frames);

    WriterThread& mThread;

    // Producing thread.
    int32_t mAudioFileId = -1;
    int64_t mFramesOffered = 0;
    int32_t mStagedCount = 0;
    int32_t mStageChannels = 0;
    int32_t mFramesToSkip = 0;
    int64_t mCarriedFrames = 0;
    engine::SampleFileFormat mFormat{};
    // Released by the signal task of waitForWriter.
    base::core::Semaphore mWritten;
    alignas(16) float mStage[2][STAGE_FRAMES];

    // Writer thread.
    std::unique_ptr<engine::WaveSampleFile> mFile;
    base::core::String mPath;
    int32_t mOpenAudioFileId = -1;
    bool mErrored = false;
    base::core::String mErrorMessage;
};

} // namespace zrv::core
