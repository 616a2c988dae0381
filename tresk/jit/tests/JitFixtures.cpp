/*
 * Builds cache entries in memory for the JIT tests and reads the IR text they carry. makeEntry
 * creates the entry through the engine model, sets defaults, then overrides the fields the tests
 * rely on: setSymbol stores each entry-point name, and the port helper makes the ports that are
 * inserted one by one. Nothing is compiled here, so a wrong symbol or a surplus port shows only
 * when a worker takes the entry.
 */
#include "tresk/jit/tests/JitFixtures.h"

#include "engine/model/tresk/testing/TreskTestModel.h"

#include "tresk_cache/PortInfo.h"
#include "tresk_cache/PortKind.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/PropertyDefinition.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tresk::jit::testing {

using base::core::SmartPtr;
using base::core::String;
using tresk_cache::PortInfo;
using tresk_cache::TreskCompilerCacheEntry;

namespace {

ostrel::core::Model* model() { return tresk_testing::engineModel(); }

using tresk_testing::setToDefaults;

SmartPtr<PortInfo> port(int32_t index, tresk_cache::PortKind* kind, bool input)
{
    const SmartPtr<PortInfo> p = model()->findClassById(2428)->makeInstanceAs<PortInfo>();
    // Defaults come first; applied later, they could overwrite the values set below.
    setToDefaults(p.get());
    p->applyName(String(std::string("p").append(std::to_string(index))));
    p->applyIndex(index);
    p->applyChannelCount(1);
    p->applyKind(kind);
    p->applyIsInput(input);
    p->applyIsCompressedMask(0);
    // Only the event size depends on the kind: 16 for event ports, 0 for others, while the channel
    // count is 1 for both.
    p->applyEventSize(kind == tresk_cache::PortKind::event() ? 16 : 0);
    return p;
}

} // namespace

std::string readFixture(const std::string& file)
{
    for (const std::string& folder : {std::string(VANTOR_JIT_FIXTURES), std::string(VANTOR_JIT_SOURCES)}) {
        // Binary mode keeps line ends as stored, so the text, which is the pool's key, matches the
        // file byte for byte.
        std::ifstream in(folder + "/" + file, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    throw std::runtime_error("no fixture " + file);
}

void setSymbol(TreskCompilerCacheEntry& entry, const std::string& suffix, const std::string& name)
{
    const String value(name);
    // An unknown suffix throws at the end of the chain, so a mistyped one fails the test instead
    // of leaving a symbol unset.
    if (suffix == "construct")
        entry.applyConstructorSymbol(value);
    else if (suffix == "destruct")
        entry.applyDestructorSymbol(value);
    else if (suffix == "start")
        entry.applyStartSymbol(value);
    else if (suffix == "stop")
        entry.applyStopSymbol(value);
    else if (suffix == "process")
        entry.applyProcessSymbol(value);
    else if (suffix == "sizeof")
        entry.applySizeofSymbol(value);
    else if (suffix == "init_value_outports")
        entry.applyInitValueOutportsSymbol(value);
    else if (suffix == "mono_construct")
        entry.applyMonoConstructorSymbol(value);
    else if (suffix == "mono_destruct")
        entry.applyMonoDestructorSymbol(value);
    else if (suffix == "mono_sizeof")
        entry.applyMonoSizeofSymbol(value);
    else
        throw std::invalid_argument(suffix);
}

SmartPtr<TreskCompilerCacheEntry> makeEntry(const EntrySpec& spec)
{
    SmartPtr<ostrel::core::ModelObject> made;
    model()->findClassById(2427)->newInstance(made);
    SmartPtr<TreskCompilerCacheEntry> entry(dynamic_cast<TreskCompilerCacheEntry*>(made.get()));
    setToDefaults(entry.get());
    entry->applyLlvmIr(String(spec.ir));
    entry->applyName(String(spec.name));
    entry->applySampleRate(48000);
    entry->applyBlockSize(64);
    entry->applyIsPolyphonic(spec.polyphonic);
    // The prefix "gain" gives "gain_construct", "gain_process" and so on; the IR must define
    // functions of these names.
    for (const char* suffix : {"construct", "destruct", "start", "stop", "process", "sizeof", "init_value_outports"})
        setSymbol(*entry, suffix, spec.prefix + "_" + suffix);
    // Independent of polyphonic, so a test can set one without the other; the worker looks up the
    // mono names only when both are given.
    if (spec.monoSymbols) {
        for (const char* suffix : {"mono_construct", "mono_destruct", "mono_sizeof"})
            setSymbol(*entry, suffix, spec.prefix + "_" + suffix);
    }
    // One counter runs through all three loops, while the insert position restarts at 0 in each.
    // The default spec yields audio input 0, audio output 1 and event output 2, each at position 0
    // of its own list.
    int32_t index = 0;
    for (int32_t i = 0; i < spec.audioInputs; ++i)
        entry->insertAudioInput(port(index++, tresk_cache::PortKind::audio(), true).get(), static_cast<uint64_t>(i));
    for (int32_t i = 0; i < spec.audioOutputs; ++i)
        entry->insertAudioOutput(port(index++, tresk_cache::PortKind::audio(), false).get(), static_cast<uint64_t>(i));
    for (int32_t i = 0; i < spec.eventOutputs; ++i)
        entry->insertEventOutput(port(index++, tresk_cache::PortKind::event(), false).get(), static_cast<uint64_t>(i));
    return entry;
}

} // namespace tresk::jit::testing
