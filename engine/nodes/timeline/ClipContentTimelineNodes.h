// The nodes of clip content timelines and of automation timelines.
//
// A clip content node keeps the clip's playback settings (shuffle, accent,
// time signature, an audio clip's loop fade time) and, in rows 1 to 3, the
// nodes of the clip's absolute, additive and multiplicative automation
// timelines; row 0 is unused. A note clip content node also holds the
// engine form of the clip's playback events (EnginePlaybackEvents), which
// the audio players read.
//
// Playback events reach the audio thread as one immutable list per change
// (message 2, a PlaybackEventsArguments pack): the node takes the new list
// from the pack and hands the one it replaces to the model thread
// (ModelThreadRelease), so the audio thread frees nothing. A list holds a
// counted reference to every model object its records point into (the
// audio file reference that keeps a media item loaded, the onset timeline
// whose node a record names), so those stay alive while the audio thread
// may read the list, whatever happens to the document meanwhile.
//
// Threads: construction on the model thread; messages and the queries on
// the audio thread; destructors on the model thread.
#pragma once

#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/TimeSignature.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
class SampleMediaItem;
} // namespace engine

namespace zrv::core {

class EngineSharedMemoryHelperNode;

// The engine form of a clip's playback events: whole 38-byte records copied
// from the model's bytes (a trailing partial record is dropped). In a
// record of kind 3 (byte 8) the model's 32-bit audio-file lookup id at byte
// 22 and onset-timeline lookup id at byte 30 are replaced, each by a 64-bit
// pointer (native byte order, unaligned): the engine media item of that
// file and the node of that onset timeline, null when none was found.
// Built on the model thread, read-only afterwards.
class EnginePlaybackEvents final : public base::core::Object {
public:
    static constexpr size_t kRecordSize = 38;
    static constexpr size_t kKindOffset = 8;
    static constexpr size_t kMediaItemOffset = 22;
    static constexpr size_t kOnsetTimelineOffset = 30;
    static constexpr uint8_t kAudioKind = 3;

    explicit EnginePlaybackEvents(const std::vector<int8_t>& bytes);

    uint32_t getCount() const noexcept VANTOR_NONBLOCKING { return mCount; }
    const uint8_t* getRecord(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return mBytes.data() + static_cast<size_t>(index) * kRecordSize;
    }
    uint8_t getKind(uint32_t index) const noexcept VANTOR_NONBLOCKING { return getRecord(index)[kKindOffset]; }
    // Of a record of kind 3; null for every other kind.
    engine::SampleMediaItem* getMediaItem(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* getOnsetTimelineNode(uint32_t index) const noexcept VANTOR_NONBLOCKING;

    // --- while the list is built (model thread) ---------------------------
    // The model's lookup ids of a record of kind 3 (before it is resolved).
    int32_t getFileLookupId(uint32_t index) const noexcept;
    int32_t getOnsetLookupId(uint32_t index) const noexcept;
    // Writes the record's pointers; holder and onsetHolder (may be null)
    // are kept referenced as long as the list lives.
    void resolve(uint32_t index, engine::SampleMediaItem* item, base::core::Object* holder,
                 engine::EngineNode* onsetTimeline, base::core::Object* onsetHolder);

private:
    std::vector<uint8_t> mBytes;
    uint32_t mCount;
    std::vector<base::core::SmartPtr<base::core::Object>> mHeld;
};

// Message 2's pack: one reference to the new list, which the node takes
// over; a pack that never reached a node drops the reference with it.
class PlaybackEventsArguments final : public engine::Arguments {
public:
    explicit PlaybackEventsArguments(base::core::SmartPtr<EnginePlaybackEvents> events) noexcept;
    ~PlaybackEventsArguments() override;
    EnginePlaybackEvents* events = nullptr; // one reference, or null
};

class ClipContentTimelineNode : public TimelineNode {
public:
    static constexpr int32_t kShuffleMessage = 0;       // bool
    static constexpr int32_t kAccentMessage = 1;        // double
    static constexpr int32_t kTimeSignatureMessage = 4; // int32 word
    static constexpr uint32_t kAbsoluteRow = 1;
    static constexpr uint32_t kAdditiveRow = 2;
    static constexpr uint32_t kMultiplicativeRow = 3;

