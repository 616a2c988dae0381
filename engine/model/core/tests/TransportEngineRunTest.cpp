// The engine program playing a project whose document has a transport, on
// the dummy device, against the stand-in user interface: the start
// handshake (request_transport_start, transport_starting, the peer's
// transport_ready_to_start, transport_started), the stop handshake, and
// record written back when a pre-roll ends.

#include "engine/model/core/tests/EngineProgramRun.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace proto = ostrel::protocol;
using namespace engine_run_test;

constexpr int32_t kRecord = 1088, kPreRoll = 4864;

// The engine program with the project served under kProject.
class TransportRun : public EngineProgramRun {
protected:
    void SetUp() override
    {
        makeFolder("vantor-transport-run");
        ASSERT_NO_FATAL_FAILURE(servePeer(VANTOR_TEST_DATA "/engine-configuration-testing.json"));
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSONFile(VANTOR_PROJECT_DOCUMENT, standin::engineConfigurationModel());
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        ASSERT_NE(project, nullptr);
        ASSERT_NO_FATAL_FAILURE(startEngine(VANTOR_ENGINE_PROGRAM, project.get(), {{"JACK_NO_START_SERVER", "1"}}));
    }

    // The transport's bool changes the engine sent of the property.
    std::vector<bool> changes(int32_t property)
    {
        std::vector<bool> values;
        for (ostrel::core::ModelObject* r : sent())
            if (auto* change = dynamic_cast<proto::BoolValueChangeRequest*>(r))
                if (change->getObjectIdAttribute() == mTransport && change->getPropertyId() == property)
                    values.push_back(change->getValue());
        return values;
    }
};

TEST_F(TransportRun, TheStartAndStopHandshakesOnTheDummyDevice)
{
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarted, mTransport), 0u) << "not before the user interface is ready";
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarting, mTransport), 1u);
    EXPECT_EQ(calls(kStarted, mTransport), 1u);
    // A second stop while stopped is no stop.
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 2; })) << out() << err();
    EXPECT_EQ(calls(kStopped, mTransport), 1u);
}

// Armed while stopped with a bar of pre-roll, the transport records from
// the pre-roll's end: the engine writes record back.
TEST_F(TransportRun, RecordArmedWhileStoppedIsWrittenBackWhenThePreRollEnds)
{
    ASSERT_TRUE(
        project().send(standin::build::attribute<proto::Int32ValueChangeRequest>(mTransport, kPreRoll, 1).get()));
    ASSERT_TRUE(
        project().send(standin::build::attribute<proto::BoolValueChangeRequest>(mTransport, kRecord, true).get()));
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return !changes(kRecord).empty(); })) << out() << err();
    EXPECT_EQ(changes(kRecord), std::vector<bool>{true});
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
}

} // namespace
