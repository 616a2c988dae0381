// Registration of the DSP-language model modules (tresk, tresk_cache,
// tresk_test) in the engine's model, the process-wide reference to that
// model, and the decoding of a compiler-cache entry.
#pragma once

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {
class Model;
class ReadOptions;
} // namespace ostrel::core

namespace tresk_cache {
class TreskCompilerCacheEntry;
} // namespace tresk_cache

namespace tresk {

// Adds the module tresk to the model and initialises it (its classes in the
// order bool, float, integer, property); once the module exists, does
// nothing. Start-up thread, before any model runs.
void registerTreskModule(ostrel::core::Model& model);

} // namespace tresk

namespace tresk_cache {

// Registers tresk (registerTreskModule), then adds tresk_cache and
// initialises it; once the module exists, does nothing.
void registerTreskCacheModule(ostrel::core::Model& model);

// The engine's model, in which cache entries are decoded: set by the
// start-up before the tresk modules are registered in it, held counted,
// released by an exit handler at process exit (or by setting null). Plain
// pointers without locks: set before any entry is decoded.
void setEngineModel(ostrel::core::Model* model);
ostrel::core::Model* engineModel();

// The read options with which the engine reads model objects: every
// property that is not optional, as the link reads them.
ostrel::core::ReadOptions* engineReadOptions();

// Decodes the compact encoding of one tresk_compiler_cache_entry against the
// engine's model with the engine's read options. Data of another class
// answers null; data that does not decode (ends early, an unknown class or
// enumeration value, a required member missing) raises the reader's
// exception. Without an engine model: "Illegal state: ".
base::core::SmartPtr<TreskCompilerCacheEntry> decodeCompilerCacheEntry(const std::vector<uint8_t>& bytes);

} // namespace tresk_cache

namespace tresk_test {

// Registers tresk and tresk_cache (each does nothing if it exists), then
// adds tresk_test and initialises it; once the module exists, does nothing.
void registerTreskTestModule(ostrel::core::Model& model);

} // namespace tresk_test
