#include "engine/model/core/Component.h"

namespace zrv::core {

int32_t Component::getPolyphony() const { return 1; }

void Component::polyphonyChanged() {}

} // namespace zrv::core
