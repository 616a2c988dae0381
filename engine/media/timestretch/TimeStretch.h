// The contracts between a time-stretch engine, its source reader and the
// stretch workers.
//
// Positions are signed 64-bit 32.32 counts of source frames (the integer
// frame in the upper 32 bits), counted from the clip's start in playback
// direction; a rate is 32.32 source frames consumed per output frame (2^32
// is 1.0). The pitch ratio is a float, 2^(pitch / 12) x source rate / engine
// rate: the read step of workers that transpose by resampling. The formant
// shift is in semitones; beats are 32.32 beats and beats per sample is 32.32
// beats per output frame.
//
// A worker produces at most kStretchBlockFrames frames per write: its output
// goes through two arrays of that many floats on its stack and one write per
// block. Workers and readers run on the engine's stretch thread (a deadline
// pool worker); after construction nothing here allocates, locks or blocks.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <limits>

namespace zrv::core {

inline constexpr int32_t kStretchBlockFrames = 1024;
inline constexpr int64_t kStretchUnity = int64_t{1} << 32;
// What a boundary query answers when there is no boundary.
inline constexpr int64_t kNoSliceBoundary = std::numeric_limits<int64_t>::max();

// The 32.32 position of a whole frame, and the whole frame of a position.
constexpr int64_t framePosition(int64_t frame) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(frame) << 32);
}
constexpr int64_t wholeFrame(int64_t position) noexcept { return position >> 32; }

// The source of a worker: the sample's frames in playback order.
class TimeStretchReader {
public:
    virtual ~TimeStretchReader() = default;
    // The next frameCount frames (left, right; right == left for a mono
    // source); false when they are not available yet, and nothing is
    // consumed then.
    virtual bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING = 0;
    // Stores in result the source position of the first slice boundary
    // after `after` (kNoSliceBoundary when there is none) and returns it.
    // timelinePosition is the worker's source position at output frame
    // frameIndex of the current block.
    virtual int64_t& nextSliceBoundary(int64_t& result, int64_t timelinePosition, int64_t after,
                                       int32_t frameIndex) noexcept VANTOR_NONBLOCKING = 0;
    // Advances the read position without reading.
    virtual void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING = 0;
};

// Where a worker delivers its stereo frames: the engine's interleaved ring
// and the block's volume, gain and pan ramps (slopes per beat). Built by the
// engine for each process call.
struct StretchOutputWriter {
    int32_t ringSize = 0;   // floats, a power of two
    int32_t writeIndex = 0; // next float, kept below ringSize
    float* ring = nullptr;  // left at even, right at odd indices
    float volume = 1.0f;
    float volumeSlope = 0.0f;
    float gain = 1.0f;
    float gainSlope = 0.0f;
    float pan = 0.0f;
    float panSlope = 0.0f;
    int64_t beatsPerSample = 0; // 32.32 beats per output frame

    // Stores the frames. With neutral ramps (volume 1, gain 1, pan 0, all
    // slopes 0) a plain interleaving copy; otherwise each frame is scaled by
    // the gain clamped to [0, 1], times volume^3 when the volume ramp is not
    // neutral, and by the pan law 1.1805121 a - 0.180356 a^2 (a = 1 - pan
    // left, 1 + pan right) when the pan ramp is not neutral, and the ramps
    // advance by beatsPerSample x slope per frame.
    void write(int32_t frameCount, const float* left, const float* right) noexcept VANTOR_NONBLOCKING;
    // Stores frameCount silent frames; the ramps stay.
    void writeSilence(int32_t frameCount) noexcept VANTOR_NONBLOCKING;

    bool neutral() const noexcept VANTOR_NONBLOCKING
    {
        return volume == 1.0f && volumeSlope == 0.0f && gain == 1.0f && gainSlope == 0.0f && pan == 0.0f &&
               panSlope == 0.0f;
    }
};

// A stretching algorithm. Each worker keeps its own playback state; reset
// forgets it, and the next process starts at source position 0.
class TimeStretchWorker {
public:
    TimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate) noexcept
        : mChannelCount(channelCount), mSourceSampleRate(sourceSampleRate), mEngineSampleRate(engineSampleRate)
    {
    }
    virtual ~TimeStretchWorker() = default;
    TimeStretchWorker(const TimeStretchWorker&) = delete;
    TimeStretchWorker& operator=(const TimeStretchWorker&) = delete;

    virtual void reset() noexcept VANTOR_NONBLOCKING = 0;
    // Produces exactly frameCount (>= 0) stereo frames from source into out.
    virtual void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                         float pitchRatio, float formantSemitones,
                         int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING = 0;
    // Moves the end of the sample (integer source frame); most workers have
    // no end and ignore it.
    virtual void setEnd(int64_t endFrame) noexcept VANTOR_NONBLOCKING;

    int32_t channelCount() const noexcept { return mChannelCount; }
    int32_t sourceSampleRate() const noexcept { return mSourceSampleRate; }
    int32_t engineSampleRate() const noexcept { return mEngineSampleRate; }

protected:
    int32_t mChannelCount;
    int32_t mSourceSampleRate;
    int32_t mEngineSampleRate;
};

} // namespace zrv::core
