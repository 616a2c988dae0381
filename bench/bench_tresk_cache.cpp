// Decoding a compiler-cache entry as the engine does (the compact reader,
// the engine's model and read options) against reading the same entry's JSON
// form with ostrel::json_io, interleaved in one run (bench/Interleaved.h:
// of_baseline is JSON time / compact time). The entry is a program of
// realistic shape: 24 KiB of IR text, eleven entry-point names, two audio
// and two event ports each way, and 32 properties of the three kinds.
#include "bench/Interleaved.h"

#include "engine/model/tresk/TreskModels.h"
#include "engine/model/tresk/testing/TreskTestModel.h"

#include "tresk/TreskBoolProperty.h"
#include "tresk/TreskFloatProperty.h"
#include "tresk/TreskIntegerProperty.h"
#include "tresk_cache/PortInfo.h"
#include "tresk_cache/PortKind.h"
#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using tresk_cache::PortInfo;
using tresk_cache::PortKind;
using tresk_cache::TreskCompilerCacheEntry;

ostrel::core::Model* model() { return tresk_testing::engineModel(); }

// T and classId are paired by hand at each call: 2427 goes with the entry, 2428 with PortInfo, and
// 3365, 3366 and 3368 with the float, integer and bool properties. Defaults are set before the
// object is handed out, so a caller applies just the fields that should differ.
template <typename T>
SmartPtr<T> make(int32_t classId)
{
    const SmartPtr<T> object = model()->findClassById(classId)->makeInstanceAs<T>();
    tresk_testing::setToDefaults(object.get());
    return object;
}

// The kind decides two dependent fields: an audio port gets 2 channels and event size 0, an event
// port 1 channel and event size 24. The kinds are compared by pointer, so they must come from
// PortKind's own accessors.
SmartPtr<PortInfo> port(const std::string& name, int32_t index, PortKind* kind, bool input)
{
    const SmartPtr<PortInfo> p = make<PortInfo>(2428);
    p->applyName(String(name));
    p->applyIndex(index);
    p->applyChannelCount(kind == PortKind::audio() ? 2 : 1);
    p->applyKind(kind);
    p->applyIsInput(input);
    p->applyIsDoublePrecision(false);
    p->applyIsCompressedMask(0);
    p->applyEventSize(kind == PortKind::event() ? 24 : 0);
    return p;
}

// Fills one entry in memory; entry() keeps it, and both serialized forms are written from it.
SmartPtr<TreskCompilerCacheEntry> makeEntry()
{
    const SmartPtr<TreskCompilerCacheEntry> entry = make<TreskCompilerCacheEntry>(2427);
    std::string ir;
    // The size is tested before a line is appended, so the text ends with the first whole line
    // that reaches 24,576 bytes and may pass that mark by less than a line. The running number
    // keeps the lines from being identical.
    for (int i = 0; ir.size() < 24 * 1024; ++i)
        ir += "  %v" + std::to_string(i) + " = fmul fast float %a" + std::to_string(i) + ", 0x3FE0000000000000\n";
    entry->applyKey(String("poly-synth"));
    entry->applySrc(String("voice { out = sin(phase) * gain; }"));
    entry->applyLlvmIr(String(ir));
    // The position in this array ties a name to its setter below, for example symbols[6] to the
    // mono sizeof. A name inserted in the middle shifts the ones after it, so the indices have to
    // move with it.
    const char* symbols[] = {"mono_ctor", "mono_dtor",   "ctor",   "dtor",    "start",
                             "stop",      "mono_sizeof", "sizeof", "process", "init_value_outports"};
    entry->applyMonoConstructorSymbol(String(symbols[0]));
    entry->applyMonoDestructorSymbol(String(symbols[1]));
    entry->applyConstructorSymbol(String(symbols[2]));
    entry->applyDestructorSymbol(String(symbols[3]));
    entry->applyStartSymbol(String(symbols[4]));
    entry->applyStopSymbol(String(symbols[5]));
    entry->applyMonoSizeofSymbol(String(symbols[6]));
    entry->applySizeofSymbol(String(symbols[7]));
    entry->applyProcessSymbol(String(symbols[8]));
    entry->applyInitValueOutportsSymbol(String(symbols[9]));
    entry->applySampleRate(48000);
    entry->applyName(String("Poly Synth"));
    entry->applyLabel(String("Synth"));
    // The port's own index runs on across the kinds while the list position starts again at 0: the
    // audio inputs carry 0 and 1, the event inputs 2 and 3, yet both event inputs sit at positions
    // 0 and 1 of their list. The outputs follow the same scheme.
    for (int32_t i = 0; i < 2; ++i) {
        entry->insertAudioInput(port("in" + std::to_string(i), i, PortKind::audio(), true).get(), i);
        entry->insertAudioOutput(port("out" + std::to_string(i), i, PortKind::audio(), false).get(), i);
        entry->insertEventInput(port("ev_in" + std::to_string(i), 2 + i, PortKind::event(), true).get(), i);
        entry->insertEventOutput(port("ev_out" + std::to_string(i), 2 + i, PortKind::event(), false).get(), i);
    }
    // The remainder picks the kind in turn, which gives 11 float, 11 integer and 10 bool
    // properties. Number 30 is a float: 30 % 3 is 0, and its value is 0.25 * 30 = 7.5, under the
    // maximum of 100. The bound 32 is repeated in the benchmark's decode check, so change both
    // together.
    for (int32_t i = 0; i < 32; ++i) {
        const String name(std::string("param_") + std::to_string(i));
        // Inserting at the current count appends, so the properties stay in the order of their
        // numbers whatever their kind.
        const uint64_t at = entry->getTreskPropertyCount();
        if (i % 3 == 0) {
            const SmartPtr<tresk::TreskFloatProperty> p = make<tresk::TreskFloatProperty>(3365);
            p->applyName(name);
            p->applyValue(0.25 * i);
            p->applyHasMax(true);
            p->applyMax(100.0);
            entry->insertTreskProperty(p.get(), at);
        } else if (i % 3 == 1) {
            const SmartPtr<tresk::TreskIntegerProperty> p = make<tresk::TreskIntegerProperty>(3366);
            p->applyName(name);
            p->applyValue(i);
            p->applyHasMin(true);
            entry->insertTreskProperty(p.get(), at);
        } else {
            const SmartPtr<tresk::TreskBoolProperty> p = make<tresk::TreskBoolProperty>(3368);
            p->applyName(name);
            p->applyValue(true);
            entry->insertTreskProperty(p.get(), at);
        }
    }
    return entry;
}

