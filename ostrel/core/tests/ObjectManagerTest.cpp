/*
 * Drives a DefaultObjectManager through the life of an object tree: filing objects by id as
 * relationships change, holding removed objects until a batch ends, telling listeners, running
 * actions and pending runnables, and shutting down. One fixture runs its actions on the test
 * thread, beside an event thread it never starts; the other starts the thread and posts runnables
 * to wait for it. RecordingListener turns callbacks into strings, so that tests compare whole
 * sequences and empty the record between steps. Ids are chosen by the tests, which lets them write
 * out the expected id table in full.
 */
#include "ostrel/core/manager/DefaultObjectManager.h"

#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/manager/User.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace schema = test_schema;

// Records what a manager tells its listeners, with the batch depth.
class RecordingListener : public ObjectManagerAdapter {
public:
    // The depth is read inside the callback. The outermost batch reports 0 at both ends while its
    // action sees 1, so begin is told before the depth rises and end after it has dropped.
    void beginBatch(ObjectManager* m) override { add("begin " + std::to_string(m->getChangeDepth())); }
    void endBatch(ObjectManager* m) override { add("end " + std::to_string(m->getChangeDepth())); }
    void onClose(ObjectManager*) override { add("close"); }
    void userAdded(ObjectManager*, User* u) override { add("added " + u->getName().toStdString()); }
    void userRemoved(ObjectManager*, User* u) override { add("removed " + u->getName().toStdString()); }
    void lockTaken(ObjectManager*, User* u, ModelObject* o) override
    {
        add("taken by " + u->getName().toStdString() + " " + schema::describe(o));
    }
    void lockReleased(ObjectManager*, User* u, ModelObject* o) override
    {
        add("released by " + u->getName().toStdString() + " " + schema::describe(o));
    }

    void add(std::string event) { mEvents.push_back(std::move(event)); }
    // Hands over the events and leaves the list empty, so the next comparison sees only what
    // happened since this call.
    std::vector<std::string> take() { return std::exchange(mEvents, {}); }

    // Has no lock. When the manager runs on a thread of its own, a test has to wait for that
    // thread, as barrier does, before it reads the events.
    std::vector<std::string> mEvents;
};

// Builds a track that hangs under no document yet. The current device count serves as the insert
// position, so devices keep the order given: for {11, 12} the positions are 0 and 1. The track is
// what keeps the devices alive once the temporary handles are gone.
SmartPtr<schema::Track> trackWithDevices(int32_t id, std::vector<int32_t> deviceIds)
{
    SmartPtr<schema::Track> track = schema::newTrack(id);
    for (int32_t deviceId : deviceIds)
        track->insertDevice(schema::newDevice(deviceId).get(), track->getDeviceCount());
    return track;
}

// A runnable that logs its name, and its deletion.
class LoggingRunnable final : public Runnable {
public:
    LoggingRunnable(std::vector<std::string>& log, std::string name) : mLog(log), mName(std::move(name)) {}
    // The entry with the tilde lets a test tell a runnable that ran and was then destroyed from
    // one that was destroyed without running.
    ~LoggingRunnable() override { mLog.push_back("~" + mName); }
    void run() override { mLog.push_back(mName); }

private:
    // Held by reference, so the log must outlive the runnable, also while the runnable waits in a
    // manager's pending list.
    std::vector<std::string>& mLog;
    std::string mName;
};

// A project (1) with a document (2) under a manager bound to a thread that is
// never started: actions run through exec on the test thread.
class ObjectManagerTest : public ::testing::Test {
protected:
    ObjectManagerTest()
    {
        // The document is attached before the manager gets the root, so taking the root has to
        // file both objects, 1 and 2, from the existing tree.
        mProject->setDocument(mDocument.get());
        mManager->setRootObjectOnThread(mProject.get(), &mThread);
        mManager->addListener(mListener.get());
    }

    void exec(std::function<void(ObjectManager*)> f)
    {
        // The action lives on the stack. That works because exec runs it before returning, and
        // tests rely on the same fact when they look at the result on the next line.
        LambdaAction a(std::move(f));
        mManager->exec(a);
    }

    // The ids filed, each with the object it finds.
    void expectFiled(const std::map<int32_t, ModelObject*>& expected)
    {
        // The count catches entries that should have gone; the lookups below it would notice only
        // missing or wrong ones.
        EXPECT_EQ(mManager->getObjectCount(), expected.size());
        for (const auto& [id, object] : expected)
            EXPECT_EQ(mManager->findObject(id), object) << "id " << id;
    }

    // Declared first and therefore destroyed last: the manager, declared at the end, is released
    // while its thread object still exists.
    EventDrivenThread mThread{"test model", 4};
    SmartPtr<schema::Project> mProject = schema::newProject(1);
    SmartPtr<schema::Document> mDocument = schema::newDocument(2);
    SmartPtr<RecordingListener> mListener{new RecordingListener()};
    SmartPtr<DefaultObjectManager> mManager{new DefaultObjectManager()};
};

