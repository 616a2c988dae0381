#pragma once

#include "ostrel_protocol/UserInfoBase.h"

namespace ostrel::protocol {

// user_info (16): a user logged in to the server, by name and id.
class UserInfo : public UserInfoBase {};

} // namespace ostrel::protocol
