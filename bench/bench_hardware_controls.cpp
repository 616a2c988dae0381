// Direct MIDI input mappings end to end, per MIDI event: the mapping matches
// a control change and decodes it, posts the event through the engine
// configuration to both rings, and the root's drain applies it (16 per
// block) to a relative control mapped onto a decimal value atom. The
// baseline is a bare append and take of the same 32-byte record through the
// same ring type. Both sides run interleaved, block by block; the counters
// are the medians per event and their ratio.

#include "engine/model/engine_configuration/tests/HardwareDocuments.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/hardware/HardwareButtonMappings.h"
#include "engine/model/core/hardware/HardwareControllerMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlParameterMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/nodes/hardware/HardwareControllerEvent.h"
#include "engine/nodes/hardware/HardwareMappingNodes.h"

#include "testing/peer/Documents.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core::HardwareControllerEvent;
using zrv::core::HardwareControllerEventRing;

// Events posted per timed block, and the most that one drain takes.
constexpr uint32_t kBlock = HardwareControllerEvent::BLOCK_EVENTS;

// Builds the model on the first call and returns the same one afterwards. The pool allocator is
// initialised before the model is created, and the static pointer keeps the model alive until
// exit.
ostrel::core::Model* model()
{
    static const SmartPtr<ostrel::core::Model> m = [] {
        base::core::initPoolAllocator();
        const SmartPtr<ostrel::core::Model> made(new ostrel::core::Model());
        zrv::engine_configuration::registerEngineConfigurationModule(*made);
        return made;
    }();
    return m.get();
}

template <typename T>
SmartPtr<T> newObject(ostrel::core::ClassDefinition* cls)
{
    // The new pointer takes its reference within the same expression, before the temporary from
    // makeInstance goes away. If the instance is not a T, the cast yields null and so does the
    // result.
    return SmartPtr<T>(dynamic_cast<T*>(cls->makeInstance().get()));
}

// A configuration whose one mapping turns the relative control (controller
// 10, index 2) by 1/100 per two's-complement step of controller 7, and the
// document side: that control mapped onto a decimal atom, with its nodes.
struct Rig {
    Rig()
    {
        // The comma makes model() run first, so the modules are registered before the instance is
        // asked for.
        zrv::core::ZorvaCoreModule* core = (model(), zrv::core::ZorvaCoreModule::instance());
        const SmartPtr<ostrel::core::ModelObject> read =
            standin::readJSON(hwtest::document({hwtest::relativeMapping(
                                  30, "2s_complement", hwtest::singleMatcher(50, hwtest::controllerIs(7), 7), 100)}),
                              model());
        configuration.reset(dynamic_cast<zrv::engine_configuration::EngineConfiguration*>(read.get()));
        // A plain pointer into the configuration, which the rig must hold for as long as the
        // mapping is used.
        mapping = configuration->getDirectMidiInputMappings(0)->getMapping(0);
        mapping->bindControl();
        // From here on, posted events also reach audioRing, the one that drain() empties.
        configuration->setHardwareEventTarget(&audioRing);

        type = newObject<zrv::core::DecimalValueType>(core->getDecimalValueTypeClass());
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        atom = newObject<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
        atom->setValueTypeRaw(type.get());
        // Starts in the middle of the range. At 1/100 per step a block of 16 moves the atom by
        // 0.16, to 0.66 and then back, well clear of both ends.
        atom->setValueRaw(0.5);
        atom->provideNode();
        parameter = newObject<zrv::core::RelativeHardwareControlParameterMapping>(
            core->getRelativeHardwareControlParameterMappingClass());
        parameter->setParameterRaw(atom.get());
        parameter->setMaxNormalizedValueRaw(1.0);
        parameter->setSensitivityRaw(1.0);
        relative =
            newObject<zrv::core::RelativeHardwareControlMappings>(core->getRelativeHardwareControlMappingsClass());
        relative->setSensitivityRaw(1.0);
        relative->insertParameterMapping(parameter.get(), 0);
        // The button and the pad only fill indices 0 and 1, so that the relative control lands on
        // index 2, the one the mapping addresses.
        button = newObject<zrv::core::HardwareButtonMappings>(core->getHardwareButtonMappingsClass());
        pad = newObject<zrv::core::HardwareButtonMappings>(core->getHardwareButtonMappingsClass());
        controller = newObject<zrv::core::HardwareControllerMappings>(core->getHardwareControllerMappingsClass());
        controller->setHardwareControllerIdRaw(hwtest::kController);
        controller->insertHardwareControl(button.get(), 0);
        controller->insertHardwareControl(pad.get(), 1);
        controller->insertHardwareControl(relative.get(), 2);
        // Asked for last, when the controls and their parameter mapping are all in place. The node
        // stays null if it is of another type.
        node = dynamic_cast<zrv::core::HardwareControllerMappingsNode*>(controller->provideNode());
    }
    // Detaches the ring while it still exists: audioRing is declared last, so it is destroyed
    // first, before the configuration that points at it.
    ~Rig() { configuration->setHardwareEventTarget(nullptr); }

