// The hardware channel routing: the routing bytes, and the root node's input
// and output steps against a device double with per-channel signals.
#include "engine/nodes/routing/HardwareChannelRouting.h"

#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"

#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/processors/ProcessorReports.h"

#include "testing/atoms/NodeBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using zrv::core::AudioBusType;

TEST(ChannelRouting, OneChannelPerByteAtMostEight)
{
    const zrv::core::ChannelRouting none = zrv::core::parseChannelRouting({}, "test");
    EXPECT_EQ(none.count, 0);
    const zrv::core::ChannelRouting two = zrv::core::parseChannelRouting(bytes({5, 200}), "test");
    ASSERT_EQ(two.count, 2);
    EXPECT_EQ(two.channels[0], 5);
    // The routing is stored as signed bytes, where 200 is held as -56, so it has to be converted
    // to unsigned before use.
    EXPECT_EQ(two.channels[1], 200) << "a byte is read unsigned";
    const zrv::core::ChannelRouting many =
        zrv::core::parseChannelRouting(bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "test");
    // Of the twelve bytes the first eight count and the rest are ignored.
    EXPECT_EQ(many.count, 8);
    EXPECT_EQ(many.channels[7], 7);
}

struct HardwareInput {
    HardwareInput(NodeBench& bench, AudioBusType* type, std::vector<int8_t> routing)
        : model(object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass()))
    {
        // Bus type and routing are set before attach(), so the node is created with both in place.
        model->setAudioBusTypeRaw(type);
        model->setChannelRoutingRaw(routing);
        node = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(&bench.attach(*model));
    }
    float at(int32_t frame, int32_t channel) const
    {
        const engine::AudioBuffer& b = *node->getAudioBuffer();
        // Samples are interleaved and mode is the number of values per frame: in a stereo buffer
        // with mode 2, frame 10 of channel 1 is at index 21.
        return b.samples()[static_cast<size_t>(frame) * static_cast<size_t>(b.mode) + static_cast<size_t>(channel)];
    }
    base::core::SmartPtr<zrv::core::EngineHardwareAudioSource> model;
    zrv::core::EngineHardwareAudioSourceNode* node = nullptr;
};

TEST(HardwareInput, ReadsTheRoutedChannelsIntoItsStereoBuffer)
{
    NodeBench bench;
    ChannelDevice device(8, 2); // input c reads c * 1000 + frame
    HardwareInput mono(bench, AudioBusType::mono(), bytes({3}));
    zrv::core::readHardwareInput(*mono.node, device, 256, 0);
    EXPECT_EQ(mono.node->getAudioBuffer()->mode, 2) << "per-sample";
    EXPECT_EQ(mono.at(10, 0), 3010.0f);
    EXPECT_EQ(mono.at(10, 1), 3010.0f) << "the one channel on both";

    // The order of the bytes decides the side: the first names the left channel and the second the
    // right, even when the numbers descend.
    HardwareInput stereo(bench, AudioBusType::stereo(), bytes({6, 2}));
    zrv::core::readHardwareInput(*stereo.node, device, 256, 0);
    EXPECT_EQ(stereo.at(5, 0), 6005.0f);
    EXPECT_EQ(stereo.at(5, 1), 2005.0f);

    HardwareInput none(bench, AudioBusType::stereo(), {});
    zrv::core::readHardwareInput(*none.node, device, 256, 0);
    // Without a routing the buffer becomes a constant zero frame and is not filled sample by
    // sample.
    EXPECT_TRUE(none.node->getAudioBuffer()->isConstant());
    EXPECT_EQ(none.at(0, 0), 0.0f);
}

TEST(HardwareInput, AChannelTheDeviceLacksIsSilent)
{
    NodeBench bench;
    // Reports are counted outside this test's own objects, so any that are pending have to be
    // drained first or they would add to the 3 expected below.
    engine::drainProcessorReports();
    ChannelDevice device(8, 2);
    // The device has inputs 0 to 7, so 9 is missing. Only that side goes silent, and the swapped
    // routing below checks the same for the left.
    HardwareInput right(bench, AudioBusType::stereo(), bytes({1, 9}));
    zrv::core::readHardwareInput(*right.node, device, 256, 0);
    EXPECT_EQ(right.at(7, 0), 1007.0f);
    EXPECT_EQ(right.at(7, 1), 0.0f) << "channel 9 of 8";
    HardwareInput left(bench, AudioBusType::stereo(), bytes({9, 1}));
    zrv::core::readHardwareInput(*left.node, device, 256, 0);
    EXPECT_EQ(left.at(7, 0), 0.0f);
    EXPECT_EQ(left.at(7, 1), 1007.0f);
    // With its only channel missing, the whole buffer turns constant, unlike the half-silent
    // stereo cases above.
    HardwareInput gone(bench, AudioBusType::mono(), bytes({200}));
    zrv::core::readHardwareInput(*gone.node, device, 256, 0);
    EXPECT_TRUE(gone.node->getAudioBuffer()->isConstant());
    EXPECT_EQ(engine::drainProcessorReports(), 3) << "one report per routing";
    EXPECT_EQ(device.badAccesses, 0) << "nothing out of bounds";
    // The same node is read again with the same missing channel, and its routing has already been
    // reported.
    zrv::core::readHardwareInput(*right.node, device, 256, 0);
    EXPECT_EQ(engine::drainProcessorReports(), 0) << "once";
}

