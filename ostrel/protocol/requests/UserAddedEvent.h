#pragma once

#include "ostrel_protocol/UserAddedEventBase.h"

namespace ostrel::protocol {

// user_added_event (75): a user joined the server.
class UserAddedEvent : public UserAddedEventBase {
public:
    // Adds a user made by the context to its object manager.
    void applyToClient(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
