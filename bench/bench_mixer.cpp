// A track mixer's block with two post-fader sends (volume, pan, the mute
// decision and fade, the output delay, each send's delay, amount and mute,
// all through the real value-atom nodes) against the same gains, mute and
// copies done with plain AudioBuffer arithmetic over the same buffers.
// Times per block; the ratio of the two is what to watch.
#include "bench/CoreModelBench.h"
#include "engine/nodes/tracks/MixerModuleNode.h"
#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/SendValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;

constexpr int32_t kFrames = 256;
constexpr int32_t kSends = 2;

// No engine runs here: the block size and rate its processors are built
// for, and the silent ports its start-up makes.
zrv::core::ZorvaCoreModule* core() { return core_bench::coreWithEngine(kFrames); }

template <typename T>
SmartPtr<T> instanceOf(ostrel::core::ClassDefinition* cls)
{
    return SmartPtr<T>(cls->makeInstanceAs<T>());
}

// A decimal value over [min, max] without smoothing.
template <typename Atom>
SmartPtr<Atom> decimal(ostrel::core::ClassDefinition* cls, double min, double max, double value,
                       std::vector<SmartPtr<zrv::core::DecimalValueType>>& types)
{
    SmartPtr<Atom> atom = instanceOf<Atom>(cls);
    types.push_back(instanceOf<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()));
    types.back()->setMinRaw(min);
    types.back()->setMaxRaw(max);
    types.back()->setParameterSmoothingRaw(false);
    atom->setValueTypeRaw(types.back().get());
    atom->setValueRaw(value);
    return atom;
}

void fill(engine::AudioBuffer& buffer)
{
    for (int32_t i = 0; i < kFrames * 2; ++i)
        buffer.samples()[i] = 0.001f * static_cast<float>(i % 97) - 0.05f;
    buffer.mode = 2;
}

// The mixer's node built from its model objects; no node manager runs here,
// so the rig deletes the node itself and the objects forget it.
struct MixerRig {
    MixerRig()
        : mixer(instanceOf<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass())),
          volume(decimal<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass(), 0.0, 2.0, 0.7, types)),
          pan(decimal<zrv::core::PanValueAtom>(core()->getPanValueAtomClass(), -1.0, 1.0, 0.0, types)),
          mute(instanceOf<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass())),
          input(kFrames, 2)
    {
        core();
        engine::EventStorageReserve::shared().refill();
        mixer->setVolumeRaw(volume.get());
        mixer->setPanRaw(pan.get());
        mixer->setMuteRaw(mute.get());
        for (int32_t i = 0; i < kSends; ++i) {
            sends.push_back(instanceOf<zrv::core::SendModule>(core()->getSendModuleClass()));
            amounts.push_back(
                decimal<zrv::core::SendValueAtom>(core()->getSendValueAtomClass(), 0.0, 1.0, 0.5 + 0.25 * i, types));
            outputs.push_back(instanceOf<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass()));
            outputs.back()->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            sends.back()->setSendAmountRaw(amounts.back().get());
            sends.back()->setSendOutputRaw(outputs.back().get());
            sends.back()->setOutputAlignmentCompensationDelayRaw(0);
            mixer->insertSend(sends.back().get(), static_cast<uint64_t>(i));
        }
        node = static_cast<zrv::core::TrackMixerModuleNode*>(mixer->provideNode());
        node->setSoloAsCueSource(nullptr);
        fill(*input.buffer());
        node->connectInport(0, &input);
        node->setHasSignal(true);
        node->refreshProcessCallback();
        time.frames = kFrames;
        for (int32_t block = 0; block < 8; ++block)
            run();
    }
    ~MixerRig()
    {
        delete node; // with its embedded nodes and the sends' nodes
        for (engine::NodeOwner* owner :
             std::vector<engine::NodeOwner*>{mixer.get(), volume.get(), pan.get(), mute.get()})
            owner->setNode(nullptr);
        for (int32_t i = 0; i < kSends; ++i) {
            sends[static_cast<size_t>(i)]->setNode(nullptr);
            amounts[static_cast<size_t>(i)]->setNode(nullptr);
            outputs[static_cast<size_t>(i)]->setNode(nullptr);
        }
        mixer->removeAllSends();
    }
    void run() { (void)engine::ProcessCallback::invoke(node->processCallback(), &time); }

    std::vector<SmartPtr<zrv::core::DecimalValueType>> types;
    SmartPtr<zrv::core::TrackMixerModule> mixer;
    SmartPtr<zrv::core::VolumeValueAtom> volume;
    SmartPtr<zrv::core::PanValueAtom> pan;
    SmartPtr<zrv::core::MuteValueAtom> mute;
    std::vector<SmartPtr<zrv::core::SendModule>> sends;
    std::vector<SmartPtr<zrv::core::SendValueAtom>> amounts;
    std::vector<SmartPtr<zrv::core::SendAudioSource>> outputs;
    engine::AudioOutport input;
    zrv::core::TrackMixerModuleNode* node = nullptr;
    engine::BlockTimeInfo time;
};

