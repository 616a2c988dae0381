// The engine's live MIDI inputs as the direct MIDI input mappings see them:
// each input (0 to 127) has a list of event processors that its thread
// calls for every incoming event, under the input's lock.
//
// The engine program installs the implementation once (null: no input is
// live, and nothing is registered). Every call comes on the model thread of
// the engine-configuration document. After remove returns, the input's
// thread no longer calls the processor (the list changes under the lock
// the input's thread holds while it calls), so the model may release it.
#pragma once

#include "engine/io/midi/MidiInputParser.h"

#include <cstdint>

namespace zrv::engine_configuration {

class LiveMidiInputs {
public:
    // Adds the processor to the list of input `inputId` (0-127) when that
    // input exists; else nothing.
    virtual void addEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) = 0;
    // Takes it out of that list (nothing when it is not there).
    virtual void removeEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) = 0;

protected:
    ~LiveMidiInputs() = default;
};

// The inputs of the MIDI device table (MidiDevices.h): an input exists once
// its index has been opened; its processors are the listeners of its
// parser, whose list changes under the parser's listener spin lock, which
// the input's thread holds while it calls them. The engine program's live
// inputs.
class MidiDeviceTableInputs final : public LiveMidiInputs {
public:
    void addEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) override;
    void removeEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) override;
};

// Installs the process's live inputs (null: none), not owned. Start-up, and
// in tests while no mapping is registered.
void setLiveMidiInputs(LiveMidiInputs* inputs) noexcept;
LiveMidiInputs* liveMidiInputs() noexcept;

} // namespace zrv::engine_configuration
