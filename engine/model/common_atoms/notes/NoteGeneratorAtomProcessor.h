// The note generator's processor: note events from a gate, a key and a
// velocity.
//
// Inport 0 the gate (booleans), 1 the key (int values), 2 the velocity
// (audio); outport 0 note events. Per block the key (the last event the key
// inport shows, its low 7 bits; 60 until one arrives) and the velocity (the
// first sample, not clamped) are read once, before the gate events. A gate
// that opens while no note plays starts one on channel 0 with that key and
// velocity; a gate that closes ends the playing note (velocity 0.5). At most
// one note plays: a key change while the gate stays open changes nothing,
// and gate events that repeat the state are passed over. Carried-over gate
// events are not new and start nothing.
//
// Built on the model thread; the callback on the audio thread (no
// allocation, no locks).
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) NoteGeneratorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kDefaultKey = 60;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kBooleanParameterPort, engine::kIntegerValuePort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::PortKind::code(12)}, 1)};

    explicit NoteGeneratorAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The key of the sounding note, -1 when none.
    int32_t playingKey() const noexcept VANTOR_NONBLOCKING { return mPlayingKey; }

private:
    int32_t mPlayingKey = -1;
    int32_t mKey = kDefaultKey;
};

} // namespace zrv::common_atoms
