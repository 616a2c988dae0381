// The engine class of decimal_port: a port of decimal values, carried as float events. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/DecimalPortBase.h"

namespace zrv::core {

class DecimalPort : public FixedTypePort<DecimalPortBase, kDecimalPortType> {};

} // namespace zrv::core
