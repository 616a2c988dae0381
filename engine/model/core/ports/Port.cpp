/*
 * Turns a channel count setting into a port type code, looking the setting up through the port's
 * parent.
 */
#include "engine/model/core/ports/Port.h"

#include "engine/model/core/ComponentWithChannelCount.h"

#include "zorva_core/ChannelCount.h"

namespace zrv::core {

uint32_t Port::getEnginePortType() const noexcept { return engine::kNoPortType; }

uint32_t Port::audioPortTypeFor(int32_t channelCountId) noexcept
{
    switch (channelCountId) {
    case 0:
    case 3: return 1;
    case 1:
    case 2: return 0;
    case 4: return 2;
    case 6: return 3;
    default: return engine::kNoPortType;
    }
}

uint32_t Port::audioPortTypeOfOwner() const noexcept
{
    // The cast yields null for a null parent or another kind of component; id 0 then gives code 1.
    const auto* owner = dynamic_cast<const ComponentWithChannelCount*>(getParent());
    const ChannelCount* setting = owner ? owner->getChannelCount() : nullptr;
    return audioPortTypeFor(setting ? setting->getValueId() : 0);
}

} // namespace zrv::core
