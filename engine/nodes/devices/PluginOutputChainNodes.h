// The nodes of a plug-in device's own graph pieces: its root module and the
// output chains that take the plug-in's further outputs.
//
// PluginOutputNestedDeviceChainNode: a nested chain (NestedDeviceChainNode,
// messages 0-6 and the mixer as there) fed by two of the plug-in's output
// channels, left and right (-1: none). Message 7 with two Int32s
// (plugin_output_chain_messages::kOutputChannelsMessage) stores both; a left
// of -1 resets the chain. Message 7 with an object is the mixer, as for
// every nested chain; any other payload is ignored.
//
// PluginMultioutDeviceChainContainerNode: the container of the output
// chains (child container 0). The plug-in device contents node sets the
// block's sources before it runs the container (setBlockSources: the
// plug-in's audio context, whose output channels are read, and the buffer
// that receives the chains' sum; both the contents node's). Each block:
// 1. the sum becomes a constant zero block;
// 2. each chain whose left and right lie within the context's output
//    channels gets them copied into its stereo input (its container input,
//    made on the model thread before it joins); a peak above 4 is clamped
//    to -4..4, one below 2^-23 becomes a constant zero block; the chain's
//    audio input counts as active unless it is a constant zero block;
// 3. each of those chains runs; the output of one that ran is added to the
//    sum;
// 4. silent() answers whether no chain produced anything but a constant
//    zero block (a chain that runs on a silent input and writes zeros
//    sample by sample counts as producing).
// A chain with an index out of range (or -1), or without a context, is
// neither fed nor run. No process callback while there is no chain.
//
// PluginRootGenericModuleNode: the root module of a plug-in device's
// contents: a root generic module node that never puts itself to sleep
// (the plug-in device decides when it is suspended).
//
// Threads: construction, initialize and destruction on the model thread;
// messages, setBlockSources and processing on the audio thread.
#pragma once

#include "engine/nodes/devices/NestedDeviceChainNodes.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class AudioBuffer;
struct BlockTimeInfo;
} // namespace engine

namespace pluginhost {
class PluginAudioContext;
} // namespace pluginhost

namespace zrv::core {

class MultiNestedDeviceChainContainer;
class NestedDeviceChain;

// ---- PluginOutputNestedDeviceChainNode

class alignas(64) PluginOutputNestedDeviceChainNode final : public NestedDeviceChainNode {
public:
    // left, right: the channels the chain's output_indices name.
    PluginOutputNestedDeviceChainNode(NestedDeviceChain& chain, int32_t left, int32_t right);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    int32_t leftOutput() const noexcept VANTOR_NONBLOCKING { return mLeftOutput; }
    int32_t rightOutput() const noexcept VANTOR_NONBLOCKING { return mRightOutput; }
    // Both channels name one of `channels` outputs.
    bool feedsFrom(int64_t channels) const noexcept VANTOR_NONBLOCKING
    {
        return mLeftOutput >= 0 && mRightOutput >= 0 && mLeftOutput < channels && mRightOutput < channels;
    }

private:
    int32_t mLeftOutput;
    int32_t mRightOutput;
};

// ---- PluginMultioutDeviceChainContainerNode

class alignas(64) PluginMultioutDeviceChainContainerNode final : public MultiNestedDeviceChainContainerNode {
public:
    explicit PluginMultioutDeviceChainContainerNode(MultiNestedDeviceChainContainer& container);

    // Every chain gets its input buffer before it joins.
    void initialize() override;
    // process while it holds a chain; none (and not running) without.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The block's sources, set by the plug-in device contents node before
    // it runs the container: the plug-in's audio context (null: no chain is
    // fed) and the stereo buffer that receives the chains' sum (null: the
    // chains run, nothing is summed). Neither is owned.
    void setBlockSources(pluginhost::PluginAudioContext* context, engine::AudioBuffer* sum) noexcept VANTOR_NONBLOCKING
    {
        mPluginAudioContext = context;
        mSum = sum;
    }
    pluginhost::PluginAudioContext* pluginAudioContext() const noexcept VANTOR_NONBLOCKING
    {
        return mPluginAudioContext;
    }
    engine::AudioBuffer* sum() const noexcept VANTOR_NONBLOCKING { return mSum; }
    // The last block produced only constant zero blocks (or no chain ran).
    bool silent() const noexcept VANTOR_NONBLOCKING { return mSilent; }

protected:
    // The chain's own stereo input (the silent outport while it has none).
    engine::Outport* audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING override;

private:
    // Step 2 for one chain: answers whether it was fed.
    bool feed(PluginOutputNestedDeviceChainNode& chain, int32_t frames, bool notes) noexcept VANTOR_NONBLOCKING;

    MultiNestedDeviceChainContainer& mModel;
    pluginhost::PluginAudioContext* mPluginAudioContext = nullptr;
    engine::AudioBuffer* mSum = nullptr;
    bool mSilent = false;
};

// ---- PluginRootGenericModuleNode

class alignas(64) PluginRootGenericModuleNode final : public RootGenericModuleNode {
public:
    explicit PluginRootGenericModuleNode(engine::NodeOwner* module) : RootGenericModuleNode(module) {}

    bool canSleep() const noexcept VANTOR_NONBLOCKING override { return false; }
};

} // namespace zrv::core
