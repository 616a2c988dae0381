// The engine class of boolean_port: a discrete parameter port of booleans. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/BooleanPortBase.h"

namespace zrv::core {

class BooleanPort : public FixedTypePort<BooleanPortBase, kBooleanPortType> {};

} // namespace zrv::core
