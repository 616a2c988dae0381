/*
 * Gives updateTableOnEngine an empty body, so a call has no effect.
 */
#include "engine/model/common_atoms/LookupTableAtom.h"

namespace zrv::common_atoms {

void LookupTableAtom::updateTableOnEngine() {}

} // namespace zrv::common_atoms
