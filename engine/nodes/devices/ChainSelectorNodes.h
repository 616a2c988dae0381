// Chain selectors and the note-effect layer: multi-chain containers whose
// chains are alternatives chosen by an index, or note effects run side by
// side.
//
// ChainSelectorNode: the base of the three selectors. It embeds the node of
// the selector's indexed value atom, whose outport carries the index (as
// item ids, read back as indices). Every block starts with
// applyProgramChanges: a program change on any channel of the note input
// sets the index (origin 1) and is reported to the atom (kind 0), so that
// the peer learns it; then the index node runs and its events are the
// block's index events.
//
// EffectSelectorNode: each running chain reads its own faded copy of the
// input (the chain's container input, NestedDeviceChainNode), its gain
// following a 5 ms raised-cosine table: the chosen chain fades in, the one
// left fades out from the index event's sample, and a chain runs until its
// tails have rung out. An index at or past the chain count keeps the
// previous choice (the last chain when that is smaller); a negative one
// chooses none. Cleared, it runs no chain and chooses none. A chain whose
// container input has no buffer that holds the block sits the block out.
//
// InstrumentSelectorNode and NoteEffectSelectorNode: notes go to the chosen
// chain's dedicated input; a note-off goes to the chain that had its
// note-on (the key table), the sustain pedal's events to the chain that had
// it pressed. The instrument selector runs only the chains that got work
// and sums their audio (its chains hear silence); the note-effect selector
// runs every chain and merges their notes by sample frame into outport 1.
//
// NoteEffectLayerNode: every chain hears all notes; their notes are merged
// by sample frame into outport 1.
//
// Per-chain state lives on the chains (NestedDeviceChainNode's container
// marks), so that no set here is limited to a number of chains.
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::core {

class AbstractIntegerValueAtomNode;
class ChainSelector;
class EffectSelector;
class InstrumentSelector;
class NoteEffectLayer;
class NoteEffectSelector;

// ---- ChainSelectorNode

class alignas(64) ChainSelectorNode : public MultiNestedDeviceChainContainerNode, public engine::NodeEmbedder {
public:
    // The index atom's report of a new index (the index, Int32).
    static constexpr int32_t kIndexReport = 0;

    ~ChainSelectorNode() override;

    void initialize() override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // The program changes of the note input set the index; then the index
    // node runs.
    void applyProgramChanges(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    AbstractIntegerValueAtomNode* indexNode() const noexcept VANTOR_NONBLOCKING { return mIndex; }
    int32_t selectedIndex() const noexcept VANTOR_NONBLOCKING { return mSelected; }
    // The chains marked running.
    uint32_t runningChainCount() const noexcept VANTOR_NONBLOCKING;

protected:
    explicit ChainSelectorNode(ChainSelector& selector);

    // The index events of the block, after applyProgramChanges: their count,
    // event j's index (-1 for an id among no items) and its sample offset
    // (0 for an event carried over).
    uint16_t indexEventCount() const noexcept VANTOR_NONBLOCKING;
    int32_t indexAt(uint16_t j) const noexcept VANTOR_NONBLOCKING;
    int32_t indexOffsetAt(uint16_t j) const noexcept VANTOR_NONBLOCKING;
    int32_t indexTimeAt(uint16_t j) const noexcept VANTOR_NONBLOCKING;
    // Whether the index node is still processing.
    bool indexNodeRuns() const noexcept VANTOR_NONBLOCKING;
    // The chain at i marked running: its dedicated input cleared, activated.
    // Nothing outside the chains or when it runs already.
    void startChain(int32_t i) noexcept VANTOR_NONBLOCKING;
    // Unmarked and deactivated.
    void stopChain(NestedDeviceChainNode& chain) noexcept VANTOR_NONBLOCKING;
    // The running chains follow the selector's own activation.
    void activateRunningChains() noexcept VANTOR_NONBLOCKING;
    void deactivateRunningChains() noexcept VANTOR_NONBLOCKING;

    int32_t mSelected = -1;

private:
    ChainSelector& mSelector;
    AbstractIntegerValueAtomNode* mIndex = nullptr;
};

// ---- EffectSelectorNode

class alignas(64) EffectSelectorNode final : public ChainSelectorNode {
public:
    explicit EffectSelectorNode(EffectSelector& selector);
    ~EffectSelectorNode() override;

    void initialize() override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The fade table: floor(rate x 0.005) entries, the last 1.
    const float* fadeTable() const noexcept VANTOR_NONBLOCKING { return mFade.get(); }
    int32_t fadeLength() const noexcept VANTOR_NONBLOCKING { return mFadeLength; }

protected:
    engine::Outport* audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING override;
    void chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void chainRemoved(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void chainsCleared() noexcept VANTOR_NONBLOCKING override;

private:
    // Writes the chain's gain for the block into its container input's
    // buffer (at least frames long); false when it is a constant 0.
    bool writeGain(NestedDeviceChainNode& chain, engine::AudioBuffer& gain, bool selected,
                   int32_t frames) noexcept VANTOR_NONBLOCKING;

    EffectSelector& mModel;
    std::unique_ptr<float[]> mFade;
    int32_t mFadeLength = 0;
};

// ---- the note-routing selectors

class alignas(64) NoteRoutingSelectorNode : public ChainSelectorNode {
public:
    static constexpr int32_t kKeys = 128;

    // The chain that received the key's note-on, -1 none.
    int32_t chainOfKey(int32_t key) const noexcept VANTOR_NONBLOCKING;
    bool isPedalDown() const noexcept VANTOR_NONBLOCKING { return mPedalDown; }
    int32_t pedalChain() const noexcept VANTOR_NONBLOCKING { return mPedalChain; }

protected:
    NoteRoutingSelectorNode(ChainSelector& selector, bool activatesChains);

    // Steps 2 and 3 of a block: the notes routed by the index events.
    void routeNotes(bool audio, bool notes) noexcept VANTOR_NONBLOCKING;
    void chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void chainRemoved(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void chainsCleared() noexcept VANTOR_NONBLOCKING override;

private:
    void route(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void deliver(int32_t chain, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;

    bool mActivates;
    std::array<int32_t, kKeys> mKeyChain;
    bool mPedalDown = false;
    int32_t mPedalChain = -1;
};

class alignas(64) InstrumentSelectorNode final : public NoteRoutingSelectorNode {
public:
    explicit InstrumentSelectorNode(InstrumentSelector& selector);

    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    // Silence: an instrument plays notes.
    engine::Outport* audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING override;
    void chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING override;
};

class alignas(64) NoteEffectSelectorNode final : public NoteRoutingSelectorNode {
public:
    static constexpr uint32_t kNoteCapacity = 64;

    explicit NoteEffectSelectorNode(NoteEffectSelector& selector);

    // 0 the (silent) audio output, 1 the merged notes.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::EventOutport mNotes;
};

// ---- NoteEffectLayerNode

class alignas(64) NoteEffectLayerNode final : public MultiNestedDeviceChainContainerNode {
public:
    static constexpr uint32_t kNoteCapacity = 64;

    explicit NoteEffectLayerNode(NoteEffectLayer& layer);

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::EventOutport mNotes;
};

} // namespace zrv::core
