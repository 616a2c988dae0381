// An audio device for benchmarks that run the engine without hardware: 48 kHz,
// two channels each way, a fixed block size; what is written is thrown away
// (folded into `sink`, so that the writes are not optimised out). Its inputs
// read silence, or with Inputs::Untouched are left as the engine holds them.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/io/audio/IoDevice.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace bench {

class SinkDevice final : public engine::IoDevice {
public:
    enum class Inputs { Silent, Untouched };

    explicit SinkDevice(int32_t blockSize, Inputs inputs = Inputs::Silent) : mBlockSize(blockSize), mInputs(inputs) {}

    void open() override {}
    void start() override {}
    void attachEngine(engine::Engine*) override {}
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool isRealTime() const override { return false; }
    int32_t getKind() const override { return 0; }
    base::core::String getIdentifier() const override { return base::core::String("sink"); }
    base::core::String getName() const override { return base::core::String("sink"); }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return 48000.0; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return false; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return 0; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return 0; }
    void readInputs(engine::AudioBuffer& destination, const int32_t*, int32_t, int32_t,
                    int32_t) noexcept VANTOR_NONBLOCKING override
    {
        if (mInputs == Inputs::Silent)
            engine::readConstantSilence(destination);
    }
    void writeOutputs(const engine::AudioBuffer& source, const int32_t*, int32_t count, int32_t,
                      int32_t) noexcept VANTOR_NONBLOCKING override
    {
        sink += source.samples()[0] + static_cast<float>(count);
    }
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    bool isStallTolerated() const override { return true; }

    float sink = 0.0f;

private:
    int32_t mBlockSize;
    Inputs mInputs;
};

} // namespace bench
