// The writer thread runs each writer's tasks in the order they were pushed;
// a writer's producer fields are touched only by its producing thread, its
// file fields only here. Tasks are placement-built in small-object records
// and destroyed by the writer thread after they ran.
#include "engine/media/SampleWriter.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/media/MediaQueue.h"

#include "base/core/object/Assert.h"
#include "base/core/system/FileSystem.h"
#include "base/core/system/Report.h"
#include "base/core/threads/SmallObjectPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace engine {

namespace {

// The pool and the process's writer thread live and die together: process() makes the pool before
// the thread that refers to it, and destroySampleWriterPool joins the thread before it frees the
// pool. The pointer is atomic so that real-time code can read it without a lock, while the
// thread's pointer is only touched under gProcessThreadMutex.
std::atomic<SampleWriterPool*> gSampleWriterPool{nullptr};
std::mutex gProcessThreadMutex;
base::core::SmartPtr<zrv::core::WriterThread> gProcessThread;

} // namespace

SampleWriterPool* sampleWriterPool() noexcept VANTOR_NONBLOCKING
{
    return gSampleWriterPool.load(std::memory_order_acquire);
}

bool createSampleWriterPool()
{
    // This early test only spares a needless allocation of the whole pool; the compare-exchange
    // below decides which of several concurrent callers wins.
    if (gSampleWriterPool.load(std::memory_order_acquire) != nullptr)
        return false;
    // Value-initialised: the blocks and the bitmap start zeroed.
    auto* pool = new SampleWriterPool();
    SampleWriterPool* expected = nullptr;
    if (!gSampleWriterPool.compare_exchange_strong(expected, pool, std::memory_order_acq_rel)) {
        // Another caller published its pool first. This one was never visible to anyone, so it can
        // be deleted at once.
        delete pool;
        return false;
    }
    return true;
}

