// The Link node's per-block synchronisation (syncTransportToLink, the
// session playing at the node's quantum) against the baseline of the
// transport's own block on the host clock (processTransport and fillTimeInfo
// at a constant tempo, playing) for the same block size. Frames per second
// of each; the ratio is what following Link adds to a block.
//
// The session is one without a network (testing/link/FakeLinkSession.h);
// with VANTOR_LINK_BENCH_REAL=1 a real Link session is measured too: run it
// inside testing/link/run-in-netns.sh, so that its multicast stays there.

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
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

using zrv::core::AbletonLinkComponentNode;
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

void hostClockBlock(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    ConstantTempo tempo;
    zrv::core::TransportNodeSettings settings;
    settings.sampleRate = 48000.0;
    zrv::core::TransportNodeLinks links;
    links.tempo = &tempo;
    auto node = std::make_unique<TransportNode>(nullptr, settings, links);
    engine::BlockTimeInfo engineTime;
    engineTime.sampleRate = 48000.0;
    engineTime.frames = frames;
    engine::BlockTimeInfo documentTime;
    node->processTransport(engineTime, 0);
    node->fillTimeInfo(engineTime, documentTime, 0);
    node->play();
    for (auto _ : state) {
        node->processTransport(engineTime, 0);
        node->fillTimeInfo(engineTime, documentTime, 0);
        benchmark::DoNotOptimize(documentTime.position);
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
    auto node = std::make_unique<AbletonLinkComponentNode>(nullptr, holder, false, nullptr);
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

BENCHMARK(fakeLinkSync)->Name("link/sync")->Arg(64)->Arg(1024);
BENCHMARK(hostClockBlock)->Name("link/baseline_host_clock_block")->Arg(64)->Arg(1024);

int main(int argc, char** argv)
{
    const char* real = std::getenv("VANTOR_LINK_BENCH_REAL");
    if (real != nullptr && std::strcmp(real, "1") == 0)
        benchmark::RegisterBenchmark("link/sync_real_session", realLinkSync)->Arg(64)->Arg(1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
