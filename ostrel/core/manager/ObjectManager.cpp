// Root-to-manager table: process-wide, made during static initialisation and
// never destroyed (managers released by other static destructors at exit
// still find it). Written when a manager takes or lets go of its root, read
// by forObject from any thread: a reader-writer lock guards it.
//
// Listener calls: the listener being called is held by a local reference, so
// that one which unregisters itself (dropping the list's reference) lives
// until its call returns.
#include "ostrel/core/manager/ObjectManager.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/manager/User.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"

#include "base/core/threads/Semaphore.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace ostrel::core {

using base::core::MutexLock;
using base::core::SmartPtr;
using base::core::String;

namespace {

struct RootTable {
    std::shared_mutex mLock;
    // Neither side is counted, so an entry must go before its root or its manager does; detachRoot
    // sees to that. The key is the root itself, never an object below it.
    std::map<const ModelObject*, ObjectManager*> mManagers;
};

RootTable& rootTable()
{
    static RootTable* const table = new RootTable();
    return *table;
}

// The initialiser calls rootTable, so the table is made with this file's other statics and not at
// the first lookup; the comma expression only gives the constant its value.
[[maybe_unused]] const bool gRootTableCreated = (rootTable(), true);

// Goes by index over the live list and reads the size again on every turn. A listener that adds
// another during its call may make the vector reallocate, which an iterator would not survive; the
// added one is still reached in the same pass.
template <typename F>
void forEachListener(const std::vector<SmartPtr<ObjectManagerListener>>& listeners, F&& f)
{
    for (size_t i = 0; i < listeners.size(); ++i) {
        const SmartPtr<ObjectManagerListener> listener = listeners[i];
        f(listener.get());
    }
}

// The targets of every relationship of the object, in relationship order.
void collectReachable(ModelObject* object, std::vector<ModelObject*>& out)
{
    // Containing and plain relationships are followed alike, so the result can lead out of the
    // containment tree and back to objects already seen. The caller has to keep track of visits.
    std::vector<SmartPtr<Relationship>> relationships;
    object->getRelationships(relationships);
    for (const SmartPtr<Relationship>& relationship : relationships) {
        if (auto* one = dynamic_cast<OneToOneRelationship*>(relationship.get())) {
            if (ModelObject* target = one->getTarget())
                out.push_back(target);
        } else if (auto* many = dynamic_cast<OneToManyRelationship*>(relationship.get())) {
            for (ModelObject* item : many->getItems()) {
                if (item)
                    out.push_back(item);
            }
        }
    }
}

} // namespace

// ---- model listener -------------------------------------------------------

void ObjectManagerModelChangeListener::oneToOneChanging(Relationship* relationship, ModelObject* newTarget,
                                                        bool deleteOld)
{
    mManager->onOneToOneChanging(relationship, newTarget, deleteOld);
}

void ObjectManagerModelChangeListener::itemInserting(Relationship* relationship, ModelObject* item, int32_t index)
{
    mManager->onItemInserting(relationship, item, index);
}

void ObjectManagerModelChangeListener::itemRemoving(Relationship* relationship, ModelObject* item, int32_t index,
                                                    bool deleted)
{
    mManager->onItemRemoving(relationship, item, index, deleted);
}

void ObjectManagerModelChangeListener::allItemsRemoving(Relationship* relationship)
{
    mManager->onAllItemsRemoving(relationship);
}

// ---- construction and the root --------------------------------------------

ObjectManager::ObjectManager() : mObjectsById(8) { mObjectsById.max_load_factor(1.0f); }

ObjectManager::~ObjectManager() { releaseModel(); }

bool ObjectManager::onLastReferenceReleased()
{
    releaseModel();
    return true;
}

// Runs from onLastReferenceReleased and again from the destructor; the second run finds everything
// empty. The root goes first, while the model listener still exists to be taken off.
void ObjectManager::releaseModel()
{
    detachRoot();
    mListeners.clear();
    // Each list is swapped into a local before its elements are dropped, so a destructor that
    // calls back into the manager meets an empty member and not a container in the middle of being
    // cleared.
    std::vector<SmartPtr<User>> users;
    users.swap(mUsers);
    for (const SmartPtr<User>& user : users) {
        // A user that has since been given to another manager keeps that one.
        if (user->getObjectManager() == this)
            user->setObjectManager(nullptr);
    }
    users.clear();
    mModelListener = nullptr;
    ObjectSet deleted;
    deleted.swap(mDeletedObjects);
    std::vector<SmartPtr<ModelObject>> returned;
    returned.swap(mReturnedObjects);
    std::vector<std::unique_ptr<Runnable>> pending;
    pending.swap(mPendingRunnables);
}

