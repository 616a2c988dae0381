/*
 * Forwards the all-inputs switch: the base apply runs first, then the same value is posted as a
 * bool argument.
 */
#include "engine/model/core/routing/ControlScriptNoteSource.h"

namespace zrv::core {

void ControlScriptNoteSource::applyIncludeInAllInputs(bool value)
{
    ControlScriptNoteSourceBase::applyIncludeInAllInputs(value);
    sendMessageToNode(control_script_note_source_messages::kIncludeInAllInputsMessage,
                      engine::Arguments::makeBool(value));
}

} // namespace zrv::core
