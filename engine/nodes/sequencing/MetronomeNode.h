// The metronome's node and processor: short synthesised clicks on the grid
// lines the transport reports in the block time record (its beat ticks).
//
// MetronomeProcessor has one stereo audio outport. Its clicks are built
// once, at the engine's sample rate R: N = int64(R x 0.0058049886) samples
// in single precision (256 at 44.1 kHz, 278 at 48 kHz), a square wave that begins negative under
// a half-cosine decay; the bar click at 1200 Hz and 0 dB, the beat click at
// 600 Hz and 0 dB, the tick click at 600 Hz and -20 dB.
//
// Per block: the processor is active while the transport plays and either
// the metronome is enabled or the engine configuration's "always play the
// metronome during pre-roll" holds in a pre-roll block. Inactive, its output
// is a constant zero block and the waiting clicks are dropped (the sounding
// one stops too). Active, every beat tick becomes a waiting click: beat 0 of
// sub-beat 0 a bar click, another beat of sub-beat 0 a beat click, any other
// sub-beat a tick click (only with play ticks), starting at the tick's
// sample rounded up (24.8 fixed point), with the gain 1 + 0.5 x the tick's
// accent. A waiting click starts on the first sample i at which its start
// sample is less than i - the alignment delay (at most one per sample; a new
// click cuts the sounding one); the click's samples are scaled by its gain
// times 10^(level / 20). Waiting clicks carry over to the next block with
// their start moved back by the block's frames.
//
// Waiting clicks sit in a ring of kRingSize entries. The alignment delay is
// held to the transport's two-second history (int(2 x R) samples either
// way), so the ring never has to hold more than that; a click that still
// finds the ring full is dropped and counted (droppedClicks).
//
// MetronomeNode owns the processor, runs the processor's callback as its
// own, passes every node message to it, and points the node of the
// metronome's output audio source at the processor's outport. That source
// goes only with the metronome: the node deletes its node with itself, and
// lets go of it when it is disposed on its own (NodeEmbedder).
//
// Node messages (the metronome's applies):
//   0 bool    metronome enabled
//   1 double  level, dB
//   2 bool    play ticks
//   3 int32   time alignment delay, samples
//
// Threads: construction and initialize on the model thread; messages and
// blocks on the audio thread, where nothing allocates, locks or blocks.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class AudioSourceNode;
class Metronome;
class MetronomeNode;

class alignas(64) MetronomeProcessor final : public engine::DynamicPortsProcessor {
public:
    enum Message : int32_t {
        kEnabledMessage = 0,   // bool
        kLevelMessage = 1,     // double dB
        kPlayTicksMessage = 2, // bool
        kAlignmentMessage = 3, // int32 samples
    };
    enum Kind : int32_t { kSilent = 0, kBarClick = 1, kBeatClick = 2, kTickClick = 4 };
    static constexpr int32_t kRingSize = 2048;
    static constexpr uint32_t kOutputPortType = 1; // float audio, two channels
    static constexpr uint32_t kDefaultFrames = 1024;

    struct ClickEvent {
        int32_t start = 0; // sample offset in the block, 24.8
        int32_t kind = kSilent;
        float gain = 0.0f;
    };

    // The description with the one outport.
    static engine::ProcessorDescription describe();
    // The clicks at the current engine's sample rate (48 kHz without one);
    // std::bad_alloc when memory runs out. Model thread.
    explicit MetronomeProcessor(const engine::ProcessorDescription& description);
    ~MetronomeProcessor() override;

    // The description's block size, or kDefaultFrames without an engine.
    uint32_t getOutportFrames(uint32_t index, uint32_t defaultFrames) override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Settings, before the processor runs (model thread) or between blocks.
    void setEnabled(bool on) noexcept VANTOR_NONBLOCKING { mEnabled = on; }
    void setPlayTicks(bool on) noexcept VANTOR_NONBLOCKING { mPlayTicks = on; }
    // 10^(dB / 20); NaN keeps the gain.
    void setLevel(double decibels) noexcept VANTOR_NONBLOCKING;
    // Held to the history (see the file comment).
    void setAlignmentDelay(int32_t samples) noexcept VANTOR_NONBLOCKING;
    void setNode(MetronomeNode* node) noexcept VANTOR_NONBLOCKING { mNode = node; }

    engine::AudioOutport* output() noexcept VANTOR_NONBLOCKING;
    bool isEnabled() const noexcept VANTOR_NONBLOCKING { return mEnabled; }
    bool playsTicks() const noexcept VANTOR_NONBLOCKING { return mPlayTicks; }
    float levelGain() const noexcept VANTOR_NONBLOCKING { return mLevelGain; }
    int32_t alignmentDelay() const noexcept VANTOR_NONBLOCKING { return mAlignmentDelay; }
    int32_t maximumDelay() const noexcept VANTOR_NONBLOCKING { return mMaximumDelay; }
    int32_t clickLength() const noexcept VANTOR_NONBLOCKING { return mClickLength; }
    int32_t pendingClicks() const noexcept VANTOR_NONBLOCKING;
    uint64_t droppedClicks() const noexcept VANTOR_NONBLOCKING { return mDropped; }
    double sampleRate() const noexcept VANTOR_NONBLOCKING { return mSampleRate; }
    // The click of a kind (null for kSilent or another value).
    const float* click(int32_t kind) const noexcept VANTOR_NONBLOCKING;

private:
    void queue(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING;
    void silence(engine::AudioBuffer& out) noexcept VANTOR_NONBLOCKING;

    double mSampleRate;
    int32_t mClickLength;
    int32_t mMaximumDelay;
    std::unique_ptr<float[]> mBarClick;
    std::unique_ptr<float[]> mBeatClick;
    std::unique_ptr<float[]> mTickClick;
    bool mEnabled = false;
    bool mPlayTicks = false;
    float mLevelGain = 1.0f;
    float mCurrentGain = 0.0f;
    int32_t mCurrentKind = kSilent;
    int32_t mCurrentIndex = 0;
    int32_t mAlignmentDelay = 0;
    int32_t mReadIndex = 0;
    int32_t mWriteIndex = 0;
    uint64_t mDropped = 0;
    MetronomeNode* mNode = nullptr;
    ClickEvent mEvents[kRingSize];
};

class alignas(64) MetronomeNode final : public ComponentNode, public engine::NodeEmbedder {
public:
    // The processor, its settings from the metronome. std::bad_alloc when
    // memory runs out. Model thread.
    explicit MetronomeNode(Metronome& metronome);
    // Deletes the output source's node and the processor. Model thread.
    ~MetronomeNode() override;

    // The component node's set-up, then the output source's node (made when
    // absent) pointed at the processor's outport. Model thread.
    void initialize() override;
    // Every message to the processor; the voice count as every component
    // node.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The processor's callback, refreshed.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    MetronomeProcessor& processor() noexcept VANTOR_NONBLOCKING { return *mProcessor; }
    AudioSourceNode* outputNode() const noexcept VANTOR_NONBLOCKING { return mOutputNode; }

private:
    Metronome& mMetronome;
    std::unique_ptr<MetronomeProcessor> mProcessor;
    AudioSourceNode* mOutputNode = nullptr;
};

} // namespace zrv::core
