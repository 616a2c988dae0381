/*
 * Puts an atom's constant into the processing graph as a steady audio output, as a sum or product
 * with an audio input, or as an integer or Boolean event. The constant is copied from the
 * description's atom at construction and replaced later by message 0, so process never goes back
 * to the atom. The two kinds that have no input go to sleep once their value is delivered, and a
 * message wakes them. The operators have an input to follow and run without sleeping.
 */
#include "engine/model/common_atoms/values/ConstantAtomProcessors.h"

#include "engine/model/common_atoms/values/ConstantBooleanValueAtom.h"
#include "engine/model/common_atoms/values/ConstantIntegerValueAtom.h"

#include "engine/graph/BlockTimeInfo.h"

#include "zorva_common_atoms/ConstantAtom.h"

#include <algorithm>
#include <type_traits>

namespace zrv::common_atoms {

namespace {

// Gives 0 when the description has no atom or one of another type, since the cast then yields
// null. The atom's double is narrowed to float here, as it is when a message brings a new value.
float constantOf(const engine::ProcessorDescription& description)
{
    const auto* atom = dynamic_cast<const ConstantAtomBase*>(description.atom);
    return atom != nullptr ? static_cast<float>(atom->getConstantValue()) : 0.0f;
}

template <typename T>
T parameterOf(const engine::ProcessorDescription& description)
{
    // The Boolean and integer atoms have separate base classes, so each type compiles just its own
    // cast. The fallback is false or 0.
    if constexpr (std::is_same_v<T, bool>) {
        const auto* atom = dynamic_cast<const ConstantBooleanValueAtomBase*>(description.atom);
        return atom != nullptr && atom->getConstantValue();
    } else {
        const auto* atom = dynamic_cast<const ConstantIntegerValueAtomBase*>(description.atom);
        return atom != nullptr ? atom->getConstantValue() : 0;
    }
}

int32_t blockFrames(const engine::BlockTimeInfo& time, const engine::AudioBuffer* buffer) noexcept VANTOR_NONBLOCKING
{
    // Held to what the buffer can take: 512 frames asked of a buffer for 256 give 256, and a
    // negative count gives 0.
    return buffer != nullptr ? std::clamp(time.frames, 0, buffer->frameCapacity) : 0;
}

// Wakes a processor that went idle (its callback back, the parent told).
void wake(engine::Processor& processor) noexcept VANTOR_NONBLOCKING
{
    // The flag changes first, so that the refresh passes the new state on to the parent.
    processor.setDisabled(false);
    processor.refreshAndNotifyParent();
}

// The counterpart of wake: the processor stays idle until a message wakes it.
void sleep(engine::Processor& processor) noexcept VANTOR_NONBLOCKING
{
    processor.setDisabled(true);
    processor.refreshAndNotifyParent();
}

} // namespace

// ---- ConstantValueProcessor

ConstantValueProcessor::ConstantValueProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mConstant(constantOf(description))
{
}

void ConstantValueProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Another id or a message without a value leaves both the constant and the sleeping state as
    // they are.
    if (id != 0 || arguments == nullptr || arguments->getCount() < 1)
        return;
    mConstant = static_cast<float>(arguments->getDouble(0));
    wake(*this);
}

engine::ProcessCallback ConstantValueProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ConstantValueProcessor::process>(this);
}

void ConstantValueProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    if (engine::AudioBuffer* out = mOutport.buffer()) {
        // All eight slots hold the same value, so the channels of the output do not differ.
        const float frame[8] = {mConstant, mConstant, mConstant, mConstant, mConstant, mConstant, mConstant, mConstant};
        engine::AudioBuffer::setConstantFrame(*out, frame);
    }
    // The buffer keeps its constant frame, so there is nothing to do again until a message changes
    // the value.
    sleep(*this);
}

// ---- ConstantOperatorProcessor

template <typename X>
ConstantOperatorProcessor<X>::ConstantOperatorProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0))),
      mConstant(constantOf(description))
{
}

template <typename X>
void ConstantOperatorProcessor<X>::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // No wake is needed, because this processor does not put itself to sleep; the next block uses
    // the new value.
    if (id == 0 && arguments != nullptr && arguments->getCount() > 0)
        mConstant = static_cast<float>(arguments->getDouble(0));
}

template <typename X>
engine::ProcessCallback ConstantOperatorProcessor<X>::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ConstantOperatorProcessor<X>::process>(this);
}

template <typename X>
void ConstantOperatorProcessor<X>::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = mOutport.buffer();
    if (out == nullptr)
        return;
    // An unconnected input reads as silence: with a constant of 0.5 the sum is then 0.5 throughout
    // and the product 0.
    const engine::AudioBuffer& in = engine::audioOrSilence(mInport, *mSilence);
    if (in.channels != out->channels)
        return;
    // X supplies the arithmetic as a static function, so the choice between sum and product is
    // made at compile time.
    X::apply(*out, in, mConstant, blockFrames(*time, out));
}

// The member bodies are in this source file, so the variants used elsewhere have to be
// instantiated here.
template class ConstantOperatorProcessor<ConstantAddProcessor>;
template class ConstantOperatorProcessor<ConstantMultiplyProcessor>;

void ConstantAddProcessor::apply(engine::AudioBuffer& out, const engine::AudioBuffer& in, float constant,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer::setSumWithScalar(out, in, constant, frames);
}

void ConstantMultiplyProcessor::apply(engine::AudioBuffer& out, const engine::AudioBuffer& in, float constant,
                                      int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer::setProductWithScalar(out, in, constant, frames);
}

// ---- ConstantParameterProcessor

template <typename T, typename X>
ConstantParameterProcessor<T, X>::ConstantParameterProcessor(const engine::ProcessorDescription& description)
    : mOutport(std::is_same_v<T, bool> ? 25u : 24u, kOutportCapacity), mConstant(parameterOf<T>(description))
{
}

template <typename T, typename X>
void ConstantParameterProcessor<T, X>::handleMessage(int32_t id,
                                                     engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != 0 || arguments == nullptr || arguments->getCount() < 1)
        return;
    if constexpr (std::is_same_v<T, bool>)
        mConstant = arguments->getBool(0);
    else
        mConstant = arguments->getInt(0);
    // Set before waking, so that the next process call finds the new value waiting.
    mPending = true;
    wake(*this);
}

template <typename T, typename X>
engine::ProcessCallback ConstantParameterProcessor<T, X>::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ConstantParameterProcessor<T, X>::process>(this);
}

template <typename T, typename X>
void ConstantParameterProcessor<T, X>::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Drops older events at the start of each run, so that they do not pile up in the outport.
    mOutport.keepLastEventOnly();
    // Sleep comes one block after the event. If a message brings 5, the next block pushes 5 at
    // frame 0 and stays awake; the block after that trims the outport down to that event, finds
    // nothing pending and goes to sleep.
    if (!mPending) {
        sleep(*this);
        return;
    }
    if constexpr (std::is_same_v<T, bool>)
        mOutport.pushBoolEvent(0, mConstant);
    else
        mOutport.pushIntEvent(0, mConstant);
    mPending = false;
}

template class ConstantParameterProcessor<bool, ConstantBooleanValueAtomProcessor>;
template class ConstantParameterProcessor<int32_t, ConstantIntegerValueAtomProcessor>;

} // namespace zrv::common_atoms
