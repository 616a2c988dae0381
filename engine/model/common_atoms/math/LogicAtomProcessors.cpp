/*
 * Combines 32-bit masks bit by bit, four values at a time, for the AND, OR, XOR, NOT and select
 * processors. The two-operand processors pass a set of routines to chooseCallback, NOT passes a
 * single routine, and select binds its own process method. None of them converts a value to a
 * number on the way, so the bit patterns of masks survive intact.
 */
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"

#include "engine/model/common_atoms/math/MathRoutines.h"

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::kernels::bits;
using engine::kernels::Float4;
using engine::kernels::fromBits;

namespace {

// A mask works as a gate on ordinary samples: 1.0 AND all bits set stays 1.0, and 1.0 AND all bits
// clear gives 0.0.
struct And {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return fromBits(bits(a) & bits(b)); }
};
struct Or {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return fromBits(bits(a) | bits(b)); }
};
// Flips all 32 bits, sign included, so it is a logical NOT only for masks: 1.0 (0x3F800000)
// becomes 0xC07FFFFF, just above -4.
struct Complement {
    Float4 operator()(Float4 x) const noexcept { return fromBits(~bits(x)); }
};

using AndRoutines = KernelRoutines<And>;
using OrRoutines = KernelRoutines<Or>;
// The mono member declared here hides an inherited one of that name; the other routines come from
// KernelRoutines with the Xor operation.
struct XorRoutines : KernelRoutines<engine::kernels::Xor> {
    static constexpr auto mono = &AudioBuffer::setXorMono;
};

void setComplement(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::kernels::apply(dst, dst.channels, frames, Complement{}, engine::kernels::In{src});
}

} // namespace

engine::ProcessCallback AndAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<AndRoutines>();
}
engine::ProcessCallback OrAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<OrRoutines>();
}
engine::ProcessCallback XorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return chooseCallback<XorRoutines>();
}

engine::ProcessCallback NotAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackOf<&setComplement>();
}

// ---- SelectAtomProcessor

SelectAtomProcessor::SelectAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(silenceOf(description))
{
}

void SelectAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback SelectAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the output buffer unchecked, so without a buffer no callback may be
    // handed out.
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&SelectAtomProcessor::process>(this);
}

void SelectAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The argument order is a, b, selector: where the selector's bits are set the output takes b,
    // so swapping the first two would invert the choice.
    AudioBuffer::setSelect(*mOutport.buffer(), signalOrSilence(&mA, *mSilence), signalOrSilence(&mB, *mSilence),
                           signalOrSilence(&mSelector, *mSilence), time->frames);
}

} // namespace zrv::common_atoms
