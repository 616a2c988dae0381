// The engine class of ostrel_test.device.
#pragma once

#include "Recording.h"
#include "Track.h"
#include "ostrel_test/DeviceBase.h"

namespace ostrel::test_schema {

class Device final : public Recording<DeviceBase> {
public:
    // A target that also contains this device closes a cycle of counted references, which lasts
    // until the shared targets are released.
    void setOwnerTrack(Track* track) { mOwnerTrack.replaceTarget(track); }
    void insertNested(Device* device, uint64_t index) { mNested.insertItem(device, index); }

    core::OneToManyRelationship& nested() { return mNested; }
};

} // namespace ostrel::test_schema
