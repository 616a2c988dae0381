// The engine class of proxy_out_port_component: where audio or notes leave
// the module graph for the enclosing device's output. Its node comes from the
// held port's type code: an audio proxy for float audio of one or two
// channels, a notes proxy for note events, none for any other type or
// without a port (ProxyPortNodes.h). Model thread.
#pragma once

#include "zorva_core/ProxyOutPortComponentBase.h"

namespace zrv::core {

class ProxyOutPortComponent : public ProxyOutPortComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
