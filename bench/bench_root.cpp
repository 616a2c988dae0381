// The document root's cost per block.
//
// RootOverhead/N: one engine block through the root node (transport-less
// document, one stereo hardware destination, a stand-in top-level group
// whose step list holds N track stand-ins) against running the same N track
// callbacks directly. The track stand-ins mix a 256-frame stereo block each;
// the group stands in until the track group's node exists. Both sides run
// interleaved, block by block; the counters are the medians in nanoseconds
// and their ratio.
//
// EmptyProjectOffline: Engine::renderOfflineBlock of an empty document's
// root against the same blocks with a root whose callback is empty: the
// root's fixed cost.
#include "bench/CoreModelBench.h"
#include "bench/SinkDevice.h"

#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"

#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/nodes/routing/SourceNodes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"

#include "zorva_core/AudioBusType.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
// Device blocks, buffers and the direct loop share this length. TrackWork's buffers hold exactly
// this many frames, so a block time handed to it must not carry more.
constexpr int32_t kFrames = 256;

// Fills in the engine's hooks with the least possible work, so that a measured block holds the
// root node's cost and little of the host's.
class BenchEngine final : public engine::Engine {
public:
    explicit BenchEngine(engine::IoDevice* device) : engine::Engine(device) {}
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        // No benchmark here asks for a real-time bounce, so there is no task to build.
        return nullptr;
    }
    int32_t internalBlockSize(int32_t deviceBlockSize) override { return deviceBlockSize; }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override { return cell; }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override {}
};

// A track's block stand-in: its stereo output mixed from an input.
class alignas(64) TrackWork final : public engine::EngineNode {
public:
    // The output buffer is created once here, so process() allocates nothing.
    TrackWork() : mIn(engine::AudioBuffer::create(kFrames, 2)), mOut(engine::AudioBuffer::create(kFrames, 2))
    {
        mIn->mode = 2;
        // Covers both channels, 512 floats, with a repeating ramp of 0 to 0.16: sample 18 gets 18
        // % 17 = 1, hence 0.01.
        for (int32_t i = 0; i < 2 * kFrames; ++i)
            mIn->samples()[i] = static_cast<float>(i % 17) * 0.01f;
        // Stores the callback that RootOverhead later fetches with processCallback(). The class is
        // final, so the virtual getProcessCallback() is already this one even inside the
        // constructor.
        refreshProcessCallback();
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&TrackWork::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        // The copy overwrites the last block's result before the add, so the output is twice the
        // input in every block (0.01 becomes 0.02) and does not grow over the run.
        engine::AudioBuffer::copyFrom(*mOut, *mIn, time->frames);
        engine::AudioBuffer::add(*mOut, *mIn, time->frames);
    }

private:
    engine::AudioBufferPtr mIn;
    engine::AudioBufferPtr mOut;
};

class alignas(64) BenchGroup final : public zrv::core::TrackOrTrackGroupNode {
public:
    // A count of 0 gives a valid group with an empty step list, which is the RootOverhead/0 case.
    BenchGroup(zrv::core::TrackGroup& model, int32_t count) : zrv::core::TrackOrTrackGroupNode(model)
    {
        for (int32_t i = 0; i < count; ++i)
            this->tracks.push_back(std::make_unique<TrackWork>());
    }
    void attachToDocument(zrv::core::ZorvaDocumentNode*) override {}
    void processRecording(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING override {}
    // Only queues the tracks, in vector order. The list gets raw pointers, so the tracks must
    // outlive the block that runs them.
    void collectSteps(engine::BlockTimeInfo* time, zrv::core::StepList& list) noexcept VANTOR_NONBLOCKING override
    {
        for (const auto& track : tracks)
            list.push(track.get(), time);
    }
    // Public so that RootOverhead can run the very same nodes without the root.
    std::vector<std::unique_ptr<TrackWork>> tracks;
};

// An empty root: the baseline of the fixed cost.
class alignas(64) EmptyRoot final : public engine::Processable, public engine::RootNode {
public:
    // The root is its own processable, so refreshing the callback through it binds the empty
    // process() below.
    engine::Processable& processable() noexcept VANTOR_NONBLOCKING override { return *this; }
    void beginBlock() noexcept VANTOR_NONBLOCKING override {}
    void setOverloadCountdown(int32_t) noexcept VANTOR_NONBLOCKING override {}
    engine::Outport* getOutport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    void connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING override {}
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&EmptyRoot::process>(this);
    }
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}
};

template <typename T>
SmartPtr<T> instanceOf(ostrel::core::ClassDefinition* cls)
{
    return cls->makeInstanceAs<T>();
}

