/*
 * Supplies three behaviours for a device graph: endpoints that do nothing when run, a mixer that
 * adds its audio inports into one outport, and a collector node that carries a second node along
 * with its own. The mixer checks its outport when the callback is made, and processing relies on
 * that check.
 */
#include "engine/nodes/devices/DeviceAtomProcessors.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"

namespace zrv::core {

void DeviceEndpointProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

bool DeviceEndpointProcessor::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING { return true; }

engine::ProcessCallback DeviceEndpointProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DeviceEndpointProcessor::process>(this);
}

void DeviceEndpointProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}

void SumProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

bool SumProcessor::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING { return true; }

engine::ProcessCallback SumProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process casts outport 0 without a test, so no callback is given unless that port exists and
    // is an audio outport.
    if (mOutports.empty() || dynamic_cast<engine::AudioOutport*>(mOutports[0].get()) == nullptr)
        return {};
    return engine::ProcessCallback::make<&SumProcessor::process>(this);
}

constexpr float kSilence[8] = {};

void SumProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *static_cast<engine::AudioOutport*>(mOutports[0].get())->buffer();
    // The output starts from silence each block, since the loop only adds to it.
    engine::AudioBuffer::setConstantFrame(out, kSilence);
    for (const std::unique_ptr<engine::Inport>& inport : mInports) {
        const auto* audio = dynamic_cast<const engine::AudioInport*>(inport.get());
        if (audio == nullptr || !audio->isConnected())
            continue;
        // An input whose channel count differs from the output's is left out, not converted: a
        // mono buffer adds nothing to a stereo sum.
        if (const engine::AudioBuffer* in = audio->buffer(); in != nullptr && in->channels == out.channels)
            engine::AudioBuffer::add(out, *in, time->frames);
    }
}

DeviceOutputCollectorNode::DeviceOutputCollectorNode(engine::NodeOwner* collector, engine::AtomProcessorFactory* atom,
                                                     engine::NodeOwner* sum)
    : AtomNode(collector, atom), mSumNode(sum != nullptr ? sum->provideNode() : nullptr)
{
}

// The sum node came from provideNode in the constructor and belongs to this node; deleting null is
// harmless.
DeviceOutputCollectorNode::~DeviceOutputCollectorNode() { delete mSumNode; }

void DeviceOutputCollectorNode::attachSettingsNode()
{
    AtomNode::attachSettingsNode();
    if (mSumNode != nullptr)
        mSumNode->attachSettingsNode();
}

} // namespace zrv::core
