/*
 * Records a playing engine's outputs into files without doing file work on the audio thread. The
 * constructor makes the writers and posts their opens, the first prepare starts the transport, and
 * each finish runs process, which hands every writer its latency-shifted part of the block. The
 * bounce ends through finishFiles and stop, after which waitForFiles collects one semaphore
 * release per accepted finish. File errors travel back to the model thread as posted actions.
 */
#include "engine/model/core/rendering/RealtimeBounce.h"

#include "engine/model/core/rendering/RenderingTask.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"

#include <algorithm>

namespace zrv::core {

using base::core::IOException;
using base::core::String;

// ---- RealtimeBounceSampleBackgroundWriter

RealtimeBounceSampleBackgroundWriter::RealtimeBounceSampleBackgroundWriter(WriterThread* thread,
                                                                           base::core::Semaphore& finished,
                                                                           AudioRenderingSubTask* subTask,
                                                                           ostrel::core::ObjectManager* manager)
    : SampleBackgroundWriter(thread),
      mFinished(finished),
      mSubTask(subTask),
      mManager(manager),
      mErrorSimulationMode(subTask != nullptr ? subTask->getErrorSimulationMode() : 0)
{
}

void RealtimeBounceSampleBackgroundWriter::errorWritingFile(const String&, const IOException& error)
{
    // Called during file work on the writer thread, so the sub-task is not touched here but
    // through an action on the model thread. Without a manager or a sub-task the error is not
    // reported.
    if (mManager && mSubTask)
        mManager->post(std::make_unique<SendErrorMessageAction>(mSubTask, error.getMessage()));
}

void RealtimeBounceSampleBackgroundWriter::finishedWritingFile(int32_t, int64_t, const String&)
{
    // Releases whatever the error message says, because waitForFiles would otherwise block on a
    // file that failed.
    mFinished.release(1);
}

void RealtimeBounceSampleBackgroundWriter::openFile(engine::WaveSampleFile& file, const String& path)
{
    // The mode was copied in the constructor, so the writer thread does not read it from the model
    // object.
    if (mErrorSimulationMode == AudioRenderingSubTask::SIMULATE_OPEN)
        throw IOException(String("Simulated error opening file for bouncing"));
    SampleBackgroundWriter::openFile(file, path);
}

void RealtimeBounceSampleBackgroundWriter::writeSamples(const float* first, const float* second, int32_t frames)
{
    if (mErrorSimulationMode == AudioRenderingSubTask::SIMULATE_WRITE)
        throw IOException(String("Simulated error writing bounced audio data"));
    SampleBackgroundWriter::writeSamples(first, second, frames);
}

void RealtimeBounceSampleBackgroundWriter::closeFile(engine::WaveSampleFile& file)
{
    if (mErrorSimulationMode == AudioRenderingSubTask::SIMULATE_CLOSE)
        throw IOException(String("Simulated error closing bounced audio file"));
    file.close();
}

void SendErrorMessageAction::execute(ostrel::core::ObjectManager*)
{
    // The sender does nothing once no connected model holds the sub-task.
    if (mSubTask)
        mSubTask->recordFailure(mMessage);
}

// ---- RealtimeBounceRenderTask

RealtimeBounceRenderTask::RealtimeBounceRenderTask(const engine::RealtimeBounceRequest& request)
    : mFilePaths(request.filePaths),
      mOutputs(request.outputs),
      mLatencies(request.latencies),
      mCallback(request.callback),
      mAnnouncer(request.announcer),
      mSampleFormat(request.sampleFormat),
      mOutputCount(static_cast<int32_t>(request.filePaths.size()))
{
    // The path list sets the size, so index i is valid in all these vectors on the audio thread.
    // Three paths with latencies 64 and 32 give 64, 32, 0, and a missing output becomes null,
    // which records silence.
    mOutputs.resize(mFilePaths.size(), nullptr);
    mLatencies.resize(mFilePaths.size(), 0);
    mOpened.assign(mFilePaths.size(), 0);
    mFinishPosted.assign(mFilePaths.size(), 0);
    RenderingTask* task = mCallback != nullptr ? &mCallback->renderingTask() : nullptr;
    ostrel::core::ObjectManager* manager = request.manager;
    if (manager == nullptr && task != nullptr)
        manager = ostrel::core::ObjectManager::forObject(task);
    const engine::SampleFileFormat format{0, mSampleFormat, 2, static_cast<uint32_t>(request.sampleRate)};
    for (size_t i = 0; i < mFilePaths.size(); ++i) {
        AudioRenderingSubTask* subTask = nullptr;
        // An output beyond the task's sub-tasks, or with one of another type, still gets a writer,
        // but no error reports and no simulated errors.
        if (task != nullptr && i < task->getSubTaskCount())
            subTask = dynamic_cast<AudioRenderingSubTask*>(task->getSubTask(i));
        mWriters.push_back(
            std::make_unique<RealtimeBounceSampleBackgroundWriter>(request.writerThread, mFinished, subTask, manager));
        // An open that was not accepted leaves 0 here, so finishFiles posts no finish for it and
        // waitForFiles does not wait for it.
        mOpened[i] = mWriters[i]->postOpenPath(mFilePaths[i], format, 0) ? 1 : 0;
    }
    // Done once the writers exist: from here on the callback's markers arrive at addWarpMarker,
    // which goes through all of them.
    if (mCallback != nullptr)
        mCallback->setRealtimeTask(this);
}

RealtimeBounceRenderTask::~RealtimeBounceRenderTask()
{
    // The writers must not go while the writer thread holds their tasks.
    if (!mWaited)
        waitForFiles();
    // The callback may outlive this task and must not keep a pointer to it. It has to live at
    // least until here.
    if (mCallback != nullptr)
        mCallback->setRealtimeTask(nullptr);
}

void RealtimeBounceRenderTask::prepare(engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING
{
    if (!mStarted) {
        mStarted = true;
        begin();
    }
}

bool RealtimeBounceRenderTask::finish(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING { return process(time); }

void RealtimeBounceRenderTask::begin() noexcept VANTOR_NONBLOCKING
{
    mBegun = true;
    if (mFramesProcessed == 0) {
        preRoll();
        start();
    }
}

void RealtimeBounceRenderTask::preRoll() noexcept VANTOR_NONBLOCKING
{
    mPreRolled = true;
    if (mCallback != nullptr)
        mCallback->beforePreRoll();
}

void RealtimeBounceRenderTask::start() noexcept VANTOR_NONBLOCKING
{
    mPlaying = true;
    if (mCallback != nullptr)
        mCallback->startPlayback();
}

void RealtimeBounceRenderTask::stop() noexcept VANTOR_NONBLOCKING
{
    if (mCallback != nullptr)
        mCallback->stopPlayback();
    mPlaying = false;
}

void RealtimeBounceRenderTask::finishFiles() noexcept VANTOR_NONBLOCKING
{
    for (size_t i = 0; i < mWriters.size(); ++i) {
        // 1 means the finish was accepted and a release will follow, 2 that it was refused. Both
        // differ from 0, so a second call, such as the one from waitForFiles, does not post again.
        if (mOpened[i] != 0 && mFinishPosted[i] == 0)
            mFinishPosted[i] = mWriters[i]->flushAndFinish() ? 1 : 2;
    }
    mOver = true;
}

bool RealtimeBounceRenderTask::process(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    mBegun = false;
    if (mOver)
        return false;
    const int32_t allowed = mCallback != nullptr ? mCallback->advance(time) : -1;
    // Without a callback the first block ends the bounce. This way out places no closing marker.
    if (allowed == -1) {
        finishFiles();
        stop();
        return false;
    }
    const int32_t blockFrames = time.frames;
    const engine::AudioBuffer& silence = *engine::AudioOutport::silentPort(2)->buffer();
    int32_t finished = 0;
    for (size_t i = 0; i < mWriters.size(); ++i) {
        // The output's wanted frames, as a window relative to this block; both totals still
        // exclude the block. With latency 100 and blocks of 64, all allowed, block 0 gives skip
        // 100 and writes nothing, and block 1 gives skip 36 and writes frames 36 to 63. If the
        // callback then allows 10 and after that 0, block 2 writes 64 frames and block 3 writes
        // 46: 138 in all, the sum of 64, 64 and 10.
        const int64_t skip = int64_t{mLatencies[i]} - mFramesProcessed;
        const int64_t first = std::max<int64_t>(skip, 0);
        const int64_t last = std::min<int64_t>(skip + mFramesAllowed + allowed, blockFrames);
        if (first < last) {
            const engine::AudioOutport* output = mOutputs[i];
            const auto* buffer =
                output != nullptr ? static_cast<const engine::AudioBuffer*>(output->resolveBuffer()) : nullptr;
            // No buffer, or one too short for the block: silence.
            if (buffer != nullptr && !buffer->isConstant() && buffer->frameCapacity < blockFrames)
                buffer = nullptr;
            mWriters[i]->appendFrames(buffer != nullptr ? *buffer : silence, static_cast<int32_t>(first),
                                      static_cast<int32_t>(last - first));
        }
        // An output counts as finished only when its window ended before this block, so the bounce
        // runs one block past the last frame written. During the latency at the start last is
        // positive, so waiting is not taken for being finished.
        if (last <= 0)
            ++finished;
    }
    mOutputsFinished = finished;
    mFramesAllowed += allowed;
    mFramesProcessed += blockFrames;
    // With no outputs both counts are 0 and the bounce ends on this block.
    if (finished < mOutputCount)
        return true;
    stop();
    if (!mWriters.empty() && mCallback != nullptr) {
        const auto& task = mCallback->renderingTask();
        const double rate = mWriters[0]->getFormat().sampleRate;
        // Must come before finishFiles, so that the marker is posted while the files still accept
        // it. Writer 0 can speak for all, as each output takes the same number of frames: 192000
        // at 48000 Hz is 4.0 seconds.
        addWarpMarker(task.getEndBeatTime() - task.getStartBeatTime(),
                      rate > 0 ? static_cast<double>(mWriters[0]->getFramesOffered()) / rate : 0.0);
    }
    finishFiles();
    return false;
}

void RealtimeBounceRenderTask::addWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING
{
    if (mAnnouncer != nullptr)
        mAnnouncer->addWarpMarker(beats, seconds);
    for (const auto& writer : mWriters)
        writer->postWarpMarker(beats, seconds);
}

void RealtimeBounceRenderTask::waitForFiles()
{
    if (mWaited)
        return;
    mWaited = true;
    // The posted states are plain bytes without a lock, which is why the audio thread must have
    // stopped using them by now.
    finishFiles();
    // States 1, 2, 1 mean two waits. The semaphore counts, so files finished before this loop are
    // not missed.
    for (uint8_t posted : mFinishPosted)
        if (posted == 1)
            mFinished.wait();
}

} // namespace zrv::core
