// The engine class of direct_midi_input_mapping, the base of every direct
// MIDI input mapping: a MIDI event processor of its input that turns the
// events it accepts into control events of its control.
//
// - handle (the input's thread) decides what one event does: ignored, taken
//   without an event (the first half of a sequence, an amount of 0), or
//   fired, with the control event written out. processMidiEvent posts a
//   fired event to both rings (EngineConfiguration::post).
// - Inert: a mapping whose data failed its after-read checks (logged once,
//   by whoever found the fault) ignores every event.
// - The control's numbers and the configuration that holds the mapping are
//   copied in by bindControl on the model thread before the mapping is
//   registered with an input, so the input's thread never reaches the
//   control object. The configuration unregisters every mapping before it
//   goes.
//
// Everything the input's thread calls is non-blocking: no allocation, no
// lock, no log.
#pragma once

#include "zorva_engine_configuration/DirectMidiInputMappingBase.h"

#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include "engine/io/midi/MidiInputParser.h"

#include <cstdint>

namespace zrv::engine_configuration {

using zrv::core::HardwareControllerEvent;

class EngineConfiguration;

class DirectMidiInputMapping : public DirectMidiInputMappingBase, public MidiSystem::MidiEventProcessor {
public:
    enum class Outcome : uint8_t { IGNORED, TAKEN, FIRED };

    // Answers whether the mapping took the event; a fired event is posted.
    // The input's thread.
    bool processMidiEvent(const engine::MidiEvent& event, uint64_t time) noexcept VANTOR_NONBLOCKING override;
    // What the event does; FIRED fills out. The input's thread.
    virtual Outcome handle(const engine::MidiEvent& event, uint64_t time,
                           HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING = 0;

    // Usable when the data passed the after-read checks. Model thread, or
    // the input's thread once registered.
    bool isUsable() const noexcept { return mUsable; }
    // Copies the control's numbers and the configuration for the events
    // fired from here on. Model thread.
    void bindControl();

    // Requires a control. Subclasses check their own data after this.
    void onReadComplete(ostrel::core::ReadOptions* options) override;

protected:
    HardwareControllerEvent makeEvent(int32_t kind, double value, uint64_t time) const noexcept VANTOR_NONBLOCKING;
    // Makes the mapping inert and logs why (once: a refused mapping checks
    // nothing further). Model thread.
    void refuse(const char* reason);
    // Makes the mapping inert without a line (a part of it logged already).
    void makeInert() noexcept { mUsable = false; }

private:
    EngineConfiguration* mConfiguration = nullptr;
    int32_t mControllerId = 0;
    int32_t mControlIndex = -1;
    bool mUsable = false;
};

} // namespace zrv::engine_configuration
