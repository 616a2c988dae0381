// The engine class of note_trigger_port: a port of note trigger events. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/NoteTriggerPortBase.h"

namespace zrv::core {

class NoteTriggerPort : public FixedTypePort<NoteTriggerPortBase, kNoteTriggerPortType> {};

} // namespace zrv::core