void ObjectManager::detachRoot()
{
    // Released objects carry the model listener too: take it off before the
    // listener can go.
    ObjectSet released;
    released.swap(mReleasedObjects);
    for (const SmartPtr<ModelObject>& object : released)
        object->removeChangeListener(mModelListener.get());
    if (!mRoot)
        return;
    mRoot->removeChangeListener(mModelListener.get());
    {
        RootTable& table = rootTable();
        const std::unique_lock<std::shared_mutex> lock(table.mLock);
        // The entry may belong to another manager that has taken the same root since; only this
        // manager's own entry is erased. This comes before mRoot is dropped, because the key is
        // the root's address.
        const auto it = table.mManagers.find(mRoot.get());
        if (it != table.mManagers.end() && it->second == this)
            table.mManagers.erase(it);
    }
    // The id table holds plain pointers into the tree, so it is emptied before the reference that
    // may be the last one on the root is given up.
    mObjectsById.clear();
    mRoot = nullptr;
}

namespace {

// Objects made by the engine carry 0 and share one entry; a read tree must
// not file two objects under any other id, or the later would hide the
// earlier from every change addressed to it.
void requireUniqueIds(ModelObject* root)
{
    // The root is put in by hand, so its own id is compared too. With ids 0, 0, 5, 5 both zeros
    // pass, the first 5 is recorded, and the second fails to insert and raises "Object id 5 is
    // already in use".
    std::vector<ModelObject*> tree{root};
    root->getAllContainedObjects(tree);
    std::unordered_set<int32_t> ids;
    ids.reserve(tree.size());
    for (const ModelObject* o : tree) {
        const int32_t id = o->getObjectId();
        if (id != 0 && !ids.insert(id).second)
            throw io::SerializationException(String("Object id ") + String::valueOf(id) + " is already in use");
    }
}

} // namespace

void ObjectManager::setRootObject(ModelObject* root)
{
    // Checked before detachRoot: when this throws, the former root, its id entries and its
    // listener are all still in place.
    if (root)
        requireUniqueIds(root);
    detachRoot();
    if (!root)
        return;
    mRoot.reset(root);
    {
        RootTable& table = rootTable();
        const std::unique_lock<std::shared_mutex> lock(table.mLock);
        table.mManagers[root] = this;
    }
    addToIdMap(root);
    // Made for the first root and used again for later ones; detachRoot takes it off the old root
    // but keeps it. Only releaseModel drops it.
    if (!mModelListener)
        mModelListener.reset(new ObjectManagerModelChangeListener(this));
    root->addChangeListener(mModelListener.get());
}

ObjectManager* ObjectManager::forObject(ModelElement* element)
{
    if (!element)
        return nullptr;
    // A member such as a relationship is no ModelObject and cannot be a key of the table, so the
    // walk starts at the object that holds it.
    ModelObject* object = dynamic_cast<ModelObject*>(element);
    if (!object)
        object = element->getParent();
    RootTable& table = rootTable();
    const std::shared_lock<std::shared_mutex> lock(table.mLock);
    // Walks upward from the object, so the nearest root wins when one managed tree lies inside
    // another. The shared lock is held for the whole walk; other lookups can run beside it, while
    // taking or letting go of a root waits.
    for (ModelObject* o = object; o; o = o->getParent()) {
        const auto it = table.mManagers.find(o);
        if (it != table.mManagers.end())
            return it->second;
    }
    return nullptr;
}

ModelObject* ObjectManager::findObject(int32_t id)
{
    const auto it = mObjectsById.find(id);
    return it == mObjectsById.end() ? nullptr : it->second;
}

// ---- the id table ---------------------------------------------------------

void ObjectManager::addToIdMap(ModelObject* object)
{
    mObjectsById[object->getObjectId()] = object;
    std::vector<ModelObject*> descendants;
    object->getAllContainedObjects(descendants);
    for (ModelObject* o : descendants)
        mObjectsById[o->getObjectId()] = o;
}

