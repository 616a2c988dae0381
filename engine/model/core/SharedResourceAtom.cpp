/*
 * The processor's work is done in its constructor, which builds the ports from the description;
 * the block callback and the message handler are empty.
 */
#include "engine/model/core/SharedResourceAtom.h"

namespace zrv::core {

SharedResourceAtomProcessor::SharedResourceAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

engine::ProcessCallback SharedResourceAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The callback is bound to this object, so it must not be called after the processor is gone.
    return engine::ProcessCallback::make<&SharedResourceAtomProcessor::process>(this);
}

void SharedResourceAtomProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}

void SharedResourceAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessorCreatorSingletonBase* SharedResourceAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<SharedResourceAtomProcessor>::instance();
}

} // namespace zrv::core
