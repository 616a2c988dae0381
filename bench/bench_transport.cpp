// The transport node's per-block work (processTransport, fillTimeInfo and
// writeSharedMemoryPosition at a constant tempo, playing) against the
// baseline of a plain loop that fills the same per-sample arrays
// (positions, unwrapped positions, steps, monotonic positions, tempo, time
// signatures) at a constant step. Frames per second of each; the ratio of
// the two is the transport's cost over writing its arrays.
//
// The Link node's per-block synchronisation (syncTransportToLink, the
// session playing at the node's quantum) against the transport's block on
// the host clock (transport/block) for the same block size: what following
// Link adds to a block. The session is one without a network
// (testing/link/FakeLinkSession.h); with VANTOR_LINK_BENCH_REAL=1 a real
// Link session is measured too: run that inside testing/link/run-in-netns.sh,
// so that its multicast stays there.

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/FixedPoint.h"
#include "engine/nodes/sequencing/AbletonLinkComponentMessages.h"
#include "engine/nodes/sequencing/AbletonLinkComponentNode.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "platform/link/LinkSession.h"
#include "testing/link/FakeLinkSession.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using zrv::core::TransportNode;

class ConstantTempo final : public zrv::core::TransportValueStream {
public:
    ConstantTempo() : mBuffer(engine::AudioBuffer::create(TransportNode::kMaxFrames, 1))
    {
        const float tempo = 120.0f;
        engine::AudioBuffer::setConstantFrame(*mBuffer, &tempo);
    }
    void processValue(engine::BlockTimeInfo&) noexcept override {}
    const engine::AudioBuffer* valueBuffer() const noexcept override { return mBuffer.get(); }

private:
    engine::AudioBufferPtr mBuffer;
};

class Record final : public zrv::core::TransportPositionRecord {
public:
    double* positionRecord() const noexcept override { return mValues; }

private:
    mutable double mValues[2] = {};
};

void transportBlock(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    ConstantTempo tempo;
    Record record;
    zrv::core::TransportNodeSettings settings;
    settings.sampleRate = 48000.0;
    zrv::core::TransportNodeLinks links;
    links.tempo = &tempo;
    links.sharedMemory = &record;
    auto node = std::make_unique<TransportNode>(nullptr, settings, links);
    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = 48000.0;
    engineTime.frames = frames;
    engine::BlockTimeInfo documentTime;
    node->processTransport(engineTime, 0);
    node->fillTimeInfo(engineTime, documentTime, 0);
    node->writeSharedMemoryPosition(documentTime);
    node->play();
    for (auto _ : state) {
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        node->writeSharedMemoryPosition(documentTime);
        benchmark::DoNotOptimize(documentTime.position);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void plainArrays(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    struct Arrays {
        int64_t positions[TransportNode::kMaxFrames];
        int64_t unwrapped[TransportNode::kMaxFrames + 1];
        int64_t steps[TransportNode::kMaxFrames];
        int64_t monotonic[TransportNode::kMaxFrames];
        double tempo[TransportNode::kMaxFrames];
        engine::TimeSignatureEntry signatures[TransportNode::kMaxFrames];
    };
    auto arrays = std::make_unique<Arrays>();
    const int64_t step = (int64_t{120} << 32) / 2880000;
    int64_t position = 0;
    int64_t monotonic = 0;
    for (auto _ : state) {
        Arrays& a = *arrays;
        const int64_t start = position;
        for (int32_t i = 0; i < frames; ++i) {
            a.positions[i] = position;
            a.unwrapped[i] = position;
            a.steps[i] = step;
            a.monotonic[i] = monotonic;
            a.tempo[i] = 120.0;
            a.signatures[i] = engine::TimeSignatureEntry::defaultEntry();
            position += step;
            monotonic += step;
        }
        a.unwrapped[frames] = position;
        benchmark::DoNotOptimize(start);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void linkSync(benchmark::State& state, bool real)
{
    base::core::initPoolAllocator();
    const auto frames = static_cast<int32_t>(state.range(0));
    testing_link::FakeSessions fakes;
    auto holder = real ? std::make_shared<platform::link::SessionHolder>() : fakes.holder();
    holder->enable(120.0, false);
    auto node = std::make_unique<zrv::core::AbletonLinkComponentNode>(nullptr, holder, false, nullptr);
    node->handleMessage(zrv::core::link_messages::kEnable, nullptr);
    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = 48000.0;
    engineTime.frames = frames;
    const engine::TimeSignatureEntry entry;
    int64_t host = static_cast<int64_t>(base::core::currentTimeNanos(true));
    const int64_t blockNanos = static_cast<int64_t>(frames) * 1000000000 / 48000;
    node->setLinkPlayState(zrv::core::TransportLinkSession::kStartRequested);
    for (auto _ : state) {
        engineTime.hostTime = host;
        node->syncTransportToLink(engineTime, 0, entry);
        benchmark::DoNotOptimize(node->linkPositions()[frames]);
        host = engine::wrappingAdd(host, blockNanos);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    node.reset();
    holder.reset();
}

void fakeLinkSync(benchmark::State& state) { linkSync(state, false); }
void realLinkSync(benchmark::State& state) { linkSync(state, true); }

} // namespace

BENCHMARK(transportBlock)->Name("transport/block")->Arg(64)->Arg(1024);
BENCHMARK(plainArrays)->Name("transport/baseline_plain_arrays")->Arg(64)->Arg(1024);

BENCHMARK(fakeLinkSync)->Name("transport/link_sync")->Arg(64)->Arg(1024);

int main(int argc, char** argv)
{
    const char* real = std::getenv("VANTOR_LINK_BENCH_REAL");
    if (real != nullptr && std::strcmp(real, "1") == 0)
        benchmark::RegisterBenchmark("transport/link_sync_real_session", realLinkSync)->Arg(64)->Arg(1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
