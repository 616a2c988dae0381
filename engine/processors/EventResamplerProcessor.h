// Carries events from one oversampling rate to another, and from one event
// type code to another of the same record size.
//
// Ports come from the description (DynamicPortsProcessor): inport 0 and
// outport 0, both of the destination's code. Per block the outport takes a
// copy of the input's events (EventBufferBase::copyFrom: none when the
// record strides differ) and every time stamp is scaled by 2^d, d the shift
// difference (source shift - destination shift): shifted left by d for
// d >= 0 (on the unsigned word), shifted right arithmetically by -d for
// d < 0. The marks 0x7FFFFFFF and 0x80000000 (carried over) pass unchanged.
//
// Built on the model thread; the callback on the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) EventResamplerProcessor : public DynamicPortsProcessor {
public:
    explicit EventResamplerProcessor(const ProcessorDescription& description);

    // Empty unless inport 0 and outport 0 are event ports.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Held to -31 ... 31.
    void setShiftDifference(int32_t difference) noexcept VANTOR_NONBLOCKING;
    int32_t shiftDifference() const noexcept VANTOR_NONBLOCKING { return mShiftDifference; }

    // A time stamp scaled by 2^difference as above.
    static int32_t scaleTime(int32_t time, int32_t difference) noexcept VANTOR_NONBLOCKING;

private:
    bool mEventPorts = false;
    int32_t mShiftDifference = 0;
};

} // namespace engine
