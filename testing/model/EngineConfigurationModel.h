// The peer's model of the engine-configuration document: the peer side of
// zorva_engine_configuration (namespace standin::zrv) on top of the
// preferences model's.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace standin {

// Adds the peer sides of the preferences modules (addPreferencesModules)
// and of zorva_engine_configuration to the model and initialises them. Each
// module exists once per process: only one model holds them.
void addEngineConfigurationModules(ostrel::core::Model* model);

// The process's model of engine-configuration documents: a model holding
// addEngineConfigurationModules, built on the first call (by whichever
// thread comes first) and released at exit. Use it or the function above,
// never both in one process.
ostrel::core::Model* engineConfigurationModel();

} // namespace standin
