// The clip pass player: one pass of one note or audio clip, played from the
// clip content's compiled playback events for the note lane chain
// (NoteLaneSequencerChain.h).
//
// A playback event is a packed 38-byte little-endian record (PlaybackRecord
// below): position (32.32 beats in content time; fade events relative to
// the clip's position), type (1 note on, 2 note off, 3 stream start, 4
// stream stop, 5 expression, 6 stream position, 7 gain ramp, 8 stream
// value), channel, key (the stream slot for stream types), expression
// kind, flags (stream settings), value, slope, then two 8-byte fields that
// the engine's list resolves for stream starts (media item, onset
// timeline).
//
// The player walks the list along with the transport: notes go to its note
// outport (NoteEvent, type 12) with note offs of released keys pending
// until the block's end (a note on of the same key cancels them), running
// expressions are refreshed every 128 samples with the value 128 samples
// ahead, and up to two audio streams render through their time-stretch
// engines into its stereo buffer, shaped by three gain envelopes (the
// clip's gain ramps, the loop-pass crossfade, the early-margin fade; the
// last two through a smoothstep) delayed by the delay compensation.
//
// Faults of the peer's records are counted, never followed: a channel
// above 15 or a key above 127 is skipped, an expression with every one of
// the 160 ramps in use is ignored, a note off for a key whose pending slot
// is taken is dropped, a stream event for a slot above 1 is ignored, and a
// stream start without media plays nothing.
//
// Threads: construction (which makes the two stretch engines) and
// destruction on the model thread; installDelayLine's line is made there
// too. Everything else on the audio thread, where nothing allocates.
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "engine/dsp/DelayLine.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/media/timestretch/TimeStretchEngine.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {
class SampleMediaItem;
} // namespace engine

namespace zrv::core {

// One playback event decoded from its 38 bytes (little-endian).
struct PlaybackRecord {
    static constexpr uint32_t kBytes = 38;
    enum Type : uint8_t {
        kNoteOn = 1,
        kNoteOff = 2,
        kStreamStart = 3,
        kStreamStop = 4,
        kExpression = 5,
        kStreamPosition = 6,
        kGainRamp = 7,
        kStreamValue = 8,
    };

    int64_t position = 0;
    uint8_t type = 0;
    uint8_t channel = 0;
    uint8_t key = 0;
    uint8_t expression = 0;
    uint16_t flags = 0;
    float value = 0.0f;
    float slope = 0.0f;

    static PlaybackRecord decode(const uint8_t* bytes) noexcept VANTOR_NONBLOCKING;
    // The note-event type of an expression kind: 0 tuning (2), 1 volume
    // (3), 2 pan (4), 3 timbre (5), 4 pressure (6), 5 → 10, 6 → 12, else 9.
    static int32_t noteEventTypeOf(uint8_t expression) noexcept VANTOR_NONBLOCKING;
};

// One stream slot: its stretch engine and the settings of the running
// stream.
class AudioPlayerProcessor {
public:
    explicit AudioPlayerProcessor(base::core::SmartPtr<TimeStretchEngine> engine) noexcept : mEngine(std::move(engine))
    {
    }
    virtual ~AudioPlayerProcessor();

    TimeStretchEngine& engine() const noexcept VANTOR_NONBLOCKING { return *mEngine; }
    // Stores the settings of a stream start's flags.
    void storeSettings(uint16_t flags, engine::SampleMediaItem* media) noexcept VANTOR_NONBLOCKING;
    bool sameSettings(uint16_t flags) const noexcept VANTOR_NONBLOCKING;

    base::core::SmartPtr<TimeStretchEngine> mEngine;
    int32_t mWarpMode = 0;  // bits 8-11
    int32_t mSettingA = 0;  // bits 4-5
    int32_t mSettingB = 0;  // bits 12-15
    int32_t mSettingC = 0;  // bits 6-7
    bool mReverse = false;  // bit 0
    bool mSwitch1 = false;  // bit 1
    bool mSwitch2 = false;  // bit 2
    double mPosition = 0.0; // last set
    double mRate = 0.0;     // last set
    engine::SampleMediaItem* mMedia = nullptr;
};

// One running expression ramp (channel -1: free). `at` is the 24.8 sample
// of the block that value stands for.
struct ExpressionRamp {
    int32_t channel = -1;
    int32_t key = -1;
    int32_t kind = -1;
    float value = 0.0f;
    float slope = 0.0f;
    int32_t samplesLeft = 0;
    int32_t at = 0;
};

class ClipPassPlayer {
public:
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kRamps = 160;
    static constexpr int32_t kRampSamples = 128;
    static constexpr uint32_t kNoteType = 12;
    static constexpr uint32_t kNoteCapacity = 32;
    static constexpr int64_t kHalfBeat = int64_t{1} << 31;

    // Makes a stream slot's engine for the engine's sample rate (model
    // thread).
    using EngineFactory = std::function<base::core::SmartPtr<TimeStretchEngine>(float sampleRate)>;
    // The engine's background stretch engine for the sample rate.
    static base::core::SmartPtr<TimeStretchEngine> makeBackgroundEngine(float sampleRate);

