// The engine class of data_array_component: carries an array of floats
// between the model and a device's graph. An applied array goes to the node
// (message 0) and is published there as one event; an array that arrives at
// the node comes back (kind 0), is recorded as a change of `data` for the
// user interface and applied, and so published again. Model thread.
#pragma once

#include "engine/model/common_atoms/data/DataArrayComponentMessages.h"
#include "zorva_common_atoms/DataArrayComponentBase.h"

namespace zrv::common_atoms {

class DataArrayComponent : public DataArrayComponentBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyData(const std::vector<float>& value) override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::common_atoms
