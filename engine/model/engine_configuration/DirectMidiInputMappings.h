// The engine class of direct_midi_input_mappings: the mappings of one MIDI
// input, registered as event processors of that live input
// (LiveMidiInputs.h) while the object is connected.
//
// - Connected: by the engine configuration, once the document is read or
//   when the object is inserted; disconnected when it is removed, and at
//   the latest when it is destroyed.
// - While connected, an inserted mapping is registered after the list has
//   changed; a removed one is unregistered before (also on remove-all), so
//   the input's thread never calls a mapping the model has let go.
// - A midi_input_id outside 0-127 names no input: the object logs that
//   once, after it has been read, and never registers anything.
//
// Model thread.
#pragma once

#include "zorva_engine_configuration/DirectMidiInputMappingsBase.h"

namespace zrv::engine_configuration {

class DirectMidiInputMappings : public DirectMidiInputMappingsBase {
public:
    static constexpr int32_t MAXIMUM_INPUT_ID = 127;

    ~DirectMidiInputMappings() override;

    void onReadComplete(ostrel::core::ReadOptions* options) override;

    void insertMapping(DirectMidiInputMapping* item, uint64_t index) override;
    void removeMapping(DirectMidiInputMapping* item, uint64_t index, bool deleted) override;
    void removeAllMappings() override;

    // Registers every usable mapping with the input; nothing when already
    // connected or the input id is invalid.
    void connect();
    // Unregisters every mapping; nothing when not connected.
    void disconnect();
    bool isConnected() const noexcept { return mConnected; }
    bool hasValidInputId() const noexcept;

private:
    void registerMapping(DirectMidiInputMapping* mapping) const;
    void unregisterMapping(DirectMidiInputMapping* mapping) const;

    bool mConnected = false;
};

} // namespace zrv::engine_configuration
