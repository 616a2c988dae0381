#include "engine/model/preferences/AudioPreferences.h"

#include "engine/model/preferences/AudioSystemLoader.h"

#include "base/core/object/Exception.h"

namespace zrv::preferences {

void AudioPreferences::setSelectedAudioHostApi(AudioHostApi* target)
{
    AudioPreferencesBase::setSelectedAudioHostApi(target);
    AudioSystemLoader* loader = findAudioSystemLoader();
    if (loader == nullptr || loader->isAudioDeviceOpen())
        return;
    try {
        loader->loadAudioSystem();
    } catch (const base::core::IOException&) {
        // The load step has logged the failure and set the host interface's
        // error_message; the selection stands.
    }
}

AudioSystemLoader* AudioPreferences::findAudioSystemLoader() const
{
    for (ostrel::core::ModelObject* ancestor = getParent(); ancestor != nullptr; ancestor = ancestor->getParent())
        if (auto* loader = dynamic_cast<AudioSystemLoader*>(ancestor))
            return loader;
    return nullptr;
}

} // namespace zrv::preferences
