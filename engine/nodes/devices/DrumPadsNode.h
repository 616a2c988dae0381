// The node of a drum machine's pads: one nested chain per pad, each playing
// the key of its play_note through its dedicated note input.
//
// Per block: the preview note player's notes are merged with the note input
// (NoteMergeProcessor: inport 0 the input, inport 1 the player), the note
// observer reads the merge, and each merged note goes to the first pad
// whose key it is (and whose channel filter passes it, on its override
// channel); wrapped MIDI events go to no pad. A note-on whose key chokes
// others (the choke table, message 2) appends a choke event (type 8, the
// note-on's time and channel, the choked key) to the first pad of each
// choked key. Only the pads marked playing run: a pad starts playing when
// it receives an event and stops when it has nothing left to do; their
// audio is summed into outport 0.
//
// Keys outside 0-127 match no pad and index nothing. The marks of each pad
// (received this block, playing) are kept on its chain, so that any number
// of pads route. The replaced choke table travels back in message 2's pack,
// to be freed with it on the model thread.
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/devices/DrumPadsMessages.h"
#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/nodes/devices/ChokeTable.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/NoteMergeProcessor.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class DrumPads;
class PreviewNotePlayerNode;

class alignas(64) DrumPadsNode final : public MultiNestedDeviceChainContainerNode, public engine::NodeEmbedder {
public:
    // Message 2's pack: the new table, taken by the node, which leaves its
    // previous one here.
    class ChokeTableArguments final : public engine::Arguments {
    public:
        explicit ChokeTableArguments(std::unique_ptr<ChokeTable> chokes);
        ~ChokeTableArguments() override;
        std::unique_ptr<ChokeTable> table;
    };

    explicit DrumPadsNode(DrumPads& pads);
    ~DrumPadsNode() override;

    void initialize() override;
    void attachSettingsNode() override;
    // 2: the choke table; kVoiceCountMessage: the voice count; others
    // ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // 0 audio, 1 notes (also the merge's inport 0).
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    // Always process.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    PreviewNotePlayerNode* previewPlayer() const noexcept VANTOR_NONBLOCKING { return mPreview; }
    engine::EngineNode* noteObserver() const noexcept VANTOR_NONBLOCKING { return mObserver; }
    engine::Outport* mergedNotes() const noexcept VANTOR_NONBLOCKING { return mMerge->getOutport(0); }
    const ChokeTable* chokeTable() const noexcept VANTOR_NONBLOCKING { return mChokes.get(); }
    uint32_t playingPadCount() const noexcept VANTOR_NONBLOCKING;
    uint64_t ignoredKeyCount() const noexcept VANTOR_NONBLOCKING { return mIgnoredKeys; }

protected:
    // The merged notes.
    engine::Outport* noteInputForChildren() const noexcept VANTOR_NONBLOCKING override;
    void chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;

private:
    void distributeNotes() noexcept VANTOR_NONBLOCKING;
    // The first pad of the key (whose channel filter passes the channel,
    // when one is given), else null.
    NestedDeviceChainNode* padOf(int32_t key, int32_t channel) const noexcept VANTOR_NONBLOCKING;
    void give(NestedDeviceChainNode& pad, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void markSeen(int32_t key) noexcept VANTOR_NONBLOCKING;
    bool wasSeen(int32_t key) const noexcept VANTOR_NONBLOCKING;

    DrumPads& mModel;
    PreviewNotePlayerNode* mPreview = nullptr;
    engine::EngineNode* mObserver = nullptr;
    std::unique_ptr<engine::NoteMergeProcessor<engine::NoteEvent>> mMerge;
    std::unique_ptr<ChokeTable> mChokes;
    uint64_t mSeen[2] = {};
    uint64_t mIgnoredKeys = 0;
};

} // namespace zrv::core
