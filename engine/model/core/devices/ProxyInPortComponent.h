// The engine class of proxy_in_port_component: where the enclosing device's
// audio or notes enter its module graph. Its node comes from the held port's
// type code: an audio proxy for float audio of one or two channels, a notes
// proxy for note or note-trigger events, none for any other type or without
// a port (ProxyPortNodes.h). Model thread.
#pragma once

#include "zorva_core/ProxyInPortComponentBase.h"

namespace zrv::core {

class ProxyInPortComponent : public ProxyInPortComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
