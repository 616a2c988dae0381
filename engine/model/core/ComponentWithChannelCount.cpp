/*
 * Turns the channel count setting into a number of channels.
 */
#include "engine/model/core/ComponentWithChannelCount.h"

#include "zorva_core/ChannelCount.h"

namespace zrv::core {

// Setting 3 gives 2 and 6 gives 8; an id without a case, such as 5, gives 0.
int32_t ComponentWithChannelCount::getChannelCount(int32_t setting) noexcept
{
    switch (setting) {
    case 0:
    case 3: return 2;
    case 1:
    case 2: return 1;
    case 4: return 4;
    case 6: return 8;
    default: return 0;
    }
}

int32_t ComponentWithChannelCount::getChannelCountOfSetting() const noexcept
{
    const ChannelCount* setting = getChannelCount();
    // A null setting counts as id 0, hence 2 channels.
    return getChannelCount(setting ? setting->getValueId() : 0);
}

} // namespace zrv::core