TEST_F(ObjectManagerTest, SubtreeInsertedMovedAndDeletedKeepsTheIdTableRight)
{
    SmartPtr<schema::Track> track = trackWithDevices(10, {11, 12});
    // Plain pointers stay at hand for comparisons after the test has given up its own handle on
    // the track.
    schema::Track* const raw = track.get();
    ModelObject* const d11 = track->getDevice(0);
    ModelObject* const d12 = track->getDevice(1);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}});

    // Opens the batch by hand instead of through exec, so that the table and the two sets can be
    // examined between changes. It stays open until endChanges below.
    mManager->beginChanges();
    mDocument->insertTrack(raw, 0);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {10, raw}, {11, d11}, {12, d12}});

    // Out for a move: still filed, and followed while outside.
    mDocument->removeTrack(mDocument->getTrack(0), 0, false);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {10, raw}, {11, d11}, {12, d12}});
    // Removing with false as the last argument puts an object in the released set; with true, as
    // further down, it counts as deleted. Only the top of the removed subtree is listed, not its
    // devices 11 and 12.
    ASSERT_EQ(mManager->getReleasedObjects().size(), 1u);
    EXPECT_EQ(mManager->getReleasedObjects().begin()->get(), raw);
    const SmartPtr<schema::Device> d13 = schema::newDevice(13);
    raw->insertDevice(d13.get(), 2);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {10, raw}, {11, d11}, {12, d12}, {13, d13.get()}});

    // In again elsewhere.
    mDocument->setMaster(raw);
    EXPECT_TRUE(mManager->getReleasedObjects().empty());
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {10, raw}, {11, d11}, {12, d12}, {13, d13.get()}});
    raw->removeDevice(raw->getDevice(2), 2, true);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {10, raw}, {11, d11}, {12, d12}});

    // Deleted: every id goes at once, the objects live until the batch ends.
    track = nullptr;
    // The setter has no such flag: clearing the target counts as a deletion. The test's own handle
    // on the track was dropped just before, so that the reference checked below is the manager's.
    mDocument->setMaster(nullptr);
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}});
    ASSERT_EQ(mManager->getDeletedObjects().size(), 2u) << "the track and the device deleted before";
    EXPECT_GE(raw->getRefCount(), 1) << "held by the manager alone";
    // Deletion takes the ids of the subtree out of the table but leaves the track and its two
    // devices joined. Device 13 was removed earlier and is not counted.
    EXPECT_EQ(raw->getDeviceCount(), 2u);
    // Ends the manager's hold on the track, which was the last one, so raw must not be used after
    // this.
    mManager->endChanges();
    EXPECT_TRUE(mManager->getDeletedObjects().empty());
    EXPECT_EQ(mManager->getChangeDepth(), 0);
}

