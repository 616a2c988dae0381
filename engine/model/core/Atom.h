// The engine class of atom, the unit of the modular devices: its processors
// run on the audio thread, one per voice, made by the creator that the
// concrete atom names.
//
// The atom's node is an AtomNode. Whenever something that shapes the
// processors changes (the ports, the channel count, the oversampling, the
// voice count), updateProcessor builds a new description and a new set of
// processors here and sends them to the node in one transaction: first the
// voice count (kVoiceCountMessage, with room for the voices a smaller count
// retires), then the set (kProcessorSetMessage). The node swaps the set in
// between blocks and hands everything it lets go back inside the two packs,
// which the node manager destroys on the model thread: no processor is ever
// deleted on the audio thread. After the swap the atom keeps no reference to
// what it sent.
//
// Every operation runs on the model thread ("Object Manager").
#pragma once

#include "engine/graph/AtomNode.h"

#include "zorva_core/AtomBase.h"

#include <cstdint>
#include <memory>

namespace engine {
class ProcessorCreatorSingletonBase;
struct ProcessorDescription;
} // namespace engine

namespace zrv::core {

class Atom : public AtomBase, public engine::AtomProcessorFactory {
public:
    // A new AtomNode of this atom.
    engine::EngineNodePtr createNode() override;
    // Notes the voice count the node was built with (the polyphony).
    void nodeAttached(engine::EngineNode* node) override;

    // A change from the user interface: channelCountSettingChanged /
    // oversamplingSettingChanged, also for the value already held.
    void applyChannelCount(::zrv::core::ChannelCount* value) override;
    void applyOversampling(::zrv::core::Oversampling* value) override;
    // Store the value; with a node, updateProcessor.
    virtual void channelCountSettingChanged(::zrv::core::ChannelCount* value);
    virtual void oversamplingSettingChanged(::zrv::core::Oversampling* value);

    // Edits of the in_ports and out_ports from the user interface: the
    // edit, then requestProcessorUpdate (nothing for an empty list's
    // removeAll).
    void insertInPort(::zrv::core::Port* item, uint64_t index) override;
    void removeInPort(::zrv::core::Port* item, uint64_t index, bool deleted) override;
    void removeAllInPorts() override;
    void insertOutPort(::zrv::core::Port* item, uint64_t index) override;
    void removeOutPort(::zrv::core::Port* item, uint64_t index, bool deleted) override;
    void removeAllOutPorts() override;

    // With a node: updateProcessor.
    void requestProcessorUpdate();
    // With a node and a voice count other than the one last sent:
    // updateProcessor.
    void polyphonyChanged() override;
    // Sends the voice count and, when the atom wants processors, a new
    // description and set to the node (see above); then processorUpdated.
    // Without a node or an engine only the voice count is noted. What the
    // creator throws (std::bad_alloc among it) passes, and nothing is sent.
    void updateProcessor();
    // The voice count last sent to the node, or the one it was built with
    // (0 before either).
    int32_t getCachedVoiceCount() const noexcept { return mVoiceCount; }

    // The creator of the atom's processor class: a concrete atom names its
    // own. Default null: the atom builds no processor.
    virtual engine::ProcessorCreatorSingletonBase* getProcessorCreator() const;
    // Whether the atom runs processors at all. Default: whether it names a
    // creator.
    bool wantsProcessor() const override;
    // Whether the atom runs one processor per voice (else one for all).
    // Default true; the voice count is getPolyphony.
    virtual bool isPolyphonic() const;

    // Fills description: the oversampling shift, the engine port type codes
    // of the in_ports and out_ports in order, the creator, then
    // addArguments; atom = this.
    void describeProcessor(engine::ProcessorDescription& description);
    // The same in a new description.
    std::unique_ptr<engine::ProcessorDescription> describeProcessor() override;
    // One processor per voice (getPolyphony voices when isPolyphonic, else
    // one; at least one), made by the creator from a temporary description.
    // Empty without a creator. A description that does not fit the
    // processor's port signature gets silent processors, reported once per
    // atom.
    std::unique_ptr<engine::ProcessorVector> createProcessors() override;

protected:
    // At the end of updateProcessor. Default nothing.
    virtual void processorUpdated();
    // Lets the atom class put extra parameters into a new description.
    // Default nothing.
    virtual void addArguments(engine::ProcessorDescription& description);

private:
    int32_t mVoiceCount = 0;
    // The processors of the set last built: room for the voices that a
    // smaller count retires.
    uint32_t mBuiltProcessors = 0;
    bool mRefusalReported = false;
};

} // namespace zrv::core
