// Atoms and their nodes through the node manager, with a real model thread
// and a fake audio thread: the description an atom builds, new processor
// sets on setting and voice changes (everything the node lets go deleted on
// the model thread), readiness, the module's voice filter, and the paths
// without a node, without an engine or with a failing creator.
#include "engine/model/core/SharedResourceAtom.h"
#include "engine/model/core/ports/Port.h"
#include "engine/model/core/tests/AtomRoad.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/Oversampling.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core_test/TestProcessorAtomClass.h"
#include "zorva_core_test/TestSharedResourceAtomClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using engine::NodeManager;
using zrv::core::AtomNode;
using zrv::core_test::addPort;
using zrv::core_test::core;
using zrv::core_test::newProcessorAtom;
using zrv::core_test::TestAtomProcessor;
using zrv::core_test::TestProcessorAtom;
using zrv::core_test::ZorvaCoreTestModule;

using Creator = engine::ProcessorCreatorSingleton<TestAtomProcessor>;
using Deletions = std::vector<TestAtomProcessor::Deletion>;

std::vector<int32_t> serialsOf(const Deletions& deletions)
{
    std::vector<int32_t> serials;
    for (const TestAtomProcessor::Deletion& d : deletions)
        serials.push_back(d.serial);
    return serials;
}

// The description's codes: the shift from the oversampling setting, one code
// per port (audio ports following the channel count, more than the four
// that the list keeps inline), the creator and the atom.
TEST(AtomDescription, TakesTheShiftThePortCodesInOrderAndTheCreator)
{
    const SmartPtr<TestProcessorAtom> atom = newProcessorAtom();
    for (ostrel::core::ClassDefinition* cls :
         {static_cast<ostrel::core::ClassDefinition*>(core()->getAudioPortClass()),
          static_cast<ostrel::core::ClassDefinition*>(core()->getTriggerPortClass()),
          static_cast<ostrel::core::ClassDefinition*>(core()->getBooleanPortClass()),
          static_cast<ostrel::core::ClassDefinition*>(core()->getNotePortClass()),
          static_cast<ostrel::core::ClassDefinition*>(core()->getAudioPortClass())})
        addPort(*atom, cls, true);
    addPort(*atom, core()->getNotePortClass(), false);
    addPort(*atom, core()->getAudioPortClass(), false);
    atom->setChannelCountRaw(zrv::core::ChannelCount::quad());
    atom->setOversamplingRaw(zrv::core::Oversampling::OS8X());

    const std::unique_ptr<engine::ProcessorDescription> description = atom->describeProcessor();
    EXPECT_EQ(description->oversamplingShift, 3);
    const std::vector<uint32_t> inports = {2, zrv::core::kTriggerPortType, zrv::core::kBooleanPortType,
                                           zrv::core::kNotePortType, 2};
    ASSERT_EQ(description->inportTypes.size(), inports.size());
    for (size_t i = 0; i < inports.size(); ++i)
        EXPECT_EQ(description->inportTypes[i], inports[i]) << i;
    ASSERT_EQ(description->outportTypes.size(), 2u);
    EXPECT_EQ(description->outportTypes[0], zrv::core::kNotePortType);
    EXPECT_EQ(description->outportTypes[1], 2u);
    EXPECT_EQ(description->creator, &Creator::instance());
    EXPECT_EQ(description->atom, atom.get());
    EXPECT_EQ(atom->descriptions(), 1);

    // The same into given storage, replacing what it held.
    engine::ProcessorDescription storage;
    storage.inportTypes = engine::PortTypeList(9);
    atom->setOversamplingRaw(zrv::core::Oversampling::OS1X());
    atom->setChannelCountRaw(zrv::core::ChannelCount::mono());
    atom->describeProcessor(storage);
    EXPECT_EQ(storage.oversamplingShift, 0);
    ASSERT_EQ(storage.inportTypes.size(), inports.size());
    EXPECT_EQ(storage.inportTypes[0], 0u);
    EXPECT_EQ(storage.inportTypes[1], zrv::core::kTriggerPortType);
    EXPECT_EQ(atom->descriptions(), 2);
}