// A read tree that files two objects under one id would hide the first from
// every later change: the whole root is refused and the manager keeps the
// tree it had. Objects made by the engine all carry 0 and stay accepted.
TEST_F(ObjectManagerTest, ARootWithAnIdTwiceIsRefusedAndTheTableKeepsTheOldTree)
{
    // Each case builds its tree through a function, so that no objects are shared between cases.
    const struct {
        const char* name;
        std::function<SmartPtr<schema::Project>()> tree;
        const char* refusal; // null: accepted
    } cases[] = {
        {"the document repeats the project's id",
         [] {
             SmartPtr<schema::Project> p = schema::newProject(5);
             p->setDocument(schema::newDocument(5).get());
             return p;
         },
         "Object id 5 is already in use"},
        {"two tracks of one document",
         [] {
             SmartPtr<schema::Project> p = schema::newProject(5);
             p->setDocument(schema::newDocument(6).get());
             // The device ids differ, so the track id 10 is the only one that occurs twice.
             p->getDocument()->insertTrack(trackWithDevices(10, {11}).get(), 0);
             p->getDocument()->insertTrack(trackWithDevices(10, {12}).get(), 1);
             return p;
         },
         "Object id 10 is already in use"},
        {"a device of one track and the master",
         [] {
             SmartPtr<schema::Project> p = schema::newProject(5);
             p->setDocument(schema::newDocument(6).get());
             p->getDocument()->insertTrack(trackWithDevices(10, {11, 12}).get(), 0);
             // Device 12 sits under an ordinary track and under the master, so the search for
             // repeated ids has to span different relationships, not just one list.
             p->getDocument()->setMaster(trackWithDevices(20, {12}).get());
             return p;
         },
         "Object id 12 is already in use"},
        {"engine-made objects without ids",
         [] {
             // Only the project has an id, which the lookup of 5 below needs; the document, the
             // track and both devices share 0.
             SmartPtr<schema::Project> p = schema::newProject(5);
             p->setDocument(schema::newDocument(0).get());
             p->getDocument()->insertTrack(trackWithDevices(0, {0, 0}).get(), 0);
             return p;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPtr<schema::Project> tree = c.tree();
        // A second manager without a root shows the other half of the rule: mManager must keep its
        // old tree, while this one must stay empty.
        SmartPtr<DefaultObjectManager> fresh(new DefaultObjectManager());
        if (!c.refusal) {
            fresh->setRootObjectOnThread(tree.get(), &mThread);
            EXPECT_EQ(fresh->getRootObject(), tree.get());
            EXPECT_EQ(fresh->findObject(5), tree.get());
            continue;
        }
        for (DefaultObjectManager* manager : {mManager.get(), fresh.get()}) {
            try {
                manager->setRootObjectOnThread(tree.get(), &mThread);
                ADD_FAILURE() << "accepted";
            } catch (const io::SerializationException& e) {
                EXPECT_EQ(e.getMessage(), String(c.refusal));
            }
        }
        EXPECT_EQ(fresh->getRootObject(), nullptr);
        EXPECT_EQ(fresh->getObjectCount(), 0u);
        EXPECT_EQ(mManager->getRootObject(), mProject.get());
        expectFiled({{1, mProject.get()}, {2, mDocument.get()}});
        // The refused root has not been entered for either manager, and the old root still leads
        // to mManager.
        EXPECT_EQ(ObjectManager::forObject(tree.get()), nullptr);
        EXPECT_EQ(ObjectManager::forObject(mDocument.get()), mManager.get());
    }
    // The old tree is still followed.
    const SmartPtr<schema::Track> track = schema::newTrack(30);
    exec([&](ObjectManager*) { mDocument->insertTrack(track.get(), 0); });
    expectFiled({{1, mProject.get()}, {2, mDocument.get()}, {30, track.get()}});
}

TEST_F(ObjectManagerTest, ReplacingAContainingTargetSwapsTheFiledSubtrees)
{
    mDocument->insertTrack(trackWithDevices(10, {11}).get(), 0);
    const SmartPtr<schema::Document> next = schema::newDocument(20);
    // The new document is filled while it hangs under nothing managed. Its ids 20, 21 and 22 are
    // expected in the table only once setDocument brings in the whole subtree.
    next->insertTrack(trackWithDevices(21, {22}).get(), 0);
    exec([&](ObjectManager*) {
        mProject->setDocument(next.get());
        expectFiled(
            {{1, mProject.get()}, {20, next.get()}, {21, next->getTrack(0)}, {22, next->getTrack(0)->getDevice(0)}});
        // The replaced document alone is listed, although the track and the device beneath it lost
        // their ids as well.
        EXPECT_EQ(mManager->getDeletedObjects().size(), 1u);
    });
    EXPECT_TRUE(mManager->getDeletedObjects().empty());

    exec([&](ObjectManager*) { next->removeAllTracks(); });
    expectFiled({{1, mProject.get()}, {20, next.get()}});
}

// Two objects under one id (engine-made objects all carry 0): deleting the
// one that the entry no longer holds leaves the entry alone.
TEST_F(ObjectManagerTest, DeletingAnObjectKeepsTheEntryOfAnotherWithTheSameId)
{
    // Runs once with 0 and once with an ordinary id, since the rule must not depend on 0 being
    // special.
    for (const int32_t id : {0, 7}) {
        SCOPED_TRACE(id);
        const SmartPtr<schema::Track> older = schema::newTrack(id);
        const SmartPtr<schema::Track> newer = schema::newTrack(id);
        // Unlike setting a root, inserting an object whose id is already filed is accepted, and
        // the later one takes the entry.
        exec([&](ObjectManager*) {
            mDocument->insertTrack(older.get(), 0);
            mDocument->insertTrack(newer.get(), 1);
        });
        EXPECT_EQ(mManager->findObject(id), newer.get());
        exec([&](ObjectManager*) { mDocument->removeTrack(mDocument->getTrack(0), 0, true); });
        EXPECT_EQ(mManager->findObject(id), newer.get());
        // The newer track moved down to position 0 when the older one went, so the same call now
        // removes the object that holds the entry.
        exec([&](ObjectManager*) { mDocument->removeTrack(mDocument->getTrack(0), 0, true); });
        EXPECT_EQ(mManager->findObject(id), nullptr);
    }
}

TEST_F(ObjectManagerTest, MovedObjectWithoutIdLeavesTheReleasedSet)
{
    // The track and its device both carry 0, so the table cannot hold an entry for each. Leaving
    // the released set must therefore work without finding the track by its id.
    const SmartPtr<schema::Track> track = trackWithDevices(0, {0});
    exec([&](ObjectManager*) {
        mDocument->insertTrack(track.get(), 0);
        mDocument->removeTrack(mDocument->getTrack(0), 0, false);
        EXPECT_EQ(mManager->getReleasedObjects().size(), 1u);
        mDocument->setMaster(track.get());
    });
    EXPECT_TRUE(mManager->getReleasedObjects().empty());
    // A count of 3 would mean that the manager had kept a reference after the move.
    EXPECT_EQ(track->getRefCount(), 2) << "held by the test and the document only";
}

TEST_F(ObjectManagerTest, ReleasedObjectHeldOnlyByTheManagerSurvivesItsReturn)
{
    schema::Track* raw = nullptr;
    exec([&](ObjectManager*) {
        // The handle returned by the helper is gone after this statement, which leaves the
        // document as the owner.
        mDocument->insertTrack(trackWithDevices(10, {11}).get(), 0);
        raw = mDocument->getTrack(0);
        mDocument->removeTrack(mDocument->getTrack(0), 0, false);
        EXPECT_EQ(raw->getRefCount(), 1) << "only the released set holds it";
        // The document has to take its reference before the released set gives up the last one; in
        // the opposite order the track would be destroyed in the middle of its own insertion.
        mDocument->insertTrack(raw, 0);
        EXPECT_EQ(mManager->findObject(10), raw);
        EXPECT_EQ(raw->getDeviceCount(), 1u);
    });
    EXPECT_EQ(raw->getRefCount(), 1);
    EXPECT_EQ(mDocument->getTrack(0), raw);
}

TEST_F(ObjectManagerTest, UsersGetUniqueNamesAndListenersHearOfThemAndTheirLocks)
{
    const SmartPtr<User> first = mManager->addUserNamed("alice");
    const SmartPtr<User> second = mManager->addUserNamed("alice");
    const SmartPtr<User> third = mManager->addUserNamed("alice");
    EXPECT_EQ(first->getName(), "alice");
    // A name already in use gets a number, starting at 2. User ids follow the order of adding,
    // from 0.
    EXPECT_EQ(second->getName(), "alice2");
    EXPECT_EQ(third->getName(), "alice3");
    EXPECT_EQ(first->getUserId(), 0);
    EXPECT_EQ(second->getUserId(), 1);
    EXPECT_EQ(third->getUserId(), 2);
    EXPECT_EQ(third->getObjectManager(), mManager.get());
    EXPECT_EQ(third->getRootObject(), mProject.get());
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"added alice", "added alice2", "added alice3"}));

    Lock* lock = first->lock(mDocument.get());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(mManager->findUser(mDocument.get()), first.get());
    // An object locked by one user gives the next one null, and listeners hear nothing of the
    // failed attempt: the events below name alice alone.
    EXPECT_EQ(second->lock(mDocument.get()), nullptr);
    first->unlock(lock);
    EXPECT_EQ(mManager->findUser(mDocument.get()), nullptr);
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"taken by alice document2", "released by alice document2"}));

    mManager->removeUser(second.get());
    const SmartPtr<User> stranger(new User("bob", 9));
    // This user was never added. Removing it is still announced to listeners, while the user list
    // loses only alice2.
    mManager->removeUser(stranger.get());
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"removed alice2", "removed bob"}));
    ASSERT_EQ(mManager->getUsers().size(), 2u);
    EXPECT_EQ(mManager->getUsers()[1].get(), third.get());
    // With alice and alice3 still present, the first free number is used, not one past the
    // highest.
    EXPECT_EQ(mManager->addUserNamed("alice")->getName(), "alice2") << "the name is free again";
}

