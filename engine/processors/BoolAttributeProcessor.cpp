/*
 * Turns the latest boolean message into an event at time 0 of the next block and lets the
 * processor sleep while nothing changes. handleMessage stores the value and raises mPending;
 * process consumes both and, in a block that finds mPending clear, disables the processor, so
 * handleMessage has to enable it again. The members are shared without locks, which relies on
 * messages and callback running on one thread.
 */
#include "engine/processors/BoolAttributeProcessor.h"

#include "engine/graph/Arguments.h"

namespace engine {

namespace {
constexpr uint32_t kBoolCode = 25;
constexpr uint32_t kCapacity = 8;
} // namespace

BoolAttributeProcessor::BoolAttributeProcessor(const ProcessorDescription&) : mOutport(kBoolCode, kCapacity)
{
    mOutport.pushBoolEvent(0, false);
}

void BoolAttributeProcessor::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kValueMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    // Several messages before one block collapse into the last value.
    mValue = arguments->getBool(0);
    mPending = true;
    if (isDisabled()) {
        setDisabled(false);
        refreshAndNotifyParent();
    }
}

ProcessCallback BoolAttributeProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&BoolAttributeProcessor::process>(this);
}

void BoolAttributeProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Runs before the push, so that the new event is not dropped with the old ones.
    mOutport.keepLastEventOnly();
    if (mPending) {
        mOutport.pushBoolEvent(0, mValue);
        mPending = false;
    } else if (!isDisabled()) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
}

std::unique_ptr<ProcessorDescription> makeBoolAttributeProcessorDescription(PortTypeList inportTypes,
                                                                            PortTypeList outportTypes)
{
    auto description = std::make_unique<ProcessorDescription>();
    description->oversamplingShift = 0;
    description->inportTypes = std::move(inportTypes);
    description->outportTypes = std::move(outportTypes);
    description->creator = &ProcessorCreatorSingleton<BoolAttributeProcessor>::instance();
    description->atom = nullptr;
    return description;
}

} // namespace engine
