// The requests that the peer sends about the link itself: users that come
// and go, and the error that ends a waiting synchronous call.
#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/UserAddedEvent.h"
#include "ostrel/protocol/requests/UserRemovedEvent.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/requests/UserInfo.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/User.h"

namespace ostrel::protocol {

using base::core::SmartPtr;
using base::core::String;

namespace {

// Both user events need a manager to change; without one they are refused with their own text
// before anything else happens.
core::ObjectManager* managerOf(ClientOrServer* context, const Request* request)
{
    core::ObjectManager* manager = context->getObjectManager();
    if (!manager)
        throw InvalidRequestException(String("No object manager to apply ") + request->describe());
    return manager;
}

} // namespace

void UserAddedEvent::applyToClient(ClientOrServer* context)
{
    core::ObjectManager* manager = managerOf(context, this);
    UserInfo* info = getUserInfo();
    if (!info)
        throw InvalidRequestException(String("A user added event without a user: ") + describe());
    // The context builds the user from the name and id, and the local pointer holds it until
    // addUser has returned.
    const SmartPtr<core::User> user = context->makeUser(info->getUserName(), info->getUserId());
    manager->addUser(user.get());
}

// Removes the first user with the id and stops; an id that no user has is ignored without an
// error.
void UserRemovedEvent::applyToClient(ClientOrServer* context)
{
    core::ObjectManager* manager = managerOf(context, this);
    for (const SmartPtr<core::User>& user : manager->getUsers()) {
        if (user->getUserId() == getUserId()) {
            // This copy keeps the user alive through removeUser, whatever becomes of the list
            // entry that the loop variable refers to.
            const SmartPtr<core::User> removed = user;
            manager->removeUser(removed.get());
            // Leaving at once matters: the loop must not step on through a list that the removal
            // may have changed.
            return;
        }
    }
}

void ErrorValue::applyToClient(ClientOrServer* context) { context->receiveReply(nullptr); }

} // namespace ostrel::protocol