    struct Settings {
        bool shuffle = true;
        double accent = 0.0;
        int32_t timeSignature = 0;
        // The absolute, additive and multiplicative automation timelines
        // (rows 1-3), read by initialize only.
        const ostrel::core::OneToManyRelationship* automation[3] = {};
    };

    // cueMarkers: the node of the content's cue marker timeline, owned.
    ClipContentTimelineNode(engine::NodeOwner* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                            const Settings& settings) noexcept;
    ~ClipContentTimelineNode() override;

    // The four rows, then rows 1-3 from the automation lists. Model thread.
    void initialize() override;
    uint32_t getRowCount() const noexcept VANTOR_NONBLOCKING override { return 4; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The cue marker timeline's node's onDispose (it goes with this node),
    // then the timeline's.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    ClipCueMarkerTimelineNode* getCueMarkerTimelineNode() const noexcept VANTOR_NONBLOCKING { return mCueMarkers; }
    bool getShuffle() const noexcept VANTOR_NONBLOCKING { return mShuffle; }
    double getAccent() const noexcept VANTOR_NONBLOCKING { return mAccent; }
    // 32.32 beats; 0 for instrument clips.
    int64_t getLoopFadeTime() const noexcept VANTOR_NONBLOCKING { return mLoopFadeTime; }
    // Position 0 and the clip's time-signature word; measure and ticks 0.
    // A word that is not usable (engine/graph/TimeSignature.h) arrives as
    // the default entry, 4/4.
    const engine::TimeSignatureEntry& getTimeSignature() const noexcept VANTOR_NONBLOCKING { return mTimeSignature; }

protected:
    int64_t mLoopFadeTime = 0;

private:
    void setTimeSignatureWord(int32_t word) noexcept VANTOR_NONBLOCKING;

    ClipCueMarkerTimelineNode* mCueMarkers;
    bool mShuffle;
    double mAccent;
    engine::TimeSignatureEntry mTimeSignature;
    const ostrel::core::OneToManyRelationship* mAutomation[3];
};

class NoteClipContentTimelineNode : public ClipContentTimelineNode {
public:
    static constexpr int32_t kPlaybackEventsMessage = 2; // PlaybackEventsArguments

    // events: the first list (one reference taken over; may be null);
    // helper: the node of the content's shared-memory helper, owned (may be
    // null).
    NoteClipContentTimelineNode(engine::NodeOwner* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                                const Settings& settings, base::core::SmartPtr<EnginePlaybackEvents> events,
                                EngineSharedMemoryHelperNode* helper) noexcept;
    ~NoteClipContentTimelineNode() override;

    // 2: the pack's list replaces the held one, which goes to the model
    // thread; the change counter + 1. Otherwise the clip content's.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // Null when there are none.
    const EnginePlaybackEvents* getPlaybackEvents() const noexcept VANTOR_NONBLOCKING { return mEvents; }
    int32_t getChangeCount() const noexcept VANTOR_NONBLOCKING { return mChangeCount; }
    EngineSharedMemoryHelperNode* getSharedMemoryHelperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }
    // The play-position indicator: beats, -1 when not playing (written by
    // the pass player that shows the position).
    float getPlayPosition() const noexcept VANTOR_NONBLOCKING { return mPlayPosition; }
    void setPlayPosition(float beats) noexcept VANTOR_NONBLOCKING { mPlayPosition = beats; }

private:
    EnginePlaybackEvents* mEvents; // one reference, or null
    EngineSharedMemoryHelperNode* mHelper;
    int32_t mChangeCount = 0;
    float mPlayPosition = -1.0f;
};

class InstrumentNoteClipContentTimelineNode final : public NoteClipContentTimelineNode {
public:
    using NoteClipContentTimelineNode::NoteClipContentTimelineNode;
};

class AudioNoteClipContentTimelineNode final : public NoteClipContentTimelineNode {
public:
    static constexpr int32_t kLoopFadeTimeMessage = 3; // int64, 32.32 beats