// The mixer's output and a send's: the input times the gains.
bool mixesAsExpected(MixerRig& rig)
{
    const float in = rig.input.buffer()->samples()[0];
    const auto* out = static_cast<const engine::AudioBuffer*>(rig.node->getOutport(0)->resolveBuffer());
    const auto* sent = static_cast<const engine::AudioBuffer*>(rig.node->sendAt(1)->getOutport(0)->resolveBuffer());
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * std::fabs(b) + 1e-6f; };
    return out != nullptr && sent != nullptr && near(out->samples()[0], in * 0.7f) &&
           near(sent->samples()[0], in * 0.7f * 0.75f);
}

void BM_TrackMixerWithTwoSends(benchmark::State& state)
{
    MixerRig rig;
    if (!mixesAsExpected(rig)) {
        state.SkipWithError("the mixer's output is not the input times its gains");
        return;
    }
    for (auto _ : state) {
        rig.run();
        benchmark::DoNotOptimize(rig.node->getOutport(0)->resolveBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TrackMixerWithTwoSends);

// The same work as plain arithmetic: gain and pan per side, the unmuted
// copy, the aligned copy and each send's scaled copy.
void BM_TrackMixerWithTwoSendsPlainBuffers(benchmark::State& state)
{
    core();
    engine::AudioOutport inputPort(kFrames, 2), mixedPort(kFrames, 2), mutedPort(kFrames, 2), alignedPort(kFrames, 2),
        sentPort0(kFrames, 2), sentPort1(kFrames, 2);
    engine::AudioBuffer& input = *inputPort.buffer();
    engine::AudioBuffer& mixed = *mixedPort.buffer();
    engine::AudioBuffer& muted = *mutedPort.buffer();
    engine::AudioBuffer& aligned = *alignedPort.buffer();
    engine::AudioBuffer* sent[kSends] = {sentPort0.buffer(), sentPort1.buffer()};
    fill(input);
    const float left = 0.7f * engine::mixerPanGain(1.0f);
    const float right = 0.7f * engine::mixerPanGain(1.0f);
    const float amounts[kSends] = {0.5f, 0.75f};
    for (auto _ : state) {
        for (int32_t i = 0; i < kFrames; ++i) {
            mixed.samples()[2 * i] = input.samples()[2 * i] * left;
            mixed.samples()[2 * i + 1] = input.samples()[2 * i + 1] * right;
        }
        mixed.mode = 2;
        engine::AudioBuffer::setProductWithScalar(muted, mixed, 1.0f, kFrames);
        engine::AudioBuffer::setProductWithScalar(aligned, muted, 1.0f, kFrames);
        for (int32_t s = 0; s < kSends; ++s)
            engine::AudioBuffer::setProductWithScalar(*sent[s], mixed, amounts[s], kFrames);
        benchmark::DoNotOptimize(aligned.samples());
        benchmark::DoNotOptimize(sent[kSends - 1]->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TrackMixerWithTwoSendsPlainBuffers);

} // namespace

BENCHMARK_MAIN();
