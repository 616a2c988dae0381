// The peer's model of documents of the engine's core model: the peer sides
// of zorva_core_enums and zorva_core (namespace standin::zrv).
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace standin {

// Adds the peer sides of zorva_core_enums and zorva_core to the model and
// initialises them; the caller may add modules of its own that use them.
// Each module exists once per process: only one model holds them.
void addCoreModules(ostrel::core::Model* model);

} // namespace standin
