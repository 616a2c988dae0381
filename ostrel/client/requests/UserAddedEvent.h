#pragma once

#include "ostrel_protocol/UserAddedEventBase.h"

namespace ostrel::protocol {

// user_added_event (75): a user joined the server.
class UserAddedEvent : public UserAddedEventBase {};

} // namespace ostrel::protocol
