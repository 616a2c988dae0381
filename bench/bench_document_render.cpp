// Offline rendering of a document against the same graph's blocks run
// straight on the parallel executor: what the render path adds.
//
// The document is made in code: the end-to-end document's parts (an input
// bus "In" on channels 0/1, the master on "Main", a VU meter on each mixer)
// with N audio tracks on the input bus at -6 dB, each with four native
// devices on its chain and two post-fader sends of 0.5, one to each of two
// return tracks, all into the master; read into the engine's own model and
// played by a ZorvaEngine on a device of the benchmark's own (48 kHz, 256
// frames; TrackDocument.h). Offline rendering reads no device
// input, so the input bus's buffer is given one block of a 1 kHz sine at
// -12 dBFS before the render and keeps it; every track has signal.
//
// Render/N: Engine::renderOffline of one second into an output that keeps
// the master's peak (interleaved floats, no file), with its pre-roll and
// post-roll (65,536 frames each): the root's block (transport, outputs,
// meters, load statistics) and the render loop around it. The baseline, in
// the same iteration: the same number of blocks of the root's step list
// (the track graph the root hands its executor) run straight on a
// ParallelComponentExecutor over the engine's "audio" pool. Counters: frames
// per second of both, ratio = render time / executor time, and the output's
// peak (dBFS), which must match the closed form within 0.1 dB.
//
// EmptyDocument: the same render path for a document of the master track
// alone, in multiples of real time (see below).
#include "bench/SinkDevice.h"
#include "bench/TrackDocument.h"

#include "engine/runtime/ZorvaEngine.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/ParallelComponentExecutor.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/OfflineRendering.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "zorva_core/TrackAudioSourceWithCompensationDelay.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 256;
constexpr int32_t kReturns = 2;
constexpr int32_t kDevices = 4;
constexpr int32_t kRangeFrames = 48000;
constexpr double kTrackVolume = 0.5011872336272722; // -6 dB, the templates' volume

std::string documentText(int32_t tracks, int32_t returns)
{
    return track_document::documentText(tracks, returns, kDevices, false);
}

ostrel::core::Model* engineModel()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        base::core::initPoolAllocator();
        SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerCoreModules(*m);
        return m;
    }();
    return model.get();
}

// The render's output: the source's peak, nothing stored.
class PeakOutput final : public engine::OfflineRenderingTask {
public:
    explicit PeakOutput(engine::AudioOutport* source) : mSource(source) {}
    engine::AudioOutport* getSourceOutport() override { return mSource; }
    int32_t getStartOffset() override { return 0; }
    void open(const engine::SampleFileFormat&, bool) override {}
    void write(const float* frames, int32_t count) override
    {
        for (int32_t i = 0; i < 2 * count; ++i)
            peak = std::max(peak, std::fabs(frames[i]));
        written += count;
    }
    void finish(bool) override {}
    float peak = 0.0f;
    int64_t written = 0;

private:
    engine::AudioOutport* mSource;
};

// The range: kRangeFrames frames from the block after the pre-roll.
class Range final : public engine::Engine::RenderFinishedCallback {
public:
    int32_t framesInRange() override
    {
        const int32_t m = std::min(kFrames, mLeft);
        mLeft -= m;
        return m;
    }
    void preRollStarts() override { mLeft = kRangeFrames; }
    void preRollDone() override {}
    void renderingDone() override {}

private:
    int32_t mLeft = kRangeFrames;
};

