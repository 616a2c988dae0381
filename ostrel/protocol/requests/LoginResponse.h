#pragma once

#include "ostrel_protocol/LoginResponseBase.h"

namespace ostrel::protocol {

// login_response (120): the server's answer to a login request.
class LoginResponse : public LoginResponseBase {};

} // namespace ostrel::protocol
