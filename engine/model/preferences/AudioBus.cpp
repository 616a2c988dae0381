/*
 * Stores a bus's new name first, so the device told of the rename already sees it.
 */
#include "engine/model/preferences/AudioBus.h"

#include "engine/model/preferences/AudioIoDevice.h"

namespace zrv::preferences {

void AudioBus::applyName(const base::core::String& value)
{
    AudioBusBase::applyName(value);
    if (auto* device = dynamic_cast<AudioIoDevice*>(getParent()))
        device->busRenamed(this);
}

} // namespace zrv::preferences
