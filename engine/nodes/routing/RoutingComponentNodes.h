// The routing components: the component nodes through which a device's atom
// graph reaches the routing system.
//
// Source components read a source selector (SourceSelectorNode.h), whose
// node they own beside the component's own settings node (which keeps the
// inport connections the module wires from):
// - audio in (input 0 of type 14, unused) and audio side-chain (input 0
//   stereo audio, `sidechainInput`): output 0 is a stereo proxy pointed
//   each block at the selector's audio (delayed while a delay is in force),
//   else at the side-chain input, else at the shared silent buffer;
// - note side-chain: output 0 (capacity 32) carries the selector's note
//   source (delayed while a delay is in force), else the note input; when
//   what it carries changes, a note-off (time 0, value 0.5) for every key
//   it let through comes first and the block is sorted by time (stable).
// has_source (message 0) is the keep-module-active flag.
//
// Destination components point the source they own (source_to_pull, a
// selectable source) at their input 0, so that other destinations pull
// from it; each block they run that source's callback. The MIDI-out
// component also takes input 1 (integer events): a first event of 0 to 15
// sets the source's MIDI channel before the block's notes pass; other
// values are ignored. An input index other than 0 or 1 ends the process
// ("Illegal state: Unknown port index "): a broken contract of the wiring.
//
// The nodes they own (the selector's, the source's) are embedded
// (engine::NodeEmbedder): one disposed on its own, its object removed or
// replaced while the component lives, is let go of on the audio thread
// before the node manager deletes it; the component then runs as without
// it.
//
// Threads: construction and attachSettingsNode on the model thread; ports,
// messages and the steps on the audio thread.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/nodes/routing/SourceRoutingComponentMessages.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AudioSourceNode;
class SelectableNoteSourceNode;
class SourceSelectorNode;

class SourceRoutingComponentNode : public ComponentNode, public engine::NodeEmbedder {
public:
    // selector: the component's source (null: none); keepActive: has_source.
    SourceRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* selector, bool keepActive) noexcept;
    // Deletes the selector's node.
    ~SourceRoutingComponentNode() override;

    // The component's settings node, then the selector's node (made when it
    // has none). Model thread.
    void attachSettingsNode() override;
    // 0: the keep-module-active flag; others as ComponentNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }

    // Whether the enclosing module must keep running (the component has a
    // source).
    bool keepsModuleActive() const noexcept VANTOR_NONBLOCKING { return mKeepModuleActive; }
    SourceSelectorNode* selector() const noexcept VANTOR_NONBLOCKING { return mSelector; }
    // The selector's node disposed on its own: let go of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

private:
    engine::NodeOwner* mSelectorOwner;
    SourceSelectorNode* mSelector = nullptr; // owned
    bool mKeepModuleActive;
};

class AudioSourceRoutingComponentNode : public SourceRoutingComponentNode {
public:
    AudioSourceRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* selector, bool keepActive);

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // The selector's step, then output 0's target (see the file comment).
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::ProxyAudioOutport& output() noexcept VANTOR_NONBLOCKING { return mOutput; }

protected:
    engine::Outport* mSidechainInput = nullptr;

private:
    engine::ProxyAudioOutport mOutput;
};

// audio_in_routing_component.
class AudioInputSourceRoutingComponentNode final : public AudioSourceRoutingComponentNode {
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    // Input 0 carries nothing this node reads.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
};

// audio_sidechain_routing_component and plugin_audio_sidechain_routing_component.
class SidechainAudioSourceRoutingComponentNode final : public AudioSourceRoutingComponentNode {
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    // 0: the side-chain input.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
};

// note_sidechain_routing_component.
class NoteSourceRoutingComponentNode final : public SourceRoutingComponentNode {
public:
    static constexpr uint32_t kCapacity = 32;

    NoteSourceRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* selector, bool keepActive);

    // 0: the note input; a held-note release follows when the selector has
    // no note source.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const engine::EventBuffer<engine::NoteEvent>& notes() const noexcept VANTOR_NONBLOCKING;
    const engine::HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mHeld; }

private:
    engine::EventOutport mOutport;
    engine::Outport* mNoteInput = nullptr;
    const engine::Outport* mPassed = nullptr; // what the last block carried
    engine::HeldNoteSet mHeld;
    bool mSourcesChanged = false;
};

class AudioDestinationRoutingComponentNode : public ComponentNode, public engine::NodeEmbedder {
public:
    // sourceToPull: the component's source_to_pull (null: none).
    AudioDestinationRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* sourceToPull) noexcept;
    // Deletes the source's node.
    ~AudioDestinationRoutingComponentNode() override;

    // The component's settings node, then the source's node (made when it
    // has none), this node its parent. Model thread.
    void attachSettingsNode() override;
    // 0: the source's output pointer.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    // Its own flag, then the source's.
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // The source's cached callback.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    AudioSourceNode* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    // The source's node disposed on its own: let go of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

private:
    engine::NodeOwner* mSourceOwner;
    engine::EngineNode* mSourceNode = nullptr; // owned
    AudioSourceNode* mSource = nullptr;        // the same node when it is an audio source
};

// audio_out_routing_component.
class AudioOutDestinationRoutingComponentNode final : public AudioDestinationRoutingComponentNode {
public:
    using AudioDestinationRoutingComponentNode::AudioDestinationRoutingComponentNode;
};

class NoteDestinationRoutingComponentNode : public ComponentNode, public engine::NodeEmbedder {
public:
    NoteDestinationRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* sourceToPull);
    ~NoteDestinationRoutingComponentNode() override;

    // As the audio destination component's.
    void attachSettingsNode() override;
    // 0: the source's output pointer; 1: the channel input; any other index
    // ends the process.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // The channel input's first event (0 to 15) as the source's channel,
    // then the source's cached callback.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EngineNode* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    // The source's node disposed on its own: let go of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

private:
    engine::NodeOwner* mSourceOwner;
    engine::EngineNode* mSource = nullptr;           // owned
    SelectableNoteSourceNode* mSelectable = nullptr; // mSource, when it takes a MIDI channel
    engine::Outport* mChannelInput = nullptr;
};

// midi_out_routing_component: output 0 is the engine's shared empty port.
class NoteOutDestinationRoutingComponentNode final : public NoteDestinationRoutingComponentNode {
public:
    using NoteDestinationRoutingComponentNode::NoteDestinationRoutingComponentNode;

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::core
