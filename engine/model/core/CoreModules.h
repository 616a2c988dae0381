// Registration of the core model: the modules zorva_core_enums and
// zorva_core in the engine's model.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace zrv::core {

// Adds zorva_core_enums (unless it exists) and zorva_core to the model and
// initialises them; once zorva_core exists, does nothing. Each module exists
// once per process, so only one model holds them. Start-up thread, before
// any model runs; a failure while building the definitions propagates, with
// what was built released.
void registerCoreModules(ostrel::core::Model& model);

} // namespace zrv::core
