// Documents of the core model through the link: the stand-in peer serves
// them from the peer side of the same schema (its own namespace, none of
// the engine's classes), the engine's client mirrors them into the
// registered core model; changes travel both ways, and what the engine
// must refuse is reported on one line each while the link goes on.

#include "engine/model/core/tests/model/TestAtom.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/CoreModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "standin/zorva_core/Fraction.h"
#include "standin/zorva_core/Time.h"
#include "standin/zorva_core/TimeRange.h"
#include "standin/zorva_core_test/ZorvaCoreTestModule.h"

#include "zorva_core/ChannelCount.h"
#include "zorva_core/Fraction.h"
#include "zorva_core/FractionClass.h"
#include "zorva_core/Oversampling.h"
#include "zorva_core/Time.h"
#include "zorva_core/TimeClass.h"
#include "zorva_core/TimeRange.h"
#include "zorva_core/TimeRangeClass.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include "ostrel/core/registry/Model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::Model;
using ostrel::core::ModelObject;
namespace build = standin::build;
namespace bad = standin::bad;
namespace proto = ostrel::protocol;

// Member ids of the core model.
constexpr int32_t kManagedObjectId = 14, kInPorts = 228, kChannelCount = 607, kOversampling = 608;
// A request names its member by this number alone, so each constant has to belong to the class of
// the object it is sent to. The JSON texts below show the pairs in parentheses: start(380) in the
// time range, fractional_part(37) in the time, denominator(323) in the fraction.
constexpr int32_t kStart = 380, kFractionalPart = 37, kDenominator = 323;

// The peer's model of the same modules.
Model* peerModel()
{
    // Built on the first call and kept until the process ends, so the tests share one peer model.
    // The static reference is what keeps the returned raw pointer valid.
    static const SmartPtr<Model> model = [] {
        const SmartPtr<Model> m(new Model());
        standin::addCoreModules(m.get());
        ostrel::core::addNewModule<standin::zrv::core_test::ZorvaCoreTestModule>(m.get());
        return m;
    }();
    return model.get();
}

using modeltests::waitUntil;

// Holds at most one link at a time. serve() builds it, changes are then sent through mPeer or
// recorded in onEngine(), and the two wait templates look for the result on the opposite side. The
// two sides use different C++ classes for the same schema class, so the type given to a wait has
// to come from the side it looks at.
class CoreLink : public ::testing::Test {
protected:
    // Serves the document read from its JSON text and logs the engine in.
    void serve(const std::string& json)
    {
        // The arguments of the call below are evaluated in no fixed order. Asking for the engine's
        // model here settles that it is obtained before the peer's document is read.
        zrv::core_test::testModel();
        // The object that readJSON returns is held by a temporary that lives to the end of this
        // statement, so the link is built while the document is still alive.
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(json, peerModel()).get(), peerModel(),
                                                           zrv::core_test::testModel());
        // The ASSERT macros return from the function they stand in without a value, which is why
        // serve() has to return void.
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        mClient = &mLink->client();
    }

    // Ends the link before the fixture is destroyed. Resetting an empty unique_ptr does nothing,
    // so a test may already have dropped the link itself.
    void TearDown() override { mLink.reset(); }

    void onEngine(const std::function<void(ModelObject*)>& f) { mLink->onEngine(f); }
    std::string engineJSON() { return mLink->engineJSON(); }

    // A root that is null or of another class counts as not there yet, so get receives a valid T.
    // It may run more than once and should only look, not change anything.
    template <typename T, typename Get>
    bool waitForEngine(Get get)
    {
        return mLink->waitForEngine([&](ModelObject* root) {
            auto* object = dynamic_cast<T*>(root);
            return object != nullptr && get(object);
        });
    }

    // The counterpart for changes recorded on the engine: T is a class of the standin namespace,
    // because the peer's mirror is made of those.
    template <typename T, typename Get>
    bool waitForPeer(Get get)
    {
        return waitUntil([&] {
            return mPeer->mirror().withRoot([&](ModelObject* root) {
                auto* object = dynamic_cast<T*>(root);
                return object != nullptr && get(object);
            });
        });
    }

    std::unique_ptr<modeltests::DocumentLink> mLink;
    // This and mClient point into the object that mLink owns. They are set by serve() and are
    // valid until the link is reset.
    standin::DocumentPeer* mPeer = nullptr;
    modeltests::EngineClient* mClient = nullptr;
};

