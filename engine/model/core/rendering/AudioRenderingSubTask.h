// The engine class of audio_rendering_sub_task: one output of a bounce. The
// offline render (engine::Engine::renderOffline) hands it interleaved stereo
// frames; it writes them to output_file as WAV, or, with a non-zero
// streamed_data_receiver_id, sends them on the streamed-data stream
// (StreamedData.h) under that id.
//
// Every IOException of open, write and close (simulated ones included: modes
// 1, 2, 3 of error_simulation_mode) is caught here: the sub-task fails, its
// later blocks and its close do nothing, it sends error_writing_audio_file
// once, and the render and the other sub-tasks go on. Model thread (the
// render's thread).
#pragma once

#include "zorva_core/AudioRenderingSubTaskBase.h"

#include "engine/io/audio/OfflineRendering.h"
#include "engine/samples/SampleFile.h"
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::core {

class RenderingTask;

class AudioRenderingSubTask : public AudioRenderingSubTaskBase, public engine::OfflineRenderingTask {
public:
    static constexpr int32_t SIMULATE_OPEN = 1;
    static constexpr int32_t SIMULATE_WRITE = 2;
    static constexpr int32_t SIMULATE_CLOSE = 3;

    // ---- engine::OfflineRenderingTask
    // The first audio outport of the source object's node; null without one.
    engine::AudioOutport* getSourceOutport() override;
    int32_t getStartOffset() override { return getOutputLatency(); }
    void open(const engine::SampleFileFormat& format, bool first) override;
    void write(const float* frames, int32_t count) override;
    void finish(bool last) override;

    // Unless failed, and only when writing a file: the marker goes into it.
    void addWarpMarker(double beatsSinceStart, double secondsSinceStart) override;

    // The failure of the output: error message := the message, failed; and,
    // unless reported already, reported and error_writing_audio_file sent.
    void recordFailure(const base::core::String& message);
    bool isFailed() const noexcept { return mFailed; }
    bool isReported() const noexcept { return mReported; }
    const base::core::String& getErrorMessage() const noexcept { return mErrorMessage; }
    bool isStreaming() const { return getStreamedDataReceiverId() != 0; }
    engine::WaveSampleFile* getFile() const noexcept { return mFile.get(); }
    // The rendering task that holds this sub-task; null when none does.
    RenderingTask* getRenderingTask() const;

private:
    void openOutput(const engine::SampleFileFormat& format);
    void writeOutput(const float* frames, int32_t count);
    void closeOutput(bool last);

    std::unique_ptr<engine::WaveSampleFile> mFile;
    engine::SampleFileFormat mFormat{};
    base::core::String mErrorMessage;
    bool mFailed = false;
    bool mReported = false;
    std::vector<uint8_t> mBytes; // the stream's conversion buffer
};

} // namespace zrv::core
