// A track mixer's block with two post-fader sends (volume, pan, the mute
// decision and fade, the output delay, each send's delay, amount and mute,
// all through the real value-atom nodes) against the same gains, mute and
// copies done with plain AudioBuffer arithmetic over the same buffers.
// Times per block; the ratio of the two is what to watch. Also a parallel
// container's note routing: 2,000 chains with dedicated inputs, each
// filtered to one of 16 channels, fed 256 note events a block.
#include "bench/CoreModelBench.h"
#include "engine/nodes/devices/NestedDeviceChainNodes.h"
#include "engine/nodes/tracks/MixerModuleNode.h"
#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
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
// The checks and the plain version are written for two sends: one reads the send at index 1, the
// other lists two buffers and two amounts. Change them together.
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
    // The atom is handed a raw pointer to its value type, while the caller's vector holds the
    // reference. The range is set before the value, and smoothing is off so that the gain is a
    // constant, as in the plain arithmetic it is compared with.
    SmartPtr<Atom> atom = instanceOf<Atom>(cls);
    types.push_back(instanceOf<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()));
    types.back()->setMinRaw(min);
    types.back()->setMaxRaw(max);
    types.back()->setParameterSmoothingRaw(false);
    atom->setValueTypeRaw(types.back().get());
    atom->setValueRaw(value);
    return atom;
}

// Writes a repeating ramp over the 512 interleaved samples, from -0.05 to 0.046. The first sample
// must not be zero: mixesAsExpected looks at that one alone, and a zero would match any gain.
void fill(engine::AudioBuffer& buffer)
{
    for (int32_t i = 0; i < kFrames * 2; ++i)
        buffer.samples()[i] = 0.001f * static_cast<float>(i % 97) - 0.05f;
    buffer.mode = 2;
}

// The mixer's node built from its model objects; no node manager runs here,
// so the rig deletes the node itself and the objects forget it.
struct MixerRig {
    // The model objects are wired up completely before provideNode builds the node from them.
    // Input, signal flag and callback follow, and only then can run() be called.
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
            // The amounts are 0.5 and 0.75, the same as in the plain version. The formula fits the
            // range of 0 to 1 for up to three sends; a fourth would get 1.25.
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
        // Comes after the input and the signal flag are set, so that the callback which run()
        // fetches is chosen with both in place.
        node->refreshProcessCallback();
        time.frames = kFrames;
        // Eight blocks, 2048 frames, pass before anything is checked or timed, which keeps a fade
        // at the start within that span out of the figures.
        for (int32_t block = 0; block < 8; ++block)
            run();
    }
    // The node is deleted while the model objects and the input port are still alive. Each
    // object's node pointer would then dangle, so all are cleared before the sends are removed.
    // The sends themselves survive the removal, because the vectors here still hold them.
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
    // Fetches the callback anew for each block and ignores its result.
    void run() { (void)engine::ProcessCallback::invoke(node->processCallback(), &time); }

    // Must stay the first member: the initialisers of volume and pan already append to it, and
    // members are built in order of declaration. It is also destroyed last, after the atoms that
    // point to its entries.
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
    // Compares only the first left sample, which needs blocks already run by the constructor. With
    // an input of -0.05 the mixer should give -0.035, as the centred pan adds no gain of its own.
    // The second send comes after the fader, so it should give -0.05 * 0.7 * 0.75 = -0.02625.
    const float in = rig.input.buffer()->samples()[0];
    const auto* out = static_cast<const engine::AudioBuffer*>(rig.node->getOutport(0)->resolveBuffer());
    const auto* sent = static_cast<const engine::AudioBuffer*>(rig.node->sendAt(1)->getOutport(0)->resolveBuffer());
    // The tolerance is a thousandth of the expected value b, plus a small absolute part that still
    // leaves room when b is near zero.
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * std::fabs(b) + 1e-6f; };
    return out != nullptr && sent != nullptr && near(out->samples()[0], in * 0.7f) &&
           near(sent->samples()[0], in * 0.7f * 0.75f);
}

