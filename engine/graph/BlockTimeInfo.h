// The time record of one engine block, handed to every process callback.
//
// It says which frames the block covers, at which sample rate, where the
// transport stands in musical time at every sample, at which tempo and under
// which time signature. The engine owns one record and fills its audio part
// each block; the transport copies it into the document's record and fills
// the musical part; nodes that run oversampled read the copies scaled by 2,
// 4, 8 or 16 (oversampledCopies[s - 1] for shift s). A step that runs on a
// worker of the parallel executor reads a copy that names its thread
// (processorIndex), its oversampled copies included.
//
// Musical time is fixed point (FixedPoint.h): beats 32.32, sample offsets
// 24.8. The per-sample arrays hold one int64 entry per 2^arrayStep samples
// (arrayStep is the oversampling shift of the copy); a null array means the
// values follow from the start position and the tempo. The transport node
// fills the musical fields: positions, tempo, time signatures, its flags,
// offsets, beat ticks and histories (engine/nodes/sequencing/TransportNode.h).
//
// The record is written by its owner before the block and only read while
// the block runs; the helpers below are for the audio thread (no allocation,
// no locks) and keep every array index inside the block's entries.
#pragma once

#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

// The transport's flag bytes in its flag history, per sample.
inline constexpr uint8_t kTransportPlayingFlag = 1;
inline constexpr uint8_t kTransportStartedFlag = 2; // playback started at this sample
inline constexpr uint8_t kTransportStoppedFlag = 4; // playback stopped at this sample
// The same two bits as the sequencing atoms read them: a restart of their
// sequence, and a further event at which they split the block.
inline constexpr uint8_t kTransportJumpFlag = kTransportStartedFlag;
inline constexpr uint8_t kTransportEventFlag = kTransportStoppedFlag;

// A transport history ring: one entry per sample, the newest (the block's
// last sample) at `newest`. No entries when the record has none.
template <typename T>
struct TransportHistoryRing {
    int32_t newest = 0;
    int32_t size = 0;
    const T* entries = nullptr;

    // The look-back that stays inside the ring: d held to [0, size - frames]
    // (0 when the ring is no longer than the block).
    int32_t clampLookBack(int32_t frames, int32_t d) const noexcept VANTOR_NONBLOCKING
    {
        const int32_t most = size > frames ? size - frames : 0;
        return d < 0 ? 0 : (d > most ? most : d);
    }
    // The entry of block sample s of a block of `frames`, looked up d
    // samples back (d clamped as above): newest - max(frames - 1 + d - s, 0),
    // wrapped. Null without entries.
    const T* lookBack(int32_t frames, int32_t s, int32_t d) const noexcept VANTOR_NONBLOCKING
    {
        if (entries == nullptr || size <= 0)
            return nullptr;
        const int64_t back = static_cast<int64_t>(frames) - 1 + clampLookBack(frames, d) - s;
        int64_t index = (newest - (back > 0 ? back : 0)) % size;
        if (index < 0)
            index += size;
        return &entries[index];
    }
};

// A grid line of the time signature crossed in a block (the transport's
// beat ticks).
struct BeatTick {
    int64_t position = 0; // 32.32 beats
    int32_t bar = 0;
    int16_t beat = 0;       // within the bar, from 0
    int16_t subBeat = 0;    // grid unit within the beat, from 0
    int64_t sampleTime = 0; // inside the block, 32.32 samples
    float accent = 0.0f;    // the groove's accent at that sample
};

