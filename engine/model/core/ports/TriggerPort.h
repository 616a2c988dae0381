// The engine class of trigger_port: a port of trigger events. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/TriggerPortBase.h"

namespace zrv::core {

class TriggerPort : public FixedTypePort<TriggerPortBase, kTriggerPortType> {};

} // namespace zrv::core