// The numbers in this document and in the changes sent to it are exact in binary, so the tests can
// compare doubles with ==.
const char* const kTimeRange = R"json({
	class : "zorva_core.time_range(148)",
	object_id : 1,
	data :
	{
		"managed_object_ID(14)" : 1,
		"start(380)" : 1.5,
		"duration(381)" : -2.0
	}
})json";

TEST_F(CoreLink, ATimeRangeIsMirroredAndChangesTravelBothWays)
{
    serve(kTimeRange);
    onEngine([](ModelObject* root) {
        auto* range = dynamic_cast<zrv::core::TimeRange*>(root);
        ASSERT_NE(range, nullptr) << "the engine's own class";
        EXPECT_EQ(range->getStart(), 1.5);
        EXPECT_EQ(range->getDuration(), -2.0);
    });
    // Comparing the whole texts also covers members that the checks above do not name.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());

    ASSERT_TRUE(mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(1, kStart, 4.25).get()));
    EXPECT_TRUE(waitForEngine<zrv::core::TimeRange>([](auto* range) { return range->getStart() == 4.25; }));

    onEngine([](ModelObject* root) {
        auto* range = static_cast<zrv::core::TimeRange*>(root);
        // Going through the attribute's definition records the change besides setting the value;
        // the wait below passes once the recorded value has reached the peer's mirror.
        range->getClassDefinition()->getDurationAttributeDefinition()->setAndRecord(range, 8.0);
    });
    EXPECT_TRUE(waitForPeer<standin::zrv::core::TimeRange>([](auto* range) { return range->getDuration() == 8.0; }))
        << mPeer->mirror().json();

    // A member the class lacks is refused and reported; the link goes on.
    ::testing::internal::CaptureStderr();
    // A refused change leaves nothing to wait for. A valid change is therefore sent after it, and
    // once that one has arrived the refusal has been dealt with and its report is in the captured
    // text.
    ASSERT_TRUE(mPeer->sendUnapplied(bad::unknownMember(1, 5).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(1, kStart, -0.5).get()));
    // The result is kept and checked after the capture has ended, so that the reports are
    // collected whether or not the value arrived.
    const bool applied = waitForEngine<zrv::core::TimeRange>([](auto* range) { return range->getStart() == -0.5; });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    EXPECT_NE(reports.find("No member with id"), std::string::npos) << reports;
    EXPECT_FALSE(mClient->isClosing());
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// Values the engine does no arithmetic on arrive as they were sent, in the
// served document and in changes from either side.
TEST_F(CoreLink, ExtremeTimeValuesTravelUnchanged)
{
    // One document with two changes: the peer sets member to fromPeer, the engine records another
    // member, and peerHasIt looks for both new values in the peer's mirror.
    struct Case {
        const char* name;
        std::string json;
        int32_t member;
        int32_t fromPeer;
        std::function<void(ModelObject*)> recordOnEngine;
        std::function<bool(ModelObject*)> peerHasIt;
    };
    // The fraction starts as -2147483648/5 and ends as 2147483647/0; the time starts as 3 and -5
    // and ends as -2147483648 and -7. In both cases the two sides write different members, so
    // neither change can overwrite the other, whichever arrives first.
    const std::vector<Case> cases = {
        {"fraction", R"json({ class : "zorva_core.fraction(137)", object_id : 1, data : { "managed_object_ID(14)" : 1,
            "numerator(322)" : -2147483648, "denominator(323)" : 5 } })json",
         kDenominator, 0,
         [](ModelObject* root) {
             auto* f = static_cast<zrv::core::Fraction*>(root);
             f->getClassDefinition()->getNumeratorAttributeDefinition()->setAndRecord(f, 2147483647);
         },
         [](ModelObject* root) {
             auto* f = dynamic_cast<standin::zrv::core::Fraction*>(root);
             return f && f->getNumerator() == 2147483647 && f->getDenominator() == 0;
         }},
        {"time", R"json({ class : "zorva_core.time(24)", object_id : 1, data : { "managed_object_ID(14)" : 1,
            "integral_part(36)" : 3, "fractional_part(37)" : -5 } })json",
         kFractionalPart, -7,
         [](ModelObject* root) {
             auto* t = static_cast<zrv::core::Time*>(root);
             // Written as a subtraction because the literal 2147483648 does not fit a 32-bit int.
             t->getClassDefinition()->getIntegralPartAttributeDefinition()->setAndRecord(t, -2147483647 - 1);
         },
         [](ModelObject* root) {
             auto* t = dynamic_cast<standin::zrv::core::Time*>(root);
             return t && t->getIntegralPart() == -2147483647 - 1 && t->getFractionalPart() == -7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.json);
        const std::string served = mPeer->mirror().json();
        EXPECT_EQ(engineJSON(), served);
        ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(1, c.member, c.fromPeer).get()));
        onEngine(c.recordOnEngine);
        EXPECT_TRUE(waitUntil([&] { return mPeer->mirror().withRoot(c.peerHasIt); })) << mPeer->mirror().json();
        // The peer's mirror having both values does not show that the engine has applied the
        // peer's change yet, so this comparison waits as well.
        EXPECT_TRUE(waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
        // Without this, the next serve() would build its new link while the old one is still
        // alive, since assigning to mLink destroys the old one last.
        mLink.reset();
    }
}

