// The common-atoms model through the link: the stand-in peer serves
// testing/data/common-atoms-model.json (one object of every concrete class,
// defaults left out) from the peer side of the schema; the engine mirrors
// it in its own classes, writes it back equal with the defaults filled,
// sends its operations and records its changes as the members' kinds say,
// and refuses at the link's edge what its definitions do not hold.

#include "engine/model/common_atoms/tests/CommonAtomsDocuments.h"
#include "engine/model/core/tests/CoreLinkFixture.h"

#include "testing/model/CommonAtomsModel.h"
#include "testing/peer/Requests.h"

#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/data/DataArrayComponent.h"
#include "engine/model/common_atoms/data/DataArrayComponentNode.h"
#include "engine/model/common_atoms/latency/ProcessingDelayPlaceholderComponent.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"
#include "engine/model/common_atoms/math/TreskAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "zorva_common_atoms/LookupTableRow.h"
#include "zorva_common_atoms/OutOfBoundsMode.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::common_atoms_test::heldOf;
namespace ca = zrv::common_atoms;
namespace build = standin::build;
namespace proto = ostrel::protocol;
using namespace zrv::common_atoms_test::ids;

constexpr int32_t kUserRequestedVoices = 10479, kWrapMode = 747, kRowData = 744, kOversample = 10557;
constexpr int32_t kData = 6609, kStarted = 10395, kFinished = 10396, kSetLatency = 7159;

// The served objects, as the engine holds them.
struct Mirror {
    explicit Mirror(ModelObject* root)
        : reader(heldOf<ca::BufferReaderAtom>(root, "buffer_reader_atom")),
          voice(heldOf<ca::PolyphonicNoteVoiceAtom>(root, "polyphonic_note_voice_atom")),
          table(heldOf<ca::IndexedLookupTableAtom>(root, "indexed_lookup_table_atom")),
          data(heldOf<ca::DataArrayComponent>(root, "data_array_component")),
          tresk(heldOf<ca::TreskAtom>(root, "tresk_atom")),
          placeholder(heldOf<ca::ProcessingDelayPlaceholderComponent>(root, "processing_delay_placeholder_component"))
    {
    }

    ca::BufferReaderAtom* reader;
    ca::PolyphonicNoteVoiceAtom* voice;
    ca::IndexedLookupTableAtom* table;
    ca::DataArrayComponent* data;
    ca::TreskAtom* tresk;
    ca::ProcessingDelayPlaceholderComponent* placeholder;
};

class CommonAtomsLink : public zrv::core_test::link::MirrorLink<Mirror, &Mirror::placeholder> {
protected:
    void SetUp() override
    {
        zrv::common_atoms_test::atomsModel();
        standin::addCommonAtomsModule(zrv::core_test::link::peerModel());
        serve(zrv::common_atoms_test::atomsDocument());
    }
};

TEST_F(CommonAtomsLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    onMirror([](const Mirror& m) {
        auto* holder = dynamic_cast<zrv::core_test::TestHolder*>(m.placeholder->getParent());
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->getObjectCount(), zrv::common_atoms_test::kHeldCount);
        ASSERT_NE(m.reader, nullptr);
        EXPECT_NE(m.reader->getBuffer(), nullptr);
        EXPECT_EQ(m.voice->getUserRequestedVoices(), 8);
        EXPECT_EQ(m.table->getRowData(0)->getCellCount(), 1u);
    });
    const std::string engine = engineJSON();
    EXPECT_EQ(engine, mPeer->mirror().json());
    for (const char* filled :
         {"\"name(752)\" : \"Unnamed Buffer\"", "\"interpolation_mode(852)\" : 2", "\"nonlinearity(2207)\" : 4",
          "\"filter_type(755)\" : 3", "\"soft_voice_limit(10509)\" : 1", "\"retrigger_mode(10486)\" : 2",
          "\"delay_label(5336)\" : \"Round-trip latency\"", "\"keep_in_memory(9895)\" : true",
          "\"time_range_in_seconds(858)\" : 0.05", "\"data_size(6613)\" : 256"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// The operations the engine sends arrive in call order with their
// arguments: none for a started compilation, the result and an empty
// reason for a finished one, and each of three equal latencies on its own.
TEST_F(CommonAtomsLink, TheEnginesOperationsArriveOncePerCall)
{
    onMirror([](const Mirror& m) {
        m.tresk->startedCompilingOnEngine();
        m.tresk->finishedCompilingOnEngine(true, base::core::String(""));
        for (int i = 0; i < 3; ++i)
            m.placeholder->setLatencyFromEngine(256);
    });
    const auto calls = received<proto::InvokeOperationRequest>(5);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), kTresk);
    EXPECT_EQ(calls[0]->getOperationId(), kStarted);
    EXPECT_EQ(calls[0]->getArgumentCount(), 0u);
    EXPECT_EQ(calls[1]->getOperationId(), kFinished);
    ASSERT_EQ(calls[1]->getArgumentCount(), 2u);
    auto* result = dynamic_cast<proto::BoolProtocolValue*>(calls[1]->getArgument(0));
    auto* reason = dynamic_cast<proto::StringProtocolValue*>(calls[1]->getArgument(1));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(result->getValue());
    EXPECT_EQ(reason->getValue().length(), 0);
    for (size_t i = 2; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i]->getObjectIdAttribute(), kPlaceholder);
        EXPECT_EQ(calls[i]->getOperationId(), kSetLatency);
        ASSERT_EQ(calls[i]->getArgumentCount(), 1u);
        auto* frames = dynamic_cast<proto::Int32ProtocolValue*>(calls[i]->getArgument(0));
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(frames->getValue(), 256);
    }
}

