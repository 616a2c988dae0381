// The engine class of component_with_channel_count: a component whose
// channel layout is chosen in the model. Model thread.
#pragma once

#include "zorva_core/ComponentWithChannelCountBase.h"

namespace zrv::core {

class ComponentWithChannelCount : public ComponentWithChannelCountBase {};

} // namespace zrv::core
