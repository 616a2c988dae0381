#include "ostrel/core/manager/User.h"

#include "ostrel/core/manager/ObjectManager.h"

namespace ostrel::core {

using base::core::SmartPtr;

User::User(const base::core::String& name, int32_t userId) : mName(name), mUserId(userId) {}

User::~User() = default;

ModelObject* User::getRootObject() const { return mObjectManager ? mObjectManager->getRootObject() : nullptr; }

Lock* User::createLock(ModelObject* object)
{
    auto* created = new Lock(this, object);
    mLocks.emplace(created);
    if (mObjectManager)
        mObjectManager->notifyLockTaken(this, object);
    return created;
}

void User::releaseLock(Lock* lock)
{
    const auto it = mLocks.find(lock);
    if (it == mLocks.end())
        return;
    // The set may hold the last reference to the lock, and the lock the last
    // reference to this user: keep both alive until the manager is told.
    const SmartPtr<User> self(this);
    const SmartPtr<Lock> held(*it);
    mLocks.erase(it);
    if (mObjectManager)
        mObjectManager->notifyLockReleased(this, lock->getObject());
}

Lock* User::findLock(ModelObject* object) const
{
    for (const SmartPtr<Lock>& l : mLocks) {
        if (l->getObject() == object)
            return l.get();
    }
    return nullptr;
}

Lock* User::lock(ModelObject* object)
{
    if (Lock* held = findLock(object)) {
        held->increaseCount();
        return held;
    }
    if (mObjectManager && mObjectManager->findUser(object))
        return nullptr;
    return createLock(object);
}

void Lock::decreaseCount()
{
    const int32_t before = mCount--;
    if (before == 1) {
        const SmartPtr<Lock> self(this);
        mUser->unlock(this);
    }
}

} // namespace ostrel::core
