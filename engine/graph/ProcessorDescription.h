// What a processor is made from: its oversampling shift and the port type
// codes of its inports and outports (Ports.h), the creator of its class and
// the atom it was made for. Built on the model thread; owned by the node
// once delivered.
#pragma once

#include "engine/graph/Arguments.h"

#include <cstdint>

namespace zrv::core {
class Atom;
}

namespace engine {

class ProcessorCreatorSingletonBase;

struct ProcessorDescription {
    // 0 (none) to 4 (x16): audio outports get the engine block size << shift.
    int32_t oversamplingShift = 0;
    PortTypeList inportTypes;
    PortTypeList outportTypes;
    ProcessorCreatorSingletonBase* creator = nullptr;
    zrv::core::Atom* atom = nullptr; // null for descriptions made outside atoms
};

// The block size of the current engine, which sizes the audio outports that
// processors make (0 while no engine is current). The engine sets it when it
// becomes current and clears it when it goes; tests set it themselves. Any
// thread.
int32_t currentEngineBlockSize() noexcept VANTOR_NONBLOCKING;
void setCurrentEngineBlockSize(int32_t frames) noexcept;

} // namespace engine
