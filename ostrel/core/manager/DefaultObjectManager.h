// An object manager bound to an event-driven thread, which runs its actions
// and calls its periodic hook. The engine's managers derive from it and share
// the process's model thread.
#pragma once

#include "ostrel/core/manager/ObjectManager.h"

#include <atomic>

namespace ostrel::core {

class EventDrivenThread;

class DefaultObjectManager : public ObjectManager {
public:
    DefaultObjectManager();
    // Unregisters from the thread; an owned thread is quit, waited for and
    // deleted.
    ~DefaultObjectManager() override;

    // Takes the root on a thread of its own ("DefaultObjectManager", priority
    // kind 4, no period), created here and not started: whoever uses this
    // form starts it.
    void setRootObject(ModelObject* root) override;
    // Takes the root on the given thread (not owned) and registers with it.
    void setRootObjectOnThread(ModelObject* root, EventDrivenThread* thread);
    EventDrivenThread* getThread() const { return mThread; }
    // Called once per period of the thread, on the thread, with the thread's
    // manager mutex held, outside any batch: a hook that changes the model
    // opens and closes its own batch. It must not register or unregister
    // managers of the same thread, nor quit it. Does nothing here.
    virtual void onThreadPeriod() {}

    // Pushes the action onto the thread's queue. Any thread.
    void post(std::unique_ptr<ObjectManagerAction> action) override;
    // Called on the manager's own thread the action runs at once in a nested
    // batch (waiting there could never end).
    void syncExec(ObjectManagerAction& action) override;
    // Any thread until restrictToManagerThread; then the thread's loop only.
    bool isManagerThread() override;
    void restrictToManagerThread() override { mAnyThreadAllowed.store(false, std::memory_order_release); }
    void processEvents() override;
    void processEventsFor(int64_t maxWaitMillis) override;
    // Also quits an owned thread.
    void shutdown() override;
    // Also ends an owned thread and drops what it still holds queued: actions
    // that never run would otherwise keep their senders (and this manager)
    // alive. Not on the manager's thread.
    void shutdownAndWait() override;
    bool onLastReferenceReleased() override;

private:
    friend class EventDrivenThread;

    void registerWith(EventDrivenThread* thread);
    // Called by a thread that is destroyed while this manager is still
    // registered: the manager forgets it (and posts nothing more).
    void forgetThread(EventDrivenThread* thread);

    EventDrivenThread* mThread = nullptr;
    bool mOwnsThread = false;
    std::atomic<bool> mAnyThreadAllowed{true};
};

} // namespace ostrel::core
