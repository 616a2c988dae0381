// The controls, their controller and the run buffer of relative
// adjustments. Everything here runs on the model thread of the
// engine-configuration document, except makeEvent.

#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationRequestBuffer.h"
#include "engine/model/engine_configuration/HardwareControl.h"
#include "engine/model/engine_configuration/HardwareController.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"
#include "engine/nodes/hardware/HardwareControllerEvent.h"

namespace zrv::engine_configuration {

// ---- HardwareController ------------------------------------------------------

void HardwareController::onReadComplete(ostrel::core::ReadOptions* options)
{
    HardwareControllerBase::onReadComplete(options);
    // A null entry still uses up its index: with controls at positions 0 and 2 and null at 1, the
    // numbers given are 0 and 2, so an index remains the position in the list.
    const uint64_t count = getHardwareControlCount();
    for (uint64_t i = 0; i < count; ++i)
        if (HardwareControl* control = getHardwareControl(i))
            control->setNumbers(getObjectId(), static_cast<int32_t>(i));
}

// ---- HardwareControl ---------------------------------------------------------

void HardwareControl::setNumbers(int32_t controllerId, int32_t controlIndex) noexcept
{
    // Relaxed stores keep each number whole for readers on other threads but promise no order
    // between the two.
    mControllerId.store(controllerId, std::memory_order_relaxed);
    mControlIndex.store(controlIndex, std::memory_order_relaxed);
}

HardwareControllerEvent HardwareControl::makeEvent(int32_t kind, double value,
                                                   uint64_t time) const noexcept VANTOR_NONBLOCKING
{
    HardwareControllerEvent event;
    event.kind = kind;
    event.controllerId = getControllerId();
    event.controlIndex = getControlIndex();
    event.value = value;
    event.time = time;
    return event;
}

void HardwareControl::postFromApplication(int32_t kind, double value)
{
    // The cast yields null under any other root, and the event then goes nowhere. Passing false
    // keeps it out of the report ring, so a touch or move made in the user interface is not
    // reported back to it. The result of post is ignored: an event that meets a full ring is
    // dropped.
    if (auto* configuration = dynamic_cast<EngineConfiguration*>(getRoot()))
        configuration->post(makeEvent(kind, value, zrv::core::hardwareControllerEventTime()), false);
}

void HardwareControl::beginTouchFromApplication() { postFromApplication(HardwareControllerEvent::BEGIN_TOUCH, 0.0); }

void HardwareControl::endTouchFromApplication() { postFromApplication(HardwareControllerEvent::END_TOUCH, 0.0); }

// ---- AbsoluteHardwareControl and RelativeHardwareControl ---------------------

void AbsoluteHardwareControl::applyValue(double value)
{
    AbsoluteHardwareControlBase::applyValue(value);
    // Posted on each apply that gets here, with no comparison against the previous value.
    postFromApplication(HardwareControllerEvent::ABSOLUTE_VALUE, value);
}

void RelativeHardwareControl::adjustedFromApplication(double relativeAmount)
{
    postFromApplication(HardwareControllerEvent::RELATIVE_ADJUSTMENT, relativeAmount);
}

void RelativeHardwareControl::addAdjustment(double relativeAmount)
{
    // The opposite direction to adjustedFromApplication: the amount heads for the user interface
    // and waits in the client's buffer. Without a configuration or a client it is discarded.
    auto* configuration = dynamic_cast<EngineConfiguration*>(getRoot());
    if (configuration == nullptr)
        return;
    if (EngineConfigurationRequestBuffer* buffer = configuration->getRequestBuffer())
        buffer->add(this, relativeAmount);
}

// ---- EngineConfigurationRequestBuffer ----------------------------------------

EngineConfigurationRequestBuffer::EngineConfigurationRequestBuffer(ostrel::client::Client* client)
    : CustomBuffer(client)
{
}

// Entries still waiting are discarded, not sent.
EngineConfigurationRequestBuffer::~EngineConfigurationRequestBuffer() { mEntries.clear(); }

void EngineConfigurationRequestBuffer::add(RelativeHardwareControl* control, double amount)
{
    // Zero has no direction; the sign test below would count it as negative.
    if (amount == 0.0 || control == nullptr)
        return;
    // Searches from the newest entry back. Adding A +1, B +2, A +3 gives A +4, B +2; a following A
    // -1 starts a third entry.
    for (auto entry = mEntries.rbegin(); entry != mEntries.rend(); ++entry) {
        if (entry->control.get() != control)
            continue;
        if ((entry->amount > 0.0) == (amount > 0.0)) {
            entry->amount += amount;
            return;
        }
        // Only the control's newest entry may grow. Joining an older one past a reversal would
        // lose the order of the turns.
        break;
    }
    mEntries.push_back({base::core::SmartPtr<RelativeHardwareControl>(control), amount});
}

void EngineConfigurationRequestBuffer::flush()
{
    // The list is emptied before anything is sent: each adjustedFromEngine is itself a request
    // that makes the client flush again, and that nested flush must find nothing to repeat.
    std::vector<Entry> entries;
    entries.swap(mEntries);
    for (const Entry& entry : entries)
        entry.control->adjustedFromEngine(entry.amount);
}

} // namespace zrv::engine_configuration
