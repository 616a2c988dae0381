// The engine class between the generated audio_host_api data and the host
// interfaces: the operations through which the engine configuration loads a
// host interface and has it list its devices. Each concrete host interface
// fills them in with its back-end; this layer keeps the loaded flag.
//
// Every operation runs on the "Object Manager" thread of the preferences'
// document; a back-end that learns something on another thread posts an
// action there.
#pragma once

#include "zorva_preferences/AudioHostApiBase.h"

namespace zrv::preferences {

class AudioHostApi : public AudioHostApiBase {
public:
    // Reports the selectable devices through the host interface's listing
    // operations. Default: nothing.
    virtual void listDevices();
    // Makes the host interface usable; a failure raises
    // base::core::IOException. Default: sets the loaded flag.
    virtual void load();
    // Default: clears the loaded flag.
    virtual void unload();
    // Whether the last load succeeded and no unload followed.
    virtual bool isLoaded() const { return mLoaded; }

private:
    bool mLoaded = false;
};

} // namespace zrv::preferences
