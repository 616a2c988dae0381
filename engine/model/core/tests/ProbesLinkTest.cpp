// The probes, ports and port observers through the link: the stand-in peer
// serves them from the peer side of the schema, the engine mirrors them.
// What the peer must not send (a value outside a narrow field's range, a
// change of a member given at creation, a member the class lacks) is refused
// at the link's edge and reported, and the link goes on; the peak-hold reset
// reaches a meter without a node and does nothing.
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/PolyphonicObserverAtom.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/ports/ContinuousParameterPort.h"
#include "engine/model/core/ports/PortObserver.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreLinkFixture.h"

#include "zorva_core/IntObserverAtom.h"

#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::documents::object;
using zrv::core_test::link::CoreLink;
namespace bad = standin::bad;
namespace build = standin::build;
namespace proto = ostrel::protocol;

using ProbeLink = CoreLink;

// value_count 65, signals_count 0, dimensions 4 and overlap 1.0 are refused;
// the largest values of the ranges apply.
TEST_F(ProbeLink, ValuesOutsideTheirRangeAreRefusedAndTheLinkGoesOn)
{
    // Every change in a case aims at object 1, the root that the served document creates. The
    // refused and the applied change address the same member, so only the value tells them apart,
    // and hasIt reads that member back on the engine side.
    struct Case {
        const char* cls;
        const char* key;
        SmartPtr<ModelObject> refused;
        SmartPtr<ModelObject> applied;
        std::function<bool(ModelObject*)> hasIt;
    };
    // The refused overlap change is made by the same builder as the applied one, so nothing but
    // 1.0 against 0.9 decides the outcome. The range is open at that end: 0.9 is taken, 1.0 is
    // not.
    const std::vector<Case> cases = {
        {"zorva_core.int_observer_atom(1234)", "value_count", bad::valueChange(1, 4826, 65),
         build::attribute<proto::Int32ValueChangeRequest>(1, 4826, 64),
         [](ModelObject* o) { return dynamic_cast<zrv::core::IntObserverAtom*>(o)->getValueCount() == 64; }},
        {"zorva_core.lightweight_oscilloscope_atom(2072)", "signals_count", bad::valueChange(1, 10466, 0),
         build::attribute<proto::Int32ValueChangeRequest>(1, 10466, 4),
         [](ModelObject* o) {
             return dynamic_cast<zrv::core::LightweightOscilloscopeAtom*>(o)->getSignalsCount() == 4;
         }},
        {"zorva_core.polyphonic_observer_atom(1815)", "dimensions", bad::valueChange(1, 6533, 4),
         build::attribute<proto::Int32ValueChangeRequest>(1, 6533, 3),
         [](ModelObject* o) { return dynamic_cast<zrv::core::PolyphonicObserverAtom*>(o)->getDimensions() == 3; }},
        {"zorva_core.spectrum_analyser_component(1851)", "overlap",
         build::attribute<proto::DoubleValueChangeRequest>(1, 6571, 1.0),
         build::attribute<proto::DoubleValueChangeRequest>(1, 6571, 0.9),
         [](ModelObject* o) { return dynamic_cast<zrv::core::SpectrumAnalyserComponent*>(o)->getOverlap() == 0.9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // An ASSERT that fails inside a helper returns from the helper alone; this wrapper makes
        // such a failure stop the test as well, before a peer without a document is used.
        ASSERT_NO_FATAL_FAILURE(serve(object(c.cls, 1, "")));
        const zrv::core_test::link::StderrFile errors;
        // The refused change goes first and the applied one second. Seeing the second value in the
        // engine then shows that the link carried on after the refusal, without a fixed waiting
        // time.
        ASSERT_TRUE(mPeer->sendUnapplied(c.refused.get()));
        ASSERT_TRUE(mPeer->send(c.applied.get()));
        EXPECT_TRUE(waitForEngine<ModelObject>(c.hasIt));
        // Read after the wait, because the report belongs to the earlier of the two changes. Read
        // sooner, the text could still lack it.
        const std::string reports = errors.text();
        EXPECT_NE(reports.find(c.key), std::string::npos) << reports;
        EXPECT_FALSE(mClient->isClosing());
        // Each case numbers its root object 1 again, so the link of this round is dropped before
        // the next document is served.
        mLink.reset();
    }
}

const char* const kObserver = "zorva_core.event_port_observer(1790)";

// The observer watches its own helper: any engine object will do.
std::string observerDocument()
{
    // The helper is written out once, as object 2 under member 6461, and engine_object points back
    // to it with object_ref. Both members therefore name one object, which the test below relies
    // on when it compares the two pointers.
    return object(
        kObserver, 1,
        "\"engine_shared_memory_helper(6461)\" : " + object("zorva_core.engine_shared_memory_helper(757)", 2, "") +
            ", \"engine_object(6459)\" : { object_ref : 2 }, \"port_index(6460)\" : 0");
}

TEST_F(ProbeLink, AnObserversTargetAndIndexAreNotChangedByThePeer)
{
    serve(observerDocument());
    const zrv::core_test::link::StderrFile errors;
    // Object 1 is the observer itself. It exists in the document, so an unknown id cannot be the
    // cause of the refusal.
    ASSERT_TRUE(mPeer->sendUnapplied(build::pointerToObject(1, 6459, 1).get()));
    ASSERT_TRUE(mPeer->sendUnapplied(bad::valueChange(1, 6460, 5).get()));
    // The helper's record may be assigned.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(2, 3595, 0x01000010).get()));
    // The helper's change is sent last and doubles as the marker that the two refused changes have
    // been dealt with.
    EXPECT_TRUE(waitForEngine<zrv::core::PortObserver>([](auto* observer) {
        auto* helper = observer->getEngineSharedMemoryHelper();
        return helper != nullptr && helper->getSharedMemoryId() == 0x01000010;
    }));
    const std::string reports = errors.text();
    EXPECT_NE(reports.find("The engine_object member is not changed"), std::string::npos) << reports;
    EXPECT_NE(reports.find("The port_index member is not changed"), std::string::npos) << reports;
    // ASSERT_NE leaves only this lambda when it fails; the checks after the onEngine call still
    // run.
    onEngine([](ModelObject* root) {
        auto* observer = dynamic_cast<zrv::core::PortObserver*>(root);
        ASSERT_NE(observer, nullptr);
        EXPECT_EQ(observer->getPortIndex(), 0);
        EXPECT_EQ(observer->getEngineObject(), observer->getEngineSharedMemoryHelper());
    });
    EXPECT_FALSE(mClient->isClosing());
    // Compares whole documents, so the helper's new id has to be on both sides and neither refused
    // value on just one of them.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

TEST_F(ProbeLink, AContinuousParameterPortHasNoValuePortValueType)
{
    // The port starts with a value type, so the wait for nullptr further down cannot be met before
    // the peer's change has arrived.
    serve(
        object("zorva_core.continuous_parameter_port(92)", 1,
               "\"is_inport(500)\" : true, \"channel_count(372)\" : 2, \"value_type(216)\" : " +
                   object("zorva_core.decimal_value_type(123)", 2,
                          "\"min(292)\" : 0.0, \"max(293)\" : 1.0, \"default_value(891)\" : 0.5, \"domain(294)\" : 0, "
                          "\"engine_domain(295)\" : 0, \"unit(296)\" : 0")));
    const zrv::core_test::link::StderrFile errors;
    // The same null is sent to two members: 426, which this class does not have, and 216, which it
    // has and which may be emptied. Only the first is reported.
    ASSERT_TRUE(mPeer->sendUnapplied(build::pointerToNull(1, 426).get()));
    ASSERT_TRUE(mPeer->send(build::pointerToNull(1, 216).get()));
    EXPECT_TRUE(
        waitForEngine<zrv::core::ContinuousParameterPort>([](auto* port) { return port->getValueType() == nullptr; }));
    const std::string reports = errors.text();
    EXPECT_NE(reports.find("No member with id 426"), std::string::npos) << reports;
    EXPECT_FALSE(mClient->isClosing());
}

TEST_F(ProbeLink, APeakHoldResetReachesAMeterWithoutANode)
{
    serve(object("zorva_core.vu_meter_atom(40)", 1, ""));
    const zrv::core_test::link::StderrFile errors;
    // The reset changes no member that could be waited for. The delay of 7 sent after it serves as
    // the marker: once the engine shows 7, the reset has gone through as well.
    ASSERT_TRUE(mPeer->sendUnapplied(build::invoke(1, 4823, {}).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(1, 3371, 7).get()));
    EXPECT_TRUE(waitForEngine<zrv::core::VuMeterAtom>(
        [](auto* meter) { return meter->getAbsoluteDelayRelativeToInput() == 7; }));
    // An exact comparison with the empty text, since the reset has to pass without a report,
    // unlike the refused changes in the tests above.
    EXPECT_EQ(errors.text(), "");
    EXPECT_FALSE(mClient->isClosing());
}

} // namespace
