// Generated relationship edits: notifications come before each change, the
// recorded one-to-one leaves the held target alone, a movable target leaves
// without being deleted, and paths that are not generated abort.

#include "Fixture.h"
#include "RecordingStandIn.h"
#include "emit_fixture/Rack.h"
#include "emit_fixture/RackClass.h"
#include "emit_fixture/Sample.h"

#include "ostrel/core/objects/ModelChangeListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using emit::fixture::Rack;
using emit::fixture::RackClass;
using emit::fixture::Sample;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;
using emit::fixture::test::RecordingStandIn;
using ostrel::core::ModelObject;
using ostrel::core::Relationship;

// Notes each notification with the state of the rack when it came.
class Listener final : public ostrel::core::ModelChangeListener {
public:
    // The rack is not owned and must outlive the listener's use, since each notification reads it.
    explicit Listener(Rack* rack) : mRack(rack) {}
    // "held" covers lead and slot together, read at the moment of the notification. If the change
    // had already been made, setting a first target would say "some" instead of "none".
    void oneToOneChanging(Relationship* r, ModelObject* newTarget, bool) override
    {
        mEvents.push_back(r->getName().toStdString() + (newTarget ? " to target" : " to null") + ", held " +
                          (mRack->getLead() || mRack->getSlot() ? "some" : "none"));
    }
    // An insertion into an empty list must report count 0; count 1 would mean that the item was
    // already in.
    void itemInserting(Relationship*, ModelObject*, int32_t index) override
    {
        mEvents.push_back("insert " + std::to_string(index) + ", count " + std::to_string(mRack->getCellsCount()));
    }
    // The leaving item is still counted, so removing the only one reports "remove 0, count 1".
    void itemRemoving(Relationship*, ModelObject*, int32_t index, bool) override
    {
        mEvents.push_back("remove " + std::to_string(index) + ", count " + std::to_string(mRack->getCellsCount()));
    }
    // Clearing the list gives this single event and no itemRemoving for the items in it.
    void allItemsRemoving(Relationship*) override
    {
        mEvents.push_back("remove all, count " + std::to_string(mRack->getCellsCount()));
    }
    std::vector<std::string> mEvents;

private:
    Rack* mRack;
};

TEST(Relationships, NotificationsComeBeforeEachChange)
{
    const SmartPtr<Rack> rack = instanceOf<Rack>(fixture()->getRackClass());
    const SmartPtr<Listener> listener(new Listener(rack.get()));
    rack->addChangeListener(listener.get());
    // The test holds its own references, so both samples can be used again after the rack has let
    // them go.
    const SmartPtr<Sample> a = instanceOf<Sample>(fixture()->getSampleClass());
    const SmartPtr<Sample> b = instanceOf<Sample>(fixture()->getSampleClass());
    RackClass* cls = fixture()->getRackClass();

    cls->getLeadRelationshipDefinition()->applyChange(rack.get(), a.get());
    cls->getLeadRelationshipDefinition()->applyChange(rack.get(), a.get()); // the current target: nothing
    rack->insertCells(b.get(), 0);
    // b is the only cell, at index 0. For a, which is the lead but not a cell, the result equals
    // the count, 1, so callers must compare with the count to detect absence.
    EXPECT_EQ(rack->indexOfCells(b.get()), 0u);
    EXPECT_EQ(rack->indexOfCells(a.get()), 1u) << "absent: the count";
    rack->removeCells(b.get(), 0, false);
    rack->removeAllCells(); // empty: no notification
    rack->insertCells(b.get(), 0);
    rack->removeAllCells();
    cls->getLeadRelationshipDefinition()->applyChange(rack.get(), nullptr);

    // Eight edits give six events: repeating the current lead and clearing an empty list are
    // silent.
    EXPECT_EQ(listener->mEvents,
              (std::vector<std::string>{"lead to target, held none", "insert 0, count 0", "remove 0, count 1",
                                        "insert 0, count 0", "remove all, count 1", "lead to null, held some"}));
    EXPECT_EQ(rack->getLead(), nullptr);
    EXPECT_EQ(rack->getCellsCount(), 0u);
    rack->removeChangeListener(listener.get());
}

TEST(Relationships, ARecordedTargetIsNotStored)
{
    RecordingStandIn recorder;
    const SmartPtr<Rack> rack = instanceOf<Rack>(fixture()->getRackClass());
    const SmartPtr<Sample> a = instanceOf<Sample>(fixture()->getSampleClass());
    auto* lead = fixture()->getRackClass()->getLeadRelationshipDefinition();
    EXPECT_TRUE(lead->isSettable());
    EXPECT_FALSE(fixture()->getRackClass()->getSlotRelationshipDefinition()->isSettable());

    // Without a serving client the call returns quietly, with no entry and no error.
    lead->setAndRecord(rack.get(), a.get());
    EXPECT_TRUE(recorder.mEntries.empty()) << "no client serves the rack";
    recorder.serve(rack.get());
    lead->setAndRecord(rack.get(), a.get());
    ASSERT_EQ(recorder.mEntries.size(), 1u);
    EXPECT_EQ(recorder.mEntries[0].value, "target");
    // setAndRecord only hands the target to the recorder; the rack's own field is changed by
    // applyChange.
    EXPECT_EQ(rack->getLead(), nullptr);
}

TEST(Relationships, AMovableTargetLeavesWithoutBeingDeleted)
{
    const SmartPtr<Rack> rack = instanceOf<Rack>(fixture()->getRackClass());
    const SmartPtr<Sample> a = instanceOf<Sample>(fixture()->getSampleClass());
    const SmartPtr<Listener> listener(new Listener(rack.get()));
    auto* slot = fixture()->getRackClass()->getSlotRelationshipDefinition();
    // Applied before the listener is added, so that only the release shows up in the events.
    slot->applyChange(rack.get(), a.get());
    EXPECT_EQ(a->getParent(), rack.get());
    rack->addChangeListener(listener.get());
    slot->releaseForMove(rack.get());
    slot->releaseForMove(rack.get()); // no target: nothing
    // Both ends of the link are cleared. The sample can still be examined because the test holds a
    // reference to it.
    EXPECT_EQ(rack->getSlot(), nullptr);
    EXPECT_EQ(a->getParent(), nullptr);
    // The moving mark does not outlast the release.
    EXPECT_FALSE(rack->isMoving());
    // Listeners see a release as a change to null, announced while the slot still holds its
    // target. The second call adds no event.
    EXPECT_EQ(listener->mEvents, std::vector<std::string>{"slot to null, held some"});
    rack->removeChangeListener(listener.get());
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that wrote
// to standard error, so this rack stays unchanged from one check to the next. For spare both paths
// abort; for slot only the recorded one does, as applyChange works on it.
TEST(RelationshipsDeathTest, PathsThatAreNotGeneratedAbort)
{
    const SmartPtr<Rack> rack = instanceOf<Rack>(fixture()->getRackClass());
    const SmartPtr<Sample> a = instanceOf<Sample>(fixture()->getSampleClass());
    RackClass* cls = fixture()->getRackClass();
    EXPECT_DEATH(cls->getSpareRelationshipDefinition()->setAndRecord(rack.get(), a.get()),
                 "Illegal state: spare is not settable");
    EXPECT_DEATH(cls->getSpareRelationshipDefinition()->applyChange(rack.get(), a.get()),
                 "Illegal state: spare is not settable");
    EXPECT_DEATH(cls->getSlotRelationshipDefinition()->setAndRecord(rack.get(), a.get()),
                 "Illegal state: slot is not settable");
}

} // namespace
