// Registration of the preferences model: the module zorva_preferences in the
// engine's model, after the core modules it uses.
#pragma once

namespace ostrel::core {
class Model;
} // namespace ostrel::core

namespace zrv::preferences {

// Registers the core modules (registerCoreModules), then adds
// zorva_preferences to the model and initialises it; once zorva_preferences
// exists, does nothing. Each module exists once per process, so only one
// model holds them. Start-up thread, before any model runs; a failure while
// building the definitions propagates, with what was built released.
void registerPreferencesModule(ostrel::core::Model& model);

} // namespace zrv::preferences
