// The engine class of group_module: a plain nested module, whose node is a
// GroupModuleNode. Model thread.
#pragma once

#include "zorva_core/GroupModuleBase.h"

namespace zrv::core {

class GroupModule : public GroupModuleBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
