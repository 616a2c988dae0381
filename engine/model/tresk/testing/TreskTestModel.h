// The engine's model for tests and benchmarks of the DSP-language models:
// tresk, tresk_cache and tresk_test registered as the start-up registers
// them, and model objects set to their defaults.
//
// Test thread (standing for the start-up and model threads).
#pragma once

namespace ostrel::core {
class Model;
class ModelObject;
} // namespace ostrel::core

namespace tresk_testing {

// The engine model (tresk_cache::engineModel) with the three modules: the one
// already set, when a test set one (its common atoms, say), else a new one,
// set as the engine model for the rest of the process. The modules are
// registered at the first call.
ostrel::core::Model* engineModel();

// Every property of the object set to its default.
void setToDefaults(ostrel::core::ModelObject* object);

} // namespace tresk_testing
