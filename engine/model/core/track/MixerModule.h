// The engine class of mixer_module, between the generated MixerModuleBase
// and the generated bases of the concrete mixers: solo, the solo-in-place
// muting and the output alignment delay become messages of the mixer node
// (the delay with the store for it), the sends' nodes its child container
// 0. Every applied value is posted, changed or not; without a node nothing
// is posted. Model thread.
#pragma once

#include "zorva_core/MixerModuleBase.h"

#include <cstdint>

namespace zrv::core {

class MixerModule : public MixerModuleBase {
public:
    static constexpr int32_t kOutputAlignmentDelayMessage = 0; // one Int32
    static constexpr int32_t kSoloMessage = 1;                 // one Bool
    static constexpr int32_t kMutedBySoloInPlaceMessage = 2;   // one Bool
    static constexpr int32_t kSendContainer = 0;

    void applySolo(bool value) override;
    void applyMutedBySoloInPlace(bool value) override;
    void applyOutputAlignmentCompensationDelay(int32_t value) override;

    void insertSend(::zrv::core::SendModule* item, uint64_t index) override;
    void removeSend(::zrv::core::SendModule* item, uint64_t index, bool deleted) override;
    void removeAllSends() override;

    const ostrel::core::OneToManyRelationship& sendsRelationship() const { return mSends; }
};

} // namespace zrv::core
