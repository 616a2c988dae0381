// What offline rendering talks to: the outputs of a bounce
// (OfflineRenderingTask, implemented by the sampling side's rendering
// sub-tasks) and the sample-file writer of the test render
// (SampleFileWriter; WaveSampleFileWriter writes WAV/RF64). The range
// controller is Engine::RenderFinishedCallback (Engine.h).
//
// All of it runs on the model thread, which renders while the audio thread
// plays silence (Engine::renderOffline).
#pragma once

#include "engine/samples/SampleFile.h"
#include "engine/samples/WaveSampleFile.h"

#include "base/core/text/String.h"

#include <cstdint>

namespace engine {

class AudioOutport;

// One output of an offline render.
class OfflineRenderingTask {
public:
    virtual ~OfflineRenderingTask() = default;
    // The outport whose signal this output records.
    virtual AudioOutport* getSourceOutport() = 0;
    // Frames by which this output's material is delayed: it skips that many
    // after the range's start and goes on that much longer.
    virtual int32_t getStartOffset() = 0;
    // Prepares the output; first for the first output only. May throw
    // base::core::IOException.
    virtual void open(const SampleFileFormat& format, bool first) = 0;
    // count interleaved stereo frames. May throw base::core::IOException.
    virtual void write(const float* frames, int32_t count) = 0;
    // Closes the output; last for the last output only. May throw
    // base::core::IOException.
    virtual void finish(bool last) = 0;
};

// Where the test render writes: a sample file opened for writing. Every
// operation may throw base::core::IOException.
class SampleFileWriter {
public:
    virtual ~SampleFileWriter() = default;
    virtual void setFormat(const SampleFileFormat& format) = 0;
    virtual void open(const base::core::String& path) = 0;
    // frames frames of channels (one pointer per channel of the format).
    virtual void writeFrames(const float* const* channels, int64_t frames) = 0;
    virtual void close() = 0;
};

class WaveSampleFileWriter final : public SampleFileWriter {
public:
    void setFormat(const SampleFileFormat& format) override { mFile.setFormat(format); }
    void open(const base::core::String& path) override { mFile.open(path, 0, SampleFile::OPEN_WRITE); }
    void writeFrames(const float* const* channels, int64_t frames) override { mFile.writeFrames(channels, frames); }
    void close() override { mFile.close(); }

private:
    WaveSampleFile mFile;
};

} // namespace engine
