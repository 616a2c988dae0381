#pragma once

#include "ostrel_protocol/UserRemovedEventBase.h"

namespace ostrel::protocol {

// user_removed_event (80): the user with user_id left the server.
class UserRemovedEvent : public UserRemovedEventBase {
public:
    // Removes the first user with user_id; none removes nothing.
    void applyToClient(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
