/*
 * Ties an object manager to the thread whose loop runs its posted actions and periodic hook.
 * Setting a root object chooses the thread, either one made here and owned or one passed in, and
 * registers the manager with it. The pointer and the ownership flag then decide what posting,
 * shutdown and destruction do: only an owned thread is quit or deleted.
 */
#include "ostrel/core/manager/DefaultObjectManager.h"

#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

DefaultObjectManager::DefaultObjectManager() = default;

DefaultObjectManager::~DefaultObjectManager()
{
    if (!mThread)
        return;
    // Harmless if the manager is already off the list: removal ignores one it does not find.
    mThread->removeObjectManager(this);
    if (!mOwnsThread)
        return;
    if (mThread->isOnThread()) {
        // Released by a runnable of its own loop: the loop ends after this
        // step, but the thread object must outlive it and is left behind.
        mThread->quit();
        return;
    }
    // Off the thread, quit() joins it, so the loop has ended before the delete.
    mThread->quit();
    delete mThread;
}

bool DefaultObjectManager::onLastReferenceReleased()
{
    // Off the thread first, so that no periodic hook runs on a manager that
    // is letting go of its model.
    if (mThread)
        mThread->removeObjectManager(this);
    return ObjectManager::onLastReferenceReleased();
}

void DefaultObjectManager::registerWith(EventDrivenThread* thread)
{
    // Passing the current thread again changes nothing, so an owned thread stays owned.
    if (mThread && mThread != thread) {
        mThread->removeObjectManager(this);
        if (mOwnsThread) {
            mThread->quit();
            delete mThread;
            mOwnsThread = false;
        }
    }
    mThread = thread;
}

void DefaultObjectManager::forgetThread(EventDrivenThread* thread)
{
    if (mThread != thread)
        return;
    mThread = nullptr;
    mOwnsThread = false;
}

void DefaultObjectManager::setRootObject(ModelObject* root)
{
    // A later root reuses whatever thread is already set, owned or not.
    if (!mThread) {
        mThread = new EventDrivenThread("DefaultObjectManager", 4);
        mOwnsThread = true;
    }
    ObjectManager::setRootObject(root);
    // addObjectManager does not check for duplicates. Without this removal, setting a second root
    // would list the manager twice and run its hook twice a period.
    mThread->removeObjectManager(this);
    mThread->addObjectManager(this);
}

void DefaultObjectManager::setRootObjectOnThread(ModelObject* root, EventDrivenThread* thread)
{
    registerWith(thread);
    ObjectManager::setRootObject(root);
    // A null thread is accepted: the root is set, but post() then raises an illegal state.
    if (!mThread)
        return;
    mThread->removeObjectManager(this);
    mThread->addObjectManager(this);
}

void DefaultObjectManager::post(std::unique_ptr<ObjectManagerAction> action)
{
    if (!action)
        return;
    if (!mThread)
        BASE_ILLEGAL_STATE("An object manager without a thread cannot post actions");
    // Must precede the post, since the loop may run the action as soon as it is queued.
    action->setManager(this);
    mThread->post(std::move(action));
}

void DefaultObjectManager::syncExec(ObjectManagerAction& action)
{
    if (mThread && mThread->isOnThread()) {
        action.setManager(this);
        action.run();
        return;
    }
    ObjectManager::syncExec(action);
}

bool DefaultObjectManager::isManagerThread()
{
    return mAnyThreadAllowed.load(std::memory_order_acquire) || (mThread && mThread->isOnThread());
}

void DefaultObjectManager::processEvents()
{
    if (mThread)
        mThread->processEvents();
}

void DefaultObjectManager::processEventsFor(int64_t maxWaitMillis)
{
    if (mThread)
        mThread->processEventsFor(maxWaitMillis);
}

void DefaultObjectManager::shutdown()
{
    ObjectManager::shutdown();
    // Off the thread this blocks until the join; on it, quit() only sets a flag, and the loop
    // still runs what is queued before it ends.
    if (mOwnsThread && mThread)
        mThread->quit();
}

void DefaultObjectManager::shutdownAndWait()
{
    ObjectManager::shutdownAndWait();
    if (mOwnsThread && mThread && !mThread->isOnThread()) {
        mThread->quit();
        // Comes after the join, when the loop no longer takes from the queue.
        mThread->discardPending();
    }
}

} // namespace ostrel::core
