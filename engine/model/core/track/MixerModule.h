// The engine class of mixer_module, between the generated MixerModuleBase
// and the generated bases of the concrete mixers: solo, the solo-in-place
// muting and the output alignment delay become messages of the mixer node
// (the delay with the store for it), the sends' nodes its child container
// 0. Every applied value is posted, changed or not; without a node nothing
// is posted. Model thread.
#pragma once

#include "engine/nodes/tracks/MixerModuleMessages.h"
#include "zorva_core/MixerModuleBase.h"

#include <cstdint>

namespace zrv::core {

class MixerModule : public MixerModuleBase {
public:
    void applySolo(bool value) override;
    void applyMutedBySoloInPlace(bool value) override;
    void applyOutputAlignmentCompensationDelay(int32_t value) override;

    void insertSend(::zrv::core::SendModule* item, uint64_t index) override;
    void removeSend(::zrv::core::SendModule* item, uint64_t index, bool deleted) override;
    void removeAllSends() override;

    const ostrel::core::OneToManyRelationship& sendsRelationship() const { return mSends; }
};

} // namespace zrv::core
