// The engine class of midi_preferences: publishes the controller take-over
// mode to the hardware-control mappings, which read it on other threads.
//
// The setting is one process-wide 32-bit value: the id of a
// controller_take_over_mode value (0 immediate, 1 catch, 3 value_scaling),
// 1 until a midi_preferences object has been read, and the last id written
// after that object is gone. Each publication also writes the mapping
// nodes' copy (zrv::core::setControllerTakeOverMode), which the audio
// thread reads.
#pragma once

#include "zorva_preferences/MidiPreferencesBase.h"

#include <cstdint>

namespace zrv::preferences {

class MidiPreferences : public MidiPreferencesBase {
public:
    // Stores the value when it differs, then publishes its id, also when it
    // was already stored. Model thread.
    void applyControllerTakeOverMode(ControllerTakeOverMode* value) override;
    // Publishes the stored value's id once the object has been read. Model
    // thread.
    void onReadComplete(ostrel::core::ReadOptions* options) override;

    // The published id. Any thread, without a lock.
    static int32_t controllerTakeOverModeSetting();

private:
    void publish();
};

} // namespace zrv::preferences