// A recorded bool is stored at once; a recorded float array only when the
// peer's echo comes back.
TEST_F(CommonAtomsLink, TheEnginesChangesArriveAsTheirKindsSay)
{
    onMirror([](const Mirror& m) {
        m.reader->setOversample(true);
        m.data->setData({4.0f, 5.0f});
        EXPECT_TRUE(m.reader->getOversample());
        EXPECT_EQ(m.data->getData(), (std::vector<float>{0.5f, -1.0f, 2.25f})) << "recorded, not stored";
    });
    const auto bools = received<proto::BoolValueChangeRequest>(1);
    ASSERT_EQ(bools.size(), 1u);
    EXPECT_EQ(bools[0]->getObjectIdAttribute(), kReader);
    EXPECT_EQ(bools[0]->getPropertyId(), kOversample);
    EXPECT_TRUE(bools[0]->getValue());
    const auto arrays = received<proto::FloatArrayValueChangeRequest>(1);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0]->getObjectIdAttribute(), kDataArray);
    EXPECT_EQ(arrays[0]->getPropertyId(), kData);
    EXPECT_EQ(arrays[0]->getValue(), (std::vector<float>{4.0f, 5.0f}));
    ASSERT_TRUE(mPeer->send(
        build::attribute<proto::FloatArrayValueChangeRequest>(kDataArray, kData, std::vector<float>{4.0f, 5.0f})
            .get()));
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.data->getData() == std::vector<float>{4.0f, 5.0f}; }));
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

// A voice count out of range (300 would be held as 44), an unknown
// enumeration value id and an abstract class in the peer's data are refused
// at the link's edge on one line each; nothing is stored and the link goes
// on.
TEST_F(CommonAtomsLink, ValuesTheDefinitionsDoNotHoldAreRefusedAtTheEdge)
{
    const std::vector<SmartPtr<proto::Request>> refused = {
        build::attribute<proto::Int32ValueChangeRequest>(kPolyVoice, kUserRequestedVoices, 300),
        build::attribute<proto::Int32ValueChangeRequest>(kPolyVoice, kUserRequestedVoices, 0),
        build::enumChange(kIndexedTable, kWrapMode, 3),
        build::insertFromJSON(kIndexedTable, kRowData, 1,
                              R"js({ class : "zorva_common_atoms.lookup_table_atom(342)", object_id : 900,
                                   data : { "managed_object_ID(14)" : 900 } })js"),
    };
    const zrv::core_test::link::StderrFile reports;
    for (const auto& request : refused)
        ASSERT_TRUE(mPeer->sendUnapplied(request.get()));
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kPolyVoice, kUserRequestedVoices, 64).get()));
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.voice->getUserRequestedVoices() == 64; }));
    const std::string text = reports.text();
    EXPECT_EQ(modeltests::lineCount(text), refused.size()) << text;
    EXPECT_NE(text.find("300"), std::string::npos) << text;
    EXPECT_NE(text.find("abstract"), std::string::npos) << text;
    EXPECT_FALSE(mClient->isClosing());
    onMirror([](const Mirror& m) {
        EXPECT_EQ(m.table->getRowDataCount(), 1u);
        EXPECT_EQ(m.table->getWrapMode(), ca::OutOfBoundsMode::clip());
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// What the nodes report reaches the user interface: a placeholder's
// latency as set_latency_from_engine, an array that arrived at a data array
// node as a change of `data`.
TEST_F(CommonAtomsLink, NodeReportsReachThePeer)
{
    onMirror([](const Mirror& m) {
        m.placeholder->receiveNodeMessage(ca::processing_delay_placeholder_messages::kLatencyReport,
                                          engine::Arguments::makeInt(256).get());
        m.placeholder->receiveNodeMessage(7, engine::Arguments::makeInt(1).get()); // another kind: nothing
        ca::DataPayloadPool* pool = new ca::DataPayloadPool(8);
        std::byte* buffer = pool->take();
        const float values[2] = {1.5f, -3.0f};
        std::memcpy(buffer, values, sizeof values);
        {
            ca::DataPayloadArguments pack(*pool, buffer, sizeof values);
            m.data->receiveNodeMessage(ca::data_array_messages::kArrivedArray, &pack);
        }
        pool->release();
    });
    const auto calls = received<proto::InvokeOperationRequest>(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), kPlaceholder);
    EXPECT_EQ(calls[0]->getOperationId(), kSetLatency);
    ASSERT_EQ(calls[0]->getArgumentCount(), 1u);
    auto* frames = dynamic_cast<proto::Int32ProtocolValue*>(calls[0]->getArgument(0));
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->getValue(), 256);
    const auto arrays = received<proto::FloatArrayValueChangeRequest>(1);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0]->getObjectIdAttribute(), kDataArray);
    EXPECT_EQ(arrays[0]->getValue(), (std::vector<float>{1.5f, -3.0f}));
    onMirror([](const Mirror& m) { EXPECT_EQ(m.data->getData(), (std::vector<float>{1.5f, -3.0f})) << "applied"; });
}

} // namespace
