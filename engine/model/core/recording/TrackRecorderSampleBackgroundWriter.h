// The recording writer of a track recorder: the background writer
// (engine/media/SampleWriter.h) whose errors and finished files reach the
// track recorder's model object as two actions on the model thread, and
// which can fail its open, a write or its close on purpose for the user
// interface's tests (error simulation modes 1, 2, 3). The track recorder's
// node owns two of them, one per alternating file.
//
// Threads: setRecorder on the model thread before the recording's open task
// is posted; the simulation mode from any thread; the end beat and the
// latency owed by the producing thread (the writer thread reads the end
// beat only after the finish task that follows it); the overrides on the
// writer thread; the actions on the model thread.
#pragma once

#include "engine/media/SampleWriter.h"
#include "engine/model/core/recording/TrackRecorder.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>

namespace zrv::core {

class TrackRecorderSampleBackgroundWriter final : public SampleBackgroundWriter {
public:
    static constexpr int32_t SIMULATE_NONE = 0;
    static constexpr int32_t SIMULATE_OPEN = 1;
    static constexpr int32_t SIMULATE_WRITE = 2;
    static constexpr int32_t SIMULATE_CLOSE = 3;

    explicit TrackRecorderSampleBackgroundWriter(WriterThread* thread = nullptr) : SampleBackgroundWriter(thread) {}

    // The recorder the reports go to, and the manager that runs them (null:
    // the recorder's own). Model thread. Not counted: the recorder's node
    // owns its writers, and a report for a recorder gone by the time it
    // runs is dropped (TrackRecorder::isAlive).
    void setRecorder(TrackRecorder* recorder, ostrel::core::ObjectManager* manager = nullptr);
    TrackRecorder* getRecorder() const noexcept { return mRecorder; }

    void setErrorSimulationMode(int32_t mode) noexcept VANTOR_NONBLOCKING
    {
        mErrorSimulationMode.store(mode, std::memory_order_relaxed);
    }
    int32_t getErrorSimulationMode() const noexcept VANTOR_NONBLOCKING
    {
        return mErrorSimulationMode.load(std::memory_order_relaxed);
    }
    // -1.0: not set. The close adds a warp marker at it.
    void setEndBeat(double beat) noexcept VANTOR_NONBLOCKING { mEndBeat = beat; }
    double getEndBeat() const noexcept VANTOR_NONBLOCKING { return mEndBeat; }
    void setLatencyFramesOwed(int32_t frames) noexcept VANTOR_NONBLOCKING { mLatencyOwed = frames; }
    int32_t getLatencyFramesOwed() const noexcept VANTOR_NONBLOCKING { return mLatencyOwed; }

protected:
    void errorWritingFile(const base::core::String& path, const base::core::IOException& error) override;
    void finishedWritingFile(int32_t audioFileId, int64_t lengthInFrames,
                             const base::core::String& errorMessage) override;
    void openFile(engine::WaveSampleFile& file, const base::core::String& path) override;
    void writeSamples(const float* first, const float* second, int32_t frames) override;
    void closeFile(engine::WaveSampleFile& file) override;

private:
    void post(std::unique_ptr<ostrel::core::ObjectManagerAction> action);

    TrackRecorder* mRecorder = nullptr;
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    double mEndBeat = -1.0;
    std::atomic<int32_t> mErrorSimulationMode{SIMULATE_NONE};
    int32_t mLatencyOwed = 0;
};

// Sends the recorder's error_writing_audio_file (file_path, error_message)
// while the recorder belongs to a connected model. Model thread.
class ErrorWritingAudioFileAction final : public ostrel::core::ObjectManagerAction {
public:
    ErrorWritingAudioFileAction(base::core::String path, base::core::String message, TrackRecorder* recorder)
        : mPath(std::move(path)), mMessage(std::move(message)), mRecorder(recorder)
    {
    }
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    base::core::String mPath;
    base::core::String mMessage;
    TrackRecorder* mRecorder; // checked with TrackRecorder::isAlive
};

// Sends the recorder's finished_writing_audio_file (audio_file_id,
// length_in_samples, error_message) likewise. Model thread.
class FinishedWritingAudioFileAction final : public ostrel::core::ObjectManagerAction {
public:
    FinishedWritingAudioFileAction(int32_t audioFileId, int64_t length, base::core::String message,
                                   TrackRecorder* recorder)
        : mAudioFileId(audioFileId), mLength(length), mMessage(std::move(message)), mRecorder(recorder)
    {
    }
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    int32_t mAudioFileId;
    int64_t mLength;
    base::core::String mMessage;
    TrackRecorder* mRecorder; // checked with TrackRecorder::isAlive
};

} // namespace zrv::core
