// The engine class of hardware_control, the base of every control: holds the
// two numbers that name the control in control events (its controller's
// object id and its index there; 0 and -1 until the controller numbers it)
// and posts the user interface's touches to the audio thread
// (EngineConfiguration::post, the document root's ring only).
//
// The numbers are written on the model thread and may be read on any
// thread.
#pragma once

#include "zorva_engine_configuration/HardwareControlBase.h"

#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include <atomic>
#include <cstdint>

namespace zrv::engine_configuration {

using zrv::core::HardwareControllerEvent;

class HardwareControl : public HardwareControlBase {
public:
    int32_t getControllerId() const noexcept { return mControllerId.load(std::memory_order_relaxed); }
    int32_t getControlIndex() const noexcept { return mControlIndex.load(std::memory_order_relaxed); }
    // By the controller's after-read hook. Model thread.
    void setNumbers(int32_t controllerId, int32_t controlIndex) noexcept;

    // A record of this control. Any thread.
    HardwareControllerEvent makeEvent(int32_t kind, double value, uint64_t time) const noexcept VANTOR_NONBLOCKING;

    // Post a begin-touch or end-touch event, stamped now. Model thread.
    void beginTouchFromApplication() override;
    void endTouchFromApplication() override;

protected:
    // Posts an event of the user interface through the configuration that
    // holds the control, stamped now; nothing outside a configuration.
    void postFromApplication(int32_t kind, double value);

private:
    std::atomic<int32_t> mControllerId{0};
    std::atomic<int32_t> mControlIndex{-1};
};

} // namespace zrv::engine_configuration
