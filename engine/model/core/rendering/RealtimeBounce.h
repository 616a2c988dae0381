// The real-time bounce: the engine keeps playing on its device while a
// RealtimeBounceRenderTask, installed as the engine's render hook, taps the
// chosen outputs after every block on the audio thread. Each output goes to
// its own WAV file through a RealtimeBounceSampleBackgroundWriter and the
// shared "Sample writer" thread; the BounceProgressCallback drives the
// transport and ends the bounce at the rendering task's end beat.
//
// Output i is shifted by its latency L_i: its file holds the output's frames
// from L_i on, for as many frames as the callback allowed in total, so the
// latency is cut at the start and the same number of frames is added after
// the end. The bounce is over when the callback answers -1 (every file is
// finished with what it has) or when every output has taken its last frame.
//
// Threads: construction (which posts the files' open tasks) and
// waitForFiles on the model thread; prepare and finish (the render hook) on
// the audio thread; file work on the writer thread; the error reports on
// the model thread (SendErrorMessageAction).
#pragma once

#include "engine/media/SampleWriter.h"
#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/BounceProgressCallback.h"

#include "engine/io/audio/Engine.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class AudioOutport;

// What the document hands the engine for a real-time bounce.
struct RealtimeBounceRequest {
    // One entry per output, in the rendering task's sub-task order.
    std::vector<base::core::String> filePaths;
    std::vector<AudioOutport*> outputs; // not owned; null records silence
    std::vector<int32_t> latencies;     // frames
    zrv::core::BounceProgressCallback* callback = nullptr;
    int32_t sampleFormat = SAMPLE_FORMAT_INT16; // 1, 2 or 4
    double sampleRate = 0.0;
    // Where the markers are announced: the document's model object answers
    // each with the rendering task's add_warp_marker (audio thread; null:
    // nowhere).
    zrv::core::RealtimeBounceMarkers* announcer = nullptr;
    // Where the error actions run; null: the rendering task's manager.
    ostrel::core::ObjectManager* manager = nullptr;
    // The writer thread; null: the process's.
    zrv::core::WriterThread* writerThread = nullptr;
};
} // namespace engine

namespace zrv::core {

// One output's writer: its file's errors mark the sub-task failed (on the
// model thread), its finished file releases the task's semaphore.
class RealtimeBounceSampleBackgroundWriter final : public SampleBackgroundWriter {
public:
    RealtimeBounceSampleBackgroundWriter(WriterThread* thread, base::core::Semaphore& finished,
                                         AudioRenderingSubTask* subTask, ostrel::core::ObjectManager* manager);

protected:
    void errorWritingFile(const base::core::String& path, const base::core::IOException& error) override;
    void finishedWritingFile(int32_t audioFileId, int64_t lengthInFrames,
                             const base::core::String& errorMessage) override;
    void openFile(engine::WaveSampleFile& file, const base::core::String& path) override;
    void writeSamples(const float* first, const float* second, int32_t frames) override;
    void closeFile(engine::WaveSampleFile& file) override;

private:
    base::core::Semaphore& mFinished;
    base::core::SmartPtr<AudioRenderingSubTask> mSubTask;
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    const int32_t mErrorSimulationMode;
};

// Executed on the model thread: records the failure on the sub-task and,
// while the sub-task belongs to a connected model and has not reported yet,
// sends its error_writing_audio_file once.
class SendErrorMessageAction final : public ostrel::core::ObjectManagerAction {
public:
    SendErrorMessageAction(base::core::SmartPtr<AudioRenderingSubTask> subTask, base::core::String message)
        : mSubTask(std::move(subTask)), mMessage(std::move(message))
    {
    }
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    base::core::SmartPtr<AudioRenderingSubTask> mSubTask;
    base::core::String mMessage;
};

class RealtimeBounceRenderTask final : public engine::RealtimeRenderTask, public RealtimeBounceMarkers {
public:
    // Makes one writer per output and posts its open task. The rendering
    // task is the callback's; its sub-task i belongs to output i. Model
    // thread.
    explicit RealtimeBounceRenderTask(const engine::RealtimeBounceRequest& request);
    ~RealtimeBounceRenderTask() override;

    // ---- engine::RealtimeRenderTask (audio thread)
    // The first call begins the bounce: pre-roll and start.
    void prepare(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    // The block's outputs into the files; false when the bounce is over.
    bool finish(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;

    void begin() noexcept VANTOR_NONBLOCKING;
    bool process(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    void preRoll() noexcept VANTOR_NONBLOCKING;
    void start() noexcept VANTOR_NONBLOCKING;
    void stop() noexcept VANTOR_NONBLOCKING;

    // A beat tick's marker: announced, then posted to every writer.
    void addWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING override;

    // Returns once every file posted is finished; later calls return at
    // once (the destructor calls it). Model thread, once the hook has
    // stopped running (the engine left state 7, or never ran it): files the
    // audio thread did not finish are finished first.
    void waitForFiles();

    int32_t getFramesProcessed() const noexcept { return mFramesProcessed; }
    int32_t getFramesAllowed() const noexcept { return mFramesAllowed; }
    bool isPlaying() const noexcept { return mPlaying; }
    bool isPreRolled() const noexcept { return mPreRolled; }
    bool isOver() const noexcept { return mOver; }
    const SampleBackgroundWriter& writer(size_t i) const { return *mWriters[i]; }

private:
    void finishFiles() noexcept VANTOR_NONBLOCKING;

    std::vector<base::core::String> mFilePaths;
    std::vector<engine::AudioOutport*> mOutputs;
    std::vector<int32_t> mLatencies;
    BounceProgressCallback* mCallback;
    RealtimeBounceMarkers* mAnnouncer;
    int32_t mSampleFormat;
    int32_t mFramesProcessed = 0;
    int32_t mFramesAllowed = 0;
    int32_t mOutputCount;
    int32_t mOutputsFinished = 0;
    std::vector<std::unique_ptr<RealtimeBounceSampleBackgroundWriter>> mWriters;
    // Per writer: its open went out; its finish went out. waitForFiles
    // waits for one finished file per finish.
    std::vector<uint8_t> mOpened;
    std::vector<uint8_t> mFinishPosted;
    base::core::Semaphore mFinished;
    bool mBegun = false;
    bool mStarted = false;
    bool mPlaying = false;
    bool mPreRolled = false;
    bool mOver = false;
    bool mWaited = false;
};

} // namespace zrv::core
