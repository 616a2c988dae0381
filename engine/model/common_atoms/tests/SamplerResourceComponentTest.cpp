// The sampler resource component's node publishing its resource's data
// object through a node manager, and the FFT atoms' order lookup.

#include "engine/model/common_atoms/tests/CommonAtomsDocuments.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/model/common_atoms/AbstractFftAtom.h"
#include "engine/model/common_atoms/SamplerResourceComponent.h"
#include "engine/model/core/devices/GenericModule.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/graph/EventRecords.h"

#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/core/devices/GroupModule.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::makeAs;
using zrv::common_atoms::SamplerResourceComponent;
using zrv::common_atoms::SamplerResourceComponentNode;
using zrv::core::FftOrder;
using zrv::core::SingleSampleResource;
using zrv::core_test::core;

using zrv::common_atoms_test::atoms;

// The pointers of the outport's events, in order.
std::vector<void*> published(const SamplerResourceComponentNode& node)
{
    // Reading leaves the buffer as it is, so a test may call this more than once after a block and
    // get the same list. An outport without events gives an empty vector.
    std::vector<void*> pointers;
    engine::EventBufferBase* events = node.getResourceOutport()->buffer();
    for (uint16_t i = 0; i < events->getCount(); ++i) {
        engine::PointerEvent<void> event{};
        // The record is copied out as bytes, so it doesn't matter how the buffer aligns its
        // events.
        std::memcpy(&event, events->at(i), sizeof(event));
        // push_back takes its argument by reference, and a reference can't be bound to a packed
        // field, hence the local.
        void* pointer = event.pointer; // a packed record: read by value
        pointers.push_back(pointer);
    }
    return pointers;
}

// Objects are made and changed inside onModel, while blocks run on a thread of their own that is
// joined before the test goes on. The two sides take turns, so the tests read the node's events
// without a lock.
class SamplerComponent : public zrv::core_test::documents::NodeFixture {
protected:
    void SetUp() override
    {
        // Comes before the base fixture's set-up, so what atoms() provides is in place by then.
        atoms();
        NodeFixture::SetUp();
    }
    template <typename T>
    SmartPtr<T> makeOnModel(ostrel::core::ClassDefinition* cls)
    {
        // Filled by reference from inside the lambda, so this counts on onModel having run it
        // before returning.
        SmartPtr<T> made;
        onModel([&] { made = makeAs<T>(cls); });
        return made;
    }
    void process(SamplerResourceComponentNode& node)
    {
        // The node gets no block time, so nothing it publishes here can be taken from one.
        engine::BlockTimeInfo* none = nullptr;
        std::thread audio([&] {
            // Changes made through onModel reach the node here. Without this call first, a
            // resource set just before would not be due in this block.
            mNodes->applyPending();
            node.process(none);
        });
        // Makes the block synchronous: after process() returns, the test may read the outport's
        // buffer.
        audio.join();
    }
};

