// The audio voice combiner per block of 128 stereo frames with 320 voices
// all fading out (1000 ms; a stopped voice is released again at once),
// against the audio voice sum of the same 320 voices (all playing) in the
// same run.
#include "bench/VoiceBenchRig.h"

#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceSumAtom.h"
#include "engine/model/common_atoms/voices/VoiceCombiningNodes.h"
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "zorva_common_atoms/AudioVoiceCombinerAtomClass.h"
#include "zorva_common_atoms/AudioVoiceSumAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace ca = zrv::common_atoms;

using voice_bench::kFrames;
// Sizes the processor, the module's voice table and the source list alike, so index v means the
// same voice in all three.
constexpr int32_t kVoices = 320;

// Per-sample stereo sources, one per voice.
std::vector<std::unique_ptr<engine::AudioOutport>> makeSources()
{
    std::vector<std::unique_ptr<engine::AudioOutport>> sources;
    // Sample i of voice v is ((v + i) % 97) / 1000, so the values run from 0 to 0.096 and
    // neighbouring voices are shifted by one step: voice 1 starts at 0.001, voice 96 at 0.096 and
    // voice 97 at 0 again. The inner loop covers kFrames * 2 samples, enough for both channels.
    for (int32_t v = 0; v < kVoices; ++v) {
        sources.push_back(std::make_unique<engine::AudioOutport>(kFrames, 2));
        engine::AudioBuffer& buffer = *sources.back()->buffer();
        buffer.mode = 2;
        for (int32_t i = 0; i < kFrames * 2; ++i)
            buffer.samples()[i] = 0.001f * static_cast<float>((v + i) % 97);
    }
    // The vector owns the outports while the nodes are given raw pointers, so a caller has to keep
    // it alive for as long as its node is processed.
    return sources;
}

// The atom's node with one processor of kVoices voices, under a module that
// is not true mono.
ca::VoiceReducerAtomNode* build(zrv::core::Atom& atom, voice_bench::BenchModule& module)
{
    // The result may be null. Both callers test it and skip the benchmark with an error before
    // anything is connected.
    return voice_bench::buildNode<ca::VoiceReducerAtomNode>(atom, module, kVoices);
}

void BM_VoiceCombinerFading(benchmark::State& state)
{
    voice_bench::prepareEngine();
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    const auto atom = ca::ZorvaCommonAtomsModule::instance()
                          ->getAudioVoiceCombinerAtomClass()
                          ->makeInstanceAs<ca::AudioVoiceCombinerAtom>();
    atom->applyChannelCount(zrv::core::ChannelCount::stereo());
    atom->setFadeOutTimeRaw(1000);
    // The order of these calls matches the indices used below: the audio inport is 0, the boolean
    // inport is 1, and the audio port added with false is read as outport 0.
    voice_bench::addPort(*atom, core->getAudioPortClass(), true);
    voice_bench::addPort(*atom, core->getBooleanPortClass(), true);
    voice_bench::addPort(*atom, core->getAudioPortClass(), false);
    voice_bench::BenchModule module(kVoices, false);
    ca::VoiceReducerAtomNode* node = build(*atom, module);
    if (node == nullptr) {
        state.SkipWithError("no node");
        return;
    }
    const auto sources = makeSources();
    // One gate outport serves all the voices. Nothing is written to it, so what starts each fade
    // is the voice table, set in the loop below.
    engine::EventOutport gate(25, 4);
    for (int32_t v = 0; v < kVoices; ++v) {
        node->connectVoiceInport(0, static_cast<uint32_t>(v), sources[static_cast<size_t>(v)].get());
        node->connectVoiceInport(1, static_cast<uint32_t>(v), &gate);
    }
    engine::BlockTimeInfo time = voice_bench::blockTime();
    for (auto _ : state) {
        // A voice found in state 0 is put back into state 3 before the block; without this the
        // later iterations would measure voices that have already ended. The counter is spread by
        // voice number: with 128 frames, voice 5 gets -5 and voice 130 gets -2. This scan is
        // inside the timed loop, so its cost is part of the result.
        for (int32_t v = 0; v < kVoices; ++v)
            if (module.table.getState(v) == 0) {
                module.table.setState(v, 3);
                module.table.setCounter(v, -(v % kFrames));
            }
        // Raised before the call, so no two calls carry the same block number.
        ++time.blockCounter;
        engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    benchmark::DoNotOptimize(node->getOutport(0));
    // Items are frames of the one combined output, not frames times voices, which keeps the rate
    // comparable with BM_VoiceSum.
    state.SetItemsProcessed(state.iterations() * kFrames);
    // The atom drops its pointer before the node is deleted here, so it isn't left pointing at
    // freed memory.
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(BM_VoiceCombinerFading);

void BM_VoiceSum(benchmark::State& state)
{
    voice_bench::prepareEngine();
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    const auto atom =
        ca::ZorvaCommonAtomsModule::instance()->getAudioVoiceSumAtomClass()->makeInstanceAs<ca::AudioVoiceSumAtom>();
    atom->applyChannelCount(zrv::core::ChannelCount::stereo());
    voice_bench::addPort(*atom, core->getAudioPortClass(), true);
    voice_bench::addPort(*atom, core->getAudioPortClass(), false);
    voice_bench::BenchModule module(kVoices, false);
    ca::VoiceReducerAtomNode* node = build(*atom, module);
    if (node == nullptr) {
        state.SkipWithError("no node");
        return;
    }
    const auto sources = makeSources();
    // State 1 is set once, with no renewal inside the loop as the combiner needs. The timed part
    // is therefore just the block counter and the callback.
    for (int32_t v = 0; v < kVoices; ++v) {
        node->connectVoiceInport(0, static_cast<uint32_t>(v), sources[static_cast<size_t>(v)].get());
        module.table.setState(v, 1);
    }
    engine::BlockTimeInfo time = voice_bench::blockTime();
    for (auto _ : state) {
        ++time.blockCounter;
        engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    benchmark::DoNotOptimize(node->getOutport(0));
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Same order as in the combiner benchmark: detach from the atom, then delete. The sources go
    // last, at the end of the scope.
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(BM_VoiceSum);

} // namespace

BENCHMARK_MAIN();
