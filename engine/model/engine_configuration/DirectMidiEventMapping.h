// The engine class of direct_midi_event_mapping: a mapping that fires on
// every event its expression accepts. expression_data is parsed once, after
// the object has been read; data that does not parse leaves the mapping
// inert (logged).
#pragma once

#include "zorva_engine_configuration/DirectMidiEventMappingBase.h"

#include "engine/io/midi/MidiEventExpression.h"

#include "base/core/object/Object.h"

namespace zrv::engine_configuration {

class DirectMidiEventMapping : public DirectMidiEventMappingBase {
public:
    void onReadComplete(ostrel::core::ReadOptions* options) override;

    Outcome handle(const engine::MidiEvent& event, uint64_t time,
                   HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING final;
    // The event of an accepted MIDI event. The input's thread.
    virtual HardwareControllerEvent fire(uint64_t time) const noexcept VANTOR_NONBLOCKING = 0;

    const MidiSystem::MidiEventExpression* getExpression() const noexcept { return mExpression.get(); }

private:
    base::core::SmartPtr<MidiSystem::MidiEventExpression> mExpression;
};

} // namespace zrv::engine_configuration
