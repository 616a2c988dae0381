// The clip event nodes: a clip's timing (EventNodes.h), its launch settings
// and, for note and audio clips, the node of its content timeline and its
// fade records, in the form the clip sequencers read.
//
// Messages beyond the event node's 0 and 1 (stored without notifying):
//   4   int32   follow action (value id of follow_action)
//   5   double  follow-action delay
//   6   int32   launch quantization (value id of launch_quantization)
//   7   bool    use loop start as quantization reference
//   10  int32   launch mode (value id of launch_mode)
// note clips:
//   8   a FadeRecordsArguments pack: the node takes its list and hands the
//       one it held back in the same pack, which the node manager frees on
//       the model thread; a pack of another kind is ignored
// audio note clips:
//   9   double  fade-in time (beats), then updateEffectiveStart
//
// A note clip node owns its content node and its fade records: both go with
// it (model thread). It keeps a reference to the content timeline while it
// lives, so that the timeline object outlives the node that its node
// pointer names; deleting the clip node clears that pointer first.
//
// Threads: as EventNodes.h.
#pragma once

#include "engine/nodes/events/EventNodes.h"

#include "engine/graph/Arguments.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class EngineNode;
class NodeOwner;
} // namespace engine

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace zrv::core {

// One fade record: 38 bytes {16 bytes, 16 bytes, int32, uint16}, as the user
// interface packs them; the clip sequencers interpret them.
struct FadeRecord {
    static constexpr size_t kBytes = 38;
    std::byte bytes[kBytes];
};
static_assert(sizeof(FadeRecord) == FadeRecord::kBytes, "fade records are packed");

// The fade records of a note clip. Made and freed on the model thread; read
// on the audio thread.
class FadeRecordList {
public:
    // Every whole record of the bytes (length / 38 of them; a trailing
    // partial record is left out; no bytes give an empty list).
    static std::unique_ptr<FadeRecordList> fromBytes(const std::vector<int8_t>& bytes);

    uint32_t size() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mRecords.size()); }
    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mRecords.empty(); }
    // Index below size.
    const FadeRecord& operator[](uint32_t index) const noexcept VANTOR_NONBLOCKING { return mRecords[index]; }
    const FadeRecord* begin() const noexcept VANTOR_NONBLOCKING { return mRecords.data(); }
    const FadeRecord* end() const noexcept VANTOR_NONBLOCKING { return mRecords.data() + mRecords.size(); }

private:
    std::vector<FadeRecord> mRecords;
};

// Message 8's pack: the new list going to the node, and, once applied, the
// node's old one coming back. Destroyed on the model thread with what it
// holds.
class FadeRecordsArguments final : public engine::Arguments {
public:
    explicit FadeRecordsArguments(std::unique_ptr<FadeRecordList> list) noexcept;
    ~FadeRecordsArguments() override;

    std::unique_ptr<FadeRecordList> list;
};
static_assert(sizeof(FadeRecordsArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

// A clip's launch settings, as value ids and values.
struct ClipSettings {
    int32_t followAction = 0;
    int32_t launchQuantization = 0;
    double followActionDelay = 0.0;
    bool useLoopStartAsQuantizationReference = false;
    int32_t launchMode = 0;
};

class ClipEventNode : public EventNode {
public:
    static constexpr int32_t kFollowActionMessage = 4;
    static constexpr int32_t kFollowActionDelayMessage = 5;
    static constexpr int32_t kLaunchQuantizationMessage = 6;
    static constexpr int32_t kUseLoopStartMessage = 7;
    static constexpr int32_t kLaunchModeMessage = 10;

    ClipEventNode(engine::NodeOwner* event, const EventTiming& timing, const ClipSettings& settings) noexcept;

    // 0, 1, 4-7 and 10 as above.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    const ClipSettings& settings() const noexcept VANTOR_NONBLOCKING { return mSettings; }

protected:
    // The settings messages: true when id was one of them.
    bool handleSettingsMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;

private:
    ClipSettings mSettings;
};

class NoteClipEventNode : public ClipEventNode {
public:
    static constexpr int32_t kFadeRecordsMessage = 8;

    // content: the content timeline's node (owned), or null; timeline: the
    // content timeline object, referenced while the node lives, or null;
    // fades: the fade records (owned; null gives an empty list).
    NoteClipEventNode(engine::NodeOwner* event, const EventTiming& timing, const ClipSettings& settings,
                      engine::EngineNode* content, ostrel::core::ModelObject* timeline,
                      std::unique_ptr<FadeRecordList> fades);
    // Model thread: the content node and the fade records go.
    ~NoteClipEventNode() override;

    // 8 as above; the rest as ClipEventNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The sequencers' queries.
    virtual bool playsInstrumentNotes() const noexcept VANTOR_NONBLOCKING = 0;
    virtual double fadeInTime() const noexcept VANTOR_NONBLOCKING = 0;

    engine::EngineNode* contentNode() const noexcept VANTOR_NONBLOCKING { return mContent; }
    const FadeRecordList& fadeRecords() const noexcept VANTOR_NONBLOCKING { return *mFades; }

protected:
    // Message 8: true when id was it.
    bool handleFadeRecordsMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;

private:
    engine::EngineNode* mContent;
    base::core::SmartPtr<ostrel::core::ModelObject> mTimeline;
    std::unique_ptr<FadeRecordList> mFades; // never null
};

// An audio clip: effective start = start + min(fade-in time, 0) x 2^32 (a
// negative fade-in begins playback before the clip; NaN counts as 0; a sum
// out of range gives kOutOfRangeBeatTime). 9: fade-in time.
class AudioNoteClipEventNode final : public NoteClipEventNode {
public:
    static constexpr int32_t kFadeInTimeMessage = 9;

    AudioNoteClipEventNode(engine::NodeOwner* event, const EventTiming& timing, const ClipSettings& settings,
                           engine::EngineNode* content, ostrel::core::ModelObject* timeline,
                           std::unique_ptr<FadeRecordList> fades, double fadeInTime);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void updateEffectiveStart() noexcept VANTOR_NONBLOCKING override;

    // false; the fade-in time in beats.
    bool playsInstrumentNotes() const noexcept VANTOR_NONBLOCKING override { return false; }
    double fadeInTime() const noexcept VANTOR_NONBLOCKING override { return mFadeInTime; }

private:
    double mFadeInTime;
};

class InstrumentNoteClipEventNode final : public NoteClipEventNode {
public:
    using NoteClipEventNode::NoteClipEventNode;

    // true; 0.0.
    bool playsInstrumentNotes() const noexcept VANTOR_NONBLOCKING override { return true; }
    double fadeInTime() const noexcept VANTOR_NONBLOCKING override { return 0.0; }
};

} // namespace zrv::core
