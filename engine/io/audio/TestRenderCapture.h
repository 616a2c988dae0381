// What a device keeps for the test render (Engine::renderToFileForTest):
// the sample-file writer, WAV/RF64 unless another is set, and the capture
// that writeOutputs fills while the render runs the device's blocks.
//
// Threads: the writer and setCapture from the model thread while the
// device's own blocks do not reach the engine; isCapturing and write from
// the thread that runs the blocks (the model thread during the render).
#pragma once

#include "engine/io/audio/OfflineRendering.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class AudioBuffer;
class SampleData;

class TestRenderCapture {
public:
    // Made on the first call. Model thread.
    SampleFileWriter* writer();
    void setWriter(std::unique_ptr<SampleFileWriter> writer) { mWriter = std::move(writer); }
    // Null ends the capture. Model thread.
    void setCapture(SampleData* capture) noexcept { mCapture.store(capture, std::memory_order_release); }
    bool isCapturing() const noexcept VANTOR_NONBLOCKING { return mCapture.load(std::memory_order_acquire) != nullptr; }
    // Copies source channel i (read with the source's mode as the frame
    // stride, at most `channelLimit` channels) into capture channel
    // deviceChannels[i] from frame `offset`, as far as the capture has room;
    // channels the capture lacks are lost. Answers whether a capture was set.
    bool write(const AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames, int32_t offset,
               int32_t channelLimit) noexcept VANTOR_NONBLOCKING;

private:
    std::unique_ptr<SampleFileWriter> mWriter;
    std::atomic<SampleData*> mCapture{nullptr};
};

} // namespace engine
