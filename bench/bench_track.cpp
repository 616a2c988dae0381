// The track node's overhead: an active track whose chain holds one device
// (contents that scale the block), its whole per-block order run, against
// calling that device's contents alone; and an idle track (switched off: no
// callback) against an empty step list. Times per block; the ratios are
// what to watch.
#include "bench/CoreModelBench.h"
#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/tracks/ProcessCallbackList.h"
#include "engine/nodes/tracks/TrackNode.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/CrossfadeModeValueAtom.h"
#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;

// Builds a small track from model objects, obtains its node and times the node's process callback
// on 256-frame blocks. TrackRig does the wiring, puts HalfContents into the device's node when
// asked to, and runs a few blocks before any timing starts. The contents must be in place before
// the chain's callback is refreshed, and the chain's before the track's. The device benchmark uses
// the same rig but invokes the contents' callback directly, so the difference between the two
// timings is the work of the nodes around it.
constexpr int32_t kFrames = 256;

// The rig takes its class definitions from this module, which is requested for the same block
// length as its buffers.
zrv::core::ZorvaCoreModule* core() { return core_bench::coreWithEngine(kFrames); }

template <typename T>
SmartPtr<T> instanceOf(ostrel::core::ClassDefinition* cls)
{
    return SmartPtr<T>(cls->makeInstanceAs<T>());
}

// Contents that scale the chain's audio by one half.
class HalfContents final : public zrv::core::ComponentNode {
public:
    // The output holds kFrames stereo frames, so process must not be asked for more than that.
    HalfContents() : ComponentNode(nullptr), mOut(kFrames, 2) {}
    // There is a single output, at index 0. Other indices give null.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOut : nullptr;
    }
    // Connections to any index but 0 are ignored, and the result of connecting is discarded.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            (void)mIn.connect(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        // The callback is bound to this object, so it must not be invoked after the contents are
        // gone.
        return engine::ProcessCallback::make<&HalfContents::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        // Without a connected source the two-channel silent port is used instead, so the loop
        // below has samples to read either way.
        const engine::AudioBuffer& in = engine::audioOrSilence(mIn, *engine::silentOutport(2));
        engine::AudioBuffer& out = *mOut.buffer();
        const int32_t step = in.mode > 1 ? 1 : 0;
        // Walks interleaved samples, 512 for a 256-frame block. With mode 2 the input is read at
        // i. With mode 0 it holds one stereo frame, and i & 1 alternates between its left and
        // right value.
        for (int32_t i = 0; i < time->frames * 2; ++i)
            out.samples()[i] = in.samples()[in.mode == 0 ? i & 1 : i * step] * 0.5f;
        // Marks the buffer as two samples per frame, matching the layout just written.
        out.mode = 2;
    }

private:
    engine::AudioInport mIn;
    engine::AudioOutport mOut;
};

// Makes a value atom together with its own value type, with the given range and no smoothing. The
// atom is handed the type as a raw pointer, and the caller's list holds a smart pointer to it, so
// the list should live as long as the atom. Growth of the list moves the smart pointers but not
// the objects they point to.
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

