// The peer's model of documents of the engine's preferences model: the peer
// side of zorva_preferences (namespace standin::zrv) on top of the core
// model's.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace standin {

// Adds the peer sides of the core modules (addCoreModules) and of
// zorva_preferences to the model and initialises them; the caller may add
// modules of its own that use them. Each module exists once per process:
// only one model holds them.
void addPreferencesModules(ostrel::core::Model* model);

} // namespace standin