struct RenderRig {
    explicit RenderRig(int32_t tracks, int32_t returnCount = kReturns) : device(new bench::SinkDevice(kFrames))
    {
        const std::string text = documentText(tracks, returnCount);
        SmartPtr<ostrel::core::ModelObject> root;
        try {
            root = standin::readJSON(text, engineModel());
        } catch (const base::core::Exception& e) {
            error = e.getMessage().toStdString();
            return;
        }
        document = SmartPtr<zrv::core::ZorvaDocument>(dynamic_cast<zrv::core::ZorvaDocument*>(root.get()));
        if (!document)
            return;
        // What the reader cannot resolve from the text: the group's track
        // lists (the returns join the effect tracks), the later sends' return
        // tracks, the returns' and the master's inputs and prerequisite
        // tracks, the sends' return summation points.
        zrv::core::TrackGroup* group = document->getTrackGroup();
        zrv::core::Track* master = group->getMasterTrack();
        std::vector<zrv::core::Track*> feeding;
        std::vector<zrv::core::Track*> returns;
        for (uint64_t i = 0; i < group->getOwnedMainTrackCount(); ++i) {
            auto* track = dynamic_cast<zrv::core::Track*>(group->getOwnedMainTrack(i));
            group->insertTrack(track, group->getTrackCount());
            feeding.push_back(track);
            for (uint64_t r = 0; r < static_cast<uint64_t>(returnCount); ++r) {
                auto* send = dynamic_cast<zrv::core::SendModule*>(track->getMixer()->getSend(r));
                if (i == 0)
                    returns.push_back(dynamic_cast<zrv::core::Track*>(send->getChannelToSendTo()));
                else
                    send->setChannelToSendToRaw(returns[r]);
                zrv::core::Track* target = returns[r];
                target->getInputSummationPoint()->insertSource(send->getSendOutput(),
                                                               target->getInputSummationPoint()->getSourceCount());
                target->insertPrerequisiteTrack(track, target->getPrerequisiteTrackCount());
                send->setReturnTrackSummationPointRaw(target->getInputSummationPoint());
            }
        }
        for (zrv::core::Track* target : returns)
            group->insertOwnedEffectTrack(target, group->getOwnedEffectTrackCount());
        feeding.insert(feeding.end(), returns.begin(), returns.end());
        for (zrv::core::Track* track : feeding) {
            master->getInputSummationPoint()->insertSource(track->getPostFaderSourceWithDelay(),
                                                           master->getInputSummationPoint()->getSourceCount());
            master->insertPrerequisiteTrack(track, master->getPrerequisiteTrackCount());
        }
        engine = std::make_unique<zrv::core::ZorvaEngine>(*document, nullptr, device.get());
        engine->open();
        rootNode = dynamic_cast<zrv::core::ZorvaDocumentNode*>(document->getNode());
        auto* input = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(
            document->getEngineHardwareAudioSource(0)->getNode());
        auto* output = dynamic_cast<zrv::core::AudioSourceNode*>(
            document->getEngineHardwareAudioDestination(0)->getSource(0)->getNode());
        if (rootNode == nullptr || input == nullptr || output == nullptr)
            return;
        engine::AudioBuffer& in = *input->ownOutport().buffer();
        in.mode = 2;
        const float level = std::pow(10.0f, -12.0f / 20.0f);
        for (int32_t i = 0; i < kFrames; ++i) {
            const float v =
                level * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / 48000.0f);
            in.samples()[2 * i] = v;
            in.samples()[2 * i + 1] = v;
        }
        source = dynamic_cast<engine::AudioOutport*>(output->getOutport(0));
        ready = source != nullptr;
    }
    ~RenderRig()
    {
        if (engine) {
            engine->setState(engine::kEngineIdle);
            engine::Engine::setRunning(false);
            engine.reset();
        }
    }

    struct Rendered {
        double seconds;
        int64_t frames;
        float peak;
    };
    // One render of the range into a PeakOutput, timed.
    Rendered render()
    {
        PeakOutput output(source);
        engine::OfflineRenderingTask* outputs[] = {&output};
        Range range;
        const uint64_t before = engine->timeInfo().totalFrames;
        const auto start = Clock::now();
        engine->renderOffline(std::span<engine::OfflineRenderingTask* const>(outputs), range, 4, false);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return {seconds, static_cast<int64_t>(engine->timeInfo().totalFrames - before), output.peak};
    }

    SmartPtr<bench::SinkDevice> device;
    SmartPtr<zrv::core::ZorvaDocument> document;
    std::unique_ptr<zrv::core::ZorvaEngine> engine;
    zrv::core::ZorvaDocumentNode* rootNode = nullptr;
    engine::AudioOutport* source = nullptr;
    bool ready = false;
    std::string error = "the document did not play";
};