TEST_F(ObjectManagerTest, BatchesAreAnnouncedAtEveryNestingLevel)
{
    exec([](ObjectManager*) {});
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "end 0"}));

    exec([&](ObjectManager* m) {
        EXPECT_EQ(m, mManager.get());
        EXPECT_EQ(m->getChangeDepth(), 1);
        // An exec inside an action runs at once as a batch of its own, one level deeper, and ends
        // before the outer one does.
        exec([](ObjectManager*) {});
    });
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "begin 1", "end 1", "end 0"}));

    mManager->removeListener(mListener.get());
    // Removing a listener that is no longer there does nothing.
    mManager->removeListener(mListener.get());
    exec([](ObjectManager*) {});
    EXPECT_TRUE(mListener->take().empty());
}

// A failing action or pending runnable still ends its batch: listeners stay
// balanced, objects deleted in it are dropped, and the manager goes on.
TEST_F(ObjectManagerTest, FailureInsideABatchEndsItAndTheManagerStaysUsable)
{
    std::vector<std::string> log;
    const std::vector<std::pair<const char*, std::function<void(ObjectManager*)>>> failures = {
        {"action",
         [&](ObjectManager*) {
             mDocument->insertTrack(schema::newTrack(10).get(), 0);
             // Leaves an object in the deleted set when the exception is thrown, so the check for
             // an empty set below has something to prove.
             mDocument->removeTrack(mDocument->getTrack(0), 0, true);
             throw base::core::IOException("action failed");
         }},
        {"pending runnable",
         [&](ObjectManager* m) {
             m->addPendingRunnable(
                 std::make_unique<FunctionRunnable>([] { throw std::runtime_error("runnable failed"); }));
             // Queued behind the runnable that throws, to show that a failure does not discard the
             // rest of the list.
             m->addPendingRunnable(std::make_unique<LoggingRunnable>(log, "after"));
         }},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        mListener->take();
        // The two cases throw unrelated types, an IOException and a std::runtime_error, and either
        // has to reach the caller of exec.
        EXPECT_ANY_THROW(exec(failure));
        EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "end 0"}));
        EXPECT_EQ(mManager->getChangeDepth(), 0);
        EXPECT_TRUE(mManager->getDeletedObjects().empty());

        bool ran = false;
        // In the second case this batch also runs the runnable left over from the failed one,
        // which is where the log entries checked at the end come from.
        exec([&](ObjectManager*) { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "end 0"}));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"after", "~after"})) << "the runnable behind the failed one ran later";
}