// A hardware destination fed by one stereo source of constant frames.
struct HardwareOutput {
    // The bench has to outlive this object, which keeps a reference to one of the bench's ports.
    HardwareOutput(NodeBench& bench, AudioBusType* type, std::vector<int8_t> routing, float left, float right)
        : model(object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass())),
          source(object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          port(bench.audio(2, 1024))
    {
        model->setAudioBusTypeRaw(type);
        model->setChannelRoutingRaw(routing);
        source->setAudioBusTypeRaw(AudioBusType::stereo());
        node = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(&bench.attach(*model));
        // The source's node writes to the bench's port, whose buffer the test fills itself, so no
        // real source has to run.
        dynamic_cast<zrv::core::AudioSourceNode*>(source->provideNode())->setOutput(&port);
        const float frame[2] = {left, right};
        // Every frame of the block then reads {left, right}, which makes the expected sums
        // independent of the frame looked at.
        engine::AudioBuffer::setConstantFrame(*port.buffer(), frame);
        model->insertSource(source.get(), 0);
    }
    base::core::SmartPtr<zrv::core::EngineHardwareAudioDestination> model;
    base::core::SmartPtr<zrv::core::SelectableAudioSource> source;
    engine::AudioOutport& port;
    zrv::core::EngineHardwareAudioDestinationNode* node = nullptr;
};

// Channel 0 gets main's 1, channel 1 gets 2 + 10 = 12, channel 4 gets shared's 20 and channel 6
// gets (3 + 5) / 2 = 4. The unrouted destination and the one with channels 9 and 10 add nothing.
TEST(HardwareOutput, WritesEachDestinationToItsChannelsAndSumsSharedOnes)
{
    NodeBench bench;
    ChannelDevice device(2, 8);
    HardwareOutput main(bench, AudioBusType::stereo(), bytes({0, 1}), 1.0f, 2.0f);
    HardwareOutput shared(bench, AudioBusType::stereo(), bytes({1, 4}), 10.0f, 20.0f);
    HardwareOutput mono(bench, AudioBusType::mono(), bytes({6}), 3.0f, 5.0f);
    HardwareOutput unrouted(bench, AudioBusType::stereo(), {}, 7.0f, 7.0f);
    HardwareOutput missing(bench, AudioBusType::stereo(), bytes({9, 10}), 7.0f, 7.0f);
    zrv::core::HardwareOutputWriter writer;
    zrv::core::EngineHardwareAudioDestinationNode* all[] = {main.node, shared.node, mono.node, unrouted.node,
                                                            missing.node};
    engine::BlockTimeInfo time;
    // Only 64 frames are asked for although the ports are made with 1024, so index 63 below is the
    // last one written.
    time.frames = 64;
    writer.write(all, device, &time);

    ASSERT_EQ(device.channelsWritten(), 4) << "channels 0, 1, 4 and 6";
    EXPECT_EQ(device.badAccesses, 0) << "channels 9 and 10 of 8 skipped";
    EXPECT_EQ(device.written[0][63], 1.0f);
    EXPECT_EQ(device.written[1][0], 12.0f) << "main's right plus shared's left";
    // Destinations sharing a channel are added up before the device is called, and the device
    // receives one finished block per channel.
    EXPECT_EQ(device.writes[1], 1) << "the sum alone";
    EXPECT_EQ(device.written[4][30], 20.0f);
    EXPECT_EQ(device.written[6][5], 4.0f) << "the mono mix (L + R) / 2";
    EXPECT_EQ(device.writtenFrames[0], 64);
    // Its source holds 7 on both sides, so a zero buffer shows that the source was left out and
    // not merely that nothing was written to the device.
    EXPECT_TRUE(unrouted.node->buffer().isConstant());
    EXPECT_EQ(unrouted.node->buffer().samples()[0], 0.0f) << "not mixed";
}

} // namespace
