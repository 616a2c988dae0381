// The engine's request to be restarted, from any thread: an action posted to
// the object manager of the current engine configuration, which sends
// restart_engine to the user interface on its model thread.
#pragma once

#include "ostrel/core/manager/ObjectManagerAction.h"

namespace zrv::engine_configuration {

// Sends restart_engine on the current configuration (EngineConfiguration::
// current), nothing when there is none by the time it runs. Model thread.
class RestartEngineAction final : public ostrel::core::ObjectManagerAction {
public:
    void execute(ostrel::core::ObjectManager* manager) override;
};

// Posts a RestartEngineAction to the current configuration's object manager;
// nothing when no configuration is current. Any thread but the audio thread
// (it allocates and takes a lock); the audio and MIDI devices call it on a
// reset request or when their server shut them down.
void postRestartEngineAction();

} // namespace zrv::engine_configuration
