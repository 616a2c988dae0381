#pragma once

#include "ostrel_protocol/ServerSideRequestBase.h"

namespace ostrel::protocol {

// server_side_request (103): the base of the requests that only a server handles; none in this model.
class ServerSideRequest : public ServerSideRequestBase {};

} // namespace ostrel::protocol
