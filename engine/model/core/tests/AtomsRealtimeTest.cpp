// What atom updates cost the audio thread: applying a new voice count and
// processor set, connecting the new set's inports and running the voices
// allocate, free, lock and block nothing; everything let go waits for the
// model thread.
#include "engine/model/core/tests/AtomRoad.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/ChannelCount.h"
#include "zorva_core/Oversampling.h"
#include "zorva_core/TriggerPortClass.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zrv::core_test::core;
using zrv::core_test::TestProcessorAtom;

class AtomsRealtime : public zrv::core_test::AtomRoad {};

TEST_F(AtomsRealtime, ApplyingNewSetsAndRunningThemStaysRealtimeSafe)
{
    if (realtime_kit::kUnderThreadSanitizer) // the model thread waits on mutexes: zorva_core_tests
        GTEST_SKIP() << "the kit's lock entries hide the model thread's locks from ThreadSanitizer";
    TestProcessorAtom* fed = addAtom({core()->getTriggerPortClass()}, {core()->getAudioPortClass()});
    TestProcessorAtom* voiced = addVoicedAtom();
    zrv::core::AtomNode* fedNode = fed->atomNode();
    zrv::core::AtomNode* voicedNode = voiced->atomNode();
    const std::unique_ptr<engine::Outport> trigger = engine::createOutportForType(zrv::core::kTriggerPortType, 64);

    onModel([&] {
        fed->applyOversampling(zrv::core::Oversampling::OS2X());
        fed->applyChannelCount(zrv::core::ChannelCount::mono());
        mRoot->setVoices(1);
        voiced->polyphonyChanged();
        mRoot->setVoices(3);
        voiced->polyphonyChanged();
    });
    engine::BlockTimeInfo time, x2;
    time.oversampledCopies[0] = &x2;
    onAudio([&] {
        const realtime_kit::RealtimeScope scope("applying atom updates and running the new sets");
        mNodes->applyPending();
        fedNode->connectInport(0, trigger.get());
        engine::ProcessCallback::invoke(fedNode->processCallback(), &time);
        engine::ProcessCallback::invoke(voicedNode->processCallback(), &time);
    });
    EXPECT_TRUE(fedNode->isReady());
    EXPECT_EQ(fed->processor(0).lastTime, &x2);
    ASSERT_EQ(voicedNode->getProcessorCount(), 3u);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(voiced->processor(v).runs, 1) << v;

    EXPECT_TRUE(zrv::core_test::TestAtomProcessor::takeDeletions().empty());
    drain();
    // Two sets of the fed atom, the four voices and then the one voice of
    // the voiced one.
    EXPECT_EQ(deletionsOnTheModelThread().size(), 2u + 4u + 1u);
}

} // namespace
