// The drum pads' cost of idle pads: 16 pads of which one gets a note every
// block (the others have finished and are not run), against running only
// that pad's chain with the same note written into its dedicated input.
// Times per block; the ratio of the two is what to watch.
#include "bench/CoreModelBench.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/devices/DrumPadsNode.h"
#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DrumPads.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/Ports.h"

#include "zorva_core/DeviceEnabledValueAtom.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;
using engine::NoteEvent;

// Shared by the engine, the contents' output buffer and the block time.
// NoteDrivenContents::process() writes time->frames * 2 floats into a buffer made for kFrames
// stereo frames, so a longer block would run past its end.
constexpr int32_t kFrames = 256;
constexpr int32_t kPads = 16;

zrv::core::ZorvaCoreModule* core() { return core_bench::coreWithEngine(kFrames); }

// Contents that copy their audio and run while notes come in.
class NoteDrivenContents final : public zrv::core::ComponentNode {
public:
    NoteDrivenContents() : ComponentNode(nullptr), mOut(kFrames, 2) {}
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        // Ports other than 0 answer with the empty event port, so a caller gets a port and not
        // null.
        return index == 0 ? static_cast<engine::Outport*>(&mOut) : engine::EventOutport::emptyPort();
    }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        // Notes come in on port 1, the same index setInputActive() tests; other connections are
        // ignored.
        if (index == 1)
            (void)mNotes.connect(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        // An empty callback while the note input is inactive is what makes an idle pad's contents
        // cost no processing.
        if (!mNotesActive)
            return {};
        return engine::ProcessCallback::make<&NoteDrivenContents::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        engine::AudioBuffer& out = *mOut.buffer();
        // Depends on the event count alone: with one note, all 512 floats of a 256-frame block
        // become 0.5, with none they become 0.
        const float level = mNotes.getEventCount() > 0 ? 0.5f : 0.0f;
        for (int32_t i = 0; i < time->frames * 2; ++i)
            out.samples()[i] = level;
        out.mode = 2;
        benchmark::ClobberMemory();
    }
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override
    {
        // Reacts to changes only. getProcessCallback() answers by mNotesActive, so the flag is set
        // before the refresh; a repeated value leaves the callback alone and spares the parent a
        // notification.
        if (index == 1 && active != mNotesActive) {
            mNotesActive = active;
            refreshAndNotifyParent();
        }
    }

private:
    bool mNotesActive = false;
    engine::EventInport mNotes;
    engine::AudioOutport mOut;
};