// Builds two engines on like devices, one with the empty root and one with a real document root,
// so both sides of a comparison differ in the root alone.
struct RootRig {
    // A negative track count leaves out the group node altogether, while 0 attaches a group
    // without tracks.
    explicit RootRig(int32_t tracks, bool withDestination)
    {
        auto* core = core_bench::coreWithEngine(kFrames);
        baselineEngine =
            std::make_unique<BenchEngine>(new bench::SinkDevice(kFrames, bench::SinkDevice::Inputs::Untouched));
        // Both engines are opened before they get a root.
        baselineEngine->open();
        baselineEngine->setRootNode(new EmptyRoot());
        // EmptyRoot does not refresh its callback in its constructor, as TrackWork does, so it is
        // done here.
        baselineEngine->getRootNode()->processable().refreshProcessCallback();
        engine = std::make_unique<BenchEngine>(
            new bench::SinkDevice(kFrames, bench::SinkDevice::Inputs::Untouched)); // the current engine
        engine->open();
        // Keeps the rendering serial, to compare with a direct loop that runs on one thread.
        engine->setParallel(false);
        document = instanceOf<zrv::core::ZorvaDocument>(core->getZorvaDocumentClass());
        group = instanceOf<zrv::core::TrackGroup>(core->getTrackGroupClass());
        if (withDestination) {
            destination =
                instanceOf<zrv::core::EngineHardwareAudioDestination>(core->getEngineHardwareAudioDestinationClass());
            destination->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            destination->setChannelRoutingRaw({0, 1});
            source = instanceOf<zrv::core::SelectableAudioSource>(core->getSelectableAudioSourceClass());
            source->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            // Gives the source an output to read; nothing in this rig writes a signal to it.
            port = std::make_unique<engine::AudioOutport>(kFrames, 2);
            dynamic_cast<zrv::core::AudioSourceNode*>(source->provideNode())->setOutput(port.get());
            destination->insertSource(source.get(), 0);
            document->insertEngineHardwareAudioDestination(destination.get(), 0);
        }
        // The destination is already in the document when its node is made and initialized.
        root = new zrv::core::ZorvaDocumentNode(*document);
        document->setNode(root);
        root->initialize();
        root->refreshProcessCallback();
        if (tracks >= 0) {
            groupNode = new BenchGroup(*group, tracks);
            // The group is attached before the engine receives the root, so the first rendered
            // block already has all its tracks.
            root->setTrackGroupNode(groupNode);
        }
        engine->setRootNode(root);
    }
    ~RootRig()
    {
        // The engine lets go of the root before the document does, and both while every member is
        // still alive.
        engine->setRootNode(nullptr);
        document->setNode(nullptr);
    }

    std::unique_ptr<BenchEngine> baselineEngine;
    std::unique_ptr<BenchEngine> engine;
    SmartPtr<zrv::core::ZorvaDocument> document;
    SmartPtr<zrv::core::TrackGroup> group;
    SmartPtr<zrv::core::EngineHardwareAudioDestination> destination;
    SmartPtr<zrv::core::SelectableAudioSource> source;
    std::unique_ptr<engine::AudioOutport> port;
    // Plain pointers for the benchmarks' direct access; groupNode stays null when the track count
    // is negative.
    zrv::core::ZorvaDocumentNode* root = nullptr;
    BenchGroup* groupNode = nullptr;
};

// Sorts the caller's vector in place and takes the upper middle of an even count: 4, 1, 3, 2 gives
// 3. An empty vector gives 0.
double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The reading includes the cost of the clock calls, equally on both sides of a comparison.
template <typename F>
double timeNanos(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void RootOverhead(benchmark::State& state)
{
    const auto tracks = static_cast<int32_t>(state.range(0));
    RootRig rig(tracks, true);
    // A copy of the engine's time, so setting the frames leaves the engine's own untouched.
    engine::BlockTimeInfo direct = rig.engine->timeInfo();
    direct.frames = kFrames;
    std::vector<double> viaRoot;
    std::vector<double> alone;
    for (auto _ : state) {
        // Each lambda is timed before push_back runs, so growth of the vector stays out of the
        // samples. The library's own time per iteration covers both sides together; the counters
        // hold the result.
        viaRoot.push_back(timeNanos([&] {
            // Called by hand and inside the timing, so it counts towards the root's cost.
            rig.root->beginBlock();
            rig.engine->renderOfflineBlock(kFrames);
        }));
        alone.push_back(timeNanos([&] {
            for (const auto& track : rig.groupNode->tracks)
                engine::ProcessCallback::invoke(track->processCallback(), &direct);
        }));
    }
    const double r = median(viaRoot);
    const double a = median(alone);
    state.counters["root_ns"] = r;
    state.counters["tracks_ns"] = a;
    // With no tracks the direct side times an empty loop and the ratio says little; the difference
    // is then the figure to read. With 1500 ns against 1000 ns they are 1.5 and 500.
    state.counters["ratio"] = a > 0.0 ? r / a : 0.0;
    state.counters["overhead_ns"] = r - a;
}
BENCHMARK(RootOverhead)->Arg(0)->Arg(64);

void EmptyProjectOffline(benchmark::State& state)
{
    // Neither a group node nor a destination: the document stays empty.
    RootRig rig(-1, false);
    std::vector<double> root;
    std::vector<double> empty;
    for (auto _ : state) {
        // Both engines go through the same call, so the engine's own share is in both medians.
        root.push_back(timeNanos([&] { rig.engine->renderOfflineBlock(kFrames); }));
        empty.push_back(timeNanos([&] { rig.baselineEngine->renderOfflineBlock(kFrames); }));
    }
    const double r = median(root);
    const double e = median(empty);
    state.counters["root_ns"] = r;
    state.counters["empty_root_ns"] = e;
    state.counters["ratio"] = e > 0.0 ? r / e : 0.0;
}
BENCHMARK(EmptyProjectOffline);

} // namespace

BENCHMARK_MAIN();
