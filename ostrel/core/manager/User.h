// A participant of an object manager and the locks it holds on model
// objects.
//
// A user holds its locks in a set; each lock holds its user. A lock's count
// grows with every lock call of its user on the same object; when it drops
// back to zero the lock leaves its user, which breaks the cycle. Users and
// locks are used on the object manager's thread; nothing here is locked.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <functional>
#include <set>

namespace ostrel::core {

class Lock;
class ModelObject;
class ObjectManager;

class User : public base::core::Object {
public:
    // By address; also finds a lock by plain pointer.
    struct LockOrder {
        using is_transparent = void;
        static Lock* address(const base::core::SmartPtr<Lock>& l) { return l.get(); }
        static Lock* address(Lock* l) { return l; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const
        {
            return std::less<Lock*>()(address(a), address(b));
        }
    };
    using LockSet = std::set<base::core::SmartPtr<Lock>, LockOrder>;

    User(const base::core::String& name, int32_t userId);
    ~User() override;

    base::core::String toString() const override { return mName; }

    virtual base::core::String getName() const { return mName; }
    virtual int32_t getUserId() const { return mUserId; }
    virtual ObjectManager* getObjectManager() const { return mObjectManager; }
    // The manager's root object; null while the user has no manager.
    virtual ModelObject* getRootObject() const;
    virtual const LockSet& getLocks() const { return mLocks; }
    // A new lock with count 1, which the manager is told about.
    virtual Lock* createLock(ModelObject* object);
    // Removes one of this user's locks and tells the manager.
    virtual void releaseLock(Lock* lock);
    virtual Lock* findLock(ModelObject* object) const;
    virtual bool holdsLock(ModelObject* object) const { return findLock(object) != nullptr; }
    // This user's lock on the object with its count raised by one; else,
    // when another user of the manager holds one, null; else a new lock.
    virtual Lock* lock(ModelObject* object);
    virtual void unlock(Lock* lock) { releaseLock(lock); }
    virtual base::core::String getDisplayName() const { return getName(); }

    // Called when a manager adds the user.
    void setObjectManager(ObjectManager* manager) { mObjectManager = manager; }

private:
    ObjectManager* mObjectManager = nullptr;
    base::core::String mName;
    int32_t mUserId;
    LockSet mLocks;
};

class Lock : public base::core::Object {
public:
    Lock(User* user, ModelObject* object) : mUser(user), mObject(object) {}

    virtual User* getUser() const { return mUser.get(); }
    virtual ModelObject* getObject() const { return mObject; }
    virtual void increaseCount() { ++mCount; }
    // The decrease from 1 to 0 removes the lock from its user.
    virtual void decreaseCount();
    virtual bool isReleased() const { return mCount == 0; }

    int32_t getCount() const { return mCount; }

private:
    base::core::SmartPtr<User> mUser;
    // Not owning.
    ModelObject* mObject;
    int32_t mCount = 1;
};

} // namespace ostrel::core
