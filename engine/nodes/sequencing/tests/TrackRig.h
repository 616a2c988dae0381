// What the track sequencer tests share: a fake track node that records what
// the sequencer reports (the messages to the model, its launch ring, its
// launcher values, the clip time signatures it hands on) and holds the
// track's launcher column; and a transport of 1/256 beat per sample (a
// block of 512 samples is two beats) with a beat tick on every sixteenth,
// carrying bar, beat and sub-beat under 4/4.
#pragma once

#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/sequencing/tests/ClipRig.h"
#include "engine/nodes/sequencing/tests/SlotRig.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace track_rig {

using clip_rig::kBeat;
using clip_rig::kSampleBeats;

// A message to the track's model object as the fake track saw it.
struct Message {
    int32_t id = 0;
    int16_t type = 0; // of the first value, 0 without one
    const void* object = nullptr;
    bool flag = false;

    bool operator==(const Message&) const = default;
};

class FakeTrack final : public zrv::core::TrackSequencerHost {
public:
    explicit FakeTrack(uint32_t seed = 1) : navigator(seed) { messages.reserve(4096); }

    void postToTrackModel(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING override
    {
        Message m;
        m.id = id;
        if (arguments != nullptr && arguments->getCount() > 0) {
            m.type = arguments->getType(0);
            if (m.type == engine::Arguments::OBJECT || m.type == engine::Arguments::POINTER)
                m.object = arguments->getPointer(0);
            if (m.type == engine::Arguments::BOOL)
                m.flag = arguments->getBool(0);
        }
        if (keepMessages && messages.size() < messages.capacity())
            messages.push_back(m);
        ++messageCount;
    }
    zrv::core::LaunchReportRing& launchReports() noexcept VANTOR_NONBLOCKING override { return ring; }
    zrv::core::TrackLauncherFeedback& launcherFeedback() noexcept VANTOR_NONBLOCKING override { return feedback; }
    zrv::core::ClipSlotNavigator& clipSlots() noexcept VANTOR_NONBLOCKING override { return navigator; }
    bool appliesClipTimeSignatures() const noexcept VANTOR_NONBLOCKING override { return clipSignatures; }
    void
    applyLauncherClipTimeSignature(const engine::BeatTick& tick,
                                   const engine::TimeSignatureEntry& signature) noexcept VANTOR_NONBLOCKING override
    {
        lastSignatureTick = tick.position;
        lastSignatureWord = signature.word;
    }

    // The messages since the last call, and the ring's kinds since then.
    std::vector<Message> takeMessages()
    {
        std::vector<Message> out = messages;
        messages.clear();
        return out;
    }
    std::vector<int32_t> takeReports()
    {
        std::vector<int32_t> kinds;
        while (!ring.isEmpty())
            kinds.push_back(ring.take().kind);
        return kinds;
    }

    std::vector<Message> messages;
    bool keepMessages = true;
    int64_t messageCount = 0;
    zrv::core::LaunchReportRing ring;
    zrv::core::TrackLauncherFeedback feedback;
    zrv::core::ClipSlotNavigator navigator;
    bool clipSignatures = false;
    int64_t lastSignatureTick = -1;
    uint32_t lastSignatureWord = 0;
};

// The transport's flags of a block.
struct BlockFlags {
    bool playing = true;
    bool started = false;
    bool stopped = false;
    bool recording = false;
    int32_t recordStart = -1;
    int32_t recordStop = -1;
    int32_t jumpOffset = -1;
    double jumpFrom = 0.0;
    double jumpTo = 0.0;
};

// Blocks of `frames` samples from a start (beats), ticks on the sixteenths
// they cross, flags as the test sets them.
class Transport {
public:
    explicit Transport(int32_t frames = 512) : clock(frames, clip_rig::kSampleRate, clip_rig::kTempo), mTicks(256) {}

    engine::BlockTimeInfo& block(double start, const BlockFlags& flags = {})
    {
        engine::BlockTimeInfo& info = clock.block(clip_rig::beats(start), flags.playing);
        info.secondaryPositions = info.positions;
        info.secondaryPosition = info.position;
        info.started = flags.started ? 1 : 0;
        info.stopped = flags.stopped ? 1 : 0;
        info.recording = flags.recording ? 1 : 0;
        info.recordStartOffset = flags.recordStart;
        info.recordStopOffset = flags.recordStop;
        info.jumped = flags.jumpOffset >= 0 ? 1 : 0;
        info.jumpOffset = flags.jumpOffset;
        info.jumpFrom = clip_rig::beats(flags.jumpFrom);
        info.jumpTo = clip_rig::beats(flags.jumpTo);
        info.tickCount = 0;
        info.beatTicks = mTicks.data();
        if (!flags.playing)
            return info;
        const int64_t first = clip_rig::beats(start);
        const int64_t unit = kBeat / 4;
        int32_t n = 0;
        for (int64_t b = (first + unit - 1) / unit * unit; b < first + info.beatsAdvanced && n < 256; b += unit) {
            engine::BeatTick& tick = mTicks[static_cast<size_t>(n++)];
            tick = {};
            const int64_t sixteenths = b / unit;
            tick.position = b;
            tick.bar = static_cast<int32_t>(sixteenths / 16);
            tick.beat = static_cast<int16_t>(sixteenths / 4 % 4);
            tick.subBeat = static_cast<int16_t>(sixteenths % 4);
            tick.sampleTime = (b - first) / kSampleBeats << 32;
        }
        info.tickCount = n;
        return info;
    }

    sequencer_rig::BlockClock clock;

private:
    std::vector<engine::BeatTick> mTicks;
};

// A clip with launch settings (the value ids of the model's enumerations).
struct Launch {
    int32_t quantization = zrv::core::kLaunchQuantizationBar;
    int32_t followAction = 0;
    double followDelay = 0.0;
    bool loopReference = false;
    int32_t mode = 0;
};

inline zrv::core::NoteClipEventNode* makeLaunchClip(const clip_rig::ClipShape& shape, const Launch& launch)
{
    zrv::core::NoteClipEventNode* clip = clip_rig::makeClip(shape);
    using C = zrv::core::ClipEventNode;
    clip->handleMessage(C::kLaunchQuantizationMessage, engine::Arguments::makeInt(launch.quantization).get());
    clip->handleMessage(C::kFollowActionMessage, engine::Arguments::makeInt(launch.followAction).get());
    clip->handleMessage(C::kFollowActionDelayMessage, engine::Arguments::makeDouble(launch.followDelay).get());
    clip->handleMessage(C::kUseLoopStartMessage, engine::Arguments::makeBool(launch.loopReference).get());
    clip->handleMessage(C::kLaunchModeMessage, engine::Arguments::makeInt(launch.mode).get());
    return clip;
}

} // namespace track_rig
