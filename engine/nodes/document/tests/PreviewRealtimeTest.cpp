// The root's blocks with file previews as a real-time test: players shown
// and hidden, their transports switched to the document's and back, a
// preview's transport replaced and given back, a player removed from and
// added to the settings again, with no allocation, lock or blocking call.
#include "engine/nodes/document/tests/PreviewRig.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

namespace {

using atom_bench::NodeBench;
using preview_test::Player;
using preview_test::Previews;

TEST(PreviewRealtime, BlocksWithPreviewMessagesAndChildEdits)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Previews p(bench);
    Player& first = p.player(2, true);
    Player& second = p.player(1, false);
    zrv::core::ZorvaDocumentNode& root = p.build();
    zrv::core::PerUserEngineSettingsNode& settings = *p.settingsNode();
    zrv::core::FilePreviewPlayerNode& moved = *second.node();
    // The first block outside the scope (lazily made statics); the
    // container's room grown once.
    p.rig.block(256);
    settings.removeChild(0, &moved, 1);
    settings.addChild(0, &moved, 1);

    engine::Arguments on;
    on.addBool(true);
    engine::Arguments off;
    off.addBool(false);
    auto spare = bench.object<zrv::core::Transport>(preview_test::core()->getTransportClass());
    spare->setIsPlayingRaw(true);
    engine::Arguments toSpare;
    toSpare.addObject(dynamic_cast<zrv::core::TransportNode*>(spare->provideNode()));
    engine::Arguments toOwn;
    toOwn.addObject(second.ownTransport());
    {
        realtime_kit::RealtimeScope scope("the root's blocks with previews");
        for (int block = 0; block < 64; ++block) {
            engine::Arguments& flag = block % 2 == 0 ? on : off;
            if (block % 4 == 1) {
                first.node()->handleMessage(zrv::core::FilePreviewPlayerNode::kIsShownMessage, &flag);
                moved.handleMessage(zrv::core::FilePreviewPlayerNode::kIsShownMessage, &on);
            }
            if (block % 8 == 3)
                first.transportNode()->handleMessage(zrv::core::PreviewTransportNode::kUseDocumentTransportMessage,
                                                     &flag);
            if (block % 8 == 6)
                second.transportNode()->handleMessage(zrv::core::PreviewTransportNode::kTransportMessage,
                                                      (block / 8) % 2 == 0 ? &toSpare : &toOwn);
            if (block % 16 == 5)
                settings.removeChild(0, &moved, 1);
            if (block % 16 == 9)
                settings.addChild(0, &moved, 1);
            p.rig.block(block % 3 == 0 ? 256 : 100);
        }
    }
    EXPECT_EQ(p.rig.device->badAccesses, 0);
    EXPECT_EQ(settings.players().size(), 2u);
    EXPECT_EQ(root.getSteps().getOverflowCount(), 0u);
    EXPECT_GT(second.ownTransport()->getPosition(), int64_t{8} << 32) << "the moved player ran while shown";
    EXPECT_EQ(second.transportNode()->transportNode(), second.ownTransport()) << "given back last";
    EXPECT_GT(dynamic_cast<zrv::core::TransportNode*>(spare->getNode())->getPosition(), 0) << "the spare ran";
    bench.manager().drainOnModelThread();
}

} // namespace
