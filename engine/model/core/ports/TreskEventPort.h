// The engine class of tresk_event_port, the port of a compiled atom of the
// DSP language: a custom event port (engine::kCustomEventPortFlag) whose low
// 15 bits carry the event's payload bytes (event_data_size, masked), and a
// custom discrete parameter port (engine::kCustomDiscretePortFlag as well)
// when is_value_port is set. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/TreskEventPortBase.h"

namespace zrv::core {

class TreskEventPort : public TreskEventPortBase {
public:
    uint32_t getEnginePortType() const noexcept override;
};

} // namespace zrv::core
