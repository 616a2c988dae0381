// The atom node with processors of a test class: oversampled outports and
// time records, the voices that a smaller count retires going back to the
// model thread through the node manager, readiness, activation per voice and
// the module's voice filter.
#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/threads/SmallObjectPool.h"

#include "gtest/gtest.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace engine::testing {
namespace {

using zrv::core::AtomModule;
using zrv::core::AtomNode;

class alignas(64) TestProcessor final : public DynamicPortsProcessor {
public:
    static inline std::vector<std::thread::id> deletedOn;

    TestProcessor(const ProcessorDescription& description, const VoiceInfo& voice) : voiceIndex(voice.voiceIndex)
    {
        setup(description);
    }
    ~TestProcessor() override { deletedOn.push_back(std::this_thread::get_id()); }

    ProcessCallback getProcessCallback() noexcept override
    {
        return ProcessCallback::make<&TestProcessor::process>(this);
    }
    void process(BlockTimeInfo* time) noexcept
    {
        ++runs;
        lastTime = time;
    }
    void handleMessage(int32_t id, Arguments*) noexcept override { lastMessage = id; }

    int32_t voiceIndex;
    int32_t runs = 0;
    int32_t lastMessage = -1;
    BlockTimeInfo* lastTime = nullptr;
};

using Creator = ProcessorCreatorSingleton<TestProcessor>;

// The model side: a description of the given ports and shift, one processor
// per voice.
class TestAtom final : public AtomProcessorFactory {
public:
    TestAtom(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports, int32_t shift = 0)
        : mInports(inports), mOutports(outports), mShift(shift)
    {
    }

    std::unique_ptr<ProcessorDescription> describeProcessor() override
    {
        auto description = std::make_unique<ProcessorDescription>();
        description->oversamplingShift = mShift;
        description->inportTypes = PortTypeList(mInports.size());
        for (size_t i = 0; i < mInports.size(); ++i)
            description->inportTypes[i] = mInports[i];
        description->outportTypes = PortTypeList(mOutports.size());
        for (size_t i = 0; i < mOutports.size(); ++i)
            description->outportTypes[i] = mOutports[i];
        description->creator = &Creator::instance();
        return description;
    }
    std::unique_ptr<ProcessorVector> createProcessors() override
    {
        const std::unique_ptr<ProcessorDescription> description = describeProcessor();
        auto processors = std::make_unique<ProcessorVector>();
        for (int32_t i = 0; i < voices; ++i)
            processors->emplace_back(Creator::instance().create(*description, {voices, i}));
        return processors;
    }
    bool wantsProcessor() const override { return true; }

    int32_t voices = 1;

private:
    std::vector<uint32_t> mInports;
    std::vector<uint32_t> mOutports;
    int32_t mShift;
};

// A node whose voice count is set before initialize (the component's
// polyphony, which these tests have no model for).
class TestAtomNode final : public AtomNode {
public:
    TestAtomNode(TestAtom& atom) noexcept : AtomNode(nullptr, &atom), mAtom(atom) {}
    void updateVoiceCount() override { setVoiceCount(mAtom.voices); }
    TestProcessor& voice(uint32_t v) const { return *static_cast<TestProcessor*>(getProcessor(v)); }

private:
    TestAtom& mAtom;
};

// The enclosing module: a parent node with per-voice active flags.
class TestModule final : public zrv::core::ComponentNode, public AtomModule {
public:
    TestModule() noexcept : ComponentNode(nullptr) {}
    bool isVoiceActive(int32_t voice) const noexcept override { return voice >= 0 && voice < 8 && active[voice]; }
    void atomProcessorsInstalled(EngineNode*) noexcept override { ++installs; }
    bool active[8] = {true, true, true, true, true, true, true, true};
    int installs = 0;
};

class AtomNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { base::core::initPoolAllocator(); }
    void SetUp() override
    {
        setCurrentEngineBlockSize(64);
        TestProcessor::deletedOn.clear();
    }
    void TearDown() override { setCurrentEngineBlockSize(0); }

    static void onAudioThread(const std::function<void()>& f)
    {
        std::thread audio(f);
        audio.join();
    }
};

TEST_F(AtomNodeTest, OversamplingGivesLongerOutportsAndTheScaledTimeRecord)
{
    TestAtom atom({}, {0, 1}, 2);
    atom.voices = 1;
    TestAtomNode node(atom);
    node.initialize();
    ASSERT_EQ(node.getProcessorCount(), 1u);
    EXPECT_EQ(node.getOversamplingShift(), 2);
    EXPECT_EQ(node.getNodeOutportCount(), 2u);
    EXPECT_EQ(node.getNodeOutportType(1), 1u);
    auto* outport = static_cast<AudioOutport*>(node.getOutport(0));
    ASSERT_NE(outport->buffer(), nullptr);
    EXPECT_EQ(outport->buffer()->frameCapacity, 256);

    BlockTimeInfo time, x2, x4;
    time.oversampledCopies[0] = &x2;
    time.oversampledCopies[1] = &x4;
    node.refreshProcessCallback();
    ASSERT_TRUE(node.isReady());
    EXPECT_TRUE(ProcessCallback::invoke(node.processCallback(), &time));
    EXPECT_EQ(node.voice(0).lastTime, &x4);
}

// One plain voice: the node hands out the processor's own callback.
TEST_F(AtomNodeTest, APlainVoiceRunsThroughItsProcessorsOwnCallback)
{
    TestAtom atom({}, {0});
    TestAtomNode node(atom);
    node.initialize();
    node.refreshProcessCallback();
    EXPECT_EQ(node.processCallback(), node.voice(0).processCallback());
    node.handleMessage(5, nullptr);
    EXPECT_EQ(node.voice(0).lastMessage, 5);
}