    // loopFadeTime in 32.32 beats.
    AudioNoteClipContentTimelineNode(engine::NodeOwner* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                                     const Settings& settings, base::core::SmartPtr<EnginePlaybackEvents> events,
                                     EngineSharedMemoryHelperNode* helper, int64_t loopFadeTime) noexcept;

    // 3: loop fade time := the value. Otherwise the note clip content's.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
};

// The base of the automation timeline nodes: it holds the node of its
// automation event timeline (owned) and has no rows. Disposing of it
// disposes of the event timeline's node too (that node goes with this one,
// never through the node manager of its own), so the event timeline's
// listeners hear of it on the audio thread. It embeds that node: an event
// timeline replaced or removed while the automation lives is disposed of on
// its own, and the node lets go of it then, before it is deleted.
class AutomationTimelineNode : public TimelineNode, public engine::NodeEmbedder {
public:
    AutomationTimelineNode(engine::NodeOwner* timeline, EventTimelineNode* events) noexcept;
    ~AutomationTimelineNode() override;

    uint32_t getRowCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    // The event timeline's node's onDispose, then the timeline's.
    void onDispose() noexcept VANTOR_NONBLOCKING override;
    // The event timeline's node disposed of on its own: null from now on.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    EventTimelineNode* getAutomationEventTimelineNode() const noexcept VANTOR_NONBLOCKING { return mEvents; }

private:
    EventTimelineNode* mEvents;
};

class ArrangementAutomationTimelineNode final : public AutomationTimelineNode {
public:
    using AutomationTimelineNode::AutomationTimelineNode;
};

// The automation of one parameter inside a clip: the value atom's node (not
// owned), the enclosing clip's cue markers (not owned) and its own (owned),
// and whether it runs free of the clip's.
class ClipAutomationTimelineNode final : public AutomationTimelineNode {
public:
    static constexpr int32_t kFreeRunMessage = 0;   // bool
    static constexpr int32_t kValueAtomMessage = 1; // object pointer or null

    struct Links {
        EventTimelineNode* events = nullptr;                // owned
        engine::EngineNode* valueAtom = nullptr;            // not owned
        CueMarkerTimelineNode* clipCueMarkers = nullptr;    // not owned
        ClipCueMarkerTimelineNode* ownCueMarkers = nullptr; // owned
        bool freeRun = false;
    };

    ClipAutomationTimelineNode(engine::NodeOwner* timeline, const Links& links) noexcept;
    ~ClipAutomationTimelineNode() override;

    // 0: free run := the bool; then every listener of the automation event
    // timeline node is told to follow the own cue markers (free run) or the
    // clip's. 1: the value atom node := the pointer. Other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The own cue markers' node's onDispose, then the automation timeline's.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    engine::EngineNode* getValueAtomNode() const noexcept VANTOR_NONBLOCKING { return mValueAtom; }
    bool isFreeRun() const noexcept VANTOR_NONBLOCKING { return mFreeRun; }
    CueMarkerTimelineNode* getClipCueMarkerTimelineNode() const noexcept VANTOR_NONBLOCKING { return mClipCueMarkers; }
    ClipCueMarkerTimelineNode* getOwnCueMarkerTimelineNode() const noexcept VANTOR_NONBLOCKING
    {
        return mOwnCueMarkers;
    }
    // The cue markers the automation follows now.
    CueMarkerTimelineNode* getFollowedCueMarkers() const noexcept VANTOR_NONBLOCKING;

private:
    engine::EngineNode* mValueAtom;
    CueMarkerTimelineNode* mClipCueMarkers;
    ClipCueMarkerTimelineNode* mOwnCueMarkers;
    bool mFreeRun;
};

// The first clip automation timeline node of row kind (1 absolute, 2
// additive, 3 multiplicative) of the content node whose value atom node is
// laneTarget (the automation lane's target node), scanning from index 0;
// null when none matches, for a null target or for any other kind. Audio
// thread.
ClipAutomationTimelineNode* findLanePort(const ClipContentTimelineNode& content, const engine::EngineNode* laneTarget,
                                         int32_t kind) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::core
