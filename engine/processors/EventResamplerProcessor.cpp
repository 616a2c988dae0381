/*
 * Copies the events of inport 0 to outport 0 and rescales their time stamps in place. The
 * constructor decides once whether both ports carry events, and getProcessCallback hands out
 * process only then, so process casts without checks of its own. The shift difference is kept from
 * one block to the next until setShiftDifference changes it.
 */
#include "engine/processors/EventResamplerProcessor.h"

#include <algorithm>

namespace engine {

namespace {

// Event and discrete-parameter codes, built-in or custom.
bool isEventCode(uint32_t code) noexcept { return (code >= 8 && code <= 28) || (code & kCustomEventPortFlag) != 0; }

constexpr int32_t kNeverTime = 0x7FFFFFFF;

} // namespace

EventResamplerProcessor::EventResamplerProcessor(const ProcessorDescription& description)
{
    setup(description);
    // The sizes are tested first, since the && chain stops before it would index a missing port.
    mEventPorts = description.inportTypes.size() > 0 && description.outportTypes.size() > 0 &&
                  isEventCode(description.inportTypes[0]) && isEventCode(description.outportTypes[0]) &&
                  mInports[0] != nullptr && mOutports[0] != nullptr &&
                  static_cast<EventOutport*>(mOutports[0].get())->buffer() != nullptr;
}

ProcessCallback EventResamplerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!mEventPorts)
        return {};
    return ProcessCallback::make<&EventResamplerProcessor::process>(this);
}

void EventResamplerProcessor::setShiftDifference(int32_t difference) noexcept VANTOR_NONBLOCKING
{
    mShiftDifference = std::clamp(difference, -31, 31);
}

int32_t EventResamplerProcessor::scaleTime(int32_t time, int32_t difference) noexcept VANTOR_NONBLOCKING
{
    if (time == kNeverTime || time == EventTime::kCarriedOver)
        return time;
    // A stamp of 384 (1.5 samples) becomes 768 with a difference of 1 and 192 with -1. Right
    // shifts round down, so -3 becomes -2.
    if (difference >= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(time) << std::min(difference, 31));
    return time >> std::min(-difference, 31);
}

void EventResamplerProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase* out = static_cast<EventOutport*>(mOutports[0].get())->buffer();
    const EventBufferBase* in = static_cast<const EventInport*>(mInports[0].get())->buffer();
    // Clearing comes before the null test, so without an input buffer the outport is empty rather
    // than stale.
    out->clear();
    if (in == nullptr)
        return;
    out->copyFrom(*in);
    if (mShiftDifference == 0)
        return;
    const uint16_t count = out->getCount();
    for (uint16_t i = 0; i < count; ++i)
        out->setTimeAt(i, scaleTime(out->timeAt(i), mShiftDifference));
}

} // namespace engine