// Built on the first call and shared from then on. It must not be changed afterwards: the byte
// forms are cached separately and would no longer describe the same entry.
const SmartPtr<TreskCompilerCacheEntry>& entry()
{
    static const SmartPtr<TreskCompilerCacheEntry> made = makeEntry();
    return made;
}

// The overload without a format argument writes the compact form. The bytes are kept in a static,
// so later calls return the same vector without encoding again.
const std::vector<uint8_t>& compactForm()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        entry()->writeToBytes(b, ostrel::core::WriteOptions::DEFAULT);
        return b;
    }();
    return bytes;
}

// The same entry and write options as compactForm(), with the JSON format named explicitly, so the
// two byte strings differ in format and not in content.
const std::vector<uint8_t>& jsonForm()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        entry()->writeToBytes(b, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                              ostrel::core::WriteOptions::DEFAULT);
        return b;
    }();
    return bytes;
}

void BM_CacheEntryCompactDecodeAgainstJsonRead(benchmark::State& state)
{
    // Both results live outside the lambdas: the first callable of a side fills its pointer and
    // the second sets it back to null, so an object from one pass is released before the next pass
    // decodes.
    SmartPtr<TreskCompilerCacheEntry> decoded;
    SmartPtr<ModelObject> read;
    auto ours = bench::side([&] { decoded = tresk_cache::decodeCompilerCacheEntry(compactForm()); },
                            [&] { decoded = nullptr; });
    auto baseline = bench::side(
        [&] {
            // The read starts from the general object class and returns a ModelObject, so the
            // concrete class has to be found from the JSON itself.
            model()->getCoreModule()->getObjectClass()->readObjectFromBytes(
                read, jsonForm(), &ostrel::json_io::JSONSerializationFormat::getInstance(),
                tresk_cache::engineReadOptions());
        },
        [&] { read = nullptr; });
    // Both sides read the whole entry.
    decoded = tresk_cache::decodeCompilerCacheEntry(compactForm());
    // A null result or a wrong property count ends the benchmark with an error before anything is
    // measured, so a failed decode can't show up as a very fast one.
    if (!decoded || decoded->getTreskPropertyCount() != 32) {
        state.SkipWithError("the compact form did not decode");
        return;
    }
    // Releases the object of the check, so the measured passes start with an empty pointer.
    decoded = nullptr;
    bench::runAgainst(state, ours, baseline, 1, static_cast<int64_t>(compactForm().size()));
    state.counters["compact_bytes"] = static_cast<double>(compactForm().size());
    state.counters["json_bytes"] = static_cast<double>(jsonForm().size());
}

} // namespace

// With manual time, Google Benchmark reports what is passed to SetIterationTime and not the length
// of its own loop, which here would hold both sides.
BENCHMARK(BM_CacheEntryCompactDecodeAgainstJsonRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
