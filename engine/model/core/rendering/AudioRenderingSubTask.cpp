/*
 * Turns the render's open, write and finish calls into one output, a WAV file or a run of streamed
 * records. Each call runs a private worker and catches its IOException, which recordFailure turns
 * into the lasting state mFailed. open has to come first, because it stores the format later
 * blocks are encoded with and creates the file or makes the connection.
 */
#include "engine/model/core/rendering/AudioRenderingSubTask.h"

#include "engine/model/core/rendering/RenderingTask.h"
#include "engine/model/core/rendering/StreamedData.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/Ports.h"
#include "engine/model/core/EngineObject.h"

namespace zrv::core {

using base::core::IOException;
using base::core::String;

engine::AudioOutport* AudioRenderingSubTask::getSourceOutport()
{
    EngineObject* source = getSourceObject();
    engine::EngineNode* node = source != nullptr ? source->getNode() : nullptr;
    if (node == nullptr)
        return nullptr;
    const uint32_t count = node->getNodeOutportCount();
    // Outports of another type fail the cast and are passed over: with a non-audio port at 0 and
    // audio ports at 1 and 2, port 1 is returned.
    for (uint32_t i = 0; i < count; ++i)
        if (auto* audio = dynamic_cast<engine::AudioOutport*>(node->getOutport(i)))
            return audio;
    return nullptr;
}

RenderingTask* AudioRenderingSubTask::getRenderingTask() const { return dynamic_cast<RenderingTask*>(getParent()); }

void AudioRenderingSubTask::recordFailure(const String& message)
{
    // A second failure replaces the stored message but is not sent: after "a" and then "b", "a"
    // was sent and getErrorMessage gives "b".
    mErrorMessage = message;
    mFailed = true;
    if (mReported)
        return;
    // Set before the send, so a failure recorded during it cannot send again.
    mReported = true;
    errorWritingAudioFile(mErrorMessage);
}

void AudioRenderingSubTask::open(const engine::SampleFileFormat& format, bool)
{
    try {
        openOutput(format);
    } catch (const IOException& e) {
        recordFailure(e.getMessage());
    }
}

void AudioRenderingSubTask::write(const float* frames, int32_t count)
{
    // mFile is not null when its own open threw, so this flag, not the pointer, keeps later blocks
    // off a file that did not open.
    if (mFailed)
        return;
    try {
        writeOutput(frames, count);
    } catch (const IOException& e) {
        recordFailure(e.getMessage());
    }
}

void AudioRenderingSubTask::finish(bool last)
{
    try {
        closeOutput(last);
    } catch (const IOException& e) {
        recordFailure(e.getMessage());
    }
    // The last sub-task lets the connection go, whatever became of itself.
    if (last && isStreaming())
        StreamedDataConnection::release();
}

void AudioRenderingSubTask::openOutput(const engine::SampleFileFormat& format)
{
    if (getErrorSimulationMode() == SIMULATE_OPEN)
        throw IOException(String("Simulated error when bouncing and openning file"));
    mFormat = format;
    if (!isStreaming()) {
        mFile = std::make_unique<engine::WaveSampleFile>();
        mFile->setFormat(format);
        mFile->open(getOutputFile(), 0, engine::SampleFile::OPEN_WRITE);
    } else {
        StreamedDataConnection::ensureConnected();
    }
}

void AudioRenderingSubTask::writeOutput(const float* frames, int32_t count)
{
    if (getErrorSimulationMode() == SIMULATE_WRITE)
        throw IOException(String("Simulated error when bouncing and writing data"));
    const auto channels = static_cast<int32_t>(mFormat.channelCount);
    if (!isStreaming()) {
        if (mFile)
            mFile->writeInterleaved(frames, count);
        return;
    }
    mBytes.clear();
    // An unsupported format shows up here on the first block, not in open, and fails the sub-task
    // through write's catch.
    if (!encodeStreamedSamples(mFormat.sampleFormat, frames, count, channels, mBytes))
        throw IOException(String("Unsupported sample format for streamed data ") +
                          String::valueOf(mFormat.sampleFormat));
    StreamedDataConnection::writeRecord(getStreamedDataReceiverId(), mBytes);
}

void AudioRenderingSubTask::closeOutput(bool)
{
    if (mFailed)
        return;
    if (getErrorSimulationMode() == SIMULATE_CLOSE)
        throw IOException(String("Simulated error when bouncing and closing file"));
    if (isStreaming()) {
        StreamedDataConnection::writeEnd(getStreamedDataReceiverId());
        return;
    }
    if (!mFile)
        return;
    RenderingTask* task = getRenderingTask();
    // The claim is tested last, so a sub-task without a usable sample rate does not take it. For a
    // range from beat 4 to 12 and 192000 frames at 48000 Hz the marker is 8 beats at 4.0 seconds.
    if (task != nullptr && mFile->getSampleRate() > 0 && task->claimFinalMarker())
        task->addWarpMarker(task->getEndBeatTime() - task->getStartBeatTime(),
                            static_cast<double>(mFile->getFrameCount()) / mFile->getSampleRate());
    mFile->close();
}

void AudioRenderingSubTask::addWarpMarker(double beatsSinceStart, double secondsSinceStart)
{
    if (!mFailed && !isStreaming() && mFile)
        mFile->addWarpMarker(beatsSinceStart, secondsSinceStart);
}

} // namespace zrv::core