void ObjectManager::removeFromIdMap(ModelObject* object)
{
    const auto it = mObjectsById.find(object->getObjectId());
    // Suppose objects A and B both carry id 0 and B was filed last: the entry holds B. Removing A
    // then leaves it alone, and only removing B erases it.
    if (it != mObjectsById.end() && it->second == object)
        mObjectsById.erase(it);
}

// Called before the holder has taken the object. Whether it is a returning one is decided by the
// released set alone, which is searched by address and so takes no reference on an object that may
// not have one yet.
void ObjectManager::registerObject(ModelObject* object)
{
    const auto released = mReleasedObjects.find(object);
    if (released != mReleasedObjects.end()) {
        // Back from a move: its subtree is still filed.
        object->removeChangeListener(mModelListener.get());
        // The second reference is made before the erase drops the first; in the other order the
        // object could be destroyed here, before its new holder has it.
        mReturnedObjects.push_back(*released);
        mReleasedObjects.erase(released);
        return;
    }
    addToIdMap(object);
}

void ObjectManager::unregisterObject(ModelObject* object, bool deleted)
{
    if (!deleted) {
        // The listener goes on only when the object is new to the set, so an object released twice
        // does not report each change twice. Its ids stay filed, and findObject still finds it
        // during the move.
        if (mReleasedObjects.emplace(object).second)
            object->addChangeListener(mModelListener.get());
        return;
    }
    // The reference is taken before the holder lets go of the object, which keeps the subtree
    // usable for the rest of this call and until endChanges.
    mDeletedObjects.emplace(object);
    removeFromIdMap(object);
    std::vector<ModelObject*> descendants;
    object->getAllContainedObjects(descendants);
    for (ModelObject* o : descendants)
        removeFromIdMap(o);
}

void ObjectManager::onOneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld)
{
    if (!relationship->isContainment())
        return;
    auto* holder = dynamic_cast<OneToOneRelationship*>(relationship);
    // The change has not been made yet, so getTarget still gives the old target. When the
    // relationship is of another kind there is no old target to let go, and only the new one is
    // registered.
    if (ModelObject* current = holder ? holder->getTarget() : nullptr)
        unregisterObject(current, deleteOld);
    if (newTarget)
        registerObject(newTarget);
}

void ObjectManager::onItemInserting(Relationship* relationship, ModelObject* item, int32_t)
{
    if (relationship->isContainment() && item)
        registerObject(item);
}

void ObjectManager::onItemRemoving(Relationship* relationship, ModelObject* item, int32_t, bool deleted)
{
    if (relationship->isContainment() && item)
        unregisterObject(item, deleted);
}

void ObjectManager::onAllItemsRemoving(Relationship* relationship)
{
    if (!relationship->isContainment())
        return;
    auto* holder = dynamic_cast<OneToManyRelationship*>(relationship);
    if (!holder)
        return;
    // Works on a copy of the item list, so the loop does not depend on the holder's own list.
    // Clearing a relationship counts as deletion for every item, never as a release for a move.
    const std::vector<ModelObject*> items = holder->getItems();
    for (ModelObject* item : items) {
        if (item)
            unregisterObject(item, true);
    }
}

// ---- users and listeners --------------------------------------------------

SmartPtr<User> ObjectManager::addUserNamed(const String& name)
{
    const auto taken = [this](const String& candidate) {
        return std::any_of(mUsers.begin(), mUsers.end(),
                           [&](const SmartPtr<User>& user) { return user->getName() == candidate; });
    };
    String unique = name;
    // With "Ann" and "Ann2" present, "Ann" is tried first, then "Ann2", and "Ann3" is taken. The
    // suffix is always added to the given name, not to the last candidate.
    for (int suffix = 2; taken(unique); ++suffix)
        unique = name + String::valueOf(suffix);
    const SmartPtr<User> user(new User(unique, static_cast<int32_t>(mNextUserId)));
    ++mNextUserId;
    addUser(user.get());
    return user;
}

void ObjectManager::addUser(User* user)
{
    if (!user)
        return;
    // Registered before the listeners are told, so a listener that reads getUsers in userAdded
    // already finds the user there.
    mUsers.emplace_back(user);
    user->setObjectManager(this);
    forEachListener(mListeners, [&](ObjectManagerListener* l) { l->userAdded(this, user); });
}

