/*
 * Joins the voice processor to the glide, shared-memory helper and spread nodes that the atom may
 * have. The constructor collects those nodes. Installing a processor then makes its outports
 * available and wires its stack positions into the spread, which is repeated when an inport is
 * connected or the spread gets new processors. Towards the spread this node also plays the module,
 * passing questions on to the enclosing one. The pointers to the processor and the related nodes
 * may be null, so the code tests them before use.
 */
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceNode.h"

#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceProcessor.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/processors/ProcessorReports.h"

#include "engine/model/core/devices/ModulationSourceAtom.h"

namespace zrv::common_atoms {

using zrv::core::EngineAnalysisHelperNode;
using zrv::core::EngineSharedMemoryHelperNode;

PolyphonicNoteVoiceNode::PolyphonicNoteVoiceNode(PolyphonicNoteVoiceAtom& atom)
    : PolyphonicVoiceAtomNode(&atom, &atom), mReports(engine::processorReports())
{
    // A node of another type leaves both mGlide and mGlideAtom empty, which counts as glide off.
    if (zrv::core::DecimalValueAtom* glide = atom.getGlideTime()) {
        mGlide = dynamic_cast<zrv::core::DecimalValueAtomNode*>(glide->provideNode());
        if (mGlide != nullptr) {
            mGlideAtom.reset(glide);
            mGlide->setEmbedder(this);
            mGlide->setParent(this);
            mGlide->refreshProcessCallback();
        }
    }

    if (zrv::core::EngineSharedMemoryHelper* helper = atom.getEngineSharedMemoryHelper()) {
        // Held before the node is looked at, because the destructor needs the helper to undo the
        // registration.
        mHelperObject.reset(helper);
        // Three cases: a node of the expected type is borrowed, a helper without a node gets one
        // owned here, and a node of another type leaves mHelper null, so countAddress answers
        // null.
        if (auto* existing = dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getNode())) {
            mHelper = existing;
            mHelper->setParent(this);
        } else if (helper->getNode() == nullptr) {
            mOwnedHelper = std::make_unique<zrv::core::EmbeddedHelperNode>(helper, *this);
            mHelper = mOwnedHelper->get();
        }
        // Message 0 is a setting here: the helper's own stays with it.
        if (mHelper != nullptr)
            mHelper->setForwardMessageId(EngineAnalysisHelperNode::kNoForward);
    }

    if (zrv::core::ModulationSourceAtom* spread = atom.getVoiceStackSpread()) {
        mSpread = spread->provideNode();
        if (mSpread != nullptr) {
            mSpreadAtom.reset(spread);
            mSpread->setEmbedder(this);
            mSpread->setParent(this);
            mSpread->refreshProcessCallback();
        }
    }
}

PolyphonicNoteVoiceNode::~PolyphonicNoteVoiceNode()
{
    // embeddedNodeDisposed nulls these pointers when a node goes on its own, so none is deleted
    // twice. The atom references are members and outlive this body, so both atoms are still held
    // while their nodes are deleted.
    engine::EngineNode::deleteEmbedded(mSpread);
    engine::EngineNode::deleteEmbedded(mGlide);
    if (mHelperObject == nullptr || mHelper == nullptr)
        return;
    if (mOwnedHelper != nullptr) {
        // mOwnedHelper is destroyed after this body, so the helper must forget the node now or
        // keep a dangling pointer. A different node registered since then is left alone.
        if (mHelperObject->getNode() == mHelper) {
            mHelperObject->setNode(nullptr);
            mHelperObject->setNodeHeldByOwner(false);
        }
    } else if (mHelper->getParent() == this) {
        // A borrowed node is not deleted; its parent is cleared only while it is still this node,
        // so one that has moved elsewhere keeps its new parent.
        mHelper->setParent(nullptr);
    }
}

std::byte* PolyphonicNoteVoiceNode::countAddress() const noexcept VANTOR_NONBLOCKING
{
    return mHelper != nullptr ? mHelper->dataFor(sizeof(int32_t)) : nullptr;
}

