// The engine class of note_port: a port of note events. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/NotePortBase.h"

namespace zrv::core {

class NotePort : public FixedTypePort<NotePortBase, kNotePortType> {};

} // namespace zrv::core