void ObjectManager::removeUser(User* user)
{
    // Held while the listeners hear of it, when it is registered; a user
    // that is not is never given a reference (it could be its first).
    const auto found = std::find(mUsers.begin(), mUsers.end(), user);
    const SmartPtr<User> keep = found != mUsers.end() ? *found : SmartPtr<User>();
    forEachListener(mListeners, [&](ObjectManagerListener* l) { l->userRemoved(this, user); });
    // Searched a second time because a listener may have added or removed users in the meantime,
    // which would leave the first iterator invalid.
    const auto it = std::find(mUsers.begin(), mUsers.end(), user);
    if (it != mUsers.end())
        mUsers.erase(it);
}

User* ObjectManager::findUser(ModelObject* object)
{
    for (const SmartPtr<User>& user : mUsers) {
        if (user->holdsLock(object))
            return user.get();
    }
    return nullptr;
}

void ObjectManager::addListener(ObjectManagerListener* listener)
{
    // A listener added twice is in the list twice and hears everything twice; removeListener takes
    // off one entry per call.
    if (listener)
        mListeners.emplace_back(listener);
}

void ObjectManager::removeListener(ObjectManagerListener* listener)
{
    const auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it != mListeners.end())
        mListeners.erase(it);
}

void ObjectManager::notifyClose()
{
    // The copy fixes who is called: every listener registered at this point hears the close,
    // whatever the calls do to mListeners, and the copied references keep them alive until the
    // end.
    const std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& l : listeners)
        l->onClose(this);
}

void ObjectManager::notifyLockTaken(User* user, ModelObject* object)
{
    const std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& l : listeners)
        l->lockTaken(this, user, object);
}

void ObjectManager::notifyLockReleased(User* user, ModelObject* object)
{
    const std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& l : listeners)
        l->lockReleased(this, user, object);
}

// ---- batches and actions --------------------------------------------------

void ObjectManager::beginChanges()
{
    // Listeners are told before the depth goes up, and in endChanges after it has gone down. For
    // an outermost batch getChangeDepth therefore reads 0 in both beginBatch and endBatch, and 1
    // while the action runs.
    forEachListener(mListeners, [&](ObjectManagerListener* l) { l->beginBatch(this); });
    ++mChangeDepth;
}

void ObjectManager::endChanges()
{
    --mChangeDepth;
    forEachListener(mListeners, [&](ObjectManagerListener* l) { l->endBatch(this); });
    // Dropped after the sets are empty: a destructor that reaches the
    // manager finds them consistent.
    ObjectSet deleted;
    deleted.swap(mDeletedObjects);
    std::vector<SmartPtr<ModelObject>> returned;
    returned.swap(mReturnedObjects);
}

void ObjectManager::exec(ObjectManagerAction& action)
{
    beginChanges();
    try {
        // Work queued earlier runs before the action sees the model. When one of these runnables
        // throws, the action is not run at all, but the batch is still ended.
        runPendingRunnables();
        action.execute(this);
        runPendingRunnables();
    } catch (...) {
        endChanges();
        wakeIfShutDown();
        throw;
    }
    endChanges();
    wakeIfShutDown();
}

void ObjectManager::wakeIfShutDown()
{
    const MutexLock lock(mMutex);
    if (mShutDown)
        mShutdownCondition.notifyAll();
}

void ObjectManager::syncExec(ObjectManagerAction& action)
{
    base::core::Semaphore done;
    post(std::make_unique<ExecAndNotifyAction>(action, done));
    // The carrier works with the caller's action and with a semaphore on this stack frame, so the
    // call must not return before the carrier is done with both. On the manager's thread the wait
    // would block the very thread that has to run it.
    done.wait();
}

void ObjectManager::asyncExec(std::function<void(ObjectManager*)> function)
{
    post(std::make_unique<LambdaAction>(std::move(function)));
}

void ObjectManager::addPendingRunnable(std::unique_ptr<Runnable> runnable)
{
    if (!runnable || isShutdownRequested())
        return;
    mPendingRunnables.push_back(std::move(runnable));
}