void BM_TrackMixerWithTwoSends(benchmark::State& state)
{
    MixerRig rig;
    // Checked once outside the timed loop, so that a rig which mixes nothing cannot show up as a
    // fast result.
    if (!mixesAsExpected(rig)) {
        state.SkipWithError("the mixer's output is not the input times its gains");
        return;
    }
    for (auto _ : state) {
        rig.run();
        benchmark::DoNotOptimize(rig.node->getOutport(0)->resolveBuffer());
    }
    // Counts frames, 256 per block, so the item rates of both mixer benchmarks compare directly,
    // while the time per iteration is that of one block.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TrackMixerWithTwoSends);

// The same work as plain arithmetic: gain and pan per side, the unmuted
// copy, the aligned copy and each send's scaled copy.
void BM_TrackMixerWithTwoSendsPlainBuffers(benchmark::State& state)
{
    // Called for its effect alone: the block size and rate are set up before any port is made.
    core();
    engine::AudioOutport inputPort(kFrames, 2), mixedPort(kFrames, 2), mutedPort(kFrames, 2), alignedPort(kFrames, 2),
        sentPort0(kFrames, 2), sentPort1(kFrames, 2);
    engine::AudioBuffer& input = *inputPort.buffer();
    engine::AudioBuffer& mixed = *mixedPort.buffer();
    engine::AudioBuffer& muted = *mutedPort.buffer();
    engine::AudioBuffer& aligned = *alignedPort.buffer();
    engine::AudioBuffer* sent[kSends] = {sentPort0.buffer(), sentPort1.buffer()};
    fill(input);
    // Both sides take the same gain because the pan is centred, as in the rig. They stay separate
    // so that the loop does the work of a real pan.
    const float left = 0.7f * engine::mixerPanGain(1.0f);
    const float right = 0.7f * engine::mixerPanGain(1.0f);
    const float amounts[kSends] = {0.5f, 0.75f};
    for (auto _ : state) {
        for (int32_t i = 0; i < kFrames; ++i) {
            mixed.samples()[2 * i] = input.samples()[2 * i] * left;
            mixed.samples()[2 * i + 1] = input.samples()[2 * i + 1] * right;
        }
        // The loop above writes samples only, so the mode is set by hand before the buffer is
        // passed on.
        mixed.mode = 2;
        engine::AudioBuffer::setProductWithScalar(muted, mixed, 1.0f, kFrames);
        engine::AudioBuffer::setProductWithScalar(aligned, muted, 1.0f, kFrames);
        // The sends read the mixed buffer, after volume and pan but ahead of the muted copy.
        for (int32_t s = 0; s < kSends; ++s)
            engine::AudioBuffer::setProductWithScalar(*sent[s], mixed, amounts[s], kFrames);
        // Handing out the pointers and clobbering memory makes the compiler carry out the stores;
        // nothing else reads these buffers, so the work could otherwise be dropped.
        benchmark::DoNotOptimize(aligned.samples());
        benchmark::DoNotOptimize(sent[kSends - 1]->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TrackMixerWithTwoSendsPlainBuffers);

// The container's node built from its model objects, its chains' nodes made
// by its initialize; as above, the rig deletes the nodes itself.
struct ParallelRig {
    static constexpr int32_t kChains = 2000;
    // Has to be a multiple of 16, because routed() expects exactly kEvents / 16 events in each
    // chain.
    static constexpr int32_t kEvents = 256;

    ParallelRig()
        : container(instanceOf<zrv::core::ParallelNestedDeviceChainContainer>(
              core()->getParallelNestedDeviceChainContainerClass())),
          notes(12, kEvents),
          input(kFrames, 2)
    {
        engine::EventStorageReserve::shared().refill();
        for (int32_t i = 0; i < kChains; ++i) {
            chains.push_back(instanceOf<zrv::core::NestedDeviceChain>(core()->getNestedDeviceChainClass()));
            chains.back()->setActiveRaw(true);
            chains.back()->setHasDedicatedNoteInputRaw(true);
            // Spreads the chains evenly: channel 1 belongs to chains 1, 17, 33 and so on, 125
            // chains per channel. With 16 events per channel, one block makes 2000 * 16 = 32,000
            // deliveries.
            chains.back()->setFilterNoteChannelRaw(i % 16);
            // routed() compares the channel of each delivered event with the chain's filter, so a
            // setting that rewrites channels would make it fail.
            chains.back()->setOverrideNoteChannelRaw(-1);
            container->insertNestedDeviceChain(chains.back().get(), static_cast<uint64_t>(i));
        }
        node = static_cast<zrv::core::ParallelNestedDeviceChainContainerNode*>(container->provideNode());
        auto* events = static_cast<engine::EventBuffer<engine::NoteEvent>*>(notes.buffer());
        // Filled once and read again by each run. Event 17 goes to channel 1 with key 53; as 48 is
        // a multiple of 16, a channel sees just three keys, such as 36, 52 and 68 for channel 0.
        // The result of push is ignored because a lost event would show in the counts of routed().
        for (int32_t e = 0; e < kEvents; ++e)
            (void)events->push(engine::NoteEvent(e, e % 16, 36 + e % 48, engine::NoteEvent::NOTE_ON, 0.8f, 0));
        for (int32_t i = 0; i < kFrames * 2; ++i)
            input.buffer()->samples()[i] = 0.0f;
        input.buffer()->mode = 2;
        node->connectInport(0, &input);
        node->connectInport(1, &notes);
        time.frames = kFrames;
        // One block has to run here, since routed() reads what the last block delivered.
        run();
    }
    // Same order as in the mixer's rig: the node first, then the pointers to it, then the
    // container's list, while the vector still holds the chains.
    ~ParallelRig()
    {
        delete node; // with its chains' nodes
        container->setNode(nullptr);
        for (const SmartPtr<zrv::core::NestedDeviceChain>& chain : chains)
            chain->setNode(nullptr);
        container->removeAllNestedDeviceChains();
    }
    void run() { node->process(&time); }
    // Each chain's dedicated input holds exactly the events of its channel.
    bool routed() const
    {
        // With no chains this loop would pass without checking anything, which is why the
        // benchmark compares the number of chains first.
        for (uint32_t i = 0; i < node->chains().size(); ++i) {
            const auto* got = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
                node->chainAt(i)->dedicatedNotes()->resolveBuffer());
            // A full count of 16 together with the channel test below means that nothing is
            // missing and nothing foreign got in.
            if (got->getCount() != kEvents / 16)
                return false;
            for (uint16_t e = 0; e < got->getCount(); ++e)
                if (got->eventAt(e)->channel != node->chainAt(i)->filterNoteChannel())
                    return false;
        }
        return node->droppedNoteCount() == 0;
    }

    SmartPtr<zrv::core::ParallelNestedDeviceChainContainer> container;
    std::vector<SmartPtr<zrv::core::NestedDeviceChain>> chains;
    engine::EventOutport notes;
    engine::AudioOutport input;
    zrv::core::ParallelNestedDeviceChainContainerNode* node = nullptr;
    engine::BlockTimeInfo time;
};

void BM_ParallelContainerRoutesNotesToThousandsOfChains(benchmark::State& state)
{
    core();
    ParallelRig rig;
    if (rig.node->chains().size() != static_cast<uint32_t>(ParallelRig::kChains) || !rig.routed()) {
        state.SkipWithError("the notes did not reach the chains of their channels");
        return;
    }
    for (auto _ : state) {
        rig.run();
        benchmark::ClobberMemory();
    }
    // Counts the 256 incoming events of a block, not the 32,000 deliveries they lead to.
    state.SetItemsProcessed(state.iterations() * ParallelRig::kEvents);
}
BENCHMARK(BM_ParallelContainerRoutesNotesToThousandsOfChains);

} // namespace

BENCHMARK_MAIN();
