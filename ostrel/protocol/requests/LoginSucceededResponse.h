#pragma once

#include "ostrel_protocol/LoginSucceededResponseBase.h"

namespace ostrel::protocol {

// login_succeeded_response (26): the mirrored document and the parameters of the connection.
class LoginSucceededResponse : public LoginSucceededResponseBase {};

} // namespace ostrel::protocol
