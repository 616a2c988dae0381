// The audio voice sum and combiner on the node bench: one processor of V
// voices fed per voice by bench outports (constant 1 each, gates closed),
// under the bench's fake module, whose voice table a test marks by hand.
#pragma once

#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceSumAtom.h"
#include "engine/model/common_atoms/voices/VoiceCombiningNodes.h"
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "zorva_common_atoms/AudioVoiceCombinerAtomClass.h"
#include "zorva_common_atoms/AudioVoiceSumAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace combining_rig {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// States the tests write into the voice table. The reducers treat kPlaying and kReleased as
// sounding and kOff as silent, except that a sum of one voice passes its input even when off.
inline constexpr uint8_t kOff = 0;
inline constexpr uint8_t kPlaying = 1;
inline constexpr uint8_t kReleased = 3;

// The kind of gate port added after the audio port. It is separate from the atom's gateIsAudio
// flag, so a test can give the combiner one kind of port and ask for the other.
enum class Gate { none, events, audio };

// A sum (Gate::none) or a combiner of `voices` voices, each voice fed by its
// own bench outport (and gate), under the bench's module.
struct Rig {
    // Builds in a fixed order: ports on the atom, node from the bench, processor from the atom's
    // description, then the connections. If the attached node is no VoiceReducerAtomNode,
    // construction stops with node null and no inputs, so a test has to check node before running
    // a block.
    Rig(NodeBench& bench, int32_t voices, Gate gate, bool gateIsAudio = false, int32_t fadeMs = 10) : mBench(bench)
    {
        zrv::core::ZorvaCoreModule* core = coreModule();
        zrv::core::Atom* made = nullptr;
        if (gate == Gate::none) {
            sum = makeAtom<ca::AudioVoiceSumAtom>(commonAtoms()->getAudioVoiceSumAtomClass());
            made = sum.get();
        } else {
            combiner = makeAtom<ca::AudioVoiceCombinerAtom>(commonAtoms()->getAudioVoiceCombinerAtomClass());
            // Set before describeProcessor below, because the gate kind is read when the processor
            // is built.
            combiner->setGateIsAudioRaw(gateIsAudio);
            combiner->setFadeOutTimeRaw(fadeMs);
            made = combiner.get();
        }
        made->applyChannelCount(zrv::core::ChannelCount::mono());
        addInPort(*made, core->getAudioPortClass());
        if (gate == Gate::events)
            addInPort(*made, core->getBooleanPortClass());
        else if (gate == Gate::audio)
            addInPort(*made, core->getAudioPortClass());
        addOutPort(*made, core->getAudioPortClass());
        node = dynamic_cast<ca::VoiceReducerAtomNode*>(&bench.attach(*made));
        if (node == nullptr)
            return;
        std::unique_ptr<engine::ProcessorDescription> description = made->describeProcessor();
        auto processors = std::make_unique<engine::ProcessorVector>();
        // One processor serves all the voices. create reads the description, so it has to run
        // before the description is moved into the message below.
        processors->emplace_back(description->creator->create(*description, {voices, 0}));
        engine::VoiceCountArguments count(voices, node->getProcessorCount());
        node->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
        engine::ProcessorSetArguments set(std::move(description), std::move(processors));
        node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
        // The connections come after the processor set because a new processor has no node until
        // the next connection is made.
        for (int32_t v = 0; v < voices; ++v) {
            inputs.push_back(&bench.audio(1));
            setConstant(*inputs.back(), {1.0f});
            bench.connectVoice(*node, 0, static_cast<uint32_t>(v), *inputs.back());
            if (gate == Gate::events) {
                eventGates.push_back(&bench.events(25));
                bench.connectVoice(*node, 1, static_cast<uint32_t>(v), *eventGates.back());
            } else if (gate == Gate::audio) {
                audioGates.push_back(&bench.audio(1));
                setConstant(*audioGates.back(), {0.0f});
                bench.connectVoice(*node, 1, static_cast<uint32_t>(v), *audioGates.back());
            }
        }
    }
    // The atom members are released after this body, so their link to the node is cleared before
    // the node is deleted and cannot dangle.
    ~Rig()
    {
        zrv::core::Atom* made = sum ? static_cast<zrv::core::Atom*>(sum.get()) : combiner.get();
        if (made->getNode() == node)
            made->setNode(nullptr);
        delete node;
    }
    // A copy would delete the same node a second time.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Null when processor 0 is not a combiner, as in a rig built with Gate::none.
    ca::AudioVoiceCombinerProcessor* combinerProcessor() const
    {
        return dynamic_cast<ca::AudioVoiceCombinerProcessor*>(node->getProcessor(0));
    }
    zrv::core::VoiceStateTable& table() { return mBench.module().table; }
    // The table marks voice v in state s with counter c.
    void mark(int32_t v, uint8_t s, int32_t c = 0)
    {
        // The counter gives the samples since the release at the start of the next block: -20 puts
        // the release at sample 20 of that block, 0 at its first sample.
        table().setState(v, s);
        table().setCounter(v, c);
    }
    void block()
    {
        mBench.beginBlock();
        mBench.run(*node);
    }
    const AudioBuffer& out() const { return *resolve(node->getOutport(0)); }
    float at(int32_t frame) const { return sampleAt(out(), out().isConstant() ? 0 : frame, 0); }

    NodeBench& mBench;
    SmartPtr<ca::AudioVoiceSumAtom> sum;
    SmartPtr<ca::AudioVoiceCombinerAtom> combiner;
    // Deleted by the rig, while the outports below belong to the bench and are indexed by voice.
    ca::VoiceReducerAtomNode* node = nullptr;
    std::vector<AudioOutport*> inputs;
    std::vector<EventOutport*> eventGates;
    std::vector<AudioOutport*> audioGates;
};

} // namespace combining_rig
