#pragma once

#include "ostrel_protocol/ClientSideRequestBase.h"

namespace ostrel::protocol {

// client_side_request (102): the base of the requests that only a client handles (the error value and the user events).
class ClientSideRequest : public ClientSideRequestBase {};

} // namespace ostrel::protocol
