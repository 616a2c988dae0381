// The note trigger's processor: a trigger event (code 8) at the time of
// every note-on of its input, whatever the velocity; every other note event
// is passed over.
//
// The trigger outport's buffer starts with room for 32 events and grows from
// the event storage reserve when a block brings more (EventBuffer.h).
//
// Built on the model thread; the callback on the audio thread (no
// allocation, no locks).
#pragma once

#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) NoteTriggerAtomProcessor final : public engine::FixedPortsProcessor<NoteTriggerAtomProcessor> {
public:
    static constexpr uint32_t kInitialCapacity = 32;

    NoteTriggerAtomProcessor();

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mNotes}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mTriggers}; }

private:
    engine::EventInport mNotes;
    engine::EventOutport mTriggers;
};

} // namespace zrv::common_atoms