void ObjectManager::runPendingRunnables()
{
    if (mPendingRunnables.empty())
        return;
    // Taken out first: runnables queued meanwhile (also by a nested
    // boundary) collect in the emptied list for the next boundary.
    std::vector<std::unique_ptr<Runnable>> batch;
    batch.swap(mPendingRunnables);
    // Declared outside the try because the handler needs it. With four runnables of which the
    // second throws, next is 1, and those at 2 and 3 go back ahead of anything queued meanwhile.
    size_t next = 0;
    try {
        for (; next < batch.size(); ++next)
            batch[next]->run();
    } catch (...) {
        // The failed one counts as run; the rest go back in front.
        mPendingRunnables.insert(mPendingRunnables.begin(),
                                 std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next) + 1),
                                 std::make_move_iterator(batch.end()));
        throw;
    }
}

// ---- shutdown -------------------------------------------------------------

bool ObjectManager::isShutdownRequested()
{
    const MutexLock lock(mMutex);
    return mShutdownRequested;
}

bool ObjectManager::isShutDown()
{
    const MutexLock lock(mMutex);
    return mShutDown;
}

void ObjectManager::requestShutdown()
{
    const MutexLock lock(mMutex);
    // The flag is tested and set under one lock, so of several threads asking at once exactly one
    // posts the action.
    if (mShutdownRequested)
        return;
    mShutdownRequested = true;
    post(std::make_unique<ShutdownAction>());
}

void ObjectManager::waitForShutdown()
{
    const MutexLock lock(mMutex);
    // The flag is tested under the mutex that shutdown sets it under, so a shutdown that came
    // earlier is seen at once and one that comes now is not missed.
    mShutdownCondition.wait(mMutex, [this] { return mShutDown; });
}

void ObjectManager::shutdownAndWait()
{
    // Waiting here would block the thread that has to do the shutdown, so it is done directly. The
    // request flag is still set, which stops later requestShutdown calls from posting and
    // addPendingRunnable from queueing.
    if (isManagerThread()) {
        {
            const MutexLock lock(mMutex);
            mShutdownRequested = true;
        }
        shutdown();
        return;
    }
    requestShutdown();
    waitForShutdown();
}

void ObjectManager::shutdown()
{
    // Told before the mutex is taken, so listeners may ask for the shutdown flags. Waiters are
    // released only after every onClose has returned.
    notifyClose();
    const MutexLock lock(mMutex);
    mShutDown = true;
    mShutdownCondition.notifyAll();
}

// ---- checks ---------------------------------------------------------------

bool ObjectManager::checkModelPeriodically()
{
    if (!areInvariantChecksEnabled())
        return true;
    // With a last check at 1000 and the interval of 200, a call at 1199 does nothing and one at
    // 1200 checks.
    if (mClock() - mLastCheckTime >= getInvariantCheckInterval()) {
        checkAllObjects();
        // The clock is read again, so the interval counts from the end of a check and a slow one
        // does not bring on the next at once. When a check throws, the time stays as it was and
        // the next call checks again.
        mLastCheckTime = mClock();
    }
    return true;
}

void ObjectManager::checkAllObjects()
{
    if (!mRoot)
        return;
    // Depth first without recursion: reference chains may be long.
    struct Frame {
        ModelObject* mObject;
        std::vector<ModelObject*> mReachable;
        // Index of the next entry of mReachable to look at; the frame is finished when it reaches
        // the size.
        size_t mNext = 0;
    };
    std::unordered_set<ModelObject*> visited;
    std::vector<Frame> stack;
    const auto enter = [&](ModelObject* object) {
        // Marked on entering, not on finishing, so a cycle that leads back to an object still on
        // the stack is not entered again and the walk ends.
        visited.insert(object);
        Frame frame{object, {}, 0};
        collectReachable(object, frame.mReachable);
        stack.push_back(std::move(frame));
    };
    enter(mRoot.get());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.mNext < top.mReachable.size()) {
            // The index is moved on before enter is called: enter pushes onto the stack, which may
            // reallocate it and leave top dangling.
            ModelObject* next = top.mReachable[top.mNext++];
            if (!visited.count(next))
                enter(next);
            continue;
        }
        // Copied out because pop_back destroys the frame. If the root refers to A and B, and A
        // refers to B, the checks run in the order B, A, root.
        ModelObject* done = top.mObject;
        stack.pop_back();
        done->checkAllInvariants();
    }
}

} // namespace ostrel::core
