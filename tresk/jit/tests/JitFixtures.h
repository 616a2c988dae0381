// Cache entries over the JIT fixtures (gain.c, voices.c, the .ll files) for
// the pool and worker tests, on an engine model of their own.
#pragma once

#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <string>

namespace tresk::jit::testing {

// The text of a fixture file: a generated .ll of the build tree, else a
// file beside the sources.
std::string readFixture(const std::string& file);

struct EntrySpec {
    std::string ir;
    // The entry points are prefix + "_construct", "_destruct", "_start",
    // "_stop", "_process", "_sizeof", "_init_value_outports", and the mono
    // ones "_mono_construct", "_mono_destruct", "_mono_sizeof".
    std::string prefix;
    std::string name = "fixture";
    bool polyphonic = false;
    bool monoSymbols = false;
    int32_t audioInputs = 1;
    int32_t audioOutputs = 1;
    int32_t eventOutputs = 1;
};

// A new cache entry: 48000 Hz, 64 frames, mono audio ports with engine
// indices 0, 1, ..., event outputs of 16-byte events.
base::core::SmartPtr<tresk_cache::TreskCompilerCacheEntry> makeEntry(const EntrySpec& spec);

// Sets one entry-point name by its suffix ("process", "mono_sizeof", ...).
void setSymbol(tresk_cache::TreskCompilerCacheEntry& entry, const std::string& suffix, const std::string& name);

} // namespace tresk::jit::testing
