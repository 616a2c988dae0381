// A polyphonic note voice atom on the node bench: the atom with its ports
// (notes in, the eleven per-voice outputs), optionally a glide time (a real
// decimal value atom), a shared-memory helper and a voice-stack spread
// (a real modulation source atom with a mono inport and outport, or one
// whose node is a recording stand-in), its node attached under the bench's
// fake module and given a processor of V voices as the engine's voice-count
// update would.
#pragma once

#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceNode.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceProcessor.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/EventRecords.h"

#include "engine/model/core/devices/ModulationSourceAtom.h"
#include "zorva_common_atoms/PolyphonicNoteVoiceAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/DecimalValueAtomClass.h"
#include "zorva_core/DecimalValueTypeClass.h"
#include "zorva_core/EngineSharedMemoryHelperClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/ModulationSourceAtomClass.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteTriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace voice_rig {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Notes in; triggers, seven audio outputs, the voice's notes, its stack
// index and its stack position out.
inline void addVoicePorts(zrv::core::Atom& atom)
{
    zrv::core::ZorvaCoreModule* core = coreModule();
    atom.applyChannelCount(zrv::core::ChannelCount::mono());
    addInPort(atom, core->getNotePortClass());
    addOutPort(atom, core->getNoteTriggerPortClass());
    for (int i = 0; i < 7; ++i)
        addOutPort(atom, core->getAudioPortClass());
    addOutPort(atom, core->getNotePortClass());
    addOutPort(atom, core->getIntegerPortClass());
    addOutPort(atom, core->getAudioPortClass());
}

// The stand-in of the modulation source's node: records the voice inports
// it is given and the messages it receives, while room lasts.
class alignas(64) StubSpreadNode final : public engine::EngineNode {
public:
    // Room made here: the node is called on the audio thread.
    explicit StubSpreadNode(engine::NodeOwner& owner) : mOwner(owner)
    {
        connections.reserve(256);
        messages.reserve(64);
    }
    void connectVoiceInport(uint32_t inport, uint32_t voice, engine::Outport* source) noexcept override
    {
        if (connections.size() < connections.capacity())
            connections.push_back({inport, voice, source});
    }
    void handleMessage(int32_t id, engine::Arguments*) noexcept override
    {
        if (messages.size() < messages.capacity())
            messages.push_back(id);
    }
    engine::NodeOwner* getNodeOwner() const noexcept override { return &mOwner; }

    struct Connection {
        uint32_t inport;
        uint32_t voice;
        engine::Outport* source;
    };
    std::vector<Connection> connections;
    std::vector<int32_t> messages;

private:
    engine::NodeOwner& mOwner;
};

// A new processor set of `voices` voices for the node, as the atom's
// update after a voice-count change sends it.
inline void installVoices(ca::PolyphonicNoteVoiceNode& node, ca::PolyphonicNoteVoiceAtom& atom, int32_t voices)
{
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    auto processors = std::make_unique<engine::ProcessorVector>();
    processors->push_back(std::unique_ptr<engine::Processor>(description->creator->create(*description, {voices, 0})));
    node.handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, engine::Arguments::makeInt(voices).get());
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node.handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
}

struct Options {
    int32_t voices = 1;      // V, the processor's voice grid
    double glide = -1.0;     // seconds; below 0: no glide_time atom
    bool helper = true;      // an engine_shared_memory_helper with a record
    bool spread = false;     // a voice_stack_spread atom with a stand-in node
    bool realSpread = false; // a voice_stack_spread atom with its own node
    std::function<void(ca::PolyphonicNoteVoiceAtom&)> settings;

    Options& voicesOf(int32_t v)
    {
        voices = v;
        return *this;
    }
    Options& glideOf(double seconds)
    {
        glide = seconds;
        return *this;
    }
    Options& noHelper()
    {
        helper = false;
        return *this;
    }
    Options& withSpread()
    {
        spread = true;
        return *this;
    }
    Options& withRealSpread()
    {
        realSpread = true;
        return *this;
    }
    Options& with(std::function<void(ca::PolyphonicNoteVoiceAtom&)> s)
    {
        settings = std::move(s);
        return *this;
    }
};

