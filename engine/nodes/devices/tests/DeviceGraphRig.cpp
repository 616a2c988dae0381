/*
 * Builds small processing graphs under a root module and runs them block by block, with processors
 * whose output is easy to predict. A component is added with one processor per voice, then
 * connected, marked as an output and rewired; a run then plays a block whose result is read from
 * the root's first outport. The rig owns the components and their nodes while the root only lists
 * them, so its lists are emptied before the components go.
 */
#include "engine/nodes/devices/tests/DeviceGraphRig.h"

#include "base/core/system/Realtime.h"

#include <cstring>

namespace device_rig {

namespace {

// Code i becomes the type of port i, so callers give the codes in port order.
engine::PortTypeList typesOf(const std::vector<uint32_t>& codes)
{
    engine::PortTypeList list(codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        list[i] = codes[i];
    return list;
}

} // namespace

// Adding mVoice makes the voices distinguishable: level 0.5 with mVoice 2 fills the block with
// 2.5.
void LevelProcessor::process(engine::BlockTimeInfo* time) noexcept
{
    engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(mOutports[0].get())->buffer();
    // Readers multiply the frame index by mode, so a full interleaved block sets it to the channel
    // count.
    buffer.mode = static_cast<int32_t>(buffer.channels);
    const int64_t count = int64_t{time->frames} * buffer.channels;
    for (int64_t i = 0; i < count; ++i)
        buffer.samples()[i] = level + static_cast<float>(mVoice);
}

// With gain 2, input 0.5 and mVoice 1, each sample is 101, so the hundreds show the voice and the
// rest the scaled input.
void GainProcessor::process(engine::BlockTimeInfo* time) noexcept
{
    ++runs;
    engine::AudioBuffer& out = *static_cast<engine::AudioOutport*>(mOutports[0].get())->buffer();
    out.mode = static_cast<int32_t>(out.channels);
    const auto* in = mInports[0]->isConnected() ? inportBuffer(0) : nullptr;
    for (int32_t f = 0; f < time->frames; ++f)
        for (uint32_t c = 0; c < out.channels; ++c) {
            // An unconnected input counts as silence. A constant buffer is read at frame 0
            // throughout, and a channel the input lacks takes channel 0, so mono feeds both sides
            // of a stereo output.
            float x = 0.0f;
            if (in != nullptr)
                x = in->samples()[(in->isConstant() ? 0 : f * static_cast<int32_t>(in->channels)) +
                                  static_cast<int32_t>(c < in->channels ? c : 0)];
            out.samples()[f * static_cast<int32_t>(out.channels) + static_cast<int32_t>(c)] =
                x * gain + 100.0f * static_cast<float>(mVoice);
        }
}

// Keeps the time and value of the block's last event; a block without events leaves the earlier
// ones in place.
void EventReader::process(engine::BlockTimeInfo*) noexcept
{
    if (mInports.empty())
        return;
    auto* in = static_cast<engine::EventInport*>(mInports[0].get());
    if (!in->isConnected() || in->getEventCount() == 0)
        return;
    // The record is read as raw bytes: the time at the start and the value at byte 4, a single
    // byte for bool events.
    const auto* record = static_cast<const unsigned char*>(in->lastEvent());
    std::memcpy(&time, record, sizeof(time));
    if (mBoolEvents)
        value = record[4];
    else
        std::memcpy(&value, record + 4, sizeof(value));
}

Rig::Rig(int32_t voices, int32_t blockFrames) : frames(blockFrames)
{
    (void)engine::AudioOutport::createSilentPorts();
    (void)engine::EventOutport::emptyPort();
    // The engine's block size stays 256 whatever blockFrames is; blockFrames only sets how many
    // frames a run asks for.
    engine::setCurrentEngineBlockSize(256);
    engine::setCurrentEngineSampleRate(48000.0);
    time.clear();
    time.sampleRate = 48000.0;
    time.sampleRateReciprocal = 1.0 / 48000.0;
    time.frames = frames;
    root.initialize();
    root.setVoiceCount(voices);
}

Rig::~Rig()
{
    // The module goes first, as its parent would take it; the components'
    // nodes are the rig's.
    root.clearChildren(zrv::core::RootGenericModuleNode::kExecutionList);
    for (uint32_t c = 0; c < 3; ++c)
        root.moduleContainer(c)->clear();
}

// The returned reference stays valid as more components are added, because the vector holds
// pointers to them.
Component& Rig::addWith(engine::ProcessorCreatorSingletonBase& creator, std::vector<uint32_t> inports,
                        std::vector<uint32_t> outports, int32_t voices)
{
    auto component = std::make_unique<Component>(voices);
    component->node = std::make_unique<zrv::core::AtomNode>(&component->owner, nullptr);
    component->owner.setNode(component->node.get());
    component->node->initialize();
    auto description = std::make_unique<engine::ProcessorDescription>();
    description->inportTypes = typesOf(inports);
    description->outportTypes = typesOf(outports);
    description->creator = &creator;
    auto processors = std::make_unique<engine::ProcessorVector>();
    for (int32_t v = 0; v < voices; ++v)
        processors->emplace_back(creator.create(*description, {voices, v}));
    // The pack takes over the description and all the voices' processors, so the node receives
    // them in one message.
    engine::ProcessorSetArguments pack(std::move(description), std::move(processors));
    component->node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &pack);
    // Each inport gets a settings entry, which connect later replaces by index.
    for (uint32_t i = 0; i < inports.size(); ++i)
        component->settings().insertInport(i, {});
    // The component is not yet in the vector, so its size is the new index in both lists: the
    // third component added goes in at 2. Execution order is thus the order of adding.
    root.addChild(zrv::core::GenericModuleNode::kChildComponents, component->node.get(),
                  static_cast<uint32_t>(components.size()));
    root.addChild(zrv::core::RootGenericModuleNode::kExecutionList, component->node.get(),
                  static_cast<uint32_t>(components.size()));
    components.push_back(std::move(component));
    return *components.back();
}

// Inserting at 0 puts the latest output ahead of earlier ones. The container is edited directly,
// so the step list is marked dirty here.
void Rig::makeOutput(Component& component)
{
    root.moduleContainer(zrv::core::GenericModuleNode::kProxyOutPorts)->insertChild(component.node.get(), 0);
    root.markStepListDirty();
}

void Rig::connect(Component& destination, uint32_t inport, Component* source, uint32_t outport, double unconnected,
                  bool highQuality)
{
    // The pack is positional: inport, source node, outport, quality, then the unconnected value,
    // which is not the parameter order. A null source is sent as a null object.
    engine::ArgumentsPtr pack = engine::Arguments::makeInt(static_cast<int32_t>(inport));
    pack->addObject(source != nullptr ? source->node.get() : nullptr);
    pack->addInt(static_cast<int32_t>(outport));
    pack->addBool(highQuality);
    pack->addDouble(unconnected);
    destination.settings().handleMessage(zrv::core::ComponentSettingsNode::kReplaceMessage, pack.get());
}

// Collects stock for every inport of every component from its present facts, so call it after the
// connections are made.
void Rig::rewire()
{
    auto stock = std::make_unique<zrv::core::wiring::WiringStock>();
    {
        const base::core::RealtimeChecksOff modelThread;
        for (const auto& component : components)
            for (uint32_t i = 0; i < component->settings().getInportCount(); ++i)
                zrv::core::wiring::addToStock(*stock, root.inportFacts(*component->node, i), component->node.get(), i,
                                              root.getVoiceCount(), 256);
    }
    auto room = std::make_unique<zrv::core::wiring::WiringStock>();
    // Capacity is reserved up front for kHeldRoom plus what this stock brings, for converters and
    // constants alike.
    room->converters.reserve(zrv::core::RootGenericModuleNode::kHeldRoom + stock->converters.size());
    room->constants.reserve(zrv::core::RootGenericModuleNode::kHeldRoom + stock->constants.size());
    engine::ArgumentsPtr pack = std::make_unique<zrv::core::RewireArguments>(std::move(stock), std::move(room));
    root.handleMessage(zrv::core::RootGenericModuleNode::kRewireMessage, pack.get());
    // Keeping the pack means nothing left in it is freed when the message returns.
    returned.push_back(std::move(pack));
}

// Zero or a negative length falls back to the constructor's, so a special length lasts for one run
// only.
bool Rig::run(int32_t blockFrames)
{
    time.frames = blockFrames > 0 ? blockFrames : frames;
    return engine::ProcessCallback::invoke(root.processCallback(), &time);
}

const engine::AudioBuffer* Rig::output() const
{
    // getOutport is not const, hence the cast; without a port the result is null.
    engine::Outport* port = const_cast<TestRootNode&>(root).getOutport(0);
    return port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
}

} // namespace device_rig