// Without a node nothing is built or sent; updateProcessor alone notes the
// voice count and runs the hook. An atom without a creator wants no
// processors and makes none.
TEST(AtomDescription, WithoutANodeOrAnEngineNothingIsBuilt)
{
    const SmartPtr<TestProcessorAtom> atom = newProcessorAtom();
    const int32_t constructed = TestAtomProcessor::constructed();
    atom->applyOversampling(zrv::core::Oversampling::OS2X());
    atom->applyChannelCount(zrv::core::ChannelCount::mono());
    atom->polyphonyChanged();
    atom->requestProcessorUpdate();
    EXPECT_EQ(atom->getOversampling(), zrv::core::Oversampling::OS2X());
    EXPECT_EQ(atom->updates(), 0);
    atom->updateProcessor();
    EXPECT_EQ(atom->updates(), 1);
    EXPECT_EQ(atom->getCachedVoiceCount(), 1);
    EXPECT_EQ(TestAtomProcessor::constructed(), constructed) << "no engine: no set is built";

    const SmartPtr<zrv::core_test::TestAtom> plain = zrv::core_test::newAtom();
    EXPECT_FALSE(plain->wantsProcessor());
    EXPECT_TRUE(plain->createProcessors()->empty());
    EXPECT_TRUE(plain->isPolyphonic());
}

class Atoms : public zrv::core_test::AtomRoad {
protected:
    // 4 -> 1 voices. The count message keeps voice 0 and hands voices 1-3
    // back in its pack; an atom that wants processors follows with a new
    // set, which hands voice 0 back in its own pack. Everything goes on the
    // model thread.
    void fourVoicesToOne(bool newSet)
    {
        TestProcessorAtom* atom = addVoicedAtom();
        AtomNode* node = atom->atomNode();
        ASSERT_EQ(node->getProcessorCount(), 4u);
        std::vector<int32_t> serials;
        for (uint32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(atom->processor(v).voice, static_cast<int32_t>(v));
            EXPECT_EQ(atom->processor(v).voices, 4);
            serials.push_back(atom->processor(v).serial);
        }
        EXPECT_EQ(atom->getCachedVoiceCount(), 4) << "the node's first count";

        onModel([&] {
            mRoot->setVoices(1);
            atom->setWantsProcessor(newSet);
            atom->polyphonyChanged();
            atom->polyphonyChanged(); // the count sent already: nothing
        });
        EXPECT_EQ(atom->updates(), 1);
        block();
        EXPECT_EQ(node->getVoiceCount(), 1);
        ASSERT_EQ(node->getProcessorCount(), 1u);
        if (newSet) {
            EXPECT_EQ(atom->processor(0).voices, 1);
            EXPECT_EQ(atom->processor(0).voice, 0);
        } else {
            EXPECT_EQ(atom->processor(0).serial, serials[0]);
        }
        EXPECT_TRUE(TestAtomProcessor::takeDeletions().empty()) << "nothing deleted by the audio thread";

        drain();
        std::vector<int32_t> deleted = serialsOf(deletionsOnTheModelThread());
        ASSERT_EQ(deleted.size(), newSet ? 4u : 3u);
        if (newSet) {
            EXPECT_EQ(deleted.back(), serials[0]) << "voice 0 goes last, with the old set";
            deleted.pop_back();
        }
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, std::vector<int32_t>(serials.begin() + 1, serials.end()));

        // The voice left goes with its node.
        inTransaction([&] {
            mNodes->removeChild(rootNode(), 0, node, 0);
            mRoot->removeAtom(atom, 0, true);
        });
        block();
        drain();
        block(); // the node is deleted once the block that disposed of it is over
        drain();
        EXPECT_EQ(deletionsOnTheModelThread().size(), 1u);
    }
};

TEST_F(Atoms, OversamplingTwoGivesFourTimesTheBlockAndTheScaledTimeRecord)
{
    TestProcessorAtom* atom = addAtom({}, {core()->getAudioPortClass()});
    buildGraph();
    AtomNode* node = atom->atomNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getProcessorCount(), 1u);
    const int32_t first = atom->processor(0).serial;
    EXPECT_EQ(static_cast<engine::AudioOutport*>(node->getOutport(0))->buffer()->frameCapacity, 64);

    onModel([&] { atom->applyOversampling(zrv::core::Oversampling::OS4X()); });
    EXPECT_EQ(atom->updates(), 1);
    EXPECT_EQ(atom->processor(0).serial, first) << "nothing before the block";
    block();
    ASSERT_EQ(node->getProcessorCount(), 1u);
    EXPECT_NE(atom->processor(0).serial, first);
    EXPECT_EQ(node->getOversamplingShift(), 2);
    EXPECT_EQ(atom->processor(0).shift, 2);
    EXPECT_EQ(static_cast<engine::AudioOutport*>(node->getOutport(0))->buffer()->frameCapacity, 256);

    engine::BlockTimeInfo time, x2, x4;
    time.oversampledCopies[0] = &x2;
    time.oversampledCopies[1] = &x4;
    ASSERT_TRUE(node->isReady());
    onAudio([&] { EXPECT_TRUE(engine::ProcessCallback::invoke(node->processCallback(), &time)); });
    EXPECT_EQ(atom->processor(0).lastTime, &x4);
    EXPECT_EQ(atom->processor(0).runs, 1);

    EXPECT_TRUE(TestAtomProcessor::takeDeletions().empty()) << "the old set waits for the drain";
    drain();
    EXPECT_EQ(serialsOf(deletionsOnTheModelThread()), std::vector<int32_t>{first});
}

