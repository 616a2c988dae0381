// The model of the client link: the runtime's core module and the module
// ostrel_protocol, whose classes are every message on the link.
#pragma once

#include "ostrel/core/registry/Model.h"

namespace ostrel::protocol {

class ProtocolModel final : public core::Model {
public:
    // The process-wide model, built on the first call (exactly once, also
    // when threads make the first call together) and released at exit. The
    // caller does not own it. Any thread. The creation functions of the
    // protocol classes (create) make sure that it exists; code that builds
    // protocol objects otherwise gets the model first.
    static ProtocolModel* getInstance();
};

} // namespace ostrel::protocol
