#include "engine/model/core/IndexedValueAtom.h"

namespace zrv::core {

void IndexedValueAtom::invalidateValueType() {}

} // namespace zrv::core