TEST_F(ObjectManagerTest, PendingRunnablesRunAtActionBoundariesAndLateOnesWait)
{
    std::vector<std::string> log;
    exec([&](ObjectManager* m) {
        log.push_back("action");
        m->addPendingRunnable(std::make_unique<FunctionRunnable>([&log, m] {
            log.push_back("first");
            // Added while pending runnables are already being run, so it misses this boundary and
            // is not picked up until the next exec.
            m->addPendingRunnable(std::make_unique<LoggingRunnable>(log, "late"));
        }));
    });
    EXPECT_EQ(log, (std::vector<std::string>{"action", "first"}));
    EXPECT_EQ(mManager->getPendingRunnableCount(), 1u) << "kept for the next boundary";

    log.clear();
    exec([&](ObjectManager*) { log.push_back("next action"); });
    // The waiting runnable is run and destroyed before the action itself starts, so pending work
    // precedes the next change.
    EXPECT_EQ(log, (std::vector<std::string>{"late", "~late", "next action"}));
    EXPECT_EQ(mManager->getPendingRunnableCount(), 0u);
}

TEST_F(ObjectManagerTest, RunnableOfferedAfterAShutdownRequestIsDestroyedUnrun)
{
    std::vector<std::string> log;
    mManager->requestShutdown();
    mManager->requestShutdown();
    EXPECT_TRUE(mManager->isShutdownRequested());
    mManager->addPendingRunnable(std::make_unique<LoggingRunnable>(log, "refused"));
    // The entry is there right after the call: the runnable was destroyed on being offered, not
    // kept for later, and its run was never entered.
    EXPECT_EQ(log, std::vector<std::string>{"~refused"});
    EXPECT_EQ(mManager->getPendingRunnableCount(), 0u);

    // One shutdown action was queued: it runs, the second request posted none.
    mThread.attachToCurrentThread();
    // The queue is worked off here by the test thread, which has just been attached in place of a
    // started one.
    mThread.processEvents();
    EXPECT_TRUE(mManager->isShutDown());
    // Listeners hear of the close inside the batch of the shutdown action.
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "close", "end 0"}));
    // Posting only queues the action; it runs in the processEvents call that follows.
    mManager->post(std::make_unique<LambdaAction>([](ObjectManager*) {}));
    mThread.processEvents();
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "end 0"})) << "actions still run";
}

// The clock is handed over as the bare address of a function, which can carry no state, so the
// time it reports has to be global.
std::atomic<int64_t> gFakeMillis{0};
int64_t fakeMillis() { return gFakeMillis.load(); }

// Replaces the check of all objects with a note of the time, so the tests see when checks fall
// due, not what a check does.
class CheckingManager final : public DefaultObjectManager {
public:
    bool areInvariantChecksEnabled() override { return mEnabled; }
    void checkAllObjects() override { mChecks.push_back(fakeMillis()); }

    bool mEnabled = true;
    std::vector<int64_t> mChecks;
};

TEST(ObjectManagerChecks, PeriodicChecksFollowTheManagersClock)
{
    const SmartPtr<CheckingManager> manager(new CheckingManager());
    manager->setClock(&fakeMillis);
    // Calls come every 50, from 0 to 1000, and a check is due 200 after the previous one. The call
    // at 0 checks nothing; the first check comes at 200.
    for (int64_t t = 0; t <= 1000; t += 50) {
        gFakeMillis = t;
        EXPECT_TRUE(manager->checkModelPeriodically());
    }
    EXPECT_EQ(manager->mChecks, (std::vector<int64_t>{200, 400, 600, 800, 1000})) << "every fourth call";

    // A clock behind the last check checks nothing until it has passed it by
    // the interval.
    manager->mChecks.clear();
    // The last check was at 1000. The times 500 and 900 lie before it and 1150 is only 150 past
    // it; 1200 is exactly 200 past and checks. After that, 1250 is just 50 past the new check.
    for (const int64_t t : {500, 900, 1150, 1200, 1250}) {
        gFakeMillis = t;
        manager->checkModelPeriodically();
    }
    EXPECT_EQ(manager->mChecks, std::vector<int64_t>{1200});

    manager->mChecks.clear();
    manager->mEnabled = false;
    // Far beyond any due time, so only the switch can be what holds the check back. The call
    // returns true all the same.
    gFakeMillis = 100000;
    EXPECT_TRUE(manager->checkModelPeriodically());
    EXPECT_TRUE(manager->mChecks.empty());
}

