#pragma once

#include "ostrel_protocol/LoginRequestBase.h"

namespace ostrel::protocol {

// login_request (79): the client's first message: user name, password and its semaphore name.
class LoginRequest : public LoginRequestBase {};

} // namespace ostrel::protocol
