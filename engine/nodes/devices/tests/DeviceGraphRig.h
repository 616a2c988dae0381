// A root generic module node with components built in code: atom nodes of
// small test processors, each with a settings node of its own, added to the
// module's containers as the node manager would, and blocks run on the
// test's thread. The stock a rewire takes is built from the nodes' own facts
// (addToStock), as the model builds it from the model's.
#pragma once

#include "engine/nodes/devices/ComponentSettingsNode.h"
#include "engine/nodes/devices/GraphWiring.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace device_rig {

// The test processors' base: messages ignored.
class TestProcessor : public engine::DynamicPortsProcessor {
public:
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}
};

// Fills outport 0 (any audio type) with level + voice on every frame.
class alignas(64) LevelProcessor final : public TestProcessor {
public:
    LevelProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice)
        : mVoice(voice.voiceIndex)
    {
        setup(description);
    }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&LevelProcessor::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept;

    static inline float level = 0.25f;

private:
    int32_t mVoice;
};

// Outport 0 = inport 0 x gain + voice x 100 (a constant input read once),
// every channel; zero while unconnected. Counts its runs.
class alignas(64) GainProcessor final : public TestProcessor {
public:
    GainProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice)
        : mVoice(voice.voiceIndex)
    {
        setup(description);
    }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&GainProcessor::process>(this);
    }
    bool canRunWithoutInport(uint32_t) const noexcept override { return true; }
    void process(engine::BlockTimeInfo* time) noexcept;

    static inline float gain = 2.0f;
    int64_t runs = 0;

private:
    int32_t mVoice;
};

// Keeps the value of the last bool or int event at inport 0.
class alignas(64) EventReader final : public TestProcessor {
public:
    explicit EventReader(const engine::ProcessorDescription& description)
        : mBoolEvents(description.inportTypes.size() > 0 && description.inportTypes[0] != 24 &&
                      description.inportTypes[0] != 13)
    {
        setup(description);
    }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&EventReader::process>(this);
    }
    bool canRunWithoutInport(uint32_t) const noexcept override { return true; }
    void process(engine::BlockTimeInfo* time) noexcept;

    int32_t value = -1;
    int32_t time = 0;

private:
    bool mBoolEvents;
};

// The model side of one test component: its voices and settings.
class SettingsOwner final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    engine::EngineNodePtr createNode() override { return std::make_unique<zrv::core::ComponentSettingsNode>(this); }
};

class ComponentOwner final : public engine::NodeOwner {
public:
    explicit ComponentOwner(int32_t voiceCount) : voices(voiceCount) {}
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    int32_t getPolyphony() const override { return voices; }
    engine::NodeOwner* getSettingsOwner() const override { return const_cast<SettingsOwner*>(&settings); }
    int32_t voices;
    SettingsOwner settings;
};

class TestRootNode final : public zrv::core::RootGenericModuleNode {
public:
    TestRootNode() : RootGenericModuleNode(nullptr) {}
    bool canSleep() const noexcept override { return sleeps; }
    bool sleeps = true;
};

// One component: owner, atom node, processors.
struct Component {
    ComponentOwner owner;
    std::unique_ptr<zrv::core::AtomNode> node;
    explicit Component(int32_t voiceCount) : owner(voiceCount) {}
    zrv::core::ComponentSettingsNode& settings() const
    {
        return *static_cast<zrv::core::ComponentSettingsNode*>(node->getSettingsNode());
    }
    engine::Processor& processor(uint32_t voice = 0) const { return *node->getProcessor(voice); }
};

class Rig {
public:
    explicit Rig(int32_t voices = 1, int32_t frames = 64);
    ~Rig();

    // A component of processor class P with the port types, running
    // `voices` voices (one processor each), in the module's container 0 and,
    // at the end, in its execution list.
    template <typename P>
    Component& add(std::vector<uint32_t> inports, std::vector<uint32_t> outports, int32_t voices = 1)
    {
        return addWith(engine::ProcessorCreatorSingleton<P>::instance(), std::move(inports), std::move(outports),
                       voices);
    }
    Component& addWith(engine::ProcessorCreatorSingletonBase& creator, std::vector<uint32_t> inports,
                       std::vector<uint32_t> outports, int32_t voices);
    // Makes the component the module's audio proxy-out (container 2).
    void makeOutput(Component& component);
    // Inport `inport` of destination from outport `outport` of source (null:
    // unconnected), as settings message 0 or 3 (when it exists) carries it.
    void connect(Component& destination, uint32_t inport, Component* source, uint32_t outport = 0,
                 double unconnected = 0.0, bool highQuality = true);
    // Message 0 with the stock the current graph needs; the pack that comes
    // back is kept until the rig goes (as the model thread frees it).
    void rewire();
    // One block; false when the module had no callback.
    bool run(int32_t frames = 0);
    // The module's audio output.
    const engine::AudioBuffer* output() const;

    TestRootNode root;
    engine::BlockTimeInfo time;
    std::vector<std::unique_ptr<Component>> components;
    std::vector<engine::ArgumentsPtr> returned;
    int32_t frames;
};

} // namespace device_rig
