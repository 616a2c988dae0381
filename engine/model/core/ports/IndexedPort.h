// The engine class of indexed_port: a discrete parameter port of item indices. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/IndexedPortBase.h"

namespace zrv::core {

class IndexedPort : public FixedTypePort<IndexedPortBase, kIntegerPortType> {};

} // namespace zrv::core