    // The root's drain of one block.
    uint32_t drain() noexcept
    {
        std::array<HardwareControllerEvent, kBlock> taken;
        // May return fewer than kBlock, down to 0 for an empty ring; only the first n entries are
        // applied.
        const uint32_t n = audioRing.takeUpTo(taken.data(), kBlock);
        for (uint32_t i = 0; i < n; ++i)
            taken[i].apply(&node, 1);
        return n;
    }

    SmartPtr<zrv::engine_configuration::EngineConfiguration> configuration;
    zrv::engine_configuration::DirectMidiInputMapping* mapping = nullptr;
    SmartPtr<zrv::core::DecimalValueType> type;
    SmartPtr<zrv::core::DecimalValueAtom> atom;
    SmartPtr<zrv::core::RelativeHardwareControlParameterMapping> parameter;
    SmartPtr<zrv::core::RelativeHardwareControlMappings> relative;
    SmartPtr<zrv::core::HardwareButtonMappings> button;
    SmartPtr<zrv::core::HardwareButtonMappings> pad;
    SmartPtr<zrv::core::HardwareControllerMappings> controller;
    zrv::core::HardwareControllerMappingsNode* node = nullptr;
    HardwareControllerEventRing audioRing;
};

// Runs f once and returns the elapsed nanoseconds on a clock that never steps backwards.
template <typename F>
double timeBlock(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Sorts the caller's vector in place and takes the upper middle: for 20000 values, index 10000.
// The vector must not be empty.
double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_MatchPostApplyAgainstBarePushPop(benchmark::State& state)
{
    auto rig = std::make_unique<Rig>();
    auto bare = std::make_unique<HardwareControllerEventRing>();
    std::array<HardwareControllerEvent, kBlock> out{};
    HardwareControllerEvent record;
    record.kind = HardwareControllerEvent::RELATIVE_ADJUSTMENT;
    std::vector<double> mapped, baseline;
    // Room for one entry per iteration, so that no reallocation falls between the timed blocks.
    mapped.reserve(static_cast<size_t>(state.max_iterations));
    baseline.reserve(static_cast<size_t>(state.max_iterations));
    // Its parity picks the controller value: 1 on even turns and 127 on odd ones, which is -1 in
    // 7-bit two's complement (127 - 128).
    uint32_t turn = 0;
    uint64_t applied = 0;
    for (auto _ : state) {
        // Turns of +1 and -1 steps, so the atom stays inside its range.
        const uint32_t value = (turn++ & 1) == 0 ? 1 : 127;
        // Times 16 matches and posts plus the one drain that applies them, then divides by 16 for
        // the cost per event.
        mapped.push_back(
            timeBlock([&] {
                for (uint32_t i = 0; i < kBlock; ++i)
                    rig->mapping->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(7, value)}, i);
                applied += rig->drain();
            }) /
            kBlock);
        baseline.push_back(timeBlock([&] {
                               for (uint32_t i = 0; i < kBlock; ++i) {
                                   // Only the value changes per record; the kind was set once
                                   // before the loop.
                                   record.value = i;
                                   bare->append(record);
                               }
                               benchmark::DoNotOptimize(bare->takeUpTo(out.data(), kBlock));
                           }) /
                           kBlock);
        state.PauseTiming();
        // Empties the configuration's other ring, which would otherwise keep filling from block to
        // block. It happens outside both timeBlock calls, so neither median includes it; the pause
        // keeps it out of the benchmark's own time.
        while (rig->configuration->drainHardwareControlEvents() != 0) {} // the model thread's share
        state.ResumeTiming();
    }
    const double m = median(mapped), b = median(baseline);
    state.counters["mapped_ns_per_event"] = m;
    state.counters["bare_push_pop_ns"] = b;
    // Reports 0 instead of dividing when the baseline median is zero.
    state.counters["ratio"] = b > 0 ? m / b : 0;
    // With nothing dropped this comes to 16 times 20000, or 320000. A smaller count means that
    // some timed events never reached the atom.
    state.counters["applied"] = static_cast<double>(applied);
    state.counters["dropped"] = static_cast<double>(rig->audioRing.dropped());
}
// A fixed count, which also fixes how many samples each median is taken from.
BENCHMARK(BM_MatchPostApplyAgainstBarePushPop)->Iterations(20000);

} // namespace

BENCHMARK_MAIN();
