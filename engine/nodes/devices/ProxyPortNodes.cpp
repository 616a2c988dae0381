#include "engine/nodes/devices/ProxyPortNodes.h"

#include "engine/dsp/processors/ProcessorSupport.h"

namespace zrv::core {

namespace {

constexpr uint32_t kMonoAudio = 0;
constexpr uint32_t kStereoAudio = 1;
constexpr uint32_t kNotes = 12;
constexpr uint32_t kNoteTriggers = 14;

} // namespace

engine::Outport* ProxyPortComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &proxy() : nullptr;
}

void ProxyPortComponentNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        forwardTo(source);
}

void ProxyPortComponentNode::connectVoiceInport(uint32_t inport, uint32_t voice,
                                                engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // One voice: the module's voice 0 is the one the device hears.
    if (voice == 0)
        connectInport(inport, source);
}

uint32_t ProxyPortComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mType : engine::kNoPortType;
}

uint32_t ProxyPortComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mType : engine::kNoPortType;
}

// The idle targets are looked up here first: the first lookup makes them,
// which forwardTo (non-blocking) must not do.
AudioProxyPortComponentNode::AudioProxyPortComponentNode(engine::NodeOwner* component, uint32_t type) noexcept
    : ProxyPortComponentNode(component, type)
{
    mProxy.setForward(engine::silentOutport(type == kMonoAudio ? 1 : 2));
}

void AudioProxyPortComponentNode::forwardTo(engine::Outport* target) noexcept VANTOR_NONBLOCKING
{
    mProxy.setForward(target != nullptr ? target : engine::silentOutport(portType() == kMonoAudio ? 1 : 2));
}

NotesProxyPortComponentNode::NotesProxyPortComponentNode(engine::NodeOwner* component, uint32_t type) noexcept
    : ProxyPortComponentNode(component, type)
{
    mProxy.setForward(engine::EventOutport::emptyPort());
}

void NotesProxyPortComponentNode::forwardTo(engine::Outport* target) noexcept VANTOR_NONBLOCKING
{
    mProxy.setForward(target != nullptr ? target : engine::EventOutport::emptyPort());
}

ProxyPortComponentNode* makeProxyPortNode(engine::NodeOwner* component, uint32_t type, bool noteTriggers)
{
    if (type == kMonoAudio || type == kStereoAudio)
        return new AudioProxyPortComponentNode(component, type);
    if (type == kNotes)
        return new NotesProxyPortComponentNode(component, type);
    // A proxy-in passes on the device's note events whatever its port says:
    // it answers their type, so that the wiring converts them for trigger
    // inports.
    if (noteTriggers && type == kNoteTriggers)
        return new NotesProxyPortComponentNode(component, kNotes);
    return nullptr;
}

} // namespace zrv::core