    // frames: the engine's block size. Model thread.
    ClipPassPlayer(uint32_t frames, float sampleRate, const EngineFactory& factory = makeBackgroundEngine);
    ~ClipPassPlayer();
    ClipPassPlayer(const ClipPassPlayer&) = delete;
    ClipPassPlayer& operator=(const ClipPassPlayer&) = delete;

    void beginBlock(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING;
    // Starts clip K at time t (24.8) where the transport stands at g, from
    // content position s and fade position f, from the arrangement or not.
    void startAt(const engine::BlockTimeInfo& T, NoteClipEventNode* K, int32_t t, int64_t g, int64_t s, int64_t f,
                 bool fromArrangement) noexcept VANTOR_NONBLOCKING;
    void render(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void stopNow(const engine::BlockTimeInfo& T, int32_t t, bool keepStreams) noexcept VANTOR_NONBLOCKING;
    void release(const engine::BlockTimeInfo& T, int32_t t, bool keepStreams) noexcept VANTOR_NONBLOCKING;
    void endBlock(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING;
    // No clip, nothing of it kept (the notes and streams are not touched).
    void reset() noexcept VANTOR_NONBLOCKING;

    // The delay compensation: each engine's look-ahead and the gain delay,
    // whose new line (one channel, made on the model thread for n samples;
    // null for none) is exchanged with the held one, which comes back in
    // line for the model thread to free.
    void setDelayCompensation(int32_t n, std::unique_ptr<engine::DelayLine>& line) noexcept VANTOR_NONBLOCKING;
    // A line for a delay compensation of n samples (null for n <= 0). Model
    // thread.
    static std::unique_ptr<engine::DelayLine> makeDelayLine(int32_t n);

    // Writes the content's play-position indicator (-1 when not playing).
    void writeIndicator(float value) noexcept VANTOR_NONBLOCKING;

    // --- the chain's view --------------------------------------------------
    bool playsClip() const noexcept VANTOR_NONBLOCKING { return mEvents != nullptr; }
    // Held notes, pending note offs or an active stream.
    bool playsAnything() const noexcept VANTOR_NONBLOCKING;
    bool audioPlayed() const noexcept VANTOR_NONBLOCKING { return mAudioPlayed; }
    engine::EventOutport& noteOutport() noexcept VANTOR_NONBLOCKING { return mNoteOutport; }
    engine::AudioOutport& audioOutport() noexcept VANTOR_NONBLOCKING { return mAudioOutport; }
    engine::EventBuffer<engine::NoteEvent>& notes() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(mNoteOutport.buffer());
    }
    engine::AudioBuffer& audio() noexcept VANTOR_NONBLOCKING { return *mAudioOutport.buffer(); }
    NoteClipEventNode* clip() const noexcept VANTOR_NONBLOCKING { return mClip; }
    NoteClipContentTimelineNode* content() const noexcept VANTOR_NONBLOCKING { return mContent; }
    int64_t position() const noexcept VANTOR_NONBLOCKING { return mPosition; }
    bool isHeld(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING;
    bool isStreamActive(int32_t slot) const noexcept VANTOR_NONBLOCKING { return (mActiveStreams >> slot & 1) != 0; }
    int32_t expressionCount() const noexcept VANTOR_NONBLOCKING { return mExpressionCount; }
    int32_t delayCompensation() const noexcept VANTOR_NONBLOCKING { return mDelayCompensation; }
    AudioPlayerProcessor& stream(int32_t slot) noexcept VANTOR_NONBLOCKING { return *mStreams[slot & 1]; }

    // Faults counted since construction.
    struct Faults {
        uint32_t badNoteRecords = 0;  // channel above 15 or key above 127
        uint32_t droppedRamps = 0;    // all 160 ramps in use
        uint32_t droppedNoteOffs = 0; // pending slot taken
        uint32_t badStreamSlots = 0;  // stream event for a slot above 1
        uint32_t missingMedia = 0;    // stream start without a sample
    };
    const Faults& faults() const noexcept VANTOR_NONBLOCKING { return mFaults; }

    // Set by the chain.
    bool mShowsPosition = false;
    float mClipGain = 1.0f, mClipGainSlope = 0.0f;
    float mCrossfadeGain = 0.0f, mCrossfadeSlope = 0.0f;
    float mMarginGain = 0.0f, mMarginSlope = 0.0f;

private:
    void noteOn(const engine::BlockTimeInfo& T, int32_t t, int32_t c, int32_t k,
                float velocity) noexcept VANTOR_NONBLOCKING;
    void noteOff(int32_t t, int32_t c, int32_t k, float velocity) noexcept VANTOR_NONBLOCKING;
    void writeNote(int32_t t, int32_t type, int32_t c, int32_t k, float value,
                   int32_t ramp) noexcept VANTOR_NONBLOCKING;
    void addPendingNoteOff(int32_t t, int32_t c, int32_t k) noexcept VANTOR_NONBLOCKING;
    void setHeld(int32_t c, int32_t k, bool held) noexcept VANTOR_NONBLOCKING;

    void startExpression(const engine::BlockTimeInfo& T, int32_t t, int32_t c, int32_t k, int32_t kind, float value,
                         float slope) noexcept VANTOR_NONBLOCKING;
    void advanceRamp(const engine::BlockTimeInfo& T, ExpressionRamp& e, int32_t t) noexcept VANTOR_NONBLOCKING;
    void advanceRamps(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void freeRamp(ExpressionRamp& e) noexcept VANTOR_NONBLOCKING;
    // The ramp's value and samples left at t (not before its sample).
    static void bringForward(const engine::BlockTimeInfo& T, ExpressionRamp& e, int32_t t) noexcept VANTOR_NONBLOCKING;
    void updateExpressionCount() noexcept VANTOR_NONBLOCKING;

    void handle(const engine::BlockTimeInfo& T, int32_t t, uint32_t index) noexcept VANTOR_NONBLOCKING;
    void streamStart(const engine::BlockTimeInfo& T, int32_t slot, const PlaybackRecord& r,
                     engine::SampleMediaItem* media, engine::EngineNode* warp) noexcept VANTOR_NONBLOCKING;
    void streamExpression(int32_t slot, int32_t kind, float value, float slope) noexcept VANTOR_NONBLOCKING;
    void stopStream(const engine::BlockTimeInfo& T, int32_t slot) noexcept VANTOR_NONBLOCKING;
    // What startAt's pass over the records before s found for a stream slot
    // (record indexes, -1 for none): its last start, its last position
    // event after it and the span of its value and expression events.
    struct StreamChase {
        int32_t start = -1;
        int32_t lastPosition = -1;
        int32_t firstSetting = -1;
        int32_t lastSetting = -1;
        void extend(int32_t index) noexcept VANTOR_NONBLOCKING
        {
            if (firstSetting < 0)
                firstSetting = index;
            lastSetting = index;
        }
    };
    void restartStreams(const engine::BlockTimeInfo& T, int32_t t, int64_t s,
                        const StreamChase* streams) noexcept VANTOR_NONBLOCKING;

    void renderStreamsAndGains(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void applyGains(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void applyGainSpan(const engine::BlockTimeInfo& T, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING;
    void markSilent() noexcept VANTOR_NONBLOCKING;

    // Beats per sample at sample x (per-sample steps, else the tempo while
    // playing, else 0).
    static double beatsPerSample(const engine::BlockTimeInfo& T, int32_t x) noexcept VANTOR_NONBLOCKING;
    // The whole-sample 24.8 time in [from, to] where distance beats from
    // `from` are reached.
    static int32_t sampleAt(const engine::BlockTimeInfo& T, int64_t distance, int32_t from,
                            int32_t to) noexcept VANTOR_NONBLOCKING;
    PlaybackRecord record(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    uint32_t eventCount() const noexcept VANTOR_NONBLOCKING;
    uint32_t fadeCount() const noexcept VANTOR_NONBLOCKING;
    PlaybackRecord fadeRecord(uint32_t index) const noexcept VANTOR_NONBLOCKING;

    std::unique_ptr<AudioPlayerProcessor> mStreams[2];
    engine::EventOutport mNoteOutport;
    engine::AudioOutport mAudioOutport;
    uint32_t mFrames;
    NoteClipEventNode* mClip = nullptr;
    NoteClipContentTimelineNode* mContent = nullptr;
    bool mIsAudio = false;
    bool mIsInstrument = false;
    const EnginePlaybackEvents* mEvents = nullptr;
    const FadeRecordList* mFadeEvents = nullptr;
    int64_t mPosition = 0;
    int64_t mFadePosition = 0;
    int64_t mEndPosition = INT64_MAX;
    uint64_t mHeldNotes[kChannels][2] = {};
    uint32_t mActiveStreams = 0;
    bool mHasPendingNoteOffs = false;
    engine::NoteEvent mPendingNoteOffs[kChannels][kKeys];
    engine::SampleMediaItem* mKeptStreamMedia[2] = {};
    int32_t mEventIndex = -1;
    int32_t mFadeEventIndex = -1;
    bool mFromArrangement = false;
    bool mStopping = false;
    bool mAudioPlayed = false;
    bool mRestarting = false; // beginBlock's restart keeps the kept streams
    int32_t mExpressionCount = 0;
    // The earliest segment end of the running ramps (24.8), or INT32_MAX.
    int32_t mNextRampDue = INT32_MAX;
    int32_t mDelayCompensation = 0;
    std::unique_ptr<engine::DelayLine> mGainDelay;
    ExpressionRamp mExpressions[kRamps];
    // startAt's pass, per key (record indexes, -1 for none): the note on
    // that holds it; the span of its expressions, which belongs to that
    // note on when it begins after it; and, when chasing, the first note
    // off after s. Apart, so that the pass over the records touches the
    // note ons alone.
    struct ExpressionSpan {
        int32_t first = -1;
        int32_t last = -1;
    };
    int32_t mChaseOn[kChannels][kKeys];
    ExpressionSpan mChaseExpressions[kChannels][kKeys];
    int32_t mChaseOff[kChannels][kKeys];
    Faults mFaults;
};

} // namespace zrv::core
