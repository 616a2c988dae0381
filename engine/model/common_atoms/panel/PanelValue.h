// The engine class of panel_value, under the string and Boolean panel
// values: the user interface's panel shows them; the engine keeps one
// placeholder node per panel value and does no signal work for it. Model
// thread.
#pragma once

#include "zorva_common_atoms/PanelValueBase.h"

namespace zrv::common_atoms {

class PanelValue : public PanelValueBase {
public:
    // A PanelOnlyComponentDummyNode with the panel value's in_ports count.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::common_atoms
