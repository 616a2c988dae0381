// The owner of one model instance: a tree of model objects under a root.
//
// The manager files every object of the tree under its object id and follows
// containment: its model listener sits on the root, so every change of a
// containing ("strong") relationship anywhere in the tree reaches it before
// the change is made.
// - An object removed as deleted leaves the id table at once (with its
//   subtree) and is kept alive until the end of the current batch.
// - An object released for a move keeps its ids, is held in the released set
//   and gets the model listener of its own, so that changes inside the
//   released subtree are still followed; inserting it again ends that.
// - An id entry is erased only when it holds the object that leaves: objects
//   made by the engine all carry id 0 and share one entry.
// The manager never assigns ids.
//
// All work on the model runs as actions inside change batches: begin batch,
// pending runnables, the action, pending runnables, end batch. Listeners hear
// every begin and end, at every nesting level; a failing action still ends
// its batch before the exception goes on.
//
// Threads: the model, the id table, users, listeners, the object sets and the
// pending runnables belong to the manager's thread (before
// restrictToManagerThread, to whichever thread uses them). Any thread may
// call post, asyncExec, requestShutdown, waitForShutdown, shutdownAndWait,
// isManagerThread and forObject; syncExec from any thread but the manager's.
// mMutex guards the shutdown flags only and is never held while an action
// runs. The process-wide root-to-manager table has a reader-writer lock of
// its own, never taken together with mMutex.
#pragma once

#include "ostrel/core/manager/MillisClock.h"
#include "ostrel/core/manager/Runnable.h"
#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/objects/ObjectIdMap.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace ostrel::core {

class ModelElement;
class ModelObject;
class ObjectManager;
class ObjectManagerAction;
class Relationship;
class User;

// Hears the batches, the users, the locks and the close of one manager. Called
// on the manager's thread.
class ObjectManagerListener : public base::core::Object {
public:
    virtual void beginBatch(ObjectManager* manager) = 0;
    virtual void endBatch(ObjectManager* manager) = 0;
    virtual void onClose(ObjectManager* manager) = 0;
    virtual void userAdded(ObjectManager* manager, User* user) = 0;
    virtual void userRemoved(ObjectManager* manager, User* user) = 0;
    virtual void lockTaken(ObjectManager* manager, User* user, ModelObject* object) = 0;
    virtual void lockReleased(ObjectManager* manager, User* user, ModelObject* object) = 0;
};

// A listener that does nothing; concrete listeners override what they need.
class ObjectManagerAdapter : public ObjectManagerListener {
public:
    void beginBatch(ObjectManager*) override {}
    void endBatch(ObjectManager*) override {}
    void onClose(ObjectManager*) override {}
    void userAdded(ObjectManager*, User*) override {}
    void userRemoved(ObjectManager*, User*) override {}
    void lockTaken(ObjectManager*, User*, ModelObject*) override {}
    void lockReleased(ObjectManager*, User*, ModelObject*) override {}
};

// The listener a manager puts on its root (and on released objects); forwards
// every relationship change to the manager.
class ObjectManagerModelChangeListener final : public ModelChangeListener {
public:
    explicit ObjectManagerModelChangeListener(ObjectManager* manager) : mManager(manager) {}

    void oneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld) override;
    void itemInserting(Relationship* relationship, ModelObject* item, int32_t index) override;
    void itemRemoving(Relationship* relationship, ModelObject* item, int32_t index, bool deleted) override;
    void allItemsRemoving(Relationship* relationship) override;

    ObjectManager* getManager() const { return mManager; }

private:
    // Not counted: the manager owns this listener.
    ObjectManager* mManager;
};

class ObjectManager : public ObjectIdMap {
public:
    // Orders counted objects by address; also finds them by plain pointer,
    // so that a lookup never takes a reference.
    struct ByAddress {
        using is_transparent = void;
        static const ModelObject* address(const base::core::SmartPtr<ModelObject>& o) { return o.get(); }
        static const ModelObject* address(const ModelObject* o) { return o; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const
        {
            return std::less<const ModelObject*>()(address(a), address(b));
        }
    };
    using ObjectSet = std::set<base::core::SmartPtr<ModelObject>, ByAddress>;

    static constexpr int64_t INVARIANT_CHECK_INTERVAL_MILLIS = 200;

    ObjectManager();
    ~ObjectManager() override;

    // The manager whose root is the element's object or one of its
    // ancestors (for a member, its object's); null when there is none. Any
    // thread; the table is read under its lock, but the owner links walked
    // are the model's: the caller makes sure the model does not change
    // meanwhile.
    static ObjectManager* forObject(ModelElement* element);

    // Null when no object is filed under the id.
    ModelObject* findObject(int32_t id) override;

