// Registration of the common-atoms model: the module zorva_common_atoms in
// the engine's model, after the core modules and tresk, which it uses.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace zrv::common_atoms {

// Registers the core modules (registerCoreModules) and tresk
// (registerTreskModule), then adds zorva_common_atoms and initialises it
// (its used modules, then the three passes over its classes); once the
// module exists, does nothing. The
// module exists once per process, so only one model holds it. Start-up
// thread, before any model runs.
void registerCommonAtomsModule(ostrel::core::Model& model);

} // namespace zrv::common_atoms
