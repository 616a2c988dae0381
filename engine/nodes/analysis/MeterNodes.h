// The level nodes: the VU meter and the value LED. Both write 32-bit words
// that the user interface samples (AnalysisRecords.h), on the blocks the
// engine marks as user-interface ticks (about every 15 ms).
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/analysis/VuMeterMessages.h"

#include "engine/graph/AtomNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class ValueLedAtom;
class VuMeterAtom;

// vu_meter_atom. Per block: mean squares and peaks per channel (stereo) or
// over all channels (1, 4, 8), peaks decaying by 20 dB in 0.4 s, mean
// squares smoothed with the square of that factor; a stored peak above 1.0
// sets a hold of five writes, counted down before each write, so the clip
// flag is lit for four writes from there. The callback exists while the user
// interface wants values, the input is connected and the input is active
// or the last write was not silent.
class VuMeterNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr float kSilence = 1.0f / 8388608.0f; // 2^-23
    static constexpr int32_t kClipHoldWrites = 5;

    explicit VuMeterNode(VuMeterAtom& atom);

    // 2: the peak hold cleared (also in the record); 3: the channel count.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Index 0 (audio) is the meter's: whether the enclosing chain hears
    // input; a change refreshes the callback. Audio thread.
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override;
    // The enclosing module's reset: levels zeroed, written as 0.
    void reset() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t channelCount() const noexcept VANTOR_NONBLOCKING { return mChannelCount; }
    bool isSilent() const noexcept VANTOR_NONBLOCKING { return mSilent; }

private:
    bool inputsReady() const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;
    void write(std::byte* data) noexcept VANTOR_NONBLOCKING;

    float mMeanSquare[2] = {};
    float mPeak[2] = {};
    float mMaxPeakSinceWrite = 0.0f;
    int32_t mClipHold = 0;
    int32_t mChannelCount;
    bool mHasHistory = false;
    int32_t mCachedFrames = -1;
    float mPeakDecay = 1.0f;
    float mRmsWeight = 1.0f;
    bool mInputActive = false;
    bool mSilent = false;
};

// value_led_atom (and gain_change_meter_atom): the first sample of its
// input, or with voices the sum over the voices the enclosing module lists
// active, written on user-interface ticks when it moved by more than 0.002.
class ValueLedAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr float kThreshold = 0.002f;
    static constexpr size_t kMaxVoices = 128;

    explicit ValueLedAtomNode(ValueLedAtom& atom);
    void setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    size_t voiceInportIndex(uint32_t inport, uint32_t voice) const noexcept VANTOR_NONBLOCKING override;
    bool inputsReady() const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;

    AtomModule* mModule = nullptr;
    float mLastWritten = 0.0f;
    float mIdleValue = 0.0f;
};

} // namespace zrv::core
