// The transport's node made from the model: the sample document's
// transport (playback from beat 16, its defaults, a pre-roll of INT32_MIN
// bars, touch writing) becomes a TransportNode whose first blocks show
// those values, reading the groove's and the time signature's nodes.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/TransportDocuments.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/sequencing/GrooveNode.h"
#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "zorva_core/CrossfadeValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/TempoValueAtom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zrv::core_test::documents::readAs;
using zrv::core_test::transport::Sample;

TEST(TransportNodeModel, TheSampleTransportMakesItsNode)
{
    const auto root = readAs<zrv::core_test::TestHolder>(zrv::core_test::transport::sampleDocument());
    ASSERT_NE(root, nullptr);
    const Sample s(root.get());
    ASSERT_TRUE(s.complete());
    auto* node = dynamic_cast<zrv::core::TransportNode*>(s.transport->provideNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getModel(), s.transport);
    EXPECT_EQ(node->getPlaybackStartPosition(), int64_t{16} << 32);
    EXPECT_EQ(node->getStopAfter(), zrv::core::kNoBeatTime) << "the model's -1.0";
    EXPECT_FALSE(node->isPlaying());
    EXPECT_EQ(node->getHistoryCapacity(), 96000) << "two seconds at 48 kHz without an engine";

    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = 48000.0;
    engineTime.frames = 256;
    engine::BlockTimeInfo documentTime;
    node->processTransport(engineTime, 0);
    node->fillTimeInfo(engineTime, documentTime, 0);
    node->writeSharedMemoryPosition(documentTime);
    EXPECT_EQ(documentTime.automationWriteMode, 1) << "touch";
    node->handleMessage(zrv::core::TransportNode::kPlayOrStop, engine::Arguments::makeBool(true).get());
    node->processTransport(engineTime, 0);
    node->fillTimeInfo(engineTime, documentTime, 0);
    EXPECT_TRUE(documentTime.playing);
    EXPECT_FALSE(documentTime.inPreRoll) << "a negative pre-roll is none";
    EXPECT_EQ(documentTime.positions[0], int64_t{16} << 32);

    // The groove's node, made with the transport's, ran its value nodes:
    // it reads the document's groove switch.
    auto* groove = dynamic_cast<zrv::core::GrooveNode*>(s.transport->getGroove()->getNode());
    ASSERT_NE(groove, nullptr);
    EXPECT_EQ(groove->isEnabled(), s.transport->getGroove()->getEnabled()->getValue());
    EXPECT_EQ(documentTime.shuffleRate, 0.0) << "off";
    EXPECT_EQ(groove->valueNode(zrv::core::GrooveNode::kEnabled), s.transport->getGroove()->getEnabled()->getNode());

    // The time-signature atom's node, made with the transport's, runs in
    // its block and gives the record its entries.
    auto* signature = dynamic_cast<zrv::core::TimeSignatureValueAtomNode*>(s.transport->getTimeSignature()->getNode());
    ASSERT_NE(signature, nullptr);
    node->readTimeSignatureEvents(documentTime);
    EXPECT_EQ(documentTime.timeSignatureAt(0).word, signature->getLastOutput().word);
    EXPECT_TRUE(engine::TimeSignature{documentTime.timeSignatureAt(0).word}.isUsable());

    // No engine disposes of it here.
    s.transport->setNode(nullptr);
    delete node;
}

// The related objects' nodes go with the transport's node: an object held
// elsewhere forgets its node then, and makes a new one when asked, instead
// of handing out (or, once it goes, disposing of) a freed node.
TEST(TransportNodeModel, ADeletedTransportNodeLeavesItsRelatedObjectsWithoutNodes)
{
    const auto root = readAs<zrv::core_test::TestHolder>(zrv::core_test::transport::sampleDocument());
    ASSERT_NE(root, nullptr);
    const Sample s(root.get());
    ASSERT_TRUE(s.complete());
    auto* node = dynamic_cast<zrv::core::TransportNode*>(s.transport->provideNode());
    ASSERT_NE(node, nullptr);
    std::vector<engine::NodeOwner*> related{s.transport->getTempo(), s.transport->getTimeSignature(),
                                            s.transport->getGroove()};
    if (s.transport->getCrossfade() != nullptr)
        related.push_back(s.transport->getCrossfade());
    for (engine::NodeOwner* owner : related) {
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(owner->getNode(), nullptr) << "made with the transport's node";
    }

    s.transport->setNode(nullptr); // no engine disposes of it here
    delete node;
    for (engine::NodeOwner* owner : related)
        EXPECT_EQ(owner->getNode(), nullptr);
    EXPECT_EQ(s.transport->getGroove()->getEnabled()->getNode(), nullptr) << "a value node the groove's held";

    auto* groove = dynamic_cast<zrv::core::GrooveNode*>(s.transport->getGroove()->provideNode());
    ASSERT_NE(groove, nullptr) << "a new node";
    EXPECT_EQ(groove->isEnabled(), s.transport->getGroove()->getEnabled()->getValue());
    engine::EngineNode::deleteEmbedded(groove);
}

} // namespace