struct BlockTimeInfo {
    // Copies for oversampling shifts 1 to 4 (factors 2, 4, 8, 16), null when
    // not made; every copy starts with these null.
    BlockTimeInfo* oversampledCopies[4] = {};
    // Primary beat position: where the transport stands after the block's
    // steps (the base of the lookups when the per-sample positions are
    // absent). Secondary: the monotonic beat count after the block.
    int64_t position = 0;
    int64_t secondaryPosition = 0;
    double transportSeconds = 0.0;     // transport time at the block start
    int64_t playbackStartPosition = 0; // 32.32 beats
    double playbackStartSeconds = 0.0;
    const double* tempo = nullptr; // quarter notes per minute, per sample
    const TimeSignatureEntry* timeSignatures = nullptr;
    double secondsPerBeat = 0.0; // 60 / tempo
    // Set about every 15 ms of audio for the user interface's meters and
    // analysis publishers; never during offline rendering.
    uint8_t uiTick = 0;
    uint8_t playing = 0;
    // The transport's flags of this block.
    uint8_t renderingChanged = 0;
    uint8_t recording = 0;
    uint8_t overdubWhenRecording = 0;
    uint8_t overdubPlayingLauncherClips = 0;
    uint8_t writingArrangerAutomation = 0; // never while stopped or in pre-roll
    uint8_t writingClipLauncherAutomation = 0;
    uint8_t jumped = 0;
    uint8_t looped = 0;
    uint8_t started = 0;
    uint8_t stopped = 0;
    uint8_t inPreRoll = 0;
    uint8_t loopOn = 0;
    // The sample offset, relative to this block, at which the pre-roll
    // ended (negative for earlier blocks); INT32_MIN when none.
    int32_t preRollEndOffset = INT32_MIN;
    const int64_t* positions = nullptr; // primary beat position per entry
    // The unwrapped position per entry: the block-start position plus the
    // steps so far, frames + 1 entries (differences are beats advanced).
    const int64_t* cumulativePositions = nullptr;
    const int64_t* secondaryPositions = nullptr; // the monotonic beat count per entry
    const int64_t* steps = nullptr;              // beats advanced during each sample
    const float* accent = nullptr;               // the groove's accent per sample
    // The transport history: the beat position (32.32), the flag bytes
    // (kTransport...Flag), the monotonic beat count (32.32, the running
    // sum of the per-sample steps, which position jumps leave alone), the
    // step and the tempo of every sample.
    TransportHistoryRing<int64_t> positionHistory;
    TransportHistoryRing<uint8_t> flagHistory;
    TransportHistoryRing<int64_t> beatCountHistory;
    TransportHistoryRing<int64_t> stepHistory;
    TransportHistoryRing<double> tempoHistory;
    int64_t beatsAdvanced = 0; // in this block
    int32_t indexes[2] = {-1, -1};
    // Sample offsets in this block, -1 when none.
    int32_t recordStartOffset = -1;
    int32_t recordStopOffset = -1;
    int32_t jumpOffset = -1;
    int64_t jumpFrom = 0; // 32.32 beats
    int64_t jumpTo = 0;
    int64_t loopStart = 0; // 32.32 beats
    int64_t loopEnd = 0;
    int64_t blockCounter = 0; // incremented once per engine block
    double shuffleRate = 0.0;
    double shuffleAmount = 0.0;
    int32_t automationWriteMode = 0; // 1 touch, 2 write, else 0
    int32_t tickCount = 0;
    const BeatTick* beatTicks = nullptr; // tickCount grid lines of the block
    int64_t timeStamp = 0;               // wall-clock nanoseconds
    int64_t hostTime = 0;                // of the device buffer, nanoseconds
    int64_t samplePosition = 0;          // transport time x sample rate
    int64_t totalFrames = 0;
    double sampleRate = 0.0;
    double sampleRateReciprocal = 0.0;
    int64_t beatsPerSample = 0;
    int32_t frames = 0;     // in this block
    int32_t hostFrames = 0; // of the host buffer
    int32_t hostOffset = 0; // of this block in the host buffer
    float framesReciprocal = 0.0f;
    int32_t outputLatency = 0; // frames, from the device
    int32_t arrayStep = 0;     // per-sample arrays hold one entry per 2^arrayStep samples
    int32_t scaledTransportValue = 0;
    int32_t latencyOffset = 0;         // samples, the document's
    const float* crossfader = nullptr; // one value per frame, -1 (side A) to +1 (side B)
    // The processing thread that runs the step reading this record: 0 on the
    // thread that runs the block (the audio thread), else 1 + the index of
    // the pool worker (ParallelComponentExecutor.h hands the workers copies).
    int32_t processorIndex = 0;

    // Every field 0, but the two indexes and the transport's sample offsets
    // -1 and the pre-roll end offset INT32_MIN (none).
    void clear() noexcept VANTOR_NONBLOCKING;
    // Every field of source except the four copy pointers, which become null.
    void copyFrom(const BlockTimeInfo& source) noexcept VANTOR_NONBLOCKING;
    // destination = this record at 2^k times the rate (1 <= k <= 4; other k
    // change nothing): frames, transport sample position, the scaled
    // transport value and the sample rate times 2^k, the array step + k, the
    // reciprocal rate recomputed, the frame reciprocal kept. This record's
    // copy pointer for 2^k becomes destination.
    void makeOversampledCopy(BlockTimeInfo& destination, int32_t k) noexcept VANTOR_NONBLOCKING;

    double getSampleRate() const noexcept VANTOR_NONBLOCKING { return sampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING { return frames; }

    // Primary beat position at a sample index.
    int64_t beatPositionAt(int32_t sample) const noexcept VANTOR_NONBLOCKING;
    // Secondary position of primary position p at sample time t (32.32
    // frames): p + B(k) - A(k) at the sample k = t rounded up, held to a
    // signed 24-bit index.
    int64_t mapPosition(int64_t primary, int64_t sampleTime) const noexcept VANTOR_NONBLOCKING;
    // Beats between two 24.8 offsets: the block's beatsAdvanced for the whole
    // block, else from the cumulative array or the tempo (to held to frames).
    int64_t beatsBetween(int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING;
    // The 24.8 offset (whole samples) within [from, to] at which the
    // transport has advanced `distance` beats beyond `from`; from unchanged
    // for a distance <= 0 or without the cumulative array. Binary search down
    // to 16 entries, then a linear scan; a distance not reached gives the
    // search's lower bound (from's sample when the range has at most 16).
    int32_t offsetOfBeat(int64_t distance, int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING;
    // The time-signature entry at a sample index, or the default 4/4 entry
    // when the record has no table.
    const TimeSignatureEntry& timeSignatureAt(int32_t sample) const noexcept VANTOR_NONBLOCKING;
    // p shifted by the groove: p + (1 - cos(2 pi f rate)) x 2^28 x amount,
    // f the signed fraction of p in beats. At most amount / 8 beat; none on
    // the beat.
    int64_t applyGrooveShuffle(int64_t position) const noexcept VANTOR_NONBLOCKING;
    // The first sample of the block whose flags, read d samples late from
    // the flag history, carry the stopped (findFirstStop) or the started
    // (findFirstStart) bit; -1 when none, without a history or frames.
    int32_t findFirstStop(int32_t d) const noexcept VANTOR_NONBLOCKING;
    int32_t findFirstStart(int32_t d) const noexcept VANTOR_NONBLOCKING;

private:
    // Beats for n samples at the tempo while playing: (float) n x tempo / 60
    // / sample rate, truncated to 32.32; 0 while stopped or without a tempo.
    int64_t tempoBeats(int64_t samples) const noexcept VANTOR_NONBLOCKING;
    int32_t findFirstFlag(uint8_t flag, int32_t d) const noexcept VANTOR_NONBLOCKING;
    // The entry of a per-sample array for a sample index (held to the block).
    int32_t entryIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING;
    // The same for the cumulative array, which has an entry for `frames` too.
    int32_t cumulativeIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