// Each block starts with the last event of the block before, carried over, and adds one event if
// the resource has changed. So an expected pair reads as {old, new}, and a single pointer means
// nothing new was published.
TEST_F(SamplerComponent, ThePlaybackResourceIsPublishedOnceAtTheNextBlock)
{
    const auto own = makeOnModel<SingleSampleResource>(core()->getSingleSampleResourceClass());
    const auto first = makeOnModel<SingleSampleResource>(core()->getSingleSampleResourceClass());
    const auto second = makeOnModel<SingleSampleResource>(core()->getSingleSampleResourceClass());
    SmartPtr<SamplerResourceComponent> component;
    SamplerResourceComponentNode* node = nullptr;
    onModel([&] {
        component = makeAs<SamplerResourceComponent>(atoms()->getSamplerResourceComponentClass());
        // Set before the node is provided, so the first processed block already has a resource to
        // publish.
        component->setResource(own.get());
        // A raw pointer that the test owns: it is deleted by hand at the end, inside onModel.
        node = dynamic_cast<SamplerResourceComponentNode*>(component->provideNode());
    });
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->getResourceOutport(), nullptr);
    EXPECT_EQ(node->getOutport(0), node->getOutport(5)) << "one outport, whatever the index";
    EXPECT_EQ(node->getNodeOutportType(0), 27u);
    EXPECT_FALSE(node->processCallback().isEmpty());
    EXPECT_EQ(published(*node), std::vector<void*>{nullptr}) << "the initial event";
    auto* ownData = dynamic_cast<zrv::core::SingleSampleResourceNode*>(own->getNode())->getData();

    process(*node);
    EXPECT_EQ(published(*node), (std::vector<void*>{nullptr, ownData})) << "the own resource at first";
    process(*node);
    // No change came in between, so nothing is added, and the null of the first block has been
    // dropped.
    EXPECT_EQ(published(*node), std::vector<void*>{ownData}) << "only the last one kept";
    EXPECT_EQ(node->getResourceOutport()->buffer()->timeAt(0), engine::EventTime::kCarriedOver);

    onModel([&] {
        // Both sets fall into one transaction, so the node sees only its final state: the data of
        // the first resource never shows up among the events.
        const engine::NodeManager::Transaction transaction(*mNodes);
        component->setPlaybackResource(first.get());
        component->setPlaybackResource(second.get());
    });
    process(*node);
    auto* secondData = dynamic_cast<zrv::core::SingleSampleResourceNode*>(second->getNode())->getData();
    EXPECT_EQ(published(*node), (std::vector<void*>{ownData, secondData})) << "the last of the transaction";
    // The new event lies on the first frame of the block; the carried-over one stays ahead of it
    // at index 0.
    EXPECT_EQ(node->getResourceOutport()->buffer()->timeAt(1), 0);

    // Clearing the playback resource doesn't fall back to the component's own one: a null pointer
    // is published.
    onModel([&] { component->setPlaybackResource(nullptr); });
    process(*node);
    EXPECT_EQ(published(*node), (std::vector<void*>{secondData, nullptr})) << "cleared: null";
    // The block has used up the change, so a further one would have nothing to publish.
    EXPECT_FALSE(node->isChanged());

    // A new own resource while the own one is published: the new one is
    // published and owned in its place.
    const auto replacement = makeOnModel<SingleSampleResource>(core()->getSingleSampleResourceClass());
    // Puts the component's own resource back on the outport, so that replacing it next is a change
    // of what is being published.
    onModel([&] { component->setPlaybackResource(own.get()); });
    process(*node);
    onModel([&] { component->setResource(replacement.get()); });
    process(*node);
    auto* replacementData = dynamic_cast<zrv::core::SingleSampleResourceNode*>(replacement->getNode())->getData();
    EXPECT_EQ(published(*node), (std::vector<void*>{ownData, replacementData}));

    // The component's node owns its own resource's node; the others are
    // their resources' own.
    onModel([&] {
        // The component's node takes the node of its own resource with it when deleted, so the
        // resource's pointer to it is cleared first. After the swap that resource is the
        // replacement; the former own one is back among those whose nodes are deleted one by one
        // below.
        replacement->setNode(nullptr);
        component->setNode(nullptr);
        delete node;
        for (const auto& resource : {own, first, second}) {
            delete resource->getNode();
            resource->setNode(nullptr);
        }
        // Released inside onModel as well, like every other change to the component.
        component = nullptr;
    });
}

// The lookup climbs from the atom through its modules until one has an order of its own. Orders
// are base-two exponents: k2048 gives 11, as 2 to the 11th is 2048.
TEST(FftOrder, AnFftAtomTakesTheOrderOfItsModuleWhenSetToParent)
{
    auto* a = atoms();
    struct Case {
        const char* name;
        FftOrder* outer;
        FftOrder* inner;
        FftOrder* atom;
        int32_t expected;
    };
    // The nearest order wins: with 512 outside, 2048 inside and 64 on the atom, the atom's 64
    // gives 6. With none set anywhere the answer is 10.
    const std::vector<Case> cases = {
        {"its module's", FftOrder::parent(), FftOrder::k2048(), FftOrder::parent(), 11},
        {"its module's module's", FftOrder::k512(), FftOrder::parent(), FftOrder::parent(), 9},
        {"its own", FftOrder::k512(), FftOrder::k2048(), FftOrder::k64(), 6},
        {"none set", FftOrder::parent(), FftOrder::parent(), FftOrder::parent(), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outer = makeAs<zrv::core::GroupModule>(core()->getGroupModuleClass());
        const auto inner = makeAs<zrv::core::GroupModule>(core()->getGroupModuleClass());
        const auto fft = makeAs<zrv::common_atoms::FftAtom>(a->getFftAtomClass());
        // The orders are applied before the components are nested, so the result has to follow
        // from where the atom ends up, not from where it was when set.
        outer->applyFftOrder(c.outer);
        inner->applyFftOrder(c.inner);
        fft->applyFftOrder(c.atom);
        outer->insertChildComponent(inner.get(), 0);
        inner->insertChildComponent(fft.get(), 0);
        EXPECT_EQ(fft->getFftOrder(), c.expected);
    }
    // The end of the climb without a single step: there is no module to ask, so the default has to
    // come from the atom's side.
    const auto alone = makeAs<zrv::common_atoms::FftAtom>(a->getFftAtomClass());
    alone->applyFftOrder(FftOrder::parent());
    EXPECT_EQ(alone->getFftOrder(), zrv::core::GenericModule::kDefaultFftOrder) << "without a module";
}

} // namespace