// An atom that is not polyphonic runs one processor for all the voices of
// its module; the processor still learns the voice count.
TEST_F(Atoms, AnAtomThatIsNotPolyphonicRunsOneProcessorForAllVoices)
{
    TestProcessorAtom* atom = addAtom({}, {core()->getAudioPortClass()});
    onModel([&] {
        atom->setPolyphonic(true);
        atom->setVoicePerProcessor(false);
    });
    addVoicedAtom(); // builds the module of four voices
    AtomNode* node = atom->atomNode();
    EXPECT_EQ(node->getVoiceCount(), 4);
    ASSERT_EQ(node->getProcessorCount(), 1u);
    EXPECT_EQ(atom->processor(0).voices, 4);
    engine::BlockTimeInfo time;
    onAudio([&] { EXPECT_TRUE(engine::ProcessCallback::invoke(node->processCallback(), &time)); });
    EXPECT_EQ(atom->processor(0).runs, 1);
}

// Port list edits reach the node as a new set with the new codes.
TEST_F(Atoms, PortEditsSendANewSet)
{
    TestProcessorAtom* atom = addAtom({}, {});
    buildGraph();
    AtomNode* node = atom->atomNode();
    EXPECT_EQ(node->getNodeOutportCount(), 0u);
    onModel([&] {
        addPort(*atom, core()->getTriggerPortClass(), true);
        addPort(*atom, core()->getNotePortClass(), false);
    });
    EXPECT_EQ(atom->updates(), 2);
    block();
    ASSERT_EQ(node->getNodeInportCount(), 1u);
    EXPECT_EQ(node->getNodeInportType(0), zrv::core::kTriggerPortType);
    ASSERT_EQ(node->getNodeOutportCount(), 1u);
    EXPECT_EQ(node->getNodeOutportType(0), zrv::core::kNotePortType);
    ASSERT_NE(node->getOutport(0), nullptr);

    onModel([&] {
        atom->removeInPort(atom->getInPort(0), 0, true);
        atom->removeAllOutPorts();
        atom->removeAllOutPorts(); // empty: nothing to update
    });
    EXPECT_EQ(atom->updates(), 4);
    block();
    EXPECT_EQ(node->getNodeInportCount(), 0u);
    EXPECT_EQ(node->getNodeOutportCount(), 0u);
    EXPECT_TRUE(node->isReady());
    drain();
    EXPECT_EQ(deletionsOnTheModelThread().size(), 4u);
}

TEST_F(Atoms, FourVoicesToOneKeepVoiceZeroAndDeleteTheOthersOnTheModelThread) { fourVoicesToOne(false); }

TEST_F(Atoms, FourVoicesToOneWithANewSetDeleteAllOldVoicesOnTheModelThread) { fourVoicesToOne(true); }

// An atom without inports is ready at once; one with a required (trigger)
// and an optional (audio) inport stays silent until the trigger inport is
// connected, and again after each new set until it is reconnected.
TEST_F(Atoms, AProcessorWithInportsKeepsTheCallbackEmptyUntilEachRequiredInportIsConnected)
{
    TestProcessorAtom* plain = addAtom({}, {core()->getAudioPortClass()});
    TestProcessorAtom* fed =
        addAtom({core()->getTriggerPortClass(), core()->getAudioPortClass()}, {core()->getAudioPortClass()});
    buildGraph();
    AtomNode* plainNode = plain->atomNode();
    AtomNode* node = fed->atomNode();
    EXPECT_TRUE(plainNode->isReady());
    EXPECT_FALSE(plainNode->processCallback().isEmpty());
    EXPECT_FALSE(node->isReady());
    EXPECT_TRUE(node->processCallback().isEmpty());
    ASSERT_EQ(node->getNodeInportCount(), 2u);

    const std::unique_ptr<engine::Outport> trigger = engine::createOutportForType(zrv::core::kTriggerPortType, 64);
    std::unique_ptr<engine::Outport> audio = engine::createOutportForType(node->getNodeInportType(1), 64);
    const auto connectBoth = [&] {
        onAudio([&] { node->connectInport(1, audio.get()); });
        EXPECT_FALSE(node->isReady()) << "the audio inport is optional, the trigger one is not";
        EXPECT_TRUE(node->processCallback().isEmpty());
        onAudio([&] { node->connectInport(0, trigger.get()); });
        EXPECT_TRUE(node->isReady());
        EXPECT_FALSE(node->processCallback().isEmpty());
    };
    connectBoth();

    const int installs = rootNode()->installs.load();
    onModel([&] {
        plain->applyChannelCount(zrv::core::ChannelCount::mono());
        fed->applyChannelCount(zrv::core::ChannelCount::mono());
    });
    block();
    EXPECT_EQ(rootNode()->installs.load(), installs + 2) << "the module rebuilds its steps";
    EXPECT_TRUE(plainNode->isReady());
    EXPECT_FALSE(plainNode->processCallback().isEmpty());
    EXPECT_FALSE(node->isReady()) << "a new set starts unconnected";
    EXPECT_TRUE(node->processCallback().isEmpty());
    EXPECT_EQ(node->getNodeInportType(1), 0u) << "mono now";
    audio = engine::createOutportForType(0, 64);
    connectBoth();
    drain();
    EXPECT_EQ(deletionsOnTheModelThread().size(), 2u);
}

