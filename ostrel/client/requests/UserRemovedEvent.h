#pragma once

#include "ostrel_protocol/UserRemovedEventBase.h"

namespace ostrel::protocol {

// user_removed_event (80): the user with user_id left the server.
class UserRemovedEvent : public UserRemovedEventBase {};

} // namespace ostrel::protocol