    // Takes the root: files it in the root-to-manager table, enters the whole
    // tree in the id table and starts following it. A root given before is
    // let go first. A tree in which two objects carry the same id other than
    // 0 is refused before anything changes (io::SerializationException
    // "Object id N is already in use").
    virtual void setRootObject(ModelObject* root);
    // A new user with the name made unique among the users (the name, else
    // the name followed by 2, 3 ...) and the next user id.
    base::core::SmartPtr<User> addUserNamed(const base::core::String& name);
    void addUser(User* user);
    // The listeners hear of it first; a user that is not registered is left
    // as it is.
    void removeUser(User* user);
    // Queues the action for the manager's thread, which runs and then
    // destroys it. Any thread.
    virtual void post(std::unique_ptr<ObjectManagerAction> action) = 0;
    // Posts a carrier of the action and waits until the action has run in a
    // batch of its own (or failed). Any thread but the manager's.
    virtual void syncExec(ObjectManagerAction& action);
    // Runs the action in a batch: begin, pending runnables, the action,
    // pending runnables, end. An exception ends the batch and goes on to the
    // caller. Manager's thread.
    void exec(ObjectManagerAction& action);
    // Any thread.
    virtual bool isManagerThread() = 0;
    virtual void restrictToManagerThread() {}
    void beginChanges();
    // Also drops the objects deleted since the last end of a batch.
    void endChanges();
    // One step of the thread's loop, nested in the calling action.
    virtual void processEvents() = 0;
    // As processEvents, sleeping at most maxWaitMillis for a post.
    virtual void processEventsFor(int64_t maxWaitMillis) = 0;
    // Posts one shutdown action, the first time only. Any thread.
    void requestShutdown();
    // Returns once the manager is shut down. Any thread but the manager's.
    void waitForShutdown();
    // On the manager's thread shuts down at once; elsewhere requests the
    // shutdown and waits for it. Any thread.
    virtual void shutdownAndWait();
    // Tells the listeners onClose, then marks the manager shut down and
    // releases the waiters.
    virtual void shutdown();
    void addListener(ObjectManagerListener* listener);
    void removeListener(ObjectManagerListener* listener);

    // Containment changes, from the model listener, before they are made.
    virtual void onOneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld);
    virtual void onItemInserting(Relationship* relationship, ModelObject* item, int32_t index);
    virtual void onItemRemoving(Relationship* relationship, ModelObject* item, int32_t index, bool deleted);
    virtual void onAllItemsRemoving(Relationship* relationship);

    // Checks all objects when the check interval has passed since the last
    // check (on the manager's clock). Always answers true.
    bool checkModelPeriodically();
    virtual bool areInvariantChecksEnabled() { return true; }
    int64_t getInvariantCheckInterval() { return INVARIANT_CHECK_INTERVAL_MILLIS; }
    // checkAllInvariants on every object reachable from the root through any
    // relationship, each once, after the objects reachable from it.
    // InvariantFailedException passes to the caller.
    virtual void checkAllObjects();
    // onClose to every listener, over a copy of the list.
    void notifyClose();
    // Called by a user after it has taken or given up a lock on the object.
    virtual void notifyLockTaken(User* user, ModelObject* object);
    virtual void notifyLockReleased(User* user, ModelObject* object);

    // Lets go of the model: listener off the root, root out of the table,
    // root, listeners, users, object sets and pending runnables dropped.
    bool onLastReferenceReleased() override;

    virtual ModelObject* getRootObject() const { return mRoot.get(); }
    // The first user, in registration order, that holds a lock on the object.
    virtual User* findUser(ModelObject* object);

    // Wraps the function in an action and posts it. Any thread.
    void asyncExec(std::function<void(ObjectManager*)> function);
    // Queues work for the next action boundary. After a shutdown request the
    // runnable is destroyed unrun. Manager's thread.
    void addPendingRunnable(std::unique_ptr<Runnable> runnable);
    // Runs the runnables queued when the call starts, in order, then deletes
    // them. Runnables they queue wait for the next boundary; when one throws,
    // those not run yet wait too. Manager's thread.
    void runPendingRunnables();

    const std::vector<base::core::SmartPtr<User>>& getUsers() const { return mUsers; }
    const ObjectSet& getReleasedObjects() const { return mReleasedObjects; }
    const ObjectSet& getDeletedObjects() const { return mDeletedObjects; }
    size_t getObjectCount() const { return mObjectsById.size(); }
    size_t getPendingRunnableCount() const { return mPendingRunnables.size(); }
    int32_t getChangeDepth() const { return mChangeDepth; }
    // Any thread.
    bool isShutdownRequested();
    bool isShutDown();

    // Replaces the clock of the periodic checks (monotonic by default).
    // Tests only; before the checks run.
    void setClock(MillisClock clock) { mClock = clock; }
    MillisClock getClock() const { return mClock; }

protected:
    // Guards the shutdown flags; subclasses also take it around their
    // periodic work.
    base::core::Mutex& getMutex() { return mMutex; }

    // An object that enters containment: back from a move, or filed with its
    // subtree.
    void registerObject(ModelObject* object);
    // An object that leaves containment, deleted or released for a move.
    void unregisterObject(ModelObject* object, bool deleted);
    // Files the object and its subtree (pre-order); an entry for the same id
    // is replaced.
    void addToIdMap(ModelObject* object);
    // Erases the object's entry when it holds this object.
    void removeFromIdMap(ModelObject* object);

private:
    void detachRoot();
    void releaseModel();
    void wakeIfShutDown();

    base::core::SmartPtr<ModelObject> mRoot;
    // Not counted: the tree owns its objects.
    std::unordered_map<int32_t, ModelObject*> mObjectsById;
    std::vector<base::core::SmartPtr<ObjectManagerListener>> mListeners;
    std::vector<base::core::SmartPtr<User>> mUsers;
    base::core::SmartPtr<ObjectManagerModelChangeListener> mModelListener;
    uint32_t mNextUserId = 0;
    // Guards mShutdownRequested and mShutDown (any thread asks, waiters wait
    // on mShutdownCondition); never held while an action runs.
    base::core::Mutex mMutex;
    base::core::ConditionVariable mShutdownCondition;
    bool mShutdownRequested = false;
    bool mShutDown = false;
    int32_t mChangeDepth = 0;
    ObjectSet mReleasedObjects;
    ObjectSet mDeletedObjects;
    // Released objects inserted again during the current batch: the holder
    // that takes them back holds them only after the notification, so the
    // released set's reference moves here until the batch ends.
    std::vector<base::core::SmartPtr<ModelObject>> mReturnedObjects;
    int64_t mLastCheckTime = 0;
    std::vector<std::unique_ptr<Runnable>> mPendingRunnables;
    MillisClock mClock = &monotonicMillis;
};

} // namespace ostrel::core
