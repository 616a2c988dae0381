// Once built, the analysis nodes process, take their messages and swap
// their records without allocating, freeing or locking on the audio thread.
#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/analysis/OscilloscopeNodes.h"
#include "engine/nodes/analysis/SpectrumNodes.h"

#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/OscilloscopeAtom.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"
#include "engine/model/core/analysis/VuMeterAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorReports.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/FftOrder.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/TriggerLedAtom.h"
#include "zorva_core/WindowFunction.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace layout = standin_shm::layout;
using zrv::core::ZorvaCoreModule;

// Runs six analysis nodes through 64 blocks inside a realtime scope, with messages and record
// swaps in between. Whatever has to be allocated is made before the scope opens and released after
// it closes.
TEST(AnalysisNodesRealtime, BlocksMessagesAndRecordSwapsTouchNoHeap)
{
    NodeBench bench(128);
    ZorvaCoreModule* core = ZorvaCoreModule::instance();
    std::vector<EngineNode*> nodes;
    std::vector<zrv::core::EngineSharedMemoryHelper*> helpers;
    // Gives the atom a helper and a record before attaching it. Helpers and nodes are pushed
    // together, so the order of the add calls fixes the indices used below: 0 meter, 1 trigger
    // LED, 2 notes, 3 spectrum, 4 oscilloscope, 5 lightweight oscilloscope.
    const auto add = [&](auto atom, uint32_t bytes) {
        auto* helper = bench.helper(*atom);
        helper->applySharedMemoryId(bench.area().allocate(bytes, 4));
        helpers.push_back(helper);
        nodes.push_back(&bench.attach(*atom));
        return atom;
    };
    auto meter = add(bench.object<zrv::core::VuMeterAtom>(core->getVuMeterAtomClass()), layout::vuBytes);
    auto led = add(bench.object<zrv::core::TriggerLedAtom>(core->getTriggerLedAtomClass()), 4);
    auto notes = add(bench.object<zrv::core::NoteObserverAtom>(core->getNoteObserverAtomClass()), layout::noteBytes);
    auto spectrum = bench.object<zrv::core::SpectrumAnalyserComponent>(core->getSpectrumAnalyserComponentClass());
    // Set before add attaches the atom, because the node plans its FFT and allocates its buffers
    // when it is constructed.
    spectrum->setFftOrderRaw(zrv::core::FftOrder::k256());
    spectrum->setOverlapRaw(0.5);
    // A frame of 256 samples has 128 powers of four bytes, after a four-byte frame counter: 516
    // bytes.
    add(spectrum, 4 + 128 * 4);
    auto scope =
        add(bench.object<zrv::core::OscilloscopeAtom>(core->getOscilloscopeAtomClass()), layout::oscilloscopeBytes);
    auto light = add(bench.object<zrv::core::LightweightOscilloscopeAtom>(core->getLightweightOscilloscopeAtomClass()),
                     16 + 64 * 8);
    *reinterpret_cast<int32_t*>(bench.area().data(helpers.back()->getSharedMemoryId()) + layout::lightRequested) = 64;

    AudioOutport& stereo = bench.audio(2);
    // The two channels carry different ramps, the second twice as steep as the first.
    setFrames(stereo, 128, [](int32_t i, uint32_t c) { return 0.001f * static_cast<float>(i) * (c + 1.0f); });
    AudioOutport& mono = bench.audio(1);
    setFrames(mono, 128, [](int32_t i, uint32_t) { return (i % 32) / 32.0f - 0.5f; });
    EventOutport& triggers = bench.events(8);
    EventOutport& noteEvents = bench.events(12);
    EventOutport& freeRunning = bench.events(25);
    bench.connect(*nodes[0], 0, stereo);
    bench.connect(*nodes[1], 0, triggers);
    bench.connect(*nodes[2], 0, noteEvents);
    bench.connect(*nodes[3], 0, mono);
    bench.connect(*nodes[4], 0, mono);
    bench.connect(*nodes[4], 1, mono);
    bench.connect(*nodes[5], 0, mono);
    bench.connect(*nodes[5], 1, freeRunning);
    pushBool(freeRunning, at(0), true);

    // A record swap's pack, made and freed off the audio thread.
    auto swap = std::make_unique<zrv::core::SharedRecordArguments>(
        zrv::core::resolveSharedRecord(bench.area().allocate(layout::vuBytes, 4)));
    // Then a record too short for the meter, reported from the audio thread.
    const int32_t shortRecord = bench.area().allocate(8, 4);
    auto shortSwap = std::make_unique<zrv::core::SharedRecordArguments>(zrv::core::resolveSharedRecord(shortRecord));
    testing::internal::CaptureStderr();
    // Empties the report ring and discards the text, so that the comparison at the end sees just
    // the reports of this run.
    engine::drainProcessorReports();
    testing::internal::GetCapturedStderr();
    auto* meterHelper = dynamic_cast<zrv::core::AnalysisAtomNode*>(nodes[0])->helperNode();
    // The spectrum analyser's window and overlap messages, made off it too.
    const engine::ArgumentsPtr hanning = engine::Arguments::makeInt(zrv::core::WindowFunction::Hanning()->getValueId());
    // 99 names no window, so this message takes the node through its fallback to the rectangular
    // one.
    const engine::ArgumentsPtr noWindow = engine::Arguments::makeInt(99);
    const engine::ArgumentsPtr overlap = engine::Arguments::makeDouble(0.75);
    {
        // The braces bound the realtime scope: the packs above exist before it opens and are reset
        // after it closes.
        const realtime_kit::RealtimeScope audio("analysis nodes' blocks");
        for (int block = 0; block < 64; ++block) {
            bench.beginBlock();
            // With 64 blocks the offset runs from 0 to 63 and stays inside the 128-frame block.
            pushTrigger(triggers, at(block % 100));
            pushNote(noteEvents, noteOn(at(5), block % 128, 0.5f));
            pushNote(noteEvents, noteOff(at(90), (block + 64) % 128));
            for (EngineNode* node : nodes)
                bench.atoms().run(*node);
            bench.time().analysis(block % 4 == 0);
            // The messages fall in different blocks, 16, 24, 32, 40 and 48, so blocks run with
            // each new state before the next change. After the short record arrives at block 48,
            // 15 more blocks run.
            if (block == 32)
                meterHelper->handleMessage(zrv::core::EngineSharedMemoryHelperNode::kRecordMessage, swap.get());
            if (block == 48)
                meterHelper->handleMessage(zrv::core::EngineSharedMemoryHelperNode::kRecordMessage, shortSwap.get());
            if (block == 16)
                nodes[3]->handleMessage(zrv::core::spectrum_analyser_messages::kWindowMessage, hanning.get());
            if (block == 24)
                nodes[3]->handleMessage(zrv::core::spectrum_analyser_messages::kOverlapMessage, overlap.get());
            if (block == 40)
                nodes[3]->handleMessage(zrv::core::spectrum_analyser_messages::kWindowMessage, noWindow.get());
        }
    }
    swap.reset();
    shortSwap.reset();
    testing::internal::CaptureStderr();
    engine::drainProcessorReports();
    // The whole captured text must equal one line, so the short record is reported once although
    // the meter runs in 15 blocks with it. The 24 is the size the meter needs.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shared-memory handle " + std::to_string(shortRecord) +
                  ": its record of 8 bytes is shorter than the 24 to write; nothing is written\n");
    (void)meter;
    (void)led;
    (void)notes;
    (void)scope;
    (void)light;
}

} // namespace
