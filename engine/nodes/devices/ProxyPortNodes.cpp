#include "engine/nodes/devices/ProxyPortNodes.h"

#include "engine/processors/ProcessorSupport.h"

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

std::unique_ptr<ProxyPortComponentNode> makeProxyPortNode(engine::NodeOwner* component, uint32_t type,
                                                          bool noteTriggers)
{
    // The idle targets are looked up here, on the model thread: the first
    // lookup makes them, which forwardTo (non-blocking) must not do.
    if (type == kMonoAudio || type == kStereoAudio)
        return std::make_unique<AudioProxyPortComponentNode>(component, type,
                                                             engine::silentOutport(type == kMonoAudio ? 1 : 2));
    if (type == kNotes)
        return std::make_unique<NotesProxyPortComponentNode>(component, type, engine::EventOutport::emptyPort());
    // A proxy-in passes on the device's note events whatever its port says:
    // it answers their type, so that the wiring converts them for trigger
    // inports.
    if (noteTriggers && type == kNoteTriggers)
        return std::make_unique<NotesProxyPortComponentNode>(component, kNotes, engine::EventOutport::emptyPort());
    return nullptr;
}

} // namespace zrv::core
