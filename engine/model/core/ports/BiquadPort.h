// The engine class of biquad_port: a discrete parameter port of biquad coefficients. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/BiquadPortBase.h"

namespace zrv::core {

class BiquadPort : public FixedTypePort<BiquadPortBase, kBiquadPortType> {};

} // namespace zrv::core
