// The engine class of multisample_resource: its zones' nodes are child
// container 0 of its node. An inserted zone's node (made when it has none)
// joins the container at the zone's index after the list insert; a removed
// zone's node leaves it before the list changes; clearing the list clears
// the container. The strings stay in the model. Model thread.
#pragma once

#include "zorva_core/MultisampleResourceBase.h"

namespace zrv::core {

class MultisampleResource : public MultisampleResourceBase {
public:
    engine::EngineNodePtr createNode() override;

    void insertZone(::zrv::core::MultisampleZone* item, uint64_t index) override;
    void removeZone(::zrv::core::MultisampleZone* item, uint64_t index, bool deleted) override;
    void removeAllZones() override;

    const ostrel::core::OneToManyRelationship& zonesRelationship() const { return mZones; }
};

} // namespace zrv::core
