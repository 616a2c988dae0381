#include "engine/model/core/routing/ControlScriptNoteSource.h"

namespace zrv::core {

void ControlScriptNoteSource::applyIncludeInAllInputs(bool value)
{
    ControlScriptNoteSourceBase::applyIncludeInAllInputs(value);
    sendMessageToNode(kIncludeInAllInputsMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
