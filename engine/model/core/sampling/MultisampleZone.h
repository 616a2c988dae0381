// The engine class of multisample_zone: its bounds, crossfade widths, logic
// and parameters are stored when they changed and sent to the zone's node on
// every apply (MultisampleNodes.h gives the message table); is_muted stays in
// the model. Setting the resource makes the resource's node (when the zone
// has a node) and sends it as message 16, also when the target did not
// change. Without a node nothing is sent. Model thread.
#pragma once

#include "zorva_core/MultisampleZoneBase.h"

#include <cstdint>

namespace zrv::core {

class SingleSampleResourceNode;

class MultisampleZone : public MultisampleZoneBase {
public:
    engine::EngineNodePtr createNode() override;

    void setResource(::zrv::core::SingleSampleResource* target) override;
    void applyLowKey(int32_t value) override;
    void applyHighKey(int32_t value) override;
    void applyLowVelocity(int32_t value) override;
    void applyHighVelocity(int32_t value) override;
    void applyLowSelect(int32_t value) override;
    void applyHighSelect(int32_t value) override;
    void applyLowKeyCf(int32_t value) override;
    void applyHighKeyCf(int32_t value) override;
    void applyLowVelocityCf(int32_t value) override;
    void applyHighVelocityCf(int32_t value) override;
    void applyLowSelectCf(int32_t value) override;
    void applyHighSelectCf(int32_t value) override;
    void applyZoneLogic(::zrv::core::MultisampleZoneLogic* value) override;
    void applyZoneParameter1(double value) override;
    void applyZoneParameter2(double value) override;
    void applyZoneParameter3(double value) override;

    // The resource's node, made when it has none; null without a resource.
    SingleSampleResourceNode* provideResourceNode();
    // The zone logic's integer, -1 (never plays) without one.
    int32_t zoneLogicValue() const;

private:
    void sendInt(int32_t messageId, int32_t value);
};

} // namespace zrv::core