// Voices 1 and 3 inactive in the module: only 0 and 2 run. Voice 7 of four
// is no voice: activating or deactivating it changes nothing.
TEST_F(Atoms, InsideAModuleOnlyTheVoicesItMarksActiveRun)
{
    TestProcessorAtom* atom = addVoicedAtom();
    AtomNode* node = atom->atomNode();
    ASSERT_EQ(node->getProcessorCount(), 4u);
    rootNode()->active[1] = false;
    rootNode()->active[3] = false;
    engine::BlockTimeInfo time;
    onAudio([&] {
        node->refreshProcessCallback();
        EXPECT_TRUE(engine::ProcessCallback::invoke(node->processCallback(), &time));
    });
    EXPECT_FALSE(node->runsAllVoices());
    const int32_t expected[] = {1, 0, 1, 0};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(atom->processor(v).runs, expected[v]) << v;
        EXPECT_EQ(atom->processor(v).lastTime, expected[v] ? &time : nullptr) << v;
    }

    onAudio([&] {
        node->deactivateVoice(7);
        node->deactivateVoice(-1);
        node->deactivateVoice(2);
    });
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(atom->processor(v).isActive(), v != 2) << v;
    onAudio([&] { node->activateVoice(7); });
    EXPECT_FALSE(atom->processor(2).isActive());
    onAudio([&] { node->activateVoice(2); });
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(atom->processor(v).isActive()) << v;

    // The atom's own messages reach every voice.
    onModel([&] { atom->sendMessageToNode(3, engine::Arguments::makeInt(1)); });
    block();
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(atom->processor(v).lastMessage, 3) << v;
}

// A creator that throws leaves the node as it was: nothing is queued and the
// exception reaches the caller.
TEST_F(Atoms, ACreatorThatThrowsSendsNothing)
{
    TestProcessorAtom* atom = addAtom({}, {core()->getAudioPortClass()});
    buildGraph();
    const int32_t first = atom->processor(0).serial;
    onModel([&] {
        const NodeManager::Transaction transaction(*mNodes);
        TestAtomProcessor::failNext = true;
        EXPECT_THROW(atom->applyOversampling(zrv::core::Oversampling::OS2X()), std::bad_alloc);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
    });
    block();
    EXPECT_EQ(atom->processor(0).serial, first);
    EXPECT_EQ(atom->atomNode()->getOversamplingShift(), 0);
    EXPECT_EQ(atom->updates(), 0);

    onModel([&] { atom->requestProcessorUpdate(); });
    block();
    EXPECT_EQ(atom->atomNode()->getOversamplingShift(), 1) << "the stored setting, on the next update";
}

// A concrete atom of the core model gets an atom node with its class's
// processor, ready at once without ports.
TEST_F(Atoms, ASharedResourceAtomRunsItsProcessorThroughAnAtomNode)
{
    zrv::core::SharedResourceAtom* atom = nullptr;
    onModel([&] {
        const auto a = modeltests::makeAs<zrv::core::SharedResourceAtom>(
            ZorvaCoreTestModule::instance()->getTestSharedResourceAtomClass());
        mRoot->insertAtom(a.get(), 0);
        atom = a.get();
        mRoot->provideNode();
    });
    auto* node = dynamic_cast<AtomNode*>(atom->getNode());
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getProcessorCount(), 1u);
    EXPECT_NE(dynamic_cast<zrv::core::SharedResourceAtomProcessor*>(node->getProcessor(0)), nullptr);
    EXPECT_EQ(node->getDescription()->atom, atom);
    EXPECT_TRUE(node->isReady());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 64, 0u);
}

} // namespace
