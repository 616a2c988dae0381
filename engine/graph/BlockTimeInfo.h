// The time record of one engine block, handed to every process callback.
//
// It says which frames the block covers, at which sample rate, where the
// transport stands in musical time at every sample, at which tempo and under
// which time signature. The engine owns one record and fills its audio part
// each block; the transport copies it into the document's record and fills
// the musical part; nodes that run oversampled read the copies scaled by 2,
// 4, 8 or 16 (oversampledCopies[s - 1] for shift s).
//
// Musical time is fixed point (FixedPoint.h): beats 32.32, sample offsets
// 24.8. The per-sample arrays hold one int64 entry per 2^arrayStep samples
// (arrayStep is the oversampling shift of the copy); a null array means the
// values follow from the start position and the tempo. The transport's own
// fields join this record where the comments below mark their place.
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
inline constexpr uint8_t kTransportJumpFlag = 2;  // a position jump at this sample
inline constexpr uint8_t kTransportEventFlag = 4; // a further event: sequencers split here

// A transport history ring: one entry per sample, the newest (the block's
// last sample) at `newest`. No entries when the record has none.
template <typename T>
struct TransportHistoryRing {
    int32_t newest = 0;
    int32_t size = 0;
    const T* entries = nullptr;

    // The entry of block sample s of a block of `frames`, looked up d
    // samples back: newest - max(frames - 1 + d - s, 0), wrapped. Null
    // without entries.
    const T* lookBack(int32_t frames, int32_t s, int32_t d) const noexcept VANTOR_NONBLOCKING
    {
        if (entries == nullptr || size <= 0)
            return nullptr;
        const int64_t back = static_cast<int64_t>(frames) - 1 + d - s;
        int64_t index = (newest - (back > 0 ? back : 0)) % size;
        if (index < 0)
            index += size;
        return &entries[index];
    }
};

struct BlockTimeInfo {
    // Copies for oversampling shifts 1 to 4 (factors 2, 4, 8, 16), null when
    // not made; every copy starts with these null.
    BlockTimeInfo* oversampledCopies[4] = {};
    int64_t position = 0;          // primary beat position at the block start
    int64_t secondaryPosition = 0; // secondary beat position at the block start
    double transportSeconds = 0.0; // transport time at the block start
    // (transport-owned values)
    const double* tempo = nullptr; // beats per minute
    const TimeSignatureEntry* timeSignatures = nullptr;
    double secondsPerBeat = 0.0; // 60 / tempo
    // Set about every 15 ms of audio for the user interface's meters and
    // analysis publishers; never during offline rendering.
    uint8_t uiTick = 0;
    uint8_t playing = 0;
    // (the transport's flags)
    const int64_t* positions = nullptr;           // primary beat position per entry
    const int64_t* cumulativePositions = nullptr; // beats advanced since the block start, frames + 1 entries
    const int64_t* secondaryPositions = nullptr;
    const int64_t* transportArrays[2] = {};
    // The transport history: the beat position (32.32), the flag bytes
    // (kTransport...Flag) and the continuous beat count (32.32, the running
    // sum of the per-sample increments, which position jumps leave alone).
    TransportHistoryRing<int64_t> positionHistory;
    TransportHistoryRing<uint8_t> flagHistory;
    TransportHistoryRing<int64_t> beatCountHistory;
    int64_t beatsAdvanced = 0; // in this block
    int32_t indexes[2] = {-1, -1};
    // (transport-owned values, among them the loop range)
    int64_t blockCounter = 0; // incremented once per engine block
    double shuffleRate = 0.0;
    double shuffleAmount = 0.0;
    // (transport-owned values)
    int64_t timeStamp = 0; // wall-clock nanoseconds
    // (transport-owned pointers)
    int64_t hostTime = 0;       // of the device buffer, nanoseconds
    int64_t samplePosition = 0; // transport time x sample rate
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
    const float* crossfader = nullptr; // one value per frame, -1 (side A) to +1 (side B)

    // Every field 0, the two indexes -1.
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

private:
    // Beats for n samples at the tempo while playing: (float) n x tempo / 60
    // / sample rate, truncated to 32.32; 0 while stopped or without a tempo.
    int64_t tempoBeats(int64_t samples) const noexcept VANTOR_NONBLOCKING;
    // The entry of a per-sample array for a sample index (held to the block).
    int32_t entryIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING;
    // The same for the cumulative array, which has an entry for `frames` too.
    int32_t cumulativeIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
