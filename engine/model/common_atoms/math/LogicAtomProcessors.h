// The processors of the logic atoms. Boolean signals are audio signals of
// 32-bit masks (all bits set: true; all clear: false, as the comparison
// writes them); these processors combine the bits of each value and never
// read them as numbers, so other values are combined bit by bit too.
//
// AND, OR and XOR choose their routine as every two-operand processor does
// (ScalarCapableTwoOpAtomProcessor, MathAtomProcessors.h). Constant inputs
// give a constant output repeated through the first eight floats.
//
// Built on the model thread; messages and callbacks on the audio thread: no
// allocation, no locks.
#pragma once

#include "engine/model/common_atoms/math/MathAtomProcessors.h"

namespace zrv::common_atoms {

// a AND b, a OR b, a XOR b.
VANTOR_TWO_OP_PROCESSOR(AndAtomProcessor);
VANTOR_TWO_OP_PROCESSOR(OrAtomProcessor);
VANTOR_TWO_OP_PROCESSOR(XorAtomProcessor);

// The complement, inport k to outport k as the one-input functions.
VANTOR_ONE_INPUT_PROCESSOR(NotAtomProcessor);

// The selector: inports 0 a, 1 b, 2 s (the mask), all in the output's
// layout; outport 0 = (a AND NOT s) OR (b AND s): b where s is true, a
// where it is false, the bits of both where s is neither.
class alignas(64) SelectAtomProcessor final : public engine::FixedPortsProcessor<SelectAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit SelectAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mA, &mB, &mSelector}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mA;
    engine::AudioInport mB;
    engine::AudioInport mSelector;
    engine::AudioOutport mOutport;
    const engine::AudioBuffer* mSilence;
};

} // namespace zrv::common_atoms
