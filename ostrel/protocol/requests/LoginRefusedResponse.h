#pragma once

#include "ostrel_protocol/LoginRefusedResponseBase.h"

namespace ostrel::protocol {

// login_refused_response (121): the reason why the server refused the login.
class LoginRefusedResponse : public LoginRefusedResponseBase {};

} // namespace ostrel::protocol
