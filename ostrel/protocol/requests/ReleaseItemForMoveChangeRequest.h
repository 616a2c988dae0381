#pragma once

#include "ostrel_protocol/ReleaseItemForMoveChangeRequestBase.h"

namespace ostrel::protocol {

// release_item_for_move_change_request (119): releases the target of a movable one-to-one property, to be moved elsewhere.
class ReleaseItemForMoveChangeRequest : public ReleaseItemForMoveChangeRequestBase {
public:
    // Releases the target of the movable one-to-one relationship for a move.
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
