// The node of a track's MIDI parameter container: the nodes of its MIDI
// parameter atoms are its children (container 0, in list order), which hand
// it their wrapped MIDI messages (pushMidiEvent) while they run. The owner
// (the track node) calls processBlock once per block; the node itself has no
// process callback.
//
// processBlock, with n the block's frames and d the delay read at its start:
//  1. the parameter events are emptied; the callback list is rebuilt when a
//     child edit or a child's callback change marked it dirty (children
//     with an empty callback or disabled are left out) and run;
//  2. the events, sorted by time (stably), join the delay line, a ring of
//     16,384 entries that keeps up to 16,383 waiting events;
//  3. the output takes the input's notes, then every waiting event whose
//     sample s (time >> 8) lies below n - d, at sample s + d (the fraction
//     dropped; never before the block start), and is sorted stably, so that
//     input notes stay ahead of parameter events of the same time;
//  4. the events still waiting move one block earlier (n x 256).
// So an event made at sample s of block k leaves at the block and sample
// where s + d falls. A delay change takes effect from the next processBlock;
// waiting events stay.
//
// A full delay line drops the new event (a controller value, which the next
// one supersedes): it never overwrites an undelivered entry; the drops are
// counted and reported once per block in which they happen. Event buffers
// grow from the event-buffer reserve; what finds no room there is dropped
// and counted by the buffers.
//
// The callback list's room is made on the model thread: the model class
// sends it (kCallbackRoomMessage) when the list of parameters outgrows it.
//
// Model thread: construction, initialize, attachSettingsNode, destruction.
// Audio thread: child edits, messages, setDelay, pushMidiEvent,
// processBlock.
#pragma once

#include "engine/nodes/tracks/MidiParameterContainerMessages.h"
#include "engine/nodes/tracks/ProcessCallbackList.h"
#include "engine/nodes/values/MidiParameterAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <source_location>

namespace base::core {
class ReportRing;
} // namespace base::core

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class MidiParameterContainerNode final : public ComponentNode, public MidiParameterSink {
public:
    static constexpr uint32_t kCapacity = 64;

    // The room of a callback room message; made on the model thread.
    class CallbackRoomArguments final : public engine::Arguments {
    public:
        explicit CallbackRoomArguments(uint32_t capacity) : room(ProcessCallbackList::Room::make(capacity)) {}
        // Afterwards the array the node gave up, freed with the pack.
        ProcessCallbackList::Room room;
    };

    // parameters: the container's list, read by initialize only.
    MidiParameterContainerNode(engine::NodeOwner* container, const ostrel::core::OneToManyRelationship* parameters);
    // The children still in container 0 go with the node.
    ~MidiParameterContainerNode() override;

    // updateVoiceCount, a new delay line (every entry empty), the node of
    // every parameter in order, callback room for all of them. Model thread.
    void initialize() override;
    // attachSettingsNode of every child in order. Model thread.
    void attachSettingsNode() override;

    // 0: the output; others null.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0: the note input; others ignored.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // kCallbackRoomMessage takes the room; ComponentNode's otherwise.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;

    // --- the node manager's child edits, of container 0 only: any other
    // container ends the process ("Illegal state: Unknown child type").
    // The child (a MidiParameterAtomNode: its sink := this node) is
    // inserted at position (past the end: appended) and adopted.
    void addChild(uint32_t container, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // The child leaves the list, unparented and without a sink; not deleted.
    void removeChild(uint32_t container, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t container) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t container) noexcept VANTOR_NONBLOCKING override;

    // Appends a wrapped MIDI event (type 7, the channel from the status
    // unless a system message, the message as its data word) to this
    // block's parameter events. Called by the children while they run.
    void pushMidiEvent(int32_t time, uint32_t message) noexcept VANTOR_NONBLOCKING override;
    // One block (see above). Called by the owner.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // In samples; set by the owner (the track's input delay).
    void setDelay(int32_t delay) noexcept VANTOR_NONBLOCKING { mDelay = delay; }
    int32_t getDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }

    const engine::EventBuffer<engine::NoteEvent>& output() const noexcept VANTOR_NONBLOCKING { return mOutputNotes; }
    uint32_t getChildCount() const noexcept VANTOR_NONBLOCKING { return mChildren.size(); }
    const ProcessCallbackList& callbacks() const noexcept VANTOR_NONBLOCKING { return mCallbacks; }
    bool isCallbackListDirty() const noexcept VANTOR_NONBLOCKING { return mCallbacksDirty; }
    // Events waiting in the delay line (0 before initialize).
    int32_t getWaitingCount() const noexcept VANTOR_NONBLOCKING;
    // Parameter events dropped because the delay line was full.
    uint64_t getDroppedCount() const noexcept VANTOR_NONBLOCKING { return mDropped; }

private:
    // "Illegal state: Unknown child type", naming the caller.
    [[noreturn]] static void
    unknownContainer(std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING;
    void rebuildCallbacks() noexcept VANTOR_NONBLOCKING;

    OwnedNodeChildContainerBase mChildren;
    const ostrel::core::OneToManyRelationship* mParameters;
    engine::Outport* mInput = nullptr;
    engine::EventOutport mParameterOutport;
    engine::EventBuffer<engine::NoteEvent>& mParameterNotes;
    engine::EventOutport mOutputOutport;
    engine::EventBuffer<engine::NoteEvent>& mOutputNotes;
    ProcessCallbackList mCallbacks;
    bool mCallbacksDirty = true;
    std::unique_ptr<engine::NoteEventDelayLine> mDelayLine;
    int32_t mDelay = 0;
    uint64_t mDropped = 0;
    base::core::ReportRing& mReports;
};

} // namespace zrv::core