TEST(ObjectManagerChecks, PeriodsAreMeasuredOnTheMonotonicClock)
{
    const SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    EventDrivenThread thread("clock", 4);
    EXPECT_EQ(manager->getClock(), &monotonicMillis);
    EXPECT_EQ(thread.getClock(), &monotonicMillis);
    const int64_t monotonic = static_cast<int64_t>(base::core::currentTimeNanos(false) / 1000000u);
    // The two readings are taken one after the other, so a difference of up to a second is
    // allowed.
    EXPECT_LE(std::abs(monotonicMillis() - monotonic), 1000);
    // The margin of 1000000 milliseconds is close to 17 minutes, far more than lies between two
    // readings of the same clock.
    EXPECT_GT(std::abs(monotonicMillis() - base::core::currentTimeMillis()), 1000000) << "not the wall clock";
}

TEST_F(ObjectManagerTest, CheckingAllObjectsFollowsEveryRelationshipOnce)
{
    const SmartPtr<schema::Track> track = trackWithDevices(10, {11});
    mDocument->insertTrack(track.get(), 0);
    // The same track is now reachable as a list entry, as the selected track and as the template.
    // A walk that did not remember visited objects would check it repeatedly, and would never end
    // once the device points back to it.
    mDocument->setSelectedTrack(track.get());
    mDocument->setTemplateTrack(track.get());
    track->getDevice(0)->setOwnerTrack(track.get()); // a cycle through a shared reference
    EXPECT_NO_THROW(mManager->checkAllObjects());
    // Opens the cycle again, so that counted references in it cannot keep the track and the device
    // alive past the test.
    track->getDevice(0)->setOwnerTrack(nullptr);
}

TEST_F(ObjectManagerTest, ForObjectFindsTheManagerOfTheRoot)
{
    const SmartPtr<schema::Track> track = trackWithDevices(10, {11});
    mDocument->insertTrack(track.get(), 0);
    // The device lies three steps below the root, and only the root is registered with the
    // manager, so the search has to climb through the owners.
    EXPECT_EQ(ObjectManager::forObject(track->getDevice(0)), mManager.get());
    EXPECT_EQ(ObjectManager::forObject(mProject.get()), mManager.get());
    EXPECT_EQ(ObjectManager::forObject(&track->devices()), mManager.get()) << "a member finds it through its object";
    const SmartPtr<schema::Track> loose = schema::newTrack(30);
    EXPECT_EQ(ObjectManager::forObject(loose.get()), nullptr);
    EXPECT_EQ(ObjectManager::forObject(nullptr), nullptr);

    // A second manager of the same root takes the entry; releasing the first
    // leaves it.
    SmartPtr<DefaultObjectManager> second(new DefaultObjectManager());
    second->setRootObjectOnThread(mProject.get(), &mThread);
    EXPECT_EQ(ObjectManager::forObject(track.get()), second.get());
    // The first manager must clear the entry only if it is still its own; otherwise the second
    // would lose a root it still holds.
    mManager = nullptr;
    EXPECT_EQ(ObjectManager::forObject(track.get()), second.get());
    second = nullptr;
    // The fixture still holds the tree here, so the null result comes from the missing manager,
    // not from missing objects.
    EXPECT_EQ(ObjectManager::forObject(track.get()), nullptr);
}

// Readers on other threads while managers take and let go of roots: the
// table's lock keeps them apart (ThreadSanitizer checks it).
TEST_F(ObjectManagerTest, RootTableIsReadWhileManagersComeAndGo)
{
    const SmartPtr<schema::Track> track = trackWithDevices(10, {11});
    mDocument->insertTrack(track.get(), 0);
    // The tree is complete before the readers start and is not changed while they run, so what
    // they share with the loop below is the table of roots alone.
    ModelObject* const device = track->getDevice(0);
    std::atomic<bool> stop{false};
    // Readers only count mismatches; the expectation is checked once, after they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (ObjectManager::forObject(device) != mManager.get())
                    ++wrong;
            }
        });
    }
    // Every round adds an entry for a new root and takes it out again, while the entry the readers
    // look for has to stay findable throughout.
    for (int i = 0; i < 200; ++i) {
        const SmartPtr<schema::Project> root = schema::newProject(100 + i);
        SmartPtr<DefaultObjectManager> other(new DefaultObjectManager());
        other->setRootObjectOnThread(root.get(), &mThread);
        EXPECT_EQ(ObjectManager::forObject(root.get()), other.get());
        other = nullptr;
    }
    // The readers use locals of this test by reference, so they have to be stopped and joined
    // before it returns.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- on a running thread ----------------------------------------------------

