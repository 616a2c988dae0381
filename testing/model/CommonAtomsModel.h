// The peer's model of the modular devices' atoms: the peer side of
// zorva_common_atoms (namespace standin::zrv::common_atoms) with the peer
// side of tresk (standin::tresk).
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace standin {

// Adds the peer side of zorva_common_atoms to a model that holds the peer's
// core modules (addCoreModules), unless it exists, and initialises it, after
// the peer side of tresk (unless that exists), which it uses. Each module
// exists once per process: only one model holds it.
void addCommonAtomsModule(ostrel::core::Model* model);

} // namespace standin