// A track's node built from its model objects; no node manager runs here,
// so the rig deletes the node itself and the objects forget theirs.
struct TrackRig {
    explicit TrackRig(bool withDevice, bool active = true)
        : track(instanceOf<zrv::core::Track>(core()->getTrackClass())),
          chain(instanceOf<zrv::core::DeviceChain>(core()->getDeviceChainClass())),
          mixer(instanceOf<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass())),
          volume(decimal<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass(), 0.0, 2.0, 0.7, types)),
          pan(decimal<zrv::core::PanValueAtom>(core()->getPanValueAtomClass(), -1.0, 1.0, 0.0, types)),
          mute(instanceOf<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass())),
          crossfade(instanceOf<zrv::core::CrossfadeModeValueAtom>(core()->getCrossfadeModeValueAtomClass())),
          selector(instanceOf<zrv::core::SourceSelector>(core()->getSourceSelectorClass())),
          summation(instanceOf<zrv::core::TrackAudioDestination>(core()->getTrackAudioDestinationClass()))
    {
        engine::EventStorageReserve::shared().refill();
        chain->setPositionOfFirstInstrumentRaw(-1);
        mixer->setVolumeRaw(volume.get());
        mixer->setPanRaw(pan.get());
        mixer->setMuteRaw(mute.get());
        mixer->setCrossfadeModeRaw(crossfade.get());
        summation->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        track->setActiveRaw(active);
        track->setIsArrangementActiveRaw(false);
        track->setDeviceChainRaw(chain.get());
        track->setMixerRaw(mixer.get());
        track->setTrackSourceRaw(selector.get());
        track->setInputSummationPointRaw(summation.get());
        // The device is completed and inserted before the track's node is requested. Its own node
        // is not requested separately: it is fetched with getNode further down and used without a
        // null check, so it has to exist by then.
        if (withDevice) {
            device = instanceOf<zrv::core::NativeDevice>(core()->getNativeDeviceClass());
            enabled = instanceOf<zrv::core::DeviceEnabledValueAtom>(core()->getDeviceEnabledValueAtomClass());
            enabled->setValueRaw(true);
            device->setEnabledRaw(enabled.get());
            device->setHasAudioOutputRaw(true);
            device->setEffectiveActiveRaw(true);
            chain->insertPlaybackDevice(device.get(), 0);
        }
        // The node is kept as a raw pointer, which the destructor deletes.
        node = static_cast<zrv::core::TrackNode*>(track->provideNode());
        node->attachSettingsNode();
        // The track is attached without a document, since the rig has none.
        node->attachToDocument(nullptr);
        if (withDevice) {
            auto* deviceNode = static_cast<zrv::core::DeviceNode*>(device->getNode());
            contents = new HalfContents();
            engine::ArgumentsPtr pack = engine::Arguments::makeObject(contents);
            // Delivers the contents to the device's node as an object argument. This comes before
            // the chain refresh, so that the chain's callback is built with the contents present.
            deviceNode->handleMessage(zrv::core::DeviceNode::kContentsMessage, pack.get());
            node->chainNode()->refreshAndNotifyParent();
        }
        // Refreshed last, after the chain, because the callback that run invokes is the track
        // node's own.
        node->refreshProcessCallback();
        // The block info must be filled before the first run, as the contents loop over
        // time.frames.
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        // Eight untimed blocks, so that first-run work does not fall into the measurement.
        for (int32_t block = 0; block < 8; ++block)
            run();
    }
    ~TrackRig()
    {
        // The node goes first, while the model objects it was built from are still held by the
        // members. Clearing each owner's node pointer straight afterwards keeps the objects from
        // reaching the deleted node when they are released. Device and enabled are null in a rig
        // without a device, hence the check in the loop. The devices are taken out of the chain
        // last.
        delete node; // with the nodes it embeds (the chain's devices among them)
        for (engine::NodeOwner* owner : std::vector<engine::NodeOwner*>{
                 track.get(), chain.get(), mixer.get(), volume.get(), pan.get(), mute.get(), crossfade.get(),
                 selector.get(), summation.get(), device.get(), enabled.get()})
            if (owner != nullptr)
                owner->setNode(nullptr);
        chain->removeAllPlaybackDevices();
    }
    // Fetches the callback from the node on each call, so that lookup is part of the measured
    // time. An empty callback is also passed to invoke, which is the idle case.
    bool run() { return engine::ProcessCallback::invoke(node->processCallback(), &time); }

    // Must stay declared before volume and pan: members are initialised in declaration order, and
    // decimal appends to this list while those two are being initialised.
    std::vector<SmartPtr<zrv::core::DecimalValueType>> types;
    SmartPtr<zrv::core::Track> track;
    SmartPtr<zrv::core::DeviceChain> chain;
    SmartPtr<zrv::core::TrackMixerModule> mixer;
    SmartPtr<zrv::core::VolumeValueAtom> volume;
    SmartPtr<zrv::core::PanValueAtom> pan;
    SmartPtr<zrv::core::MuteValueAtom> mute;
    SmartPtr<zrv::core::CrossfadeModeValueAtom> crossfade;
    SmartPtr<zrv::core::SourceSelector> selector;
    SmartPtr<zrv::core::TrackAudioDestination> summation;
    SmartPtr<zrv::core::NativeDevice> device;
    SmartPtr<zrv::core::DeviceEnabledValueAtom> enabled;
    // Null unless the rig was built with a device.
    HalfContents* contents = nullptr;
    zrv::core::TrackNode* node = nullptr;
    engine::BlockTimeInfo time;
};

void BM_ActiveTrackWithOneDevice(benchmark::State& state)
{
    TrackRig rig(true);
    // If either callback were empty, the benchmark would time a track that does no work. After
    // SkipWithError the timing loop below does not run.
    if (rig.node->processCallback().isEmpty() || rig.node->chainNode()->processCallback().isEmpty())
        state.SkipWithError("the track and its chain should run");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.run());
}
BENCHMARK(BM_ActiveTrackWithOneDevice);

// The full rig is still built, so the contents have the same buffers, connections and warm-up
// blocks as in the track case.
void BM_TheDeviceAlone(benchmark::State& state)
{
    TrackRig rig(true);
    // Fetched once before the loop. Each iteration then invokes the contents directly, with the
    // rig's own block info and so the same 256 frames.
    const engine::ProcessCallback callback = rig.contents->getProcessCallback();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::ProcessCallback::invoke(callback, &rig.time));
}
BENCHMARK(BM_TheDeviceAlone);

void BM_IdleTrack(benchmark::State& state)
{
    TrackRig rig(false, false);
    // The callback must be empty here, or the row would measure real track processing instead of
    // the cost of an idle track.
    if (!rig.node->processCallback().isEmpty())
        state.SkipWithError("a switched-off track should have no callback");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.run());
}
BENCHMARK(BM_IdleTrack);

BENCHMARK(core_bench::BM_EmptyStepList);

} // namespace

BENCHMARK_MAIN();