class VoiceRig {
public:
    VoiceRig(NodeBench& bench, const Options& options)
        : mBench(bench), atom(makeAtom<ca::PolyphonicNoteVoiceAtom>(commonAtoms()->getPolyphonicNoteVoiceAtomClass()))
    {
        addVoicePorts(*atom);
        // The model's defaults, as a document read without them gives them.
        atom->setUserRequestedVoicesRaw(1);
        atom->setSoftVoiceLimitRaw(1);
        atom->setVoiceStackingRaw(1);
        atom->setStealSameKeyRaw(true);
        atom->setStealFadeTimeRaw(10);
        if (options.settings)
            options.settings(*atom);
        if (options.glide >= 0.0) {
            glideType = makeAtom<zrv::core::DecimalValueType>(coreModule()->getDecimalValueTypeClass());
            glideType->setMinRaw(0.0);
            glideType->setMaxRaw(10.0);
            glideAtom = makeAtom<zrv::core::DecimalValueAtom>(coreModule()->getDecimalValueAtomClass());
            glideAtom->setValueTypeRaw(glideType.get());
            glideAtom->setValueRaw(options.glide);
            atom->setGlideTimeRaw(glideAtom.get());
        }
        if (options.helper) {
            helper = makeAtom<zrv::core::EngineSharedMemoryHelper>(coreModule()->getEngineSharedMemoryHelperClass());
            record = bench.area().allocate(8);
            helper->setShouldBeUpdatedByEngineRaw(true);
            helper->setSharedMemoryIdRaw(record);
            atom->setEngineSharedMemoryHelperRaw(helper.get());
        }
        if (options.spread) {
            spreadAtom = makeAtom<zrv::core::ModulationSourceAtom>(coreModule()->getModulationSourceAtomClass());
            spread = new StubSpreadNode(*spreadAtom); // owned by the voice node from attach on
            spreadAtom->setNode(spread);
            atom->setVoiceStackSpreadRaw(spreadAtom.get());
        } else if (options.realSpread) {
            spreadAtom = makeAtom<zrv::core::ModulationSourceAtom>(coreModule()->getModulationSourceAtomClass());
            addInPort(*spreadAtom, coreModule()->getAudioPortClass());
            addOutPort(*spreadAtom, coreModule()->getAudioPortClass());
            atom->setVoiceStackSpreadRaw(spreadAtom.get());
        }
        node = dynamic_cast<ca::PolyphonicNoteVoiceNode*>(&bench.attach(*atom));
        if (node == nullptr)
            return;
        if (options.voices != 1)
            installVoices(*node, *atom, options.voices);
        notes = &bench.events(12);
        bench.connect(*node, 0, *notes);
    }
    ~VoiceRig()
    {
        if (atom->getNode() == node)
            atom->setNode(nullptr);
        delete node; // the spread's and the glide's nodes with it
    }
    VoiceRig(const VoiceRig&) = delete;
    VoiceRig& operator=(const VoiceRig&) = delete;

    ca::PolyphonicNoteVoiceProcessor& processor() const { return *node->voiceProcessor(); }

    // One block of `frames` with these notes.
    void block(std::initializer_list<NoteEvent> events, int32_t frames = 0)
    {
        mBench.beginBlock();
        notes->buffer()->clear();
        for (const NoteEvent& e : events)
            pushNote(*notes, e);
        mBench.run(*node, frames);
    }
    // Silent blocks covering at least `samples`.
    void idle(int32_t samples)
    {
        for (int32_t done = 0; done < samples; done += mBench.blockSize())
            block({});
    }

    const AudioBuffer& out(uint32_t kind, uint32_t voice) const { return *resolve(node->getVoiceOutport(kind, voice)); }
    float at(uint32_t kind, uint32_t voice, int32_t frame) const
    {
        const AudioBuffer& b = out(kind, voice);
        return sampleAt(b, b.isConstant() ? 0 : frame, 0);
    }
    std::vector<NoteTriggerEvent> triggers(uint32_t voice) const
    {
        const EventBufferBase& buffer = *static_cast<EventOutport*>(node->getVoiceOutport(0, voice))->buffer();
        std::vector<NoteTriggerEvent> all;
        for (uint16_t i = 0; i < buffer.getCount(); ++i) {
            NoteTriggerEvent e{}; // records are packed: copied out
            std::memcpy(&e, buffer.at(i), sizeof e);
            all.push_back(e);
        }
        return all;
    }
    uint8_t state(int32_t voice) const { return mBench.module().table.getState(voice); }
    int32_t published() const { return mBench.area().load<int32_t>(record, 0); }

private:
    NodeBench& mBench;

public:
    SmartPtr<ca::PolyphonicNoteVoiceAtom> atom;
    SmartPtr<zrv::core::DecimalValueType> glideType;
    SmartPtr<zrv::core::DecimalValueAtom> glideAtom;
    SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    SmartPtr<zrv::core::ModulationSourceAtom> spreadAtom;
    StubSpreadNode* spread = nullptr;
    int32_t record = -1;
    ca::PolyphonicNoteVoiceNode* node = nullptr;
    EventOutport* notes = nullptr;
};

} // namespace voice_rig
