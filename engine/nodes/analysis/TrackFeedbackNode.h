// The node of a track's track_feedback atom: the clip launcher's values of
// the track (what plays, since when, how often, when the follow action
// fires), written by the track sequencer and the track node during the
// block and published once per block into the atom's shared-memory record
// while the user interface asks for them (shouldUpdate).
//
// The record: 14 bytes, packed, little-endian, read by the user interface
// at these offsets:
//   0      launch state, low byte (0 nothing, 1 a clip plays, 2 recording)
//   1-4    int32 play count
//   5-8    float beats since the launch: (c - launch position) x 2^-32,
//          0.0 while the launch state is 0; c = the block's first
//          monotonic beat count (per sample, else the block's), the count
//          the launch position is taken on
//   9      follow action pending (0 or 1)
//   10-13  float follow-action span x 2^-32 (beats)
// The fields sit unaligned, so they are written byte by byte; the reader
// reads them without synchronisation, each a plain value.
//
// Threads: construction and destruction on the model thread; the values and
// the publish step on the audio thread.
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>

namespace zrv::core {

class TrackFeedback;

// The launcher values of a track. The track sequencer sets the follow-action
// pair every block and clears the rest while the arrangement plays or the
// track is stopped; the track node copies the clip sequencer's play count.
struct TrackLauncherFeedback {
    int32_t launchState = 0;
    int64_t launchPosition = 0; // 32.32 beats, monotonic
    int32_t playCount = 0;
    bool followActionPending = false;
    int64_t followActionSpan = 0; // 32.32 beats

    bool operator==(const TrackLauncherFeedback&) const = default;
};

class alignas(64) TrackFeedbackNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr size_t kRecordBytes = 14;
    static constexpr size_t kStateOffset = 0, kPlayCountOffset = 1, kSinceLaunchOffset = 5, kPendingOffset = 9,
                            kSpanOffset = 10;

    explicit TrackFeedbackNode(TrackFeedback& atom) noexcept;

    TrackLauncherFeedback& values() noexcept VANTOR_NONBLOCKING { return mValues; }
    const TrackLauncherFeedback& values() const noexcept VANTOR_NONBLOCKING { return mValues; }

    // The publish step: the record written from the values (nothing without
    // a record of 14 bytes at least).
    void publish(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The record's bytes for values at beat count c.
    static void writeRecord(std::byte* data, const TrackLauncherFeedback& values,
                            int64_t c) noexcept VANTOR_NONBLOCKING;

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;

    TrackLauncherFeedback mValues;
};

} // namespace zrv::core
