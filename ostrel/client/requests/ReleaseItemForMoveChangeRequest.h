#pragma once

#include "ostrel_protocol/ReleaseItemForMoveChangeRequestBase.h"

namespace ostrel::protocol {

// release_item_for_move_change_request (119): releases the target of a movable one-to-one property, to be moved elsewhere.
class ReleaseItemForMoveChangeRequest : public ReleaseItemForMoveChangeRequestBase {};

} // namespace ostrel::protocol
