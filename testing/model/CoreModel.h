// The peer's model of documents of the engine's core model: the peer sides
// of zorva_core_enums and zorva_core (namespace standin::zrv).
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace standin {

// The process-wide model holding the peer sides of zorva_core_enums and
// zorva_core, built on the first call and released at exit. Any thread.
ostrel::core::Model* coreModel();

// Adds the peer sides of zorva_core_enums and zorva_core to a model of the
// caller's, for one that holds a further module of its own. Each module
// exists once per process: only one model holds them.
void addCoreModules(ostrel::core::Model* model);

} // namespace standin
