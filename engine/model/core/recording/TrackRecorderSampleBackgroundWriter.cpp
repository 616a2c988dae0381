/*
 * Carries the outcome of file writing from the writer thread to the track recorder on the model
 * thread. Each report becomes an action posted to the object manager, and the recorder is checked
 * only when that action runs. The file overrides throw a simulated IOException when their mode is
 * set and otherwise hand over to the real work.
 */
#include "engine/model/core/recording/TrackRecorderSampleBackgroundWriter.h"

#include "ostrel/core/seams/ChangeRecorder.h"

namespace zrv::core {

using base::core::IOException;
using base::core::String;

void TrackRecorderSampleBackgroundWriter::setRecorder(TrackRecorder* recorder, ostrel::core::ObjectManager* manager)
{
    mRecorder = recorder;
    // A null recorder with no manager leaves mManager null, which switches reporting off.
    if (manager == nullptr && recorder != nullptr)
        manager = ostrel::core::ObjectManager::forObject(recorder);
    mManager.reset(manager);
}

void TrackRecorderSampleBackgroundWriter::post(std::unique_ptr<ostrel::core::ObjectManagerAction> action)
{
    // Without a manager the action is destroyed on return and the report is dropped.
    if (mManager)
        mManager->post(std::move(action));
}

void TrackRecorderSampleBackgroundWriter::errorWritingFile(const String& path, const IOException& error)
{
    post(std::make_unique<ErrorWritingAudioFileAction>(path, error.getMessage(), mRecorder));
}

void TrackRecorderSampleBackgroundWriter::finishedWritingFile(int32_t audioFileId, int64_t lengthInFrames,
                                                              const String& errorMessage)
{
    post(std::make_unique<FinishedWritingAudioFileAction>(audioFileId, lengthInFrames, errorMessage, mRecorder));
}

void TrackRecorderSampleBackgroundWriter::openFile(engine::WaveSampleFile& file, const String& path)
{
    // Thrown before the base class runs, so no file is opened in this mode.
    if (getErrorSimulationMode() == SIMULATE_OPEN)
        throw IOException(String("Simulated error opening file for recording"));
    SampleBackgroundWriter::openFile(file, path);
}

void TrackRecorderSampleBackgroundWriter::writeSamples(const float* first, const float* second, int32_t frames)
{
    if (getErrorSimulationMode() == SIMULATE_WRITE)
        throw IOException(String("Simulated error writing audio data"));
    SampleBackgroundWriter::writeSamples(first, second, frames);
}

void TrackRecorderSampleBackgroundWriter::closeFile(engine::WaveSampleFile& file)
{
    if (getErrorSimulationMode() == SIMULATE_CLOSE)
        throw IOException(String("Simulated error closing written audio file"));
    const uint32_t rate = file.getSampleRate();
    // Guards the division. The cast keeps fractions: 72000 frames at 48000 Hz give 1.5 s. The
    // marker has to be added while the file is still open.
    if (rate > 0)
        file.addWarpMarker(mEndBeat, static_cast<double>(file.getFrameCount()) / rate);
    // Cleared so that the next file written here does not inherit this end beat.
    mEndBeat = -1.0;
    file.close();
}

void ErrorWritingAudioFileAction::execute(ostrel::core::ObjectManager*)
{
    // The recorder may have gone while the action was queued, so isAlive must come first: the
    // short circuit keeps a stale pointer from being used.
    if (TrackRecorder::isAlive(mRecorder) && ostrel::core::findChangeRecorder(mRecorder) != nullptr)
        mRecorder->errorWritingAudioFile(mPath, mMessage);
}

void FinishedWritingAudioFileAction::execute(ostrel::core::ObjectManager*)
{
    if (TrackRecorder::isAlive(mRecorder) && ostrel::core::findChangeRecorder(mRecorder) != nullptr)
        mRecorder->finishedWritingAudioFile(mAudioFileId, mLength, mMessage);
}

} // namespace zrv::core