// The drum pads, their chains and devices built from their model objects;
// no node manager runs here, so the rig deletes the nodes itself.
struct PadsRig {
    PadsRig() : pads(core()->getDrumPadsClass()->makeInstanceAs<zrv::core::DrumPads>()), notes(12, 64)
    {
        engine::EventStorageReserve::shared().refill();
        for (int32_t i = 0; i < kPads; ++i) {
            nested.push_back(core()->getNestedDeviceChainClass()->makeInstanceAs<zrv::core::NestedDeviceChain>());
            chains.push_back(core()->getDeviceChainClass()->makeInstanceAs<zrv::core::DeviceChain>());
            devices.push_back(core()->getNativeDeviceClass()->makeInstanceAs<zrv::core::NativeDevice>());
            enabled.push_back(
                core()->getDeviceEnabledValueAtomClass()->makeInstanceAs<zrv::core::DeviceEnabledValueAtom>());
            enabled.back()->setValueRaw(true);
            devices.back()->setEnabledRaw(enabled.back().get());
            devices.back()->setHasAudioOutputRaw(true);
            devices.back()->setEffectiveActiveRaw(true);
            chains.back()->setPositionOfFirstInstrumentRaw(-1);
            chains.back()->insertPlaybackDevice(devices.back().get(), 0);
            nested.back()->setDeviceChainRaw(chains.back().get());
            nested.back()->setActiveRaw(true);
            nested.back()->setHasDedicatedNoteInputRaw(true);
            // Pad i gets 36 + i, so 36 to 51 over the 16 pads. note() sends 36, the number of pad
            // 0, whose chain runPadDirectly() runs.
            nested.back()->setPlayNoteRaw(36 + i);
            pads->insertNestedDeviceChain(nested.back().get(), static_cast<uint64_t>(i));
        }
        // Asked for only once the model objects are filled in and linked; the loop below relies on
        // each device having its node by then.
        node = static_cast<zrv::core::DrumPadsNode*>(pads->provideNode());
        for (int32_t i = 0; i < kPads; ++i) {
            auto* device = static_cast<zrv::core::DeviceNode*>(devices[static_cast<size_t>(i)]->getNode());
            // Each device gets contents of its own, since they hold per-pad state: the active
            // flag, the note input and the output buffer.
            engine::ArgumentsPtr pack = engine::Arguments::makeObject(new NoteDrivenContents());
            device->handleMessage(zrv::core::DeviceNode::kContentsMessage, pack.get());
        }
        node->connectInport(1, &notes);
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        // Eight untimed blocks bring the pads to their steady state, so that the timed loops don't
        // include the start and playingPadCount() can be checked right after construction.
        for (int32_t block = 0; block < 8; ++block)
            runPads();
    }
    ~PadsRig()
    {
        // Deleted in the destructor's body, while the notes port it is connected to still exists.
        delete node; // and the pads' nodes with their chains, devices and contents
        // The model objects still point at the nodes just deleted; the pointers are cleared before
        // the members release the objects.
        pads->setNode(nullptr);
        for (const auto& m : nested)
            m->setNode(nullptr);
        for (const auto& m : chains)
            m->setNode(nullptr);
        for (const auto& m : devices)
            m->setNode(nullptr);
        for (const auto& m : enabled)
            m->setNode(nullptr);
        // Members are destroyed in reverse order, devices before chains, so the chains' device
        // lists are emptied first.
        for (const auto& m : chains)
            m->removeAllPlaybackDevices();
    }
    void note(engine::EventBuffer<NoteEvent>& buffer)
    {
        // Without the clear, notes would pile up from block to block; each block must carry
        // exactly one.
        buffer.clear();
        (void)buffer.push(NoteEvent(0, 0, 36, NoteEvent::NOTE_ON, 0.5f, 0));
    }
    bool runPads()
    {
        note(*static_cast<engine::EventBuffer<NoteEvent>*>(notes.buffer()));
        // The callback is fetched anew for each block, so a change made by the previous block
        // takes effect.
        return engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    // The first pad's chain alone, its note written as the pads write it.
    bool runPadDirectly()
    {
        zrv::core::NestedDeviceChainNode& pad = *node->chainAt(0);
        note(*static_cast<engine::EventBuffer<NoteEvent>*>(pad.dedicatedNotes()->buffer()));
        // Comes before the callback is fetched, since activity can decide whether there is one.
        pad.setActive(false, true);
        return engine::ProcessCallback::invoke(pad.processCallback(), &time);
    }

    // These pointers hold the model objects for the rig's lifetime; the links between the objects
    // are set from raw pointers.
    SmartPtr<zrv::core::DrumPads> pads;
    std::vector<SmartPtr<zrv::core::NestedDeviceChain>> nested;
    std::vector<SmartPtr<zrv::core::DeviceChain>> chains;
    std::vector<SmartPtr<zrv::core::NativeDevice>> devices;
    std::vector<SmartPtr<zrv::core::DeviceEnabledValueAtom>> enabled;
    engine::EventOutport notes;
    zrv::core::DrumPadsNode* node = nullptr;
    engine::BlockTimeInfo time;
};

void BM_DrumPadsOneActiveOf16(benchmark::State& state)
{
    PadsRig rig;
    // After SkipWithError the loop below runs no iterations, so a rig in the wrong state yields an
    // error and not a time.
    if (rig.node->playingPadCount() != 1)
        state.SkipWithError("one pad should play");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.runPads());
}
BENCHMARK(BM_DrumPadsOneActiveOf16);

// Builds and warms up the same full rig, so both benchmarks start from the same state; the timed
// calls then go past the DrumPadsNode straight to the pad's chain.
void BM_ThatPadsChainAlone(benchmark::State& state)
{
    PadsRig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.runPadDirectly());
}
BENCHMARK(BM_ThatPadsChainAlone);

} // namespace

BENCHMARK_MAIN();