class RecordingThread final : public EventDrivenThread {
public:
    RecordingThread() : EventDrivenThread("Object Manager", 4) {}
    // Receives exceptions that escape from work done on this thread. It is called there, so tests
    // read the list only after waiting for the thread.
    void onCrash(const base::core::Exception& e) override { mCrashes.push_back(e.getMessage().toStdString()); }
    std::vector<std::string> mCrashes;
};

// A manager on a started thread, restricted to it.
class RunningManagerTest : public ::testing::Test {
protected:
    RunningManagerTest()
    {
        mManager->setRootObjectOnThread(mProject.get(), &mThread);
        mManager->addListener(mListener.get());
        // Root and listener are set from the test thread first; the restriction and the start come
        // last, and from then on the work is handed to the manager's thread.
        mManager->restrictToManagerThread();
        mThread.start();
    }
    ~RunningManagerTest() override
    {
        // The thread is told to quit before the manager is released, and the release happens while
        // mThread still exists.
        mThread.quit();
        mManager = nullptr;
    }

    // Returns once everything posted before has run.
    void barrier()
    {
        // The runnable may refer to this local semaphore because barrier does not return before it
        // has been released.
        base::core::Semaphore done;
        mThread.post(std::make_unique<FunctionRunnable>([&done] { done.release(); }));
        done.wait();
    }

    RecordingThread mThread;
    SmartPtr<schema::Project> mProject = schema::newProject(1);
    SmartPtr<RecordingListener> mListener{new RecordingListener()};
    SmartPtr<DefaultObjectManager> mManager{new DefaultObjectManager()};
};

TEST_F(RunningManagerTest, SyncExecFromAnotherThreadRunsInTwoNestedBatchesOnTheManagersThread)
{
    EXPECT_FALSE(mManager->isManagerThread());
    bool onThread = false;
    LambdaAction a([&](ObjectManager* m) { onThread = m->isManagerThread() && mThread.isOnThread(); });
    // Blocks until the action is done, which is why a plain bool is enough to carry the result
    // back.
    mManager->syncExec(a);
    EXPECT_TRUE(onThread);
    // The caller is released from inside the outer batch, the one that carries the action, so its
    // end may not be recorded yet when syncExec returns.
    barrier();
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "begin 1", "end 1", "end 0"}));

    std::atomic<int> calls{0};
    // These calls return without waiting, so only the barrier makes the count final.
    for (int i = 0; i < 3; ++i)
        mManager->asyncExec([&](ObjectManager*) { ++calls; });
    barrier();
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(RunningManagerTest, SyncExecOfAFailingActionReleasesTheCaller)
{
    LambdaAction failing([](ObjectManager*) { throw base::core::IOException("no such device"); });
    // The exception does not reach this caller. syncExec returns normally, and the thread's
    // onCrash receives the exception instead.
    mManager->syncExec(failing);
    bool ran = false;
    LambdaAction next([&](ObjectManager*) { ran = true; });
    // Shows that the thread goes on after the failure: the second action runs and adds the same
    // four events as the first.
    mManager->syncExec(next);
    barrier();
    EXPECT_TRUE(ran);
    EXPECT_EQ(mThread.mCrashes, std::vector<std::string>{"no such device"});
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "begin 1", "end 1", "end 0", "begin 0", "begin 1",
                                                           "end 1", "end 0"}));
}

TEST_F(RunningManagerTest, SyncExecOnTheManagersOwnThreadRunsAtOnce)
{
    base::core::Semaphore done;
    bool ran = false;
    mManager->asyncExec([&](ObjectManager* m) {
        LambdaAction inner([&](ObjectManager*) { ran = true; });
        // The caller is the one thread that could run the action, so queueing it and waiting would
        // block for good; it has to be run directly.
        m->syncExec(inner);
        done.release();
    });
    // The limited wait turns a deadlock into a failed test.
    ASSERT_TRUE(done.waitFor(10000)) << "the nested syncExec would wait for ever";
    barrier();
    EXPECT_TRUE(ran);
    // The outer pair belongs to the asyncExec action, the inner one to the direct call.
    EXPECT_EQ(mListener->take(), (std::vector<std::string>{"begin 0", "begin 1", "end 1", "end 0"}));
}

class SlowToClose final : public ObjectManagerAdapter {
public:
    void onClose(ObjectManager*) override
    {
        // The delay gives a wait that ends too early time to show itself: with two such listeners
        // the second count would still be 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++mCloses;
    }
    std::atomic<int> mCloses{0};
};

