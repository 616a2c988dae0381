// The node of the polyphonic note voice atom: the polyphonic voice atom
// node with one PolyphonicNoteVoiceProcessor of V voices, and the nodes of
// the atom's three optional relationships:
// - glide_time: the decimal value atom's node (made through the atom when
//   it has none), run by the processor's block; none means glide off;
// - engine_shared_memory_helper: the helper's node (its own, or one made
//   here, registered with the helper and owned), where the busy-voice count
//   goes; its message 0 is not forwarded here, where 0 is a setting; none
//   means no count is written;
// - voice_stack_spread: the modulation source atom's node (made through the
//   atom when it has none), whose voice v reads the processor's stack
//   position of voice v (outport kind 10) on its inport 0; none means no
//   spread.
// The glide and spread nodes are owned (deleted with this node) and
// embedded (NodeEmbedder): one disposed on its own is let go of on the
// audio thread.
//
// The spread node's parent is this node, which stands for the module to it
// (AtomModule, forwarded to the enclosing module, whose voices it reads):
// when the spread gets new processors, its voices are wired to the stack
// positions again at once; spread voices past the processor's grid are
// disconnected, so none reads an outport of a retired processor.
//
// Voice outports: kind k of voice v is the processor's outport v + k x V; a
// request outside the grid (the module wires what the peer's ports
// describe) answers null and is reported once.
//
// Installing a processor stores the node in it and, for one voice in true
// mono, asks the module for continuous processing; so does joining a
// module, for a node built before it had one.
//
// Construction, attachSettingsNode and destruction on the model thread;
// messages, ports and callbacks on the audio thread.
#pragma once

#include "engine/model/common_atoms/PolyphonicVoiceAtomNode.h"

#include "engine/graph/EngineNode.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zrv::core {
class DecimalValueAtom;
class DecimalValueAtomNode;
class EmbeddedHelperNode;
class EngineSharedMemoryHelper;
class EngineSharedMemoryHelperNode;
class ModulationSourceAtom;
} // namespace zrv::core

namespace zrv::common_atoms {

class PolyphonicNoteVoiceAtom;
class PolyphonicNoteVoiceProcessor;

class alignas(64) PolyphonicNoteVoiceNode final : public PolyphonicVoiceAtomNode,
                                                  public engine::NodeEmbedder,
                                                  public zrv::core::AtomModule {
public:
    static constexpr uint32_t kStackPositionKind = 10;

    // The three related nodes, as the file comment says (model thread).
    explicit PolyphonicNoteVoiceNode(PolyphonicNoteVoiceAtom& atom);
    // Deletes the spread and glide nodes and lets the helper's node go.
    ~PolyphonicNoteVoiceNode() override;

    // The processor's outport of the kind and voice, or null (reported once).
    engine::Outport* getVoiceOutport(uint32_t kind, uint32_t voice) noexcept VANTOR_NONBLOCKING override;
    // The processor's inport, then voice v of the spread node (v below the
    // node's voice count) onto the stack position of voice v.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // The node's own settings node: the glide and spread nodes got theirs
    // when they were made (a second pass would add a value's modulation
    // mappings twice).
    void attachSettingsNode() override;
    // Stores this node in the processor, points the spread node at its
    // outports and, in true mono with one voice, asks for continuous
    // processing.
    void processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING override;
    // The atom node's, then the continuous-processing request when a module
    // is found and the processor wants it.
    void setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // The module as the spread node sees it: the enclosing module's answers
    // (without one: voice 0 active, no table, true mono), and the spread's
    // new processors wired at once.
    bool isVoiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING override;
    void atomProcessorsInstalled(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING override;
    zrv::core::VoiceStateTable* getVoiceStateTable() noexcept VANTOR_NONBLOCKING override;
    void requestContinuousProcessing() noexcept VANTOR_NONBLOCKING override;
    bool isTrueMono() const noexcept VANTOR_NONBLOCKING override;

    zrv::core::DecimalValueAtomNode* glideNode() const noexcept VANTOR_NONBLOCKING { return mGlide; }
    engine::EngineNode* spreadNode() const noexcept VANTOR_NONBLOCKING { return mSpread; }
    zrv::core::EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }
    PolyphonicNoteVoiceProcessor* voiceProcessor() const noexcept VANTOR_NONBLOCKING { return mVoiceProcessor; }
    // The helper's record when it holds the count, else null.
    std::byte* countAddress() const noexcept VANTOR_NONBLOCKING;

private:
    void connectSpread() noexcept VANTOR_NONBLOCKING;

    base::core::SmartPtr<zrv::core::DecimalValueAtom> mGlideAtom;
    zrv::core::DecimalValueAtomNode* mGlide = nullptr;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> mHelperObject;
    std::unique_ptr<zrv::core::EmbeddedHelperNode> mOwnedHelper;
    zrv::core::EngineSharedMemoryHelperNode* mHelper = nullptr; // its own or the owned one
    base::core::SmartPtr<zrv::core::ModulationSourceAtom> mSpreadAtom;
    engine::EngineNode* mSpread = nullptr;
    PolyphonicNoteVoiceProcessor* mVoiceProcessor = nullptr;
    base::core::ReportRing& mReports;
    bool mOutportReported = false;
};

} // namespace zrv::common_atoms