// 4 -> 1: voice 0 stays; the others leave the node on the audio thread in
// the message's pack and are deleted when the model thread drains.
TEST_F(AtomNodeTest, AFallingVoiceCountRetiresVoicesToTheModelThread)
{
    TestAtom atom({}, {0});
    atom.voices = 4;
    TestAtomNode node(atom);
    node.initialize();
    ASSERT_EQ(node.getProcessorCount(), 4u);
    TestProcessor* first = &node.voice(0);

    NodeManager manager(nullptr);
    {
        const NodeManager::Transaction open(manager);
        manager.sendMessage(&node, zrv::core::ComponentNode::kVoiceCountMessage,
                            std::make_unique<VoiceCountArguments>(1, node.getProcessorCount()));
    }
    onAudioThread([&] { manager.applyPending(); });
    EXPECT_EQ(node.getProcessorCount(), 1u);
    EXPECT_EQ(&node.voice(0), first);
    EXPECT_EQ(node.getVoiceCount(), 1);
    EXPECT_TRUE(TestProcessor::deletedOn.empty());

    manager.drainOnModelThread();
    ASSERT_EQ(TestProcessor::deletedOn.size(), 3u);
    for (const std::thread::id& thread : TestProcessor::deletedOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// A new set swaps in on the audio thread; the old set goes back with the
// pack. With inports the node stays silent until each required (here: event)
// inport of its first processor is connected.
TEST_F(AtomNodeTest, ANewSetIsReadyAtOnceOnlyWithoutInports)
{
    TestAtom withInports({0, 8}, {0});
    TestAtomNode node(withInports);
    node.initialize();
    const uint32_t oldSetDeletions = 1;
    node.refreshProcessCallback();
    EXPECT_FALSE(node.isReady());
    EXPECT_TRUE(node.processCallback().isEmpty());

    AudioOutport audio(64, 1);
    node.connectInport(0, &audio);
    EXPECT_FALSE(node.isReady());
    EXPECT_TRUE(node.processCallback().isEmpty());
    std::unique_ptr<Outport> trigger = createOutportForType(8, 64);
    node.connectInport(1, trigger.get());
    EXPECT_TRUE(node.isReady());
    EXPECT_FALSE(node.processCallback().isEmpty());
    node.connectVoiceInport(0, 0, nullptr); // audio inports are optional
    EXPECT_TRUE(node.isReady());
    node.connectVoiceInport(1, 0, nullptr);
    EXPECT_FALSE(node.isReady());
    EXPECT_TRUE(node.processCallback().isEmpty());

    TestAtom withoutInports({}, {0});
    NodeManager manager(nullptr);
    {
        const NodeManager::Transaction open(manager);
        manager.sendMessage(&node, zrv::core::AbstractAtomNode::kProcessorSetMessage,
                            std::make_unique<ProcessorSetArguments>(withoutInports.describeProcessor(),
                                                                    withoutInports.createProcessors()));
    }
    onAudioThread([&] { manager.applyPending(); });
    EXPECT_TRUE(node.isReady());
    EXPECT_EQ(node.getNodeInportCount(), 0u);
    EXPECT_FALSE(node.processCallback().isEmpty());
    EXPECT_TRUE(TestProcessor::deletedOn.empty());
    manager.drainOnModelThread();
    EXPECT_EQ(TestProcessor::deletedOn.size(), oldSetDeletions);
}

TEST_F(AtomNodeTest, VoicesAreActivatedOnlyWithinTheVoiceCount)
{
    TestAtom atom({}, {0});
    atom.voices = 4;
    TestAtomNode node(atom);
    node.initialize();
    node.deactivateVoice(2);
    EXPECT_FALSE(node.voice(2).isActive());
    node.activateVoice(7); // past the voices: nothing, and no crash
    node.deactivateVoice(-1);
    node.activateVoice(2);
    EXPECT_TRUE(node.voice(2).isActive());
    node.deactivate();
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_FALSE(node.voice(v).isActive());

    TestAtom mono({}, {0});
    TestAtomNode single(mono);
    single.initialize();
    single.deactivateVoice(0); // one voice: voice activation does nothing
    EXPECT_TRUE(single.voice(0).isActive());
}

// Polyphonic in a module that marks voices 1 and 3 inactive: only 0 and 2 run.
TEST_F(AtomNodeTest, InsideAModuleOnlyItsActiveVoicesRun)
{
    TestModule module;
    module.active[1] = false;
    module.active[3] = false;
    TestAtom atom({}, {0});
    atom.voices = 4;
    TestAtomNode node(atom);
    node.setParent(&module);
    node.initialize();
    EXPECT_EQ(module.installs, 1);
    node.refreshProcessCallback();
    EXPECT_FALSE(node.runsAllVoices());
    BlockTimeInfo time;
    ProcessCallback::invoke(node.processCallback(), &time);
    EXPECT_EQ(node.voice(0).runs, 1);
    EXPECT_EQ(node.voice(1).runs, 0);
    EXPECT_EQ(node.voice(2).runs, 1);
    EXPECT_EQ(node.voice(3).runs, 0);

    node.activate();
    EXPECT_TRUE(node.voice(0).isActive());

    // Without a module every voice runs.
    node.setParent(nullptr);
    node.refreshProcessCallback();
    EXPECT_TRUE(node.runsAllVoices());
    ProcessCallback::invoke(node.processCallback(), &time);
    EXPECT_EQ(node.voice(3).runs, 1);
}

} // namespace
} // namespace engine::testing
