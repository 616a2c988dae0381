// The owner of one model instance.
//
// Only the four operations that users and locks call exist so far, as an
// interface; the manager itself (id table, batches, listeners, threads) comes
// with the object-manager work, which implements them. All of them are called
// on the manager's thread.
#pragma once

#include "base/core/Object.h"

namespace ostrel::core {

class ModelObject;
class User;

class ObjectManager : public base::core::Object {
public:
    virtual ModelObject* getRootObject() const = 0;
    // The first user, in registration order, that holds a lock on the object.
    virtual User* findUser(ModelObject* object) = 0;
    // Called by a user after it has taken or given up a lock on the object.
    virtual void notifyLockTaken(User* user, ModelObject* object) = 0;
    virtual void notifyLockReleased(User* user, ModelObject* object) = 0;
};

} // namespace ostrel::core