void destroySampleWriterPool() noexcept
{
    // The pointer is moved out under the lock, but stop() runs after the lock is released, so the
    // join, which lasts as long as the queued disk work, does not block callers of process().
    base::core::SmartPtr<zrv::core::WriterThread> thread;
    {
        const std::lock_guard<std::mutex> guard(gProcessThreadMutex);
        thread = std::move(gProcessThread);
    }
    if (thread)
        thread->stop();
    // Must follow the join: queued write tasks still read their blocks and give them back to the
    // pool. Without a pool this deletes null, which does nothing.
    delete gSampleWriterPool.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace engine

namespace zrv::core {

using base::core::IOException;
using base::core::String;

namespace {

// Guards gProjectFolder, which is set on one thread and read on the writer thread; the getter
// returns its own String, made while the lock is held.
std::mutex gFolderMutex;
String gProjectFolder;

// The one size used to allocate and to free each record, so that a record goes back to the size
// class it came from.
constexpr size_t kTaskBytes = sizeof(SampleWriterTask);
static_assert(kTaskBytes <= 128, "a task fits the allocator's 128-byte class");

} // namespace

void setRecordingProjectFolder(const String& folder)
{
    const std::lock_guard<std::mutex> guard(gFolderMutex);
    gProjectFolder = folder;
}

String recordingProjectFolder()
{
    const std::lock_guard<std::mutex> guard(gFolderMutex);
    return gProjectFolder;
}

// For example, folder "/p", base name ".a/b" and number 3 give "/p/recordings/_a_b-3.wav": the
// slash is replaced first, then the leading dot. Dots further in are kept, so ".." becomes "_.".
// The folder is used as it stands; an empty one still yields a path, which the OPEN_NUMBERED case
// refuses before anything is opened.
String makeRecordingFilePath(const String& projectFolder, const String& baseName, int32_t number)
{
    std::u32string name(baseName.data(), baseName.data() + baseName.length());
    for (char32_t& c : name)
        if (c == U'/' || c == U'\\' || c == U'\0')
            c = U'_';
    if (!name.empty() && name.front() == U'.')
        name.front() = U'_';
    // The longest tail is "-", eleven characters for the lowest int32_t, ".wav" and the NUL: 17
    // bytes.
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%d.wav", static_cast<int>(number));
    return projectFolder + String("/recordings/") + String(name.data(), static_cast<int32_t>(name.size())) +
           String(tail);
}

// ---- WriterThread

WriterThread::WriterThread(engine::SampleWriterPool& pool, engine::MediaStatistics* statistics, int32_t ringCapacity)
    : Thread(String("Sample writer"), PRIORITY_KIND),
      mPool(pool),
      mStatistics(statistics),
      mRingCapacity(ringCapacity),
      mReserved(std::min(RESERVED_TASKS, ringCapacity / 4)),
      mRing(ringCapacity)
{
    base::core::initPoolAllocator(); // tasks come from it; later calls do nothing
}

WriterThread::~WriterThread() = default;

WriterThread& WriterThread::process()
{
    // Held through creation and start, so concurrent first callers get the same, already started
    // thread. The result of createSampleWriterPool is ignored because a pool exists either way.
    const std::lock_guard<std::mutex> guard(engine::gProcessThreadMutex);
    if (!engine::gProcessThread) {
        engine::createSampleWriterPool();
        engine::gProcessThread.reset(
            new WriterThread(*engine::sampleWriterPool(), &engine::processMediaQueue().statistics()));
        engine::gProcessThread->start();
    }
    return *engine::gProcessThread;
}

void WriterThread::stop()
{
    // The flag has to be set before the unit is released. The other way round, the thread could
    // wake, find the ring empty and the flag still 0, and wait again with no unit left to end the
    // join.
    mStop.store(1, std::memory_order_release);
    mWakeUp.release(1);
    join();
}

// Each wait takes one semaphore unit and pops at most one task. With three tasks queued, stop()
// brings the units to four: three passes run the tasks, and the fourth finds the ring empty with
// the flag set and returns. The flag is looked at only when the ring is empty, which is why queued
// work is finished first.
void WriterThread::run()
{
    for (;;) {
        mWakeUp.wait();
        auto* task = static_cast<SampleWriterTask*>(mRing.pop());
        if (task == nullptr) {
            if (mStop.load(std::memory_order_acquire) != 0)
                return;
            continue;
        }
        // The place in the ring counts as free once the task is popped, not once it has run, so
        // producers are not held back by the task now at the disk.
        mQueued.fetch_sub(1, std::memory_order_relaxed);
        runTask(*task);
        releaseTask(task);
    }
}

// On true the task belongs to the writer thread, which destroys it after running it. On false it
// is still the caller's, who must free it along with any pool blocks it points to.
bool WriterThread::post(SampleWriterTask* task, bool control) noexcept VANTOR_NONBLOCKING
{
    // With the default ring the reserve is min(256, 4096) = 256, so write and marker tasks stop at
    // 16128 while control tasks may go to 16384. A ring of 64 reserves 16 and refuses writes from
    // 48 on.
    const int32_t limit = control ? mRingCapacity : mRingCapacity - mReserved;
    // The place is claimed by counting before the push, so two producers cannot both take the last
    // one; a refused claim is given back below.
    if (mQueued.fetch_add(1, std::memory_order_relaxed) >= limit || !mRing.push(task)) {
        mQueued.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    // Released after the push, so that the unit stands for a task already in the ring.
    mWakeUp.release(1);
    return true;
}

SampleWriterTask* WriterThread::makeTask(int32_t type) noexcept VANTOR_NONBLOCKING
{
    void* record = base::core::poolTryAllocate(kTaskBytes);
    if (record == nullptr)
        return nullptr;
    auto* task = new (record) SampleWriterTask();
    task->type = type;
    return task;
}

void WriterThread::freeTask(SampleWriterTask* task) noexcept VANTOR_NONBLOCKING
{
    // A task that was never posted: its name is a second reference to the
    // caller's text, which the caller still holds, so nothing is freed.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, task->~SampleWriterTask(););
    // makeTask's records are the pool's: the heap is never touched here.
    (void)base::core::poolTryFree(kTaskBytes, task);
}

// poolFree is the counterpart of poolAllocate, which sync() falls back on, so this version belongs
// on threads that may touch the heap.
void WriterThread::releaseTask(SampleWriterTask* task) noexcept
{
    task->~SampleWriterTask();
    base::core::poolFree(kTaskBytes, task);
}

// The semaphore lives on this stack frame and the queued task points to it, so the wait has no
// time-out: returning early would leave the task with a dangling pointer. Calling this on the
// writer thread itself would wait forever. If the post is refused, it returns without having
// waited.
void WriterThread::sync()
{
    base::core::Semaphore done;
    SampleWriterTask* task = makeTask(SampleWriterTask::SIGNAL);
    if (task == nullptr) {
        void* record = base::core::poolAllocate(kTaskBytes);
        // No type is set here because a new task's default type is already SIGNAL.
        task = new (record) SampleWriterTask();
    }
    task->semaphore = &done;
    if (!post(task, true)) {
        releaseTask(task);
        countLostControl();
        return;
    }
    done.wait();
}

void WriterThread::runTask(SampleWriterTask& task)
{
    // Signals are handled first because they belong to no writer: sync() and waitForWriter leave
    // the writer field null.
    if (task.type == SampleWriterTask::SIGNAL) {
        if (task.semaphore != nullptr)
            task.semaphore->release(1);
        return;
    }
    if (task.type < SampleWriterTask::OPEN_NUMBERED || task.type > SampleWriterTask::SIGNAL)
        BASE_FATAL_STATE("Unknown sample background writer task type");
    if (task.writer != nullptr)
        task.writer->runTask(task);
}

float* WriterThread::acquireBlock() noexcept VANTOR_NONBLOCKING
{
    void* block = mPool.tryAllocate();
    if (block == nullptr)
        return nullptr;
    const int32_t inUse = mBlocksInUse.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t peak = mPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the current value, so the loop ends either when this
    // count is stored or when another thread has stored one at least as high. The peak therefore
    // never goes down.
    while (inUse > peak && !mPeak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {}
    return static_cast<float*>(block);
}

void WriterThread::releaseBlock(float* block) noexcept VANTOR_NONBLOCKING
{
    mPool.release(block);
    mBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

void WriterThread::updateGauges() noexcept VANTOR_NONBLOCKING
{
    // The snapshot keeps its value between calls, unlike blocksInUse(), which moves with every
    // block. The capacity gauge reads 0 until the first call.
    mSnapshot.store(mBlocksInUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mCapacity.store(static_cast<int32_t>(engine::SampleWriterPool::kBlockCount), std::memory_order_relaxed);
}

void WriterThread::reportWriteUnderrun() noexcept VANTOR_NONBLOCKING
{
    if (mStatistics != nullptr)
        mStatistics->reportWriteUnderrun();
}

// ---- SampleBackgroundWriter: producing thread

SampleBackgroundWriter::SampleBackgroundWriter(WriterThread* thread)
    : mThread(thread != nullptr ? *thread : WriterThread::process())
{
}

SampleBackgroundWriter::~SampleBackgroundWriter() = default;

// Takes over the task: it is either posted or freed here. The producer fields are set only after
// the post succeeded, so a refused open leaves the staging of the previous file as it was.
bool SampleBackgroundWriter::postOpen(SampleWriterTask* task, const engine::SampleFileFormat& format,
                                      int32_t audioFileId, int32_t framesToSkip) noexcept VANTOR_NONBLOCKING
{
    task->writer = this;
    task->format = format;
    // The caller's frame count describes some other length; the new file starts with none.
    task->format.frameCount = 0;
    if (!mThread.post(task, true)) {
        WriterThread::freeTask(task);
        mThread.countLostControl();
        return false;
    }
    mFormat = task->format;
    mStageChannels = static_cast<int32_t>(format.channelCount);
    mAudioFileId = audioFileId;
    mFramesOffered = 0;
    mStagedCount = 0;
    mCarriedFrames = 0;
    mFramesToSkip = std::max(framesToSkip, 0);
    return true;
}

SampleWriterTask*
SampleBackgroundWriter::makeOpenTask(int32_t type, const engine::SampleFileFormat& format) noexcept VANTOR_NONBLOCKING
{
    // A refused format returns before a record is taken and is not counted as a lost control task;
    // only a missing record is.
    if (format.channelCount != 1 && format.channelCount != 2)
        return nullptr;
    SampleWriterTask* task = WriterThread::makeTask(type);
    if (task == nullptr)
        mThread.countLostControl();
    return task;
}

bool SampleBackgroundWriter::postOpenNumbered(int32_t audioFileId, const String& baseName, int32_t number,
                                              const engine::SampleFileFormat& format,
                                              int32_t framesToSkip) noexcept VANTOR_NONBLOCKING
{
    SampleWriterTask* task = makeOpenTask(SampleWriterTask::OPEN_NUMBERED, format);
    if (task == nullptr)
        return false;
    task->audioFileId = audioFileId;
    // The task's name is empty: this takes a reference to the caller's text.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, task->name = baseName;);
    task->recordingNumber = number;
    return postOpen(task, format, audioFileId, framesToSkip);
}

bool SampleBackgroundWriter::postOpenPath(const String& path, const engine::SampleFileFormat& format,
                                          int32_t framesToSkip) noexcept VANTOR_NONBLOCKING
{
    SampleWriterTask* task = makeOpenTask(SampleWriterTask::OPEN_PATH, format);
    if (task == nullptr)
        return false;
    // The task's name is empty: this takes a reference to the caller's text.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, task->name = path;);
    // Files opened by path carry the audio file id 0, here and in the OPEN_PATH case on the writer
    // thread.
    return postOpen(task, format, 0, framesToSkip);
}

// Sample c of frame f is read at samples[f * step + c]; with a step of 2, frame 3 is at indices 6
// and 7. A one-channel file takes channel 0 alone, with no mixing down. The caller must keep first
// and count within the buffer.
void SampleBackgroundWriter::appendFrames(const engine::AudioBuffer& buffer, int32_t first,
                                          int32_t count) noexcept VANTOR_NONBLOCKING
{
    // The channel count is 0 until the first open has been posted, so earlier frames are ignored.
    if (mStageChannels != 1 && mStageChannels != 2)
        return;
    if (count <= 0)
        return;
    const float* samples = buffer.samples();
    const auto step = static_cast<size_t>(buffer.mode);
    const size_t right = buffer.channels > 1 ? 1 : 0;
    // The latency still owed is dropped first, then the frames are copied in
    // runs up to the next full stretch.
    const int32_t skipped = std::min(mFramesToSkip, count);
    // The skip can span several calls: with 100 frames owed and calls of 64, the first drops all
    // 64, the second drops 36 and copies 28.
    mFramesToSkip -= skipped;
    int32_t f = first + skipped;
    const int32_t end = first + count;
    while (f < end) {
        // At least 1 here, because flush() empties the stage whenever it fills, even if its task
        // is refused. With 4000 frames staged and 512 to copy, the first run is 96, then comes a
        // flush, then a run of 416.
        const int32_t run = std::min(end - f, STAGE_FRAMES - mStagedCount);
        float* left = mStage[0] + mStagedCount;
        const float* from = samples + static_cast<size_t>(f) * step;
        if (mStageChannels == 1) {
            for (int32_t j = 0; j < run; ++j)
                left[j] = from[static_cast<size_t>(j) * step];
        } else {
            float* second = mStage[1] + mStagedCount;
            for (int32_t j = 0; j < run; ++j) {
                left[j] = from[static_cast<size_t>(j) * step];
                second[j] = from[static_cast<size_t>(j) * step + right];
            }
        }
        mStagedCount += run;
        f += run;
        if (mStagedCount == STAGE_FRAMES)
            flush();
    }
    // Counts the dropped frames too: this is what was offered, not what reaches the file.
    mFramesOffered += count;
}

// The stage is empty afterwards in every case: its frames went out with blocks, went out as null
// blocks, or were added to mCarriedFrames. The samples are copied, so the producer can refill the
// stage at once while the writer thread reads the blocks.
void SampleBackgroundWriter::flush() noexcept VANTOR_NONBLOCKING
{
    if (mStagedCount == 0)
        return;
    const auto bytes = static_cast<size_t>(mStagedCount) * sizeof(float);
    float* blocks[2] = {nullptr, nullptr};
    bool underrun = false;
    // A stereo stretch may get one block and miss the other. The task is still sent; writeSamples
    // then writes silence for both channels, and the block that was had is released after the
    // write.
    for (int32_t c = 0; c < mStageChannels; ++c) {
        blocks[c] = mThread.acquireBlock();
        if (blocks[c] != nullptr)
            std::memcpy(blocks[c], mStage[c], bytes);
        else
            underrun = true;
    }
    mThread.updateGauges();
    SampleWriterTask* task = WriterThread::makeTask(SampleWriterTask::WRITE);
    if (task != nullptr) {
        task->writer = this;
        task->first = blocks[0];
        task->second = blocks[1];
        task->frameCount = mStagedCount;
        // Say two stretches of 4096 were refused: the next task that fits carries 8192 here, and
        // the writer thread writes that much silence before its own 4096 frames, which keeps later
        // audio at its right position.
        task->silenceBefore = mCarriedFrames;
        if (!mThread.post(task, false)) {
            WriterThread::freeTask(task);
            task = nullptr;
        }
    }
    if (task == nullptr) {
        // No room: the frames become silence before the next write.
        for (float* block : blocks)
            if (block != nullptr)
                mThread.releaseBlock(block);
        mCarriedFrames += mStagedCount;
        mThread.countCarriedWrite();
        underrun = true;
    } else {
        // The posted task now carries the owed silence; keeping the count would write it twice.
        mCarriedFrames = 0;
    }
    if (underrun)
        mThread.reportWriteUnderrun();
    mStagedCount = 0;
}

bool SampleBackgroundWriter::flushAndFinish() noexcept VANTOR_NONBLOCKING
{
    // Comes first because it may add to mCarriedFrames, which the finish task then takes along as
    // trailing silence.
    flush();
    SampleWriterTask* task = WriterThread::makeTask(SampleWriterTask::FINISH);
    if (task != nullptr) {
        task->writer = this;
        task->silenceBefore = mCarriedFrames;
        if (!mThread.post(task, true)) {
            WriterThread::freeTask(task);
            task = nullptr;
        }
    }
    if (task == nullptr)
        mThread.countLostControl();
    mFramesOffered = 0;
    mFramesToSkip = 0;
    mCarriedFrames = 0;
    mAudioFileId = -1;
    return task != nullptr;
}

// Staged frames are not flushed first, so a marker can reach the file object ahead of up to 4095
// frames that were offered before it.
void SampleBackgroundWriter::postWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING
{
    SampleWriterTask* task = WriterThread::makeTask(SampleWriterTask::WARP_MARKER);
    if (task != nullptr) {
        task->writer = this;
        task->beats = beats;
        task->seconds = seconds;
        if (mThread.post(task, false))
            return;
        WriterThread::freeTask(task);
    }
    mThread.countDroppedMarker();
}

bool SampleBackgroundWriter::waitForWriter(int64_t timeoutMillis) noexcept VANTOR_NONBLOCKING
{
    // Units of earlier waits that ran out of time.
    while (mWritten.tryWait()) {}
    SampleWriterTask* task = WriterThread::makeTask(SampleWriterTask::SIGNAL);
    if (task == nullptr)
        return false;
    // Unlike sync(), this uses a member semaphore: after a time-out the signal task is still
    // queued and will release it later, so it has to outlive this call. Only queued tasks are
    // waited for; frames still in the stage are not among them.
    task->semaphore = &mWritten;
    if (!mThread.post(task, true)) {
        WriterThread::freeTask(task);
        return false;
    }
    bool taken = false;
    // Bounded by the tasks ahead (at most the ring's, their audio at most
    // the pool's 16 MiB) and by the time-out.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, taken = mWritten.waitFor(timeoutMillis););
    return taken;
}

// ---- SampleBackgroundWriter: writer thread

void SampleBackgroundWriter::runTask(SampleWriterTask& task)
{
    switch (task.type) {
    case SampleWriterTask::OPEN_NUMBERED: {
        // The folder is read when the task runs, not when it was posted. If it is empty, the
        // refusal text makes open() fail before any file is touched.
        const String folder = recordingProjectFolder();
        open(makeRecordingFilePath(folder, task.name, task.recordingNumber), task.audioFileId, task.format,
             folder.isEmpty() ? "No project folder for recording" : nullptr);
        break;
    }
    case SampleWriterTask::OPEN_PATH: open(task.name, 0, task.format, nullptr); break;
    case SampleWriterTask::WRITE:
        if (!mErrored && mFile) {
            try {
                writeSilence(task.silenceBefore);
                writeSamples(task.first, task.second, task.frameCount);
            } catch (const IOException& e) {
                fail(e);
            }
        }
        // Outside the test and the try block, so that the blocks return to the pool even when the
        // file is in error or this write has just failed.
        for (float* block : {task.first, task.second})
            if (block != nullptr)
                mThread.releaseBlock(block);
        mThread.updateGauges();
        break;
    case SampleWriterTask::WARP_MARKER:
        if (!mErrored && mFile)
            mFile->addWarpMarker(task.beats, task.seconds);
        break;
    // Owed silence, frame count, close, report, in that order: the count thus includes the
    // trailing silence, and an error while closing still gets into the message.
    // finishedWritingFile is called after a failure too, with a non-empty message, and with 0
    // frames if no file was ever opened.
    case SampleWriterTask::FINISH: {
        if (!mErrored && mFile) {
            try {
                writeSilence(task.silenceBefore);
            } catch (const IOException& e) {
                fail(e);
            }
        }
        const int64_t frames = mFile ? mFile->getFrameCount() : 0;
        if (!mErrored && mFile) {
            try {
                closeFile(*mFile);
            } catch (const IOException& e) {
                fail(e);
            }
        }
        finishedWritingFile(mOpenAudioFileId, frames, mErrorMessage);
        break;
    }
    default: break;
    }
}

void SampleBackgroundWriter::open(const String& path, int32_t audioFileId, const engine::SampleFileFormat& format,
                                  const char* refusal)
{
    mPath = path;
    mOpenAudioFileId = audioFileId;
    // Each open gets a fresh file object and clears the previous error, so one failed file does
    // not affect the next.
    mFile = std::make_unique<engine::WaveSampleFile>();
    mErrored = false;
    mErrorMessage = String("");
    try {
        // Thrown inside the try block so that a refusal takes the same path through fail() as a
        // disk error.
        if (refusal != nullptr)
            throw IOException(String(refusal));
        mFile->setFormat(format);
        openFile(*mFile, path);
    } catch (const IOException& e) {
        fail(e);
    }
}

void SampleBackgroundWriter::fail(const IOException& error)
{
    // From here until the next open, write and marker tasks leave the file alone, and a finish
    // task only reports.
    mErrored = true;
    const String message = String("Error writing data to file \"") + mPath + String("\": ") + error.getMessage();
    if (!message.isEmpty())
        mErrorMessage = message;
    base::core::report(message);
    errorWritingFile(mPath, error);
    if (mFile && mFile->isOpen()) {
        // The first error has already been reported, so a second one from this close is dropped.
        try {
            mFile->close();
        } catch (const IOException&) {
        }
    }
}

void SampleBackgroundWriter::writeSilence(int64_t frames)
{
    if (frames > 0 && mFile)
        mFile->writeSilence(frames);
}

void SampleBackgroundWriter::errorWritingFile(const String&, const IOException&) {}

void SampleBackgroundWriter::finishedWritingFile(int32_t, int64_t, const String&) {}

void SampleBackgroundWriter::openFile(engine::WaveSampleFile& file, const String& path)
{
    const int32_t slash = path.lastIndexOf(U'/');
    // A slash at index 0, as in "/a.wav", or none at all leaves no folder to create. For
    // "/p/recordings/x.wav" the last slash is at 13 and the parent is "/p/recordings".
    if (slash > 0) {
        const String parent = base::core::LocalFileSystem::fromNativePath(path.substring(0, slash));
        base::core::LocalFileSystem& files = base::core::LocalFileSystem::getInstance();
        if (!parent.isEmpty() && !files.exists(parent))
            files.createDirectories(parent);
    }
    file.open(path, 0, engine::SampleFile::OPEN_WRITE);
}

void SampleBackgroundWriter::writeSamples(const float* first, const float* second, int32_t frames)
{
    // The file's own channel count decides, not which blocks are present, since a null block also
    // stands for an exhausted pool.
    const uint32_t channels = mFile->getChannelCount();
    if (channels == 1) {
        if (first != nullptr)
            mFile->writeInterleaved(first, frames);
        else
            mFile->writeSilence(frames);
        return;
    }
    if (channels == 2) {
        if (first == nullptr || second == nullptr) {
            mFile->writeSilence(frames);
            return;
        }
        alignas(16) float interleaved[2 * STAGE_FRAMES];
        // Keeps the copy within the stack array; flush() never sends more than STAGE_FRAMES in one
        // task.
        const int32_t n = std::min(frames, STAGE_FRAMES);
        for (int32_t j = 0; j < n; ++j) {
            interleaved[2 * j] = first[j];
            interleaved[2 * j + 1] = second[j];
        }
        mFile->writeInterleaved(interleaved, n);
        return;
    }
    // Caught in runTask, which hands it to fail() like any write error.
    throw IOException(String("Unsupported channel count writing audio file ") +
                      String::valueOf(static_cast<int>(channels)));
}

void SampleBackgroundWriter::closeFile(engine::WaveSampleFile& file) { file.close(); }

} // namespace zrv::core
