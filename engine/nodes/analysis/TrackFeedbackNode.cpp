/*
 * Copies one track's launcher values into a packed 14-byte shared-memory record once per block.
 * Other nodes fill mValues through values(); the process callback is publish, which fetches the
 * record, picks the block's beat count and passes both to writeRecord. Without a record or block
 * time it leaves everything as it was.
 */
#include "engine/nodes/analysis/TrackFeedbackNode.h"

#include "engine/model/core/track/TrackFeedback.h"

#include <cstring>

namespace zrv::core {

namespace {

void putBytes(std::byte* at, uint32_t bits) noexcept VANTOR_NONBLOCKING
{
    // Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01, and at
    // needs no alignment.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xffu);
}

// 2^32 units make one beat, so 6,442,450,944 gives 1.5.
float beatsOf(int64_t fixed) noexcept VANTOR_NONBLOCKING { return static_cast<float>(fixed) * (1.0f / 4294967296.0f); }

uint32_t bitsOf(float value) noexcept VANTOR_NONBLOCKING
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TrackFeedbackNode::TrackFeedbackNode(TrackFeedback& atom) noexcept : SharedMemoryAnalysisAtomNode(atom) {}

engine::ProcessCallback TrackFeedbackNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TrackFeedbackNode::publish>(this);
}

void TrackFeedbackNode::writeRecord(std::byte* data, const TrackLauncherFeedback& values,
                                    int64_t c) noexcept VANTOR_NONBLOCKING
{
    data[kStateOffset] = static_cast<std::byte>(values.launchState & 0xff);
    putBytes(data + kPlayCountOffset, static_cast<uint32_t>(values.playCount));
    // The difference is taken unsigned, because it wraps where a signed overflow would be
    // undefined.
    const int64_t since =
        values.launchState != 0
            ? static_cast<int64_t>(static_cast<uint64_t>(c) - static_cast<uint64_t>(values.launchPosition))
            : 0;
    putBytes(data + kSinceLaunchOffset, bitsOf(values.launchState != 0 ? beatsOf(since) : 0.0f));
    data[kPendingOffset] = static_cast<std::byte>(values.followActionPending ? 1 : 0);
    putBytes(data + kSpanOffset, bitsOf(beatsOf(values.followActionSpan)));
}

void TrackFeedbackNode::publish(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    std::byte* data = recordFor(kRecordBytes);
    if (data == nullptr || time == nullptr)
        return;
    const int64_t c = time->secondaryPositions != nullptr ? time->secondaryPositions[0] : time->secondaryPosition;
    writeRecord(data, mValues, c);
}

} // namespace zrv::core
