// What the sampler's resources cost the audio thread: replacing a playback
// path's media reference, applying settings, choosing zones for a note and
// counting the playing layers allocate, free, lock and block nothing; the
// replaced reference waits for the model thread.
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/model/TestModel.h"

#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/model/core/sampling/MultisampleNodes.h"
#include "engine/model/core/sampling/MultisampleResource.h"
#include "engine/model/core/sampling/MultisampleZone.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/model/tests/ModelTests.h"

#include "engine/media/MediaItem.h"

#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/MultisampleZoneLogic.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using zrv::core_test::core;

class SamplingRealtime : public zrv::core_test::documents::NodeFixture {
protected:
    // Joining before returning makes f's writes visible to the caller, so f may capture locals by
    // reference and the test reads them afterwards without atomics.
    static void onAudio(const std::function<void()>& f)
    {
        std::thread audio(f);
        audio.join();
    }
};

// The model thread builds both nodes and queues the changes, a second thread applies them and
// plays inside the kit's scope, and the model thread then takes back what was replaced.
TEST_F(SamplingRealtime, ReplacingAReferrerAndChoosingZonesStayRealtimeSafe)
{
    if (realtime_kit::kUnderThreadSanitizer) // the model thread waits on mutexes
        GTEST_SKIP() << "the kit's lock entries hide the model thread's locks from ThreadSanitizer";
    SmartPtr<zrv::core::SingleSampleResource> single;
    SmartPtr<zrv::core::MultisampleResource> multi;
    zrv::core::SingleSampleResourceNode* singleNode = nullptr;
    zrv::core::MultiSampleResourceNode* multiNode = nullptr;
    onModel([&] {
        single = makeAs<zrv::core::SingleSampleResource>(core()->getSingleSampleResourceClass());
        // Applied before provideNode, so the node starts out with a referrer for the later path to
        // replace.
        single->applyLocalPlaybackPath(String("/nowhere/old.wav"));
        singleNode = dynamic_cast<zrv::core::SingleSampleResourceNode*>(single->provideNode());
        multi = makeAs<zrv::core::MultisampleResource>(core()->getMultisampleResourceClass());
        // Three alike round-robin zones compete for the same note, so one of them sounds per note.
        // The upper bounds are set by hand because key 60 and velocity 100 must lie inside them.
        for (int i = 0; i < 3; ++i) {
            const auto zone = makeAs<zrv::core::MultisampleZone>(core()->getMultisampleZoneClass());
            zone->applyHighKey(127);
            zone->applyHighVelocity(127);
            zone->applyHighSelect(127);
            zone->applyZoneLogic(zrv::core::MultisampleZoneLogic::round_robin());
            zone->setResource(makeAs<zrv::core::SingleSampleResource>(core()->getSingleSampleResourceClass()).get());
            multi->insertZone(zone.get(), static_cast<uint64_t>(i));
        }
        multiNode = dynamic_cast<zrv::core::MultiSampleResourceNode*>(multi->provideNode());
        // The node exists by now, so this path and the gain wait as messages until applyPending
        // runs.
        single->applyLocalPlaybackPath(String("/nowhere/new.wav?64"));
        single->applyGainDb(-3.0);
    });
    ASSERT_NE(singleNode, nullptr);
    ASSERT_NE(multiNode, nullptr);
    // Fetched before the swap, since the data names the new item afterwards. The test keeps the
    // item and not the referrer, which is gone after the drain.
    engine::MediaItem* oldItem = singleNode->getData()->getReferrer()->getItem();
    int sounding = 0;
    onAudio([&] {
        const realtime_kit::RealtimeScope scope("replacing a referrer, choosing zones, counting layers");
        // Called inside the scope so that the replacement itself is measured, not just the
        // selection after it.
        mNodes->applyPending();
        // note & 1 gives hold 0, 1, 0, 1: both the fresh choice and the repeated one run, and
        // either visits one zone, which makes 4 calls for 4 notes.
        for (int note = 0; note < 4; ++note)
            multiNode->getResourceData()->forEachSample(60, 100, 0, note & 1,
                                                        [&](const zrv::core::SoundingSample&) { ++sounding; });
        singleNode->incrementPlayingCount();
        singleNode->decrementPlayingCount();
    });
    EXPECT_EQ(sounding, 4);
    EXPECT_EQ(singleNode->getData()->gainDb, -3.0f);
    EXPECT_EQ(singleNode->getData()->getReferrer()->getItem()->getPath().toStdString(), "/nowhere/new.wav");
    EXPECT_EQ(oldItem->referenceCount(), 1u) << "the old referrer waits for the model thread";
    // The count falls from 1 to 0 here and not in applyPending, so the check above has to come
    // before the drain.
    onModel([&] { mNodes->drainOnModelThread(); });
    EXPECT_EQ(oldItem->referenceCount(), 0u);
    EXPECT_EQ(zrv::core::ModelThreadRelease::getLostCount(), 0u);

    onModel([&] {
        // The nodes go first and the objects' pointers to them are cleared before the last
        // references are dropped. Deleting multiNode takes the zones' nodes and their sample nodes
        // with it, so those pointers are only reset.
        single->setNode(nullptr);
        delete singleNode;
        delete multiNode;
        multi->setNode(nullptr);
        for (uint64_t i = 0; i < multi->getZoneCount(); ++i) {
            multi->getZone(i)->setNode(nullptr);
            multi->getZone(i)->getResource()->setNode(nullptr);
        }
        single = nullptr;
        multi = nullptr;
    });
}

} // namespace