// Reading refuses a text that lacks a required member, so this text relies on the atom's other
// members being optional or having defaults.
const char* const kTestAtom = R"json({
	class : "zorva_core_test.test_atom(9001)",
	object_id : 1,
	data :
	{
		"managed_object_ID(14)" : 1
	}
})json";

TEST_F(CoreLink, AChannelCountChangeFromThePeerReachesTheAtom)
{
    serve(kTestAtom);
    // The last argument is the id of an enumeration value, not a number of channels: 3 selects
    // stereo here, while 2 selects mono in the next test.
    ASSERT_TRUE(mPeer->send(build::enumChange(1, kChannelCount, 3).get()));
    EXPECT_TRUE(waitForEngine<zrv::core_test::TestAtom>([](auto* atom) {
        return atom->getChannelCount() == zrv::core::ChannelCount::stereo() && atom->settingsChanges() == 1;
    }));
    ASSERT_TRUE(mPeer->send(build::enumChange(1, kOversampling, 2).get()));
    // The count goes on from the first change, so 2 means that each of the two requests reached
    // the atom exactly once.
    EXPECT_TRUE(waitForEngine<zrv::core_test::TestAtom>([](auto* atom) {
        return atom->getOversampling() == zrv::core::Oversampling::OS4X() && atom->settingsChanges() == 2;
    }));
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// A fixed member, a value the enumeration lacks and an index past a list's
// end are each refused at the link's edge and reported; a valid change after
// them still applies.
TEST_F(CoreLink, RefusedChangesAreReportedAndTheLinkGoesOn)
{
    serve(kTestAtom);
    ::testing::internal::CaptureStderr();
    // Each request names object 1. The in ports are empty, so index 3 is past the end, and the
    // fourth request names a member the class lacks.
    for (const SmartPtr<proto::Request>& request :
         {bad::valueChange(1, kManagedObjectId, 9), bad::unknownEnumValueId(1, kChannelCount),
          bad::indexOutOfRange(1, kInPorts, 3), bad::unknownMember(1, 4)})
        ASSERT_TRUE(mPeer->sendUnapplied(request.get()));
    ASSERT_TRUE(mPeer->send(build::enumChange(1, kChannelCount, 2).get()));
    const bool applied = waitForEngine<zrv::core_test::TestAtom>(
        [](auto* atom) { return atom->getChannelCount() == zrv::core::ChannelCount::mono(); });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    size_t lines = 0;
    // The comparison yields 0 or 1, so the sum is the number of line ends. Anything else written
    // to stderr during the capture would raise it above four.
    for (char ch : reports)
        lines += ch == '\n';
    EXPECT_EQ(lines, 4u) << reports;
    EXPECT_FALSE(mClient->isClosing());
    onEngine([](ModelObject* root) {
        auto* atom = static_cast<zrv::core_test::TestAtom*>(root);
        // The refused change tried to set this id to 9.
        EXPECT_EQ(atom->getObjectId(), 1);
        EXPECT_EQ(atom->getInPortCount(), 0u);
        EXPECT_EQ(atom->settingsChanges(), 1) << "only the valid change reached the atom";
    });
}

} // namespace
