// The track mixer's and its sends' blocks, messages (solo, solo in place,
// the alignment delays with their stores, the tap switch), signal changes
// and send child edits neither allocate, free, lock nor block once the
// nodes are built.
#include "engine/nodes/tracks/tests/MixerTestSupport.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace mixer_test;
using atom_bench::NodeBench;

// Everything the loop sends is built before the realtime scope opens, and eight warm-up blocks run
// first, so the 240 measured blocks work with nodes and messages that already exist.
TEST(MixerRealtime, TheMixersAndSendsBlocksAndMessagesAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Strip strip(bench, 0.8, -0.3);
    // The processor belongs to strip, which is why a reference is enough; it has to be in place
    // before the first block.
    engine::BoolAttributeProcessor& cue = strip.soloAsCue(true);
    Send pre(bench, 0.5);
    pre.model->setPreFaderResultRaw(true);
    Send post(bench, 0.25);
    strip.model->insertSend(pre.model.get(), 0);
    strip.model->insertSend(post.model.get(), 1);
    fill(strip.input, 256, 0.5f);
    strip.node->setHasSignal(true);
    for (int32_t block = 0; block < 8; ++block)
        strip.run(bench, &cue);

    std::vector<engine::ArgumentsPtr> bools;
    for (const bool v : {true, false})
        bools.push_back(engine::Arguments::makeBool(v));
    // These vectors own the messages and outlive the loop, which lends out raw pointers. Making
    // them inside the scope would itself allocate.
    std::vector<std::unique_ptr<engine::DelayArguments>> delays;
    for (const int32_t d : {128, 0, 700, 0})
        delays.push_back(engine::FixedDelayProcessor::makeDelayArguments(d, 2));
    std::vector<std::unique_ptr<engine::DelayArguments>> sendDelays;
    for (const int32_t d : {64, 0})
        sendDelays.push_back(engine::FixedDelayProcessor::makeDelayArguments(d, 2));
    // The post-fader send sits at index 1, the index the removal and the re-adding below use.
    zrv::core::SendModuleNode* sendNode = post.node();
    {
        realtime_kit::RealtimeScope scope("the mixer's and the sends' blocks");
        for (int32_t block = 0; block < 240; ++block) {
            const auto b = static_cast<size_t>(block);
            // bools[0] is true and bools[1] false, so block 0 solos, block 10 clears it and block
            // 20 solos again.
            if (block % 10 == 0)
                strip.node->handleMessage(zrv::core::mixer_module_messages::kSoloMessage, bools[b / 10 % 2].get());
            if (block % 14 == 0)
                strip.node->handleMessage(zrv::core::mixer_module_messages::kMutedBySoloInPlaceMessage,
                                          bools[b / 14 % 2].get());
            // Hits blocks 30, 90, 150 and 210, giving delays of 128, 0, 700 and 0, so a delay is
            // both raised and dropped.
            if (block % 60 == 30)
                strip.node->handleMessage(zrv::core::mixer_module_messages::kOutputAlignmentDelayMessage,
                                          delays[b / 60 % 4].get());
            // Blocks 50 and 170 both fall outside blocks 100 to 139, when the send is detached.
            if (block % 120 == 50) {
                sendNode->handleMessage(zrv::core::send_module_messages::kOutputAlignmentDelayMessage,
                                        sendDelays[b / 120 % 2].get());
                sendNode->handleMessage(zrv::core::send_module_messages::kPreFaderMessage, bools[b / 120 % 2].get());
            }
            if (block % 50 == 40)
                strip.node->setHasSignal(!strip.node->hasSignal());
            if (block == 100)
                strip.node->removeChild(zrv::core::mixer_module_messages::kSendContainer, sendNode, 1);
            if (block == 140)
                strip.node->addChild(zrv::core::mixer_module_messages::kSendContainer, sendNode, 1);
            if (block == 200)
                strip.node->resetMeters();
            strip.run(bench, &cue);
        }
    }
    EXPECT_EQ(strip.node->sends().size(), 2u);
    // Locals die in reverse order, sends before strip, so the mixer lets go of them while they
    // still exist.
    strip.model->removeAllSends();
}

} // namespace
