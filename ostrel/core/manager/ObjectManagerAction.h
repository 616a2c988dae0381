// Actions: runnables that run inside a change batch of their object manager.
#pragma once

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/Runnable.h"

#include "base/core/object/Object.h"

#include <functional>
#include <utility>

namespace base::core {
class Semaphore;
}

namespace ostrel::core {

class ObjectManagerAction : public Runnable {
public:
    // mManager->exec(*this): the action runs in a batch of its manager.
    // Manager's thread.
    void run() override;
    // The work itself, inside the batch.
    virtual void execute(ObjectManager* manager) = 0;

    // Set by post (and by a synchronous run) before the action runs.
    void setManager(ObjectManager* manager) { mManager.reset(manager); }
    ObjectManager* getManager() const { return mManager.get(); }

protected:
    base::core::SmartPtr<ObjectManager> mManager;
};

// The carrier of a synchronous run: runs the caller's action in a nested
// batch, then releases the caller's semaphore. The caller is released
// exactly once: after the action (also when it throws), or when this carrier
// is deleted without having run it (a failure earlier in its batch, or a
// queue destroyed unrun), so that a caller never waits for ever.
class ExecAndNotifyAction final : public ObjectManagerAction {
public:
    // Both outlive the release.
    ExecAndNotifyAction(ObjectManagerAction& action, base::core::Semaphore& done) : mAction(action), mDone(&done) {}
    ~ExecAndNotifyAction() override;

    void execute(ObjectManager* manager) override;

private:
    void releaseCaller();

    ObjectManagerAction& mAction;
    base::core::Semaphore* mDone; // null once released
};

// Shuts its manager down.
class ShutdownAction final : public ObjectManagerAction {
public:
    void execute(ObjectManager* manager) override;
};

// Calls a function with the manager; an empty function throws
// std::bad_function_call.
class LambdaAction final : public ObjectManagerAction {
public:
    explicit LambdaAction(std::function<void(ObjectManager*)> function) : mFunction(std::move(function)) {}
    void execute(ObjectManager* manager) override { mFunction(manager); }

private:
    std::function<void(ObjectManager*)> mFunction;
};

} // namespace ostrel::core
