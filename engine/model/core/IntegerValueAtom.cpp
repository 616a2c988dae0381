#include "engine/model/core/IntegerValueAtom.h"

#include "engine/graph/Arguments.h"

#include <utility>

namespace zrv::core {

void IntegerValueAtom::applyValue(int32_t value)
{
    IntegerValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(value);
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(kValueMessage, std::move(arguments));
}

} // namespace zrv::core