TEST_F(RunningManagerTest, ShutdownAndWaitFromAnotherThreadReturnsAfterEveryOnClose)
{
    const SmartPtr<SlowToClose> first(new SlowToClose());
    const SmartPtr<SlowToClose> second(new SlowToClose());
    mManager->addListener(first.get());
    mManager->addListener(second.get());
    // The shutdown is requested from a thread that is neither the manager's nor the one that set
    // the manager up. Joining it makes the counts below final.
    std::thread other([&] { mManager->shutdownAndWait(); });
    other.join();
    EXPECT_EQ(first->mCloses.load(), 1);
    EXPECT_EQ(second->mCloses.load(), 1);
    EXPECT_TRUE(mManager->isShutDown());

    mManager->requestShutdown();
    // The manager is already shut down, so this returns without a new shutdown action. The barrier
    // after it lets anything posted by mistake run before the count is read.
    mManager->waitForShutdown();
    barrier();
    EXPECT_EQ(first->mCloses.load(), 1) << "a second request posts nothing";
}

TEST(DefaultObjectManagerThread, ManagerWithAThreadOfItsOwnStartsNothingAndDeletesIt)
{
    const SmartPtr<schema::Project> project = schema::newProject(1);
    SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    // Given no thread, the manager creates one of its own but leaves it unstarted. The caller
    // starts it, which leaves room to restrict the manager first.
    manager->setRootObject(project.get());
    EventDrivenThread* thread = manager->getThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->getThread()->getName(), "DefaultObjectManager");
    EXPECT_EQ(thread->getThread()->getState(), base::core::Thread::STATE_CREATED);
    manager->restrictToManagerThread();
    thread->start();

    base::core::Semaphore done;
    std::atomic<bool> onThread{false};
    manager->asyncExec([&](ObjectManager* m) {
        onThread = m->isManagerThread();
        done.release();
    });
    done.wait();
    EXPECT_TRUE(onThread.load());
    // For a thread of the manager's own the wait covers the end of the thread too, so its state
    // can be checked immediately afterwards.
    manager->shutdownAndWait();
    EXPECT_EQ(thread->getThread()->getState(), base::core::Thread::STATE_JOINED) << "the shutdown ended the loop";
    EXPECT_TRUE(thread->isQuitting());
    manager = nullptr; // quits, waits for and deletes the thread
}

// An action that arrives after the loop of the manager's own thread ended
// never runs; shutting down drops it, so that what it holds (here the manager
// itself, as a client's actions hold their client) is released.
TEST(DefaultObjectManagerThread, ShutdownDropsActionsQueuedAfterTheLoopEnded)
{
    // Static because the class below is local, and a local class cannot use automatic variables of
    // the function around it. It is reset before use, so the test can be repeated in one process.
    static std::atomic<int> destroyed{0};
    class CountedManager final : public DefaultObjectManager {
    public:
        ~CountedManager() override { ++destroyed; }
    };
    destroyed = 0;
    const SmartPtr<schema::Project> project = schema::newProject(1);
    SmartPtr<DefaultObjectManager> manager(new CountedManager());
    manager->setRootObject(project.get());
    manager->getThread()->start();
    manager->shutdownAndWait();

    bool ran = false;
    // The action holds the manager, and the manager's thread holds the action in its queue. With
    // the loop over, nothing would run the action and break this circle.
    manager->post(std::make_unique<LambdaAction>([self = manager, &ran](ObjectManager*) { ran = true; }));
    // The manager is already shut down; this second call is what empties the queue and with it
    // drops the captured handle.
    manager->shutdownAndWait();
    // Gives up the last handle, so the destructor must have run by the time the counter is read.
    manager = nullptr;
    EXPECT_FALSE(ran);
    EXPECT_EQ(destroyed.load(), 1) << "the dropped action let go of the manager";
}

// A syncExec whose carrier is never run (its thread is destroyed first) does
// not leave its caller waiting.
TEST(DefaultObjectManagerThread, SyncExecCallerIsReleasedWhenTheQueueIsDestroyedUnrun)
{
    // Held by pointer so that the test can destroy the thread, and its queue, at a chosen moment.
    auto thread = std::make_unique<EventDrivenThread>("never started", 4);
    const SmartPtr<schema::Project> project = schema::newProject(1);
    const SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    manager->setRootObjectOnThread(project.get(), thread.get());
    bool ran = false;
    LambdaAction a([&](ObjectManager*) { ran = true; });
    base::core::Semaphore done; // what syncExec waits on
    // Posts the carrier by hand with its own semaphore. Calling syncExec here would block the
    // test, as nobody works off this queue.
    manager->post(std::make_unique<ExecAndNotifyAction>(a, done));
    // A wait of 0 only looks: the action is queued, so the semaphore has not been released.
    EXPECT_FALSE(done.waitFor(0));
    thread.reset();
    // Destroying the queue destroyed the carrier, and that alone released the semaphore, since the
    // action itself was never run.
    EXPECT_TRUE(done.waitFor(0));
    EXPECT_FALSE(ran);
    EXPECT_EQ(manager->getThread(), nullptr) << "the manager forgot its deleted thread";
}

} // namespace
} // namespace ostrel::core
