// What the voice atoms' benchmarks share: the engine prepared for 128-frame
// blocks at 48 kHz with the common atoms registered, a module of V voices
// with the voice table the atoms read and mark, model ports added to an
// atom, a voice atom's node under the module with one processor of V voices
// installed as the model would send it, and a block time record.
#pragma once

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/core/Atom.h"
#include "engine/model/core/ports/Port.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/ProcessorSupport.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace voice_bench {

constexpr int32_t kFrames = 128;
constexpr double kRate = 48000.0;

inline void prepareEngine()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::common_atoms::registerCommonAtomsModule(*m);
        return m;
    }();
    engine::setCurrentEngineBlockSize(kFrames);
    engine::setCurrentEngineSampleRate(kRate);
    (void)engine::AudioOutport::createSilentPorts();
}

// A module of V voices whose table the atoms mark and end; true mono or not.
class alignas(64) BenchModule final : public engine::EngineNode,
                                      public zrv::core::AtomModule,
                                      public zrv::core::VoiceStateTable::Owner {
public:
    explicit BenchModule(int32_t voices, bool trueMono = true) : table(*this, voices), mTrueMono(trueMono) {}
    bool isVoiceActive(int32_t voice) const noexcept override { return table.getState(voice) != 0; }
    void atomProcessorsInstalled(engine::EngineNode*) noexcept override {}
    zrv::core::VoiceStateTable* getVoiceStateTable() noexcept override { return &table; }
    bool isTrueMono() const noexcept override { return mTrueMono; }
    void startVoice(int32_t) noexcept override {}
    void stopVoice(int32_t) noexcept override {}
    // What a combiner with no fade does: released voices end.
    void endReleased() noexcept
    {
        for (int32_t v = 0; v < table.getVoiceCount(); ++v)
            if (table.isReleased(v))
                table.setState(v, 0);
    }
    zrv::core::VoiceStateTable table;

private:
    bool mTrueMono;
};

inline void addPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* cls, bool in)
{
    const base::core::SmartPtr<zrv::core::Port> port = cls->makeInstanceAs<zrv::core::Port>();
    if (in)
        atom.insertInPort(port.get(), atom.getInPortCount());
    else
        atom.insertOutPort(port.get(), atom.getOutPortCount());
}

// The atom's node as a Node, under the module, with one processor of
// `voices` voices (null when the atom makes another kind of node). The
// caller deletes it after atom.setNode(nullptr).
template <typename Node>
Node* buildNode(zrv::core::Atom& atom, BenchModule& module, int32_t voices)
{
    auto* node = dynamic_cast<Node*>(atom.provideNode());
    if (node == nullptr)
        return nullptr;
    node->setParent(&module);
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    auto processors = std::make_unique<engine::ProcessorVector>();
    processors->push_back(std::unique_ptr<engine::Processor>(description->creator->create(*description, {voices, 0})));
    engine::VoiceCountArguments count(voices, node->getProcessorCount());
    node->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
    return node;
}

inline engine::BlockTimeInfo blockTime()
{
    engine::BlockTimeInfo time;
    time.frames = kFrames;
    time.sampleRate = kRate;
    time.sampleRateReciprocal = 1.0 / kRate;
    return time;
}

} // namespace voice_bench
