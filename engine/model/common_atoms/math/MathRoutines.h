// The routine choices of ScalarCapableTwoOpAtomProcessor and
// OneInputProcessor, and the routines of operations that the buffer library
// has no fixed-layout member for: KernelRoutines<Op> runs Op (a functor on
// groups of 4 floats, BufferKernels.h) in every layout. Internal to the
// math and logic processors' sources.
#pragma once

#include "engine/model/common_atoms/math/MathAtomProcessors.h"
#include "engine/model/common_atoms/math/SignalInputs.h"

#include "engine/dsp/BufferKernels.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/SilentProcessor.h"

#include <algorithm>

namespace zrv::common_atoms {

// Supplies the five static members that chooseCallback expects of a Routines type, all with the
// same parameters. Op is default-constructed on each call, so it needs a default constructor and
// can carry nothing from one block to the next.
template <class Op>
struct KernelRoutines {
    using AudioBuffer = engine::AudioBuffer;

    static void mono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                     int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        engine::kernels::apply(dst, 1, frames, Op{}, engine::kernels::In{a}, engine::kernels::In{b});
    }
    static void stereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                       int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        engine::kernels::apply(dst, 2, frames, Op{}, engine::kernels::In{a}, engine::kernels::In{b});
    }
    static void stereoWithScalar(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        // Mono presents the one-channel b to both output channels. For an adding Op, a frame a =
        // (1, 2) with b = 10 gives (11, 12).
        engine::kernels::apply(dst, 2, frames, Op{}, engine::kernels::In{a}, engine::kernels::Mono{b, 2});
    }
    static void wide(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                     int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        // The channel count is read from dst at run time, so this one routine serves both four and
        // eight channels, where mono and stereo pass a constant.
        engine::kernels::apply(dst, dst.channels, frames, Op{}, engine::kernels::In{a}, engine::kernels::In{b});
    }
    static void wideWithScalar(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                               int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        engine::kernels::apply(dst, dst.channels, frames, Op{}, engine::kernels::In{a},
                               engine::kernels::Mono{b, dst.channels});
    }
};

template <class Routines, ScalarCapableTwoOpAtomProcessor::Layout L>
void ScalarCapableTwoOpAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    constexpr bool scalar = L == Layout::stereoWithScalar || L == Layout::wideWithScalar;
    const engine::AudioBuffer& a = signalOrSilence(&mA, *mSilence);
    const engine::AudioBuffer& b = signalOrSilence(&mB, scalar ? *mMonoSilence : *mSilence);
    // Dereferenced without a check because chooseCallback hands out no callback while the output
    // has no buffer. L was fixed at that same moment, so a change of the output's layout needs the
    // callback chosen again.
    engine::AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = time->frames;
    // L is a compile-time constant, so each instantiation contains just one of these calls and no
    // branch runs per block.
    if constexpr (L == Layout::mono)
        Routines::mono(out, a, b, frames);
    else if constexpr (L == Layout::stereo)
        Routines::stereo(out, a, b, frames);
    else if constexpr (L == Layout::stereoWithScalar)
        Routines::stereoWithScalar(out, a, b, frames);
    else if constexpr (L == Layout::wide)
        Routines::wide(out, a, b, frames);
    else
        Routines::wideWithScalar(out, a, b, frames);
}

// Turns the run-time layout into a template argument once, ahead of processing. All five
// instantiations are named here, so Routines must have all five members to compile, even if some
// layout never occurs. An eight-channel output with the scalar flag set, for example, gets
// wideWithScalar.
template <class Routines>
engine::ProcessCallback ScalarCapableTwoOpAtomProcessor::chooseCallback() noexcept VANTOR_NONBLOCKING
{
    using engine::ProcessCallback;
    if (mOutport.buffer() == nullptr)
        return {};
    switch (layout()) {
    case Layout::mono:
        return ProcessCallback::make<&ScalarCapableTwoOpAtomProcessor::process<Routines, Layout::mono>>(this);
    case Layout::stereo:
        return ProcessCallback::make<&ScalarCapableTwoOpAtomProcessor::process<Routines, Layout::stereo>>(this);
    case Layout::stereoWithScalar:
        return ProcessCallback::make<&ScalarCapableTwoOpAtomProcessor::process<Routines, Layout::stereoWithScalar>>(
            this);
    case Layout::wide:
        return ProcessCallback::make<&ScalarCapableTwoOpAtomProcessor::process<Routines, Layout::wide>>(this);
    case Layout::wideWithScalar:
        return ProcessCallback::make<&ScalarCapableTwoOpAtomProcessor::process<Routines, Layout::wideWithScalar>>(this);
    }
    // Reached only if layout() returns something other than the five enumerators; the empty
    // callback then means no processing.
    return {};
}

template <OneInputProcessor::Map M>
engine::ProcessCallback OneInputProcessor::callbackOf() noexcept VANTOR_NONBLOCKING
{
    // Checks every outport up front, because process dereferences their buffers unchecked. If one
    // is missing, the whole processor gets no callback, so the outports are cleared here: process
    // will not run to write them.
    for (uint32_t k = 0; k < getOutportCount(); ++k) {
        if (getOutport(k) == nullptr || getOutport(k)->ownBuffer() == nullptr) {
            engine::clearOutports(*this);
            return {};
        }
    }
    return engine::ProcessCallback::make<&OneInputProcessor::process<M>>(this);
}

template <OneInputProcessor::Map M>
void OneInputProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // With two inports and three outports pairs is 2: outports 0 and 1 are computed and outport 2
    // is set to zero. With three inports and two outports the third inport is never read.
    const uint32_t pairs = std::min(getInportCount(), getOutportCount());
    for (uint32_t k = 0; k < getOutportCount(); ++k) {
        engine::AudioBuffer& out = *static_cast<engine::AudioBuffer*>(getOutport(k)->ownBuffer());
        if (k >= pairs) {
            engine::setConstantZero(out);
            continue;
        }
        // Silence is looked up per outport by its channel count, since the outports of one
        // processor may differ in layout and a single shared silent buffer would not fit them all.
        const engine::AudioBuffer& silence = *engine::silentOutport(out.channels)->buffer();
        M(out, signalOrSilence(getInport(k), silence), time->frames);
    }
}

} // namespace zrv::common_atoms
