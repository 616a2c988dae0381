// The engine class of component_with_channel_count: a component whose
// channel layout is chosen in the model. Model thread.
#pragma once

#include "zorva_core/ComponentWithChannelCountBase.h"

#include <cstdint>

namespace zrv::core {

class ComponentWithChannelCount : public ComponentWithChannelCountBase {
public:
    // The setting (a channel_count value).
    using ComponentWithChannelCountBase::getChannelCount;
    // The channels a channel_count value id stands for: parent (0) and
    // stereo (3) 2, scalar (1) and mono (2) 1, quad (4) 4, octa (6) 8, any
    // other 0.
    static int32_t getChannelCount(int32_t setting) noexcept;
    // The channels of this component's setting (parent while unset).
    int32_t getChannelCountOfSetting() const noexcept;
};

} // namespace zrv::core