engine::Outport* PolyphonicNoteVoiceNode::getVoiceOutport(uint32_t kind, uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (mVoiceProcessor != nullptr && kind < engine::NoteVoiceExpanderProcessor::kOutportTypes &&
        voice < mVoiceProcessor->getVoiceCount())
        return mVoiceProcessor->getVoiceOutport(kind, voice);
    // The flag stays set for the life of the node, so a peer that keeps asking cannot flood the
    // ring. Kind 10 of voice 3 is reported as 10003.
    if (!mOutportReported) {
        mOutportReported = true;
        (void)engine::reportWithNumber(mReports, "Polyphonic note voice: no outport for kind x 1000 + voice ",
                                       static_cast<int64_t>(kind) * 1000 + voice);
    }
    return nullptr;
}

void PolyphonicNoteVoiceNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    PolyphonicVoiceAtomNode::connectInport(index, source);
    connectSpread();
}

void PolyphonicNoteVoiceNode::connectSpread() noexcept VANTOR_NONBLOCKING
{
    if (mSpread == nullptr || mVoiceProcessor == nullptr)
        return;
    // The two counts can differ while one side has new processors and the other does not. With a
    // grid of 4 and a spread of 6, voices 0 to 3 get their stack position and voices 4 and 5 get
    // null.
    const uint32_t grid = mVoiceProcessor->getVoiceCount();
    auto* spread = dynamic_cast<zrv::core::AbstractAtomNode*>(mSpread);
    const uint32_t voices = spread != nullptr ? spread->getProcessorCount() : grid;
    for (uint32_t v = 0; v < voices; ++v)
        mSpread->connectVoiceInport(0, v, v < grid ? mVoiceProcessor->getVoiceOutport(kStackPositionKind, v) : nullptr);
}

void PolyphonicNoteVoiceNode::attachSettingsNode() { PolyphonicVoiceAtomNode::attachSettingsNode(); }

void PolyphonicNoteVoiceNode::processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING
{
    // A null processor or one of another type clears the pointer, so getVoiceOutport answers null
    // instead of reaching into the previous processor.
    mVoiceProcessor = dynamic_cast<PolyphonicNoteVoiceProcessor*>(processor);
    if (mVoiceProcessor == nullptr)
        return;
    mVoiceProcessor->setNode(this);
    // The outports the spread read go with the old processor.
    connectSpread();
    if (mVoiceProcessor->wantsContinuousProcessing())
        requestContinuousProcessing();
}

void PolyphonicNoteVoiceNode::setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING
{
    // The parent has to be in place before findModuleNode is asked; when no module is found,
    // nothing is requested.
    PolyphonicVoiceAtomNode::setParent(parent);
    if (findModuleNode() != nullptr && mVoiceProcessor != nullptr && mVoiceProcessor->wantsContinuousProcessing())
        requestContinuousProcessing();
}

void PolyphonicNoteVoiceNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Only the pointer is dropped here; the reference to the atom stays until this node is
    // destroyed. A later connectSpread finds null and returns.
    if (&node == mGlide)
        mGlide = nullptr;
    else if (&node == mSpread)
        mSpread = nullptr;
}

} // namespace zrv::common_atoms

namespace zrv::common_atoms {

bool PolyphonicNoteVoiceNode::isVoiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    const zrv::core::AtomModule* module = findModuleNode();
    return module != nullptr ? module->isVoiceActive(voice) : voice == 0;
}

void PolyphonicNoteVoiceNode::atomProcessorsInstalled(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    // Notices about other nodes are ignored. The null test keeps a null node from matching an
    // absent spread.
    if (node != nullptr && node == mSpread)
        connectSpread();
}

zrv::core::VoiceStateTable* PolyphonicNoteVoiceNode::getVoiceStateTable() noexcept VANTOR_NONBLOCKING
{
    zrv::core::AtomModule* module = findModuleNode();
    return module != nullptr ? module->getVoiceStateTable() : nullptr;
}

void PolyphonicNoteVoiceNode::requestContinuousProcessing() noexcept VANTOR_NONBLOCKING
{
    // The qualified name matters: an unqualified call would come back here without end.
    PolyphonicVoiceAtomNode::requestContinuousProcessing();
}

bool PolyphonicNoteVoiceNode::isTrueMono() const noexcept VANTOR_NONBLOCKING
{
    const zrv::core::AtomModule* module = findModuleNode();
    return module == nullptr || module->isTrueMono();
}

} // namespace zrv::common_atoms
