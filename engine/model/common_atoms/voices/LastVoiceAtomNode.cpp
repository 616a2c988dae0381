/*
 * Passes one voice's source on by retargeting a proxy outport instead of copying samples or
 * events. Connections fill a table of sources by voice, voice starts and stops choose an index
 * into it, and the one-shot callback run() points the proxy at the chosen entry. The selection,
 * the table and the two proxies are the shared state. initialize() must come before audio use,
 * because it finds the silent port on which isAudio() depends.
 */
#include "engine/model/common_atoms/voices/LastVoiceAtomNode.h"

#include "engine/model/common_atoms/LastVoiceAtom.h"
#include "engine/model/core/ComponentWithChannelCount.h"

#include "engine/graph/AtomNode.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "zorva_common_atoms/LastVoiceIntEventAtomBase.h"

#include <algorithm>

namespace zrv::common_atoms {

engine::EngineNodePtr LastVoiceAtom::createNode() { return std::make_unique<LastVoiceAtomNode>(*this); }

uint32_t LastVoiceAtom::getPortTypeCode() const
{
    // Event atoms are told apart by class before the channel count is looked at. For audio the
    // code is the power of two of the count, so 4 channels give 2; a count such as 6 has no code.
    if (dynamic_cast<const LastVoiceIntEventAtomBase*>(this) != nullptr)
        return kIntEventPortType;
    switch (getChannelCountOfSetting()) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return kInvalidPortType;
    }
}

// The table gets its full size here, so storing a source on the audio thread never allocates.
LastVoiceAtomNode::LastVoiceAtomNode(LastVoiceAtom& atom)
    : ComponentNode(&atom),
      mSources(kMaximumVoices, nullptr),
      mPortType(atom.getPortTypeCode()),
      mEmpty(engine::EventOutport::emptyPort()),
      mAtom(atom)
{
}

void LastVoiceAtomNode::initialize()
{
    ComponentNode::initialize();
    mChannels = mAtom.getChannelCountOfSetting();
    // Any other channel count leaves mSilent null, which makes isAudio() false and sends the node
    // to the event proxy.
    mSilent = mChannels == 1 || mChannels == 2 || mChannels == 4 || mChannels == 8
                  ? engine::AudioOutport::silentPort(static_cast<uint32_t>(mChannels))
                  : nullptr;
    showIdle();
}

engine::Outport* LastVoiceAtomNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return nullptr;
    return isAudio() ? static_cast<engine::Outport*>(&mAudio) : &mEvents;
}

uint32_t LastVoiceAtomNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mPortType : LastVoiceAtom::kInvalidPortType;
}

uint32_t LastVoiceAtomNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mPortType : LastVoiceAtom::kInvalidPortType;
}

void LastVoiceAtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // One source feeds every voice's slot; the clamp fills at least slot 0 and stays inside the
    // table.
    const auto voices = static_cast<uint32_t>(std::clamp(getVoiceCount(), 1, kMaximumVoices));
    for (uint32_t v = 0; v < voices; ++v)
        connectVoiceInport(index, v, source);
    // Shown at once, even while no voice is selected.
    if (index == 0)
        target(source);
}

void LastVoiceAtomNode::connectVoiceInport(uint32_t index, uint32_t voice,
                                           engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index != 0 || voice >= mSources.size())
        return;
    mSources[voice] = source;
    // Reconnecting the selected voice must move the proxy too, or it would keep forwarding the old
    // source.
    if (static_cast<int32_t>(voice) == mSelected)
        target(source);
}

void LastVoiceAtomNode::setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING
{
    ComponentNode::setVoiceCount(voices);
    // mChannels is 0 until initialize() has set it, so an earlier call leaves the proxy alone.
    // Only audio nodes drop their selection here.
    if (mChannels != 0 && isAudio()) {
        mAudio.setForward(mSilent);
        mSelected = -1;
    }
}

void LastVoiceAtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::activate();
    // A plain activation names no voice and counts as voice 0.
    startVoice(0);
}

void LastVoiceAtomNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::deactivate();
    stopVoice(0);
}

void LastVoiceAtomNode::activateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING { startVoice(voice); }

void LastVoiceAtomNode::deactivateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING { stopVoice(voice); }

void LastVoiceAtomNode::startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    mSelected = voice;
    // Enabling the node puts run() back to work; if it is already enabled, the pending run will
    // read the new mSelected, so the parent need not be told again.
    if (isDisabled()) {
        setDisabled(false);
        refreshAndNotifyParent();
    }
}

void LastVoiceAtomNode::stopVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (voice != mSelected)
        return;
    // Idle comes first, so that it stands if no other voice is found below.
    showIdle();
    mSelected = -1;
    auto* module = dynamic_cast<zrv::core::AtomModule*>(getParentContainer());
    const zrv::core::VoiceStateTable* table = module != nullptr ? module->getVoiceStateTable() : nullptr;
    if (table == nullptr)
        return;
    // Walks from the newest allocation back to the oldest. With voices 4, 7, 2 allocated in that
    // order and 2 now in state 0, voice 7 is taken if its state is not 0, else 4.
    for (int32_t i = table->getAllocatedCount() - 1; i >= 0; --i) {
        const int32_t candidate = table->getAllocated(i);
        if (table->getState(candidate) != 0) {
            startVoice(candidate);
            return;
        }
    }
}

void LastVoiceAtomNode::resetSteps() noexcept VANTOR_NONBLOCKING { showIdle(); }

engine::ProcessCallback LastVoiceAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&LastVoiceAtomNode::run>(this);
}

void LastVoiceAtomNode::run(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    if (mSelected >= 0 && static_cast<size_t>(mSelected) < mSources.size())
        target(mSources[static_cast<size_t>(mSelected)]);
    // One run per start is enough, since the proxy keeps its target; the next startVoice() enables
    // the node again.
    setDisabled(true);
    refreshAndNotifyParent();
}

void LastVoiceAtomNode::showIdle() noexcept VANTOR_NONBLOCKING
{
    mAudio.setForward(mSilent);
    mEvents.setForward(mEmpty);
}

void LastVoiceAtomNode::target(engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // A null source means nothing is connected for that voice, so the idle port stands in and
    // readers never follow a null source.
    if (isAudio())
        mAudio.setForward(source != nullptr ? source : mSilent);
    else if (mPortType != LastVoiceAtom::kInvalidPortType)
        mEvents.setForward(source != nullptr ? source : mEmpty);
}

} // namespace zrv::common_atoms
