// Errors of protocol objects received from the peer.
#pragma once

#include "base/core/object/Exception.h"

namespace ostrel::protocol {

// A request that cannot be applied: it names an object that the mirrored
// model does not have, or carries object data that does not decode. Nothing
// has been changed; the link reports the request and goes on.
BASE_DECLARE_EXCEPTION(InvalidRequestException, base::core::Exception);

} // namespace ostrel::protocol
