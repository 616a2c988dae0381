#include "engine/model/preferences/MidiPreferences.h"

#include "engine/nodes/hardware/HardwareMappingNodes.h"

#include "zorva_preferences/ControllerTakeOverMode.h"

#include <atomic>

namespace zrv::preferences {

namespace {

// catch
std::atomic<int32_t> gControllerTakeOverMode{1};

} // namespace

void MidiPreferences::applyControllerTakeOverMode(ControllerTakeOverMode* value)
{
    MidiPreferencesBase::applyControllerTakeOverMode(value);
    publish();
}

void MidiPreferences::onReadComplete(ostrel::core::ReadOptions* options)
{
    MidiPreferencesBase::onReadComplete(options);
    publish();
}

int32_t MidiPreferences::controllerTakeOverModeSetting()
{
    return gControllerTakeOverMode.load(std::memory_order_relaxed);
}

void MidiPreferences::publish()
{
    // The enumeration attribute holds a value always: read sets it to its
    // default when the input lacks it.
    if (ControllerTakeOverMode* mode = getControllerTakeOverMode()) {
        gControllerTakeOverMode.store(mode->getValueId(), std::memory_order_relaxed);
        zrv::core::setControllerTakeOverMode(mode->getValueId());
    }
}

} // namespace zrv::preferences
