/*
 * Stores the signal count through the base class and then posts the value to the node without
 * comparing it with the previous count.
 */
#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

void LightweightOscilloscopeAtom::applySignalsCount(int32_t value)
{
    LightweightOscilloscopeAtomBase::applySignalsCount(value);
    sendMessageToNode(lightweight_oscilloscope_messages::kSignalsCountMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
