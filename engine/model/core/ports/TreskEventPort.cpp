/*
 * Packs event size and port kind into one code.
 */
#include "engine/model/core/ports/TreskEventPort.h"

namespace zrv::core {

uint32_t TreskEventPort::getEnginePortType() const noexcept
{
    // The mask keeps a large size out of higher bits.
    const uint32_t payload = static_cast<uint32_t>(getEventDataSize()) & 0x7fffu;
    return engine::kCustomEventPortFlag | (getIsValuePort() ? engine::kCustomDiscretePortFlag : 0u) | payload;
}

} // namespace zrv::core
