// The processors of the lookup-table atoms. Each holds the atom's table
// (built from the atom with the processor, replaced whole by message 0) and
// its out-of-bounds mode (the forwarded wrap_mode,
// LookupTableAtomBase::kForwardedWrapMode).
//
// Message 0 is a LookupTableArguments pack: the processor takes its table
// and hands its old one back in the same pack, released on the model
// thread. Built on the model thread; messages and callbacks on the audio
// thread: no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include <cstdint>

namespace zrv::common_atoms {

class LookupTableData;

class LookupTableAtomProcessor : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kTableMessage = 0;
    // out_of_bounds_mode's values.
    static constexpr int32_t kClip = 0;
    static constexpr int32_t kWrap = 1;
    static constexpr int32_t kZero = 2;

    explicit LookupTableAtomProcessor(const engine::ProcessorDescription& description);
    // Model thread: lets the table go.
    ~LookupTableAtomProcessor() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    const LookupTableData* table() const noexcept VANTOR_NONBLOCKING { return mTable; }
    int32_t wrapMode() const noexcept VANTOR_NONBLOCKING { return mWrapMode; }

protected:
    LookupTableData* mTable = nullptr;
    int32_t mWrapMode = kClip;
};

// The continuous and discrete tables hold the table and follow both
// messages but run no process step: their outputs stay as made.
class alignas(64) ContinuousLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    using LookupTableAtomProcessor::LookupTableAtomProcessor;
};

class alignas(64) DiscreteLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    using LookupTableAtomProcessor::LookupTableAtomProcessor;
};

// Indexed: inport 0 integer indexes, outport k column k of the row the
// last index selects, on every channel (row 0 while the source has sent none),
// constant for the block. clip holds the index to the rows, wrap takes it
// modulo the rows, zero gives 0 outside them; outports past the columns
// give 0.
class alignas(64) IndexedLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kIntegerValuePort}, 1),
                                                          engine::portRule({}, 0, engine::kFloatAudioPort)};

    explicit IndexedLookupTableAtomProcessor(const engine::ProcessorDescription& description);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The row index selects under the mode, or -1 for none (zero mode).
    static int32_t rowFor(int32_t index, int32_t rows, int32_t mode) noexcept VANTOR_NONBLOCKING;
};

} // namespace zrv::common_atoms
