// The processors of the buffer writer and reader atoms.
//
// BufferWriterAtomProcessor records inport 0 (n x c floats per frame: n = 4
// with the writer's oversample, c the ring's channels) into its voice's
// ring each block; an input of another layout, or none, records silence.
// activate empties the ring for the readers.
//
// BufferReaderAtomProcessor reads its voice's ring (outport 0, n x c floats
// per frame) at the delay inport 0 gives in seconds: D = max(d_min,
// int64(time x k)) in 32.32 samples of the buffer rate, with k = float(rate
// << shift) x n x 2^32 and d_min one block of the buffer rate plus 16
// samples (both fixed at construction), the time held to [0, the ring's
// duration] and NaN read as 0.
// - nearest (0) and linear (1): the block copied from D's whole part back,
//   the delay taken once per block; constant zero while the ring holds too
//   little.
// - fir (2): every sample read by the 16-tap windowed sinc at its own delay
//   (the time's sample i, or i / 4 with oversample); 0 while the ring holds
//   too little.
// - two-channel rings with time_is_scalar clear: fir per channel, channel k
//   at the delay of time channel k.
// Without a ring, with a mode outside 0 ... 2 or an outport of another
// layout the callback is empty.
//
// Messages (audio thread): kBufferMessage (a SharedBufferSetArguments pack:
// the processor swaps its ring with its voice's entry, so the old one is
// released with the pack on the model thread), the interpolation mode and
// the oversample flag (the factor and d_min keep their construction values).
// Built on the model thread; no allocation, no locks, no frees on the audio
// thread.
#pragma once

#include "engine/model/common_atoms/buffers/SharedAudioBuffer.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) BufferWriterAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({}, 0)};

    BufferWriterAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const SharedAudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return mBuffer.get(); }

private:
    base::core::SmartPtr<SharedAudioBuffer> mBuffer;
    int32_t mSamplesPerFrame = 1;
    int64_t mBlockFloats = 0; // n x c x the block's frames
};

class alignas(64) BufferReaderAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    BufferReaderAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    const SharedAudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return mBuffer.get(); }
    int64_t minimumDelay() const noexcept VANTOR_NONBLOCKING { return mMinimumDelay; }
    // The delay for a time in seconds, 32.32 samples of the buffer rate.
    int64_t delayFor(float seconds) const noexcept VANTOR_NONBLOCKING;

private:
    void processCopy(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    template <int32_t Channels>
    void processFir(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processPerChannel(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The outport's buffer when it holds n x c floats per frame, else null.
    engine::AudioBuffer* output(int32_t frames) noexcept VANTOR_NONBLOCKING;

    base::core::SmartPtr<SharedAudioBuffer> mBuffer;
    int32_t mVoice = 0;
    int32_t mMode = 2;
    bool mOversample = false;
    bool mTimeIsScalar = true;
    float mSecondsToDelay = 0.0f; // k
    int64_t mMinimumDelay = 0;    // d_min
};

} // namespace zrv::common_atoms
