// The sampler resource component's node on the audio thread: a new playback
// resource arriving by message and its publication allocate, free, lock and
// block nothing.
#include "engine/model/common_atoms/SamplerResourceComponent.h"
#include "engine/model/core/sampling/SamplerResourceNode.h"
#include "engine/model/core/sampling/SingleSampleResource.h"

#include "testing/atoms/AtomModel.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using zrv::common_atoms::SamplerResourceComponent;
using zrv::common_atoms::SamplerResourceComponentNode;

// Runs four blocks on a separate thread under a realtime scope, then checks on the test thread
// what the node has published.
TEST(SamplerComponentRealtime, PublishingANewResourceAllocatesNothing)
{
    atom_bench::benchModel();
    auto* core = zrv::core::ZorvaCoreModule::instance();
    const auto own = atom_bench::makeAtom<zrv::core::SingleSampleResource>(core->getSingleSampleResourceClass());
    const auto other = atom_bench::makeAtom<zrv::core::SingleSampleResource>(core->getSingleSampleResourceClass());
    const auto component = atom_bench::makeAtom<SamplerResourceComponent>(
        zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getSamplerResourceComponentClass());
    component->setResource(own.get());
    auto* node = dynamic_cast<SamplerResourceComponentNode*>(component->provideNode());
    ASSERT_NE(node, nullptr);
    auto* otherNode = dynamic_cast<zrv::core::SamplerResourceNode*>(other->provideNode());
    // Built before the thread starts, so that creating the message stays outside the realtime
    // scope.
    engine::ArgumentsPtr message = engine::Arguments::makeObject(otherNode);
    std::thread audio([&] {
        const realtime_kit::RealtimeScope scope("publishing the sampler's resource");
        for (int block = 0; block < 4; ++block) {
            // Two blocks run with the first resource, the message arrives before the third, and
            // the fourth runs with nothing new.
            if (block == 2)
                node->handleMessage(SamplerResourceComponentNode::kPlaybackResourceMessage, message.get());
            node->process(nullptr);
        }
    });
    // The join must come before the port's buffer is read, as it orders the audio thread's writes
    // ahead of the checks.
    audio.join();
    engine::EventBufferBase* events = node->getResourceOutport()->buffer();
    ASSERT_EQ(events->getCount(), 1u);
    engine::PointerEvent<void> last{};
    // Copies the event's bytes into a typed record, which needs no cast of the buffer's memory.
    std::memcpy(&last, events->at(0), sizeof(last));
    void* published = last.pointer;
    EXPECT_EQ(published, otherNode->getResourceData());

    // Nodes are detached from their objects before being deleted by hand. The component's node
    // goes first, since the message handed it the other resource's node.
    own->setNode(nullptr);
    component->setNode(nullptr);
    delete node;
    other->setNode(nullptr);
    delete otherNode;
}

} // namespace
