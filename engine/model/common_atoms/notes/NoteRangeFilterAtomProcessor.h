// The note range filter's processor: the note filter (NoteFilterProcessor.h)
// with its key and velocity window read at each block start.
//
// Inport 0 notes; 1 the lowest and 2 the highest key, 3 the lowest and 4 the
// highest velocity (int values, 0 .. 127, inclusive); outport 0 notes. Each
// bound is the last event its inport shows; an inport that shows none keeps
// the bound as it was (at first 0, 127, 0 and 127). A note-on passes when its
// key and its velocity x 127 (truncated, held to 0 .. 127) lie inside the
// window; its note-off and expressions follow it even when the window moves
// before it ends; those of notes that did not pass are dropped. A highest
// bound below the lowest passes no note-on.
//
// Built on the model thread; the callback on the audio thread (no
// allocation, no locks).
#pragma once

#include "engine/graph/PortSignature.h"
#include "engine/processors/NoteFilterProcessor.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) NoteRangeFilterAtomProcessor final : public engine::NoteFilterProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12), engine::kIntegerValuePort, engine::kIntegerValuePort,
                          engine::kIntegerValuePort, engine::kIntegerValuePort},
                         5),
        engine::portRule({engine::PortKind::code(12)}, 1)};

    explicit NoteRangeFilterAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index != 0; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    int32_t mBounds[4] = {0, 127, 0, 127}; // key low, key high, velocity low, velocity high
};

} // namespace zrv::common_atoms
