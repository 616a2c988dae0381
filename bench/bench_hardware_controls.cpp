// The direct MIDI input mappings' per-event path on a MIDI input's thread:
// match, decode and append the fired record to the report ring, against the
// bare append of a record to that ring (and its take, as the drain would).
//
// Both sides run interleaved in blocks of 1024 events; each benchmark
// reports the median nanoseconds per record of both sides and their ratio
// (that the mapping side allocates nothing is a real-time test's).
//
// Mappings: a 2's-complement encoder on one controller (one event, one
// record), and a 14-bit fader joined from two controllers (two events, one
// record).
#include "engine/model/core/hardware/HardwareControllerEvent.h"
#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"
#include "engine/model/engine_configuration/SequencedMidiEventValueMatcher.h"
#include "engine/model/engine_configuration/SingleMidiEventValueMatcher.h"

#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace zrv::engine_configuration;

ZorvaEngineConfigurationModule* module()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        const SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        registerEngineConfigurationModule(*m);
        return m;
    }();
    return ZorvaEngineConfigurationModule::instance();
}

std::vector<int8_t> bytesOf(const std::vector<int64_t>& codes)
{
    std::vector<int8_t> bytes;
    for (int64_t code : codes)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(code) >> shift)));
    return bytes;
}

// Controller `number` on channel 1; its value is the second data byte.
SmartPtr<MidiEventValueMatcher> controller(int32_t number)
{
    const auto matcher = module()->getSingleMidiEventValueMatcherClass()->makeInstanceAs<SingleMidiEventValueMatcher>();
    matcher->setEventMatcherExpressionDataRaw(bytesOf({0, 3, 23, 21, 0xB0, 3, 24, 21, number}));
    matcher->setValueExpressionDataRaw(bytesOf({25}));
    matcher->setValueBitCountRaw(7);
    matcher->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
    return SmartPtr<MidiEventValueMatcher>(matcher.get());
}

// The engine's sink as the mappings meet it: the record goes into the ring.
class RingSink final : public HardwareControlEventSink {
public:
    explicit RingSink(HardwareControllerEventRing& ring) : mRing(ring) {}
    void postFromApplication(const HardwareControllerEvent&) override {}
    void postFromMidi(const HardwareControllerEvent& event) noexcept VANTOR_NONBLOCKING override
    {
        mRing.append(event);
    }

private:
    HardwareControllerEventRing& mRing;
};

constexpr uint32_t change(uint32_t number, uint32_t value) { return 0xB0 | number << 8 | value << 16; }

struct Side {
    std::vector<double> nsPerEvent;
    double median()
    {
        std::sort(nsPerEvent.begin(), nsPerEvent.end());
        return nsPerEvent[nsPerEvent.size() / 2];
    }
};

template <typename F>
double timeBlock(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kBlock = 1024;

// messages: the MIDI events of one block, `records` the records they fire.
void run(benchmark::State& state, DirectMidiInputMapping& mapping, const std::vector<uint32_t>& messages, int records)
{
    auto ring = std::make_unique<HardwareControllerEventRing>();
    RingSink sink(*ring);
    setHardwareControlEventSink(&sink);
    mapping.bindControl();
    HardwareControllerEvent record;
    record.kind = HardwareControllerEvent::RELATIVE_ADJUSTMENT;
    Side mapped, bare;
    mapped.nsPerEvent.reserve(static_cast<size_t>(state.max_iterations));
    bare.nsPerEvent.reserve(static_cast<size_t>(state.max_iterations));
    HardwareControllerEvent out;
    for (auto _ : state) {
        double ns = timeBlock([&] {
            for (const uint32_t message : messages) {
                mapping.processMidiEvent(engine::MidiEvent{0, message}, 1);
                while (ring->take(out))
                    benchmark::DoNotOptimize(out);
            }
        });
        mapped.nsPerEvent.push_back(ns / static_cast<double>(records));
        ns = timeBlock([&] {
            for (int i = 0; i < records; ++i) {
                record.value = i;
                ring->append(record);
                while (ring->take(out))
                    benchmark::DoNotOptimize(out);
            }
        });
        bare.nsPerEvent.push_back(ns / static_cast<double>(records));
    }
    setHardwareControlEventSink(nullptr);
    const double m = mapped.median(), b = bare.median();
    state.counters["mapped_ns_per_record"] = m;
    state.counters["bare_append_ns"] = b;
    state.counters["ratio"] = b > 0 ? m / b : 0;
    state.counters["dropped"] = static_cast<double>(ring->dropped());
}

void BM_EncoderEventAgainstBareAppend(benchmark::State& state)
{
    const auto control = module()->getRelativeHardwareControlClass()->makeInstanceAs<RelativeHardwareControl>();
    const auto mapping = module()
                             ->getDirectMidiRelativeHardwareControl2sComplementAdjustmentMappingClass()
                             ->makeInstanceAs<DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping>();
    mapping->setHardwareControlRaw(control.get());
    mapping->setMidiEventValueMatcherRaw(controller(7).get());
    mapping->setNumStepsForOneRotationRaw(64);
    mapping->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
    std::vector<uint32_t> messages;
    for (int i = 0; i < kBlock; ++i)
        messages.push_back(change(7, 1 + static_cast<uint32_t>(i % 127))); // never 0: every event fires
    run(state, *mapping, messages, kBlock);
}
BENCHMARK(BM_EncoderEventAgainstBareAppend)->Iterations(400);

void BM_FourteenBitFaderAgainstBareAppend(benchmark::State& state)
{
    const auto control = module()->getAbsoluteHardwareControlClass()->makeInstanceAs<AbsoluteHardwareControl>();
    const auto sequenced =
        module()->getSequencedMidiEventValueMatcherClass()->makeInstanceAs<SequencedMidiEventValueMatcher>();
    sequenced->setFirstValueMatcherRaw(controller(7).get());
    sequenced->setSecondValueMatcherRaw(controller(39).get());
    sequenced->setAreMostSignificantBitInFirstEventRaw(true);
    sequenced->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
    const auto mapping = module()
                             ->getDirectMidiAbsoluteHardwareControlAdjustmentMappingClass()
                             ->makeInstanceAs<DirectMidiAbsoluteHardwareControlAdjustmentMapping>();
    mapping->setHardwareControlRaw(control.get());
    mapping->setMidiEventValueMatcherRaw(sequenced.get());
    mapping->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
    std::vector<uint32_t> messages;
    for (int i = 0; i < kBlock; ++i) {
        messages.push_back(change(7, static_cast<uint32_t>(i >> 3) & 0x7F));
        messages.push_back(change(39, static_cast<uint32_t>(i) & 0x7F));
    }
    run(state, *mapping, messages, kBlock);
}
BENCHMARK(BM_FourteenBitFaderAgainstBareAppend)->Iterations(400);

} // namespace

BENCHMARK_MAIN();
