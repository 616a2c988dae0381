// The engine class of integer_port: a discrete parameter port of integers. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/IntegerPortBase.h"

namespace zrv::core {

class IntegerPort : public FixedTypePort<IntegerPortBase, kIntegerPortType> {};

} // namespace zrv::core