void Render(benchmark::State& state)
{
    const auto tracks = static_cast<int32_t>(state.range(0));
    RenderRig rig(tracks);
    if (!rig.ready || rig.engine->getAudioPool() == nullptr) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    zrv::core::StepList steps;
    steps.reserve(4096);
    base::core::Semaphore done;
    double renderSeconds = 0.0;
    double executorSeconds = 0.0;
    int64_t frames = 0;
    float peak = 0.0f;
    for (auto _ : state) {
        const RenderRig::Rendered rendered = rig.render();
        const double render = rendered.seconds;
        const int64_t blocks = rendered.frames / kFrames;
        peak = std::max(peak, rendered.peak);

        engine::BlockTimeInfo time = rig.rootNode->documentTime();
        time.frames = kFrames;
        // As the root: the list collected every block, planned once.
        auto executor = std::make_unique<zrv::core::ParallelComponentExecutor>(*rig.engine->getAudioPool(), done);
        steps.clear();
        rig.rootNode->collectSteps(&time, steps);
        uint32_t planned = 0;
        while (planned < steps.size() && executor->add(steps[planned].node, steps[planned].time))
            ++planned;
        executor->plan();
        const Clock::time_point start = Clock::now();
        for (int64_t b = 0; b < blocks; ++b) {
            steps.clear();
            rig.rootNode->collectSteps(&time, steps);
            executor->run();
            for (uint32_t s = planned; s < steps.size(); ++s)
                engine::ProcessCallback::invoke(steps[s].node->processCallback(), steps[s].time);
        }
        const double straight = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(render);
        renderSeconds += render;
        executorSeconds += straight;
        frames += blocks * kFrames;
        state.counters["steps"] = static_cast<double>(steps.size());
    }
    // The closed form: the input at -12 dBFS, each track at -6 dB, its two
    // sends of 0.5 through returns at -6 dB, every mixer's centred pan law
    // (1.18051207 - 0.180356), all in phase at the master (0 dB).
    const double pan = 1.1805120706558228 - 0.1803559958934784;
    const double track = std::pow(10.0, -12.0 / 20.0) * kTrackVolume * pan;
    const double expected = tracks * (track + kReturns * 0.5 * track * kTrackVolume * pan) * pan;
    const double peakDb = 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-12));
    if (std::fabs(peakDb - 20.0 * std::log10(expected)) > 0.1)
        state.SkipWithError("the render's output is not the closed-form sum of the tracks and returns");
    state.counters["render_frames_per_s"] = renderSeconds > 0.0 ? static_cast<double>(frames) / renderSeconds : 0.0;
    state.counters["executor_frames_per_s"] =
        executorSeconds > 0.0 ? static_cast<double>(frames) / executorSeconds : 0.0;
    state.counters["ratio"] = executorSeconds > 0.0 ? renderSeconds / executorSeconds : 0.0;
    state.counters["peak_dbfs"] = peakDb;
}
BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// EmptyDocument: the master track alone (with the input bus) rendered
// through Engine::renderOffline, timed whole, in engine blocks of 256 frames
// at 48 kHz. Counter x_real_time: the frames rendered (pre- and post-roll
// included: blocks like the others) in seconds of audio, per second taken.
void EmptyDocument(benchmark::State& state)
{
    RenderRig rig(0, 0);
    if (!rig.ready) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    double seconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const RenderRig::Rendered rendered = rig.render();
        state.SetIterationTime(rendered.seconds);
        seconds += rendered.seconds;
        frames += rendered.frames;
    }
    state.counters["x_real_time"] = seconds > 0.0 ? static_cast<double>(frames) / 48000.0 / seconds : 0.0;
}
BENCHMARK(EmptyDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
