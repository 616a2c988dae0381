// The processors of the FFT and IFFT atoms.
//
// FftAtomProcessor cuts its input (inport 0, channel 0) into frames of N =
// 2^order samples, hop N - h apart (h = min(int(N x overlap), N - 1)), and
// at the first sample position after a frame is complete writes the
// spectrum of the windowed frame (forward transform scaled by 1/N, all N
// bins) into the next frame of its ring and a spectrum event pointing at it
// to outport 0 (SpectrumFrames.h). The ring holds ceil(block / shortest
// hop) + 1 frames, so every event of a block has a frame of its own, and
// the outport is sized for as many events: nothing grows on the audio
// thread.
//
// IfftAtomProcessor turns spectrum events (inport 0) back into a signal
// (outport 0; every channel carries it) by overlap-add: at each event the
// unscaled inverse transform of its spectrum, times the window, plus the
// unread tail of the current frame, becomes the current frame. Before the
// first event, and past a frame's end, it writes zeros. A frame made for
// another N reads as silence, reported once.
//
// Both take order, window and overlap from their atom at construction
// (order: AbstractFftAtom::getFftOrder; without an atom 10, Rectangular,
// overlap 0); message 0 (AbstractFftAtom::kWindowMessage) sets the window (an int32 window id: the table's
// window for it and the current order; ids outside 0 ... 34 mean
// Rectangular), message 1 the FFT's overlap (a double, held to [0, 0.9],
// NaN as 0). A changed order needs new processors.
//
// FFT plans and buffers are made by the constructors (the thread that builds
// processors); messages and callbacks run on the audio thread: no
// allocation, no locks.
#pragma once

#include "engine/model/common_atoms/spectral/SpectrumFrames.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include "platform/signal/RealFft.h"

#include <cstdint>
#include <memory>

namespace engine {
class EventBufferBase;
}

namespace zrv::common_atoms {

inline constexpr int32_t kFallbackFftOrder = 10;
inline constexpr double kMaximumOverlap = 0.9;

// The table's window for a window id and order: Rectangular for ids outside
// 0 ... 34; null while the process has no window table (read as all ones).
const float* fftWindow(int32_t windowId, int32_t order) noexcept VANTOR_NONBLOCKING;
// h for N and an overlap: min(int(N x overlap), N - 1), the overlap held to
// [0, kMaximumOverlap] first (NaN as 0).
int32_t overlapSamples(int32_t size, double overlap) noexcept VANTOR_NONBLOCKING;

class alignas(64) FftAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kAnyPort}, 1)};

    explicit FftAtomProcessor(const engine::ProcessorDescription& description);
    ~FftAtomProcessor() override;

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t order() const noexcept VANTOR_NONBLOCKING { return mOrder; }
    int32_t size() const noexcept VANTOR_NONBLOCKING { return mSize; }
    int32_t overlapSamples() const noexcept VANTOR_NONBLOCKING { return mOverlapSamples; }
    const float* window() const noexcept VANTOR_NONBLOCKING { return mWindow; }
    const SpectrumFrameRing& frames() const noexcept VANTOR_NONBLOCKING { return mFrames; }

private:
    void transformFrame(int32_t t) noexcept VANTOR_NONBLOCKING;

    int32_t mOrder;
    int32_t mSize;
    double mOverlap = 0.0;
    int32_t mOverlapSamples = 0;
    const float* mWindow = nullptr;
    std::unique_ptr<platform::signal::RealFft> mFft;
    std::unique_ptr<float[]> mFrame;    // N samples being filled
    std::unique_ptr<float[]> mWindowed; // N samples, the transform's input
    SpectrumFrameRing mFrames;
    engine::EventBufferBase* mEvents = nullptr; // outport 0's, when it is a spectrum outport
    int32_t mFill = 0;
};

class alignas(64) IfftAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kAnyPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit IfftAtomProcessor(const engine::ProcessorDescription& description);
    ~IfftAtomProcessor() override;

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t order() const noexcept VANTOR_NONBLOCKING { return mOrder; }
    int32_t size() const noexcept VANTOR_NONBLOCKING { return mSize; }
    const float* window() const noexcept VANTOR_NONBLOCKING { return mWindow; }

private:
    // Output samples [from, to) of channel-count `channels` from the current
    // frame, zeros past its end.
    void writeStretch(float* out, uint32_t channels, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void takeFrame(const float* spectrum) noexcept VANTOR_NONBLOCKING;

    int32_t mOrder;
    int32_t mSize;
    std::unique_ptr<platform::signal::RealFft> mFft;
    const float* mWindow = nullptr;
    std::unique_ptr<float[]> mBuffers[2]; // N samples each
    int32_t mCurrent = 0;
    int32_t mReadPosition = 0;
    bool mMismatchReported = false;
};

} // namespace zrv::common_atoms
