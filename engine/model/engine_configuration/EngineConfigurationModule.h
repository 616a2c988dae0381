// Registration of the engine-configuration model: the module
// zorva_engine_configuration in the engine's model, after the preferences
// model it uses.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace zrv::engine_configuration {

// Registers the preferences model (registerPreferencesModule, which brings
// the core modules), then adds zorva_engine_configuration to the model and
// initialises it; once zorva_engine_configuration exists, does nothing. Each
// module exists once per process, so only one model holds them. Start-up
// thread, before any model runs; a failure while building the definitions
// propagates, with what was built released.
void registerEngineConfigurationModule(ostrel::core::Model& model);

} // namespace zrv::engine_configuration
