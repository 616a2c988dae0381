#include "tools/ostrel-mirror/MirrorModel.h"

#include "ostrel/core/registry/Model.h"

// The build names the module's header and class (MIRROR_MODULE_HEADER,
// MIRROR_MODULE_CLASS): it must be the module the peer serves.
#include MIRROR_MODULE_HEADER

namespace ostrel::mirror {

core::Model* mirroredModel() { return core::modelOfModule<MIRROR_MODULE_CLASS>(); }

} // namespace ostrel::mirror
