// The engine class of continuous_parameter_port: a continuous parameter runs
// at audio rate, so its engine port is a float audio port with as many
// channels as the owning component's channel_count setting gives. Model
// thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/ContinuousParameterPortBase.h"

namespace zrv::core {

class ContinuousParameterPort : public ChannelCountPort<ContinuousParameterPortBase> {};

} // namespace zrv::core
