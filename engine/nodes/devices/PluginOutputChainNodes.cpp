/*
 * Feeds pairs of a plug-in's output channels into nested chains and mixes what the chains return.
 * A chain node holds its pair of channel indices, which a message can replace; the container node
 * does the work of each block. Its process first copies the channels into the input buffers of the
 * chains, then runs the chains that were fed and adds their outputs to one sum. Each chain's
 * running flag carries the result of the first pass to the second, so feeding must be complete
 * before the flags are read.
 */
#include "engine/nodes/devices/PluginOutputChainNodes.h"

#include "engine/nodes/devices/ChainContainerSupport.h"
#include "engine/nodes/devices/PluginOutputChainMessages.h"

#include "engine/model/core/devices/MultiNestedDeviceChainContainer.h"
#include "engine/model/core/devices/NestedDeviceChain.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"

#include "pluginhost/core/PluginAudioContext.h"

#include <algorithm>
#include <array>

namespace zrv::core {

namespace {

// Largest sample magnitude a chain receives: a block peaking at 6.0 is clamped to -4.0 to 4.0, one
// peaking at exactly 4.0 passes unchanged.
constexpr float kPeakLimit = 4.0f;

// A constant block whose channel values are all zero.
bool isConstantZeroBlock(const engine::AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING
{
    // Only the constant form is tested, so a block of zeros stored frame by frame gives false.
    if (!buffer.isConstant())
        return false;
    // A constant buffer has one value per channel, so the index here is a channel and not a frame.
    const float* lanes = buffer.samples();
    for (uint32_t c = 0; c < buffer.channels; ++c)
        if (lanes[c] != 0.0f)
            return false;
    return true;
}

void toConstantZero(engine::AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING
{
    constexpr std::array<float, 8> kZero{};
    engine::AudioBuffer::setConstantFrame(buffer, kZero.data());
}

} // namespace

// ---- PluginOutputNestedDeviceChainNode

PluginOutputNestedDeviceChainNode::PluginOutputNestedDeviceChainNode(NestedDeviceChain& chain, int32_t left,
                                                                     int32_t right)
    : NestedDeviceChainNode(chain), mLeftOutput(left), mRightOutput(right)
{
}

void PluginOutputNestedDeviceChainNode::handleMessage(int32_t id,
                                                      engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The null test must come before getCount, which would otherwise be called through a null
    // pointer.
    if (id != plugin_output_chain_messages::kOutputChannelsMessage || arguments == nullptr ||
        arguments->getCount() == 0) {
        NestedDeviceChainNode::handleMessage(id, arguments);
        return;
    }
    // The id is the nested chain's mixer message too: an object is a mixer.
    if (arguments->getType(0) == engine::Arguments::OBJECT || arguments->getType(0) == engine::Arguments::POINTER) {
        NestedDeviceChainNode::handleMessage(id, arguments);
        return;
    }
    // A malformed message, such as a single int, leaves the previous pair in force.
    if (arguments->getCount() != 2 || arguments->getType(0) != engine::Arguments::INT ||
        arguments->getType(1) != engine::Arguments::INT)
        return; // no pair
    mLeftOutput = arguments->getInt(0);
    mRightOutput = arguments->getInt(1);
    // Left alone decides: (-1, 5) resets the chain, while (4, -1) is stored without a reset.
    if (mLeftOutput == -1)
        reset();
}

// ---- PluginMultioutDeviceChainContainerNode

PluginMultioutDeviceChainContainerNode::PluginMultioutDeviceChainContainerNode(
    MultiNestedDeviceChainContainer& container)
    : MultiNestedDeviceChainContainerNode(container), mModel(container)
{
}

void PluginMultioutDeviceChainContainerNode::initialize()
{
    NestedDeviceChainNode::prepareContainerInputs(mModel.nestedDeviceChainsRelationship());
    MultiNestedDeviceChainContainerNode::initialize();
}

// Each chain reads the input that feed fills for it, so chains can carry different plug-in
// channels.
engine::Outport*
PluginMultioutDeviceChainContainerNode::audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING
{
    return chain.containerInputOrSilence();
}

engine::ProcessCallback PluginMultioutDeviceChainContainerNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // Without chains process is not scheduled, so the running flag it would update has to be
    // cleared here.
    if (chains().isEmpty()) {
        setRunning(false);
        return {};
    }
    return engine::ProcessCallback::make<&PluginMultioutDeviceChainContainerNode::process>(this);
}

// Returns false when the chain cannot be fed, which keeps it from running in this block. The
// caller must have checked feedsFrom first.
bool PluginMultioutDeviceChainContainerNode::feed(PluginOutputNestedDeviceChainNode& chain, int32_t frames,
                                                  bool notes) noexcept VANTOR_NONBLOCKING
{
    engine::AudioOutport* input = chain.containerInput();
    engine::AudioBuffer* buffer = input != nullptr ? input->buffer() : nullptr;
    // Neither the context nor the index is checked here; an index of -1 would become a huge
    // size_t.
    float* left = mPluginAudioContext->mOutputs[static_cast<size_t>(chain.leftOutput())];
    float* right = mPluginAudioContext->mOutputs[static_cast<size_t>(chain.rightOutput())];
    if (buffer == nullptr || buffer->channels != 2 || left == nullptr || right == nullptr)
        return false;
    const int32_t n = std::min(frames, buffer->frameCapacity);
    const float peak = engine::AudioBuffer::setStereoFromPlanar(*buffer, {left, right}, n);
    // The peak of the copied frames picks one of three cases: clamp, replace by constant zero, or
    // leave as it is. Turning near silence into a constant block is what lets the setActive call
    // below report no audio.
    if (peak > kPeakLimit)
        engine::AudioBuffer::clampInPlace(*buffer, -kPeakLimit, kPeakLimit, n);
    else if (peak < containers::kAudioThreshold)
        toConstantZero(*buffer);
    chain.setActive(!isConstantZeroBlock(*buffer), notes);
    return true;
}

void PluginMultioutDeviceChainContainerNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1. The sum starts silent.
    int32_t frames = time != nullptr ? std::max(time->frames, 0) : 0;
    if (mSum != nullptr) {
        toConstantZero(*mSum);
        frames = std::min(frames, mSum->frameCapacity);
    }
    const int64_t outputs =
        mPluginAudioContext != nullptr ? static_cast<int64_t>(mPluginAudioContext->mOutputs.size()) : 0;
    // The smallest limit wins: 512 requested frames with a sum capacity of 256 and a context
    // maximum of 128 give 128. A null time or a negative count gives 0.
    if (mPluginAudioContext != nullptr)
        frames = std::min(frames, mPluginAudioContext->mMaxFrames);
    // 2. Each chain with valid channels takes them.
    const bool notes = containers::holdsNotes(noteInput());
    for (engine::EngineNode* child : chains()) {
        auto* chain = dynamic_cast<PluginOutputNestedDeviceChainNode*>(child);
        // Written for every child, so no flag survives from the previous block. The order of the
        // operands matters, since feed relies on both earlier tests.
        static_cast<NestedDeviceChainNode*>(child)->running =
            chain != nullptr && chain->feedsFrom(outputs) && feed(*chain, frames, notes);
    }
    // 3. Those chains run; what each produced joins the sum.
    bool produced = false;
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        // A chain that was not fed, failed to be invoked or did not run adds nothing to the sum.
        if (!chain->running || !containers::invoke(*chain, time) || !chain->ran())
            continue;
        anyRan = true;
        const auto* sound = static_cast<const engine::AudioBuffer*>(chain->getOutport(0)->resolveBuffer());
        if (sound == nullptr)
            continue;
        if (mSum != nullptr)
            engine::AudioBuffer::add(*mSum, *sound, frames);
        // Judged per chain, not on the sum, so two chains that cancel each other out still count
        // as sound.
        produced = produced || !isConstantZeroBlock(*sound);
    }
    // 4. Silent when nothing but constant zero blocks came out.
    mSilent = !produced;
    // Running and silent are separate: a chain that ran but returned constant zeros leaves the
    // node running with mSilent set.
    setRunning(anyRan);
}

} // namespace zrv::core
