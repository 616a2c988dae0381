// One processing call of a remote instance: begin (worker claim), the
// 15-byte process command over the worker pipe, the 4-byte answer, end;
// the host is fake-plugin-host with a no-op instance and the buffers stay in
// the shared block. Baselines in the same run: a bare socketpair ping-pong
// of the same byte counts with an echo thread, and the in-process call of a
// no-op context over the same memory. Each reports p50 and p99 of the
// per-call times in microseconds.
#include "bench/LatencyPercentiles.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

constexpr int32_t FRAMES = 256;

// Takes the samples by value, so callers move their vector in and it can be passed on without a
// copy.
void reportPercentiles(benchmark::State& state, std::vector<int64_t> nanos)
{
    const bench::Percentiles p = bench::percentiles(std::move(nanos));
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["max_us"] = p.max;
}

template <typename Call>
std::vector<int64_t> timeEach(benchmark::State& state, Call&& call)
{
    std::vector<int64_t> nanos;
    // Room for 65536 samples, well above the 20000 iterations registered below, so push_back does
    // not reallocate between calls.
    nanos.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        // The clock is read before push_back runs, so storing the sample stays out of the per-call
        // time, though it is part of the benchmark's own total.
        nanos.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    return nanos;
}

// The proxy needs a manager to tell about a dead host; this one ignores the news, since nothing
// here would act on it.
class NullDeathManager final : public pluginhost::RemotePluginHostProxyManager {
public:
    void hostDied(pluginhost::RemotePluginHostProxy&, const String&, bool) override {}
};

void BM_RemoteWorkerProcess(benchmark::State& state)
{
    standin::FakePluginHostRun run(2, "no-op-process");
    auto proxy = makeRef<pluginhost::RemotePluginHostProxy>();
    proxy->setLog([](const String&) {});
    proxy->startHostProcess(makeRef<NullDeathManager>(), String(standin::fakePluginHostProgram()), String("bench"),
                            48000, FRAMES, false, 8, String("a"), String("b"));
    auto created = makeRef<standin::RecordingReplyHandler>();
    const int32_t id = proxy->createPluginInstance(1, String("/p"), String("id"), String(), created, {});
    // The id is returned at once, while the outcome arrives through the handler. Waiting here
    // makes sure the request is answered before an audio context is made for that id.
    created->waitForAnswer();
    const auto context = proxy->createAudioContext(id, *standin::fakeInstanceIOState());
    // The claim, the process call and the release are timed together as one sample; setting up the
    // host and the instance stays outside.
    std::vector<int64_t> nanos = timeEach(state, [&] {
        context->beginProcessing(0);
        benchmark::DoNotOptimize(context->process(FRAMES, true, true));
        context->endProcessing();
    });
    reportPercentiles(state, std::move(nanos));
    proxy->shutdown();
}

void BM_SocketpairPingPong(benchmark::State& state)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        uint8_t command[15];
        const int32_t answer = FRAMES;
        for (;;) {
            size_t got = 0;
            // A stream socket may hand over the 15 bytes in pieces, say 8 and then 7, so the loop
            // collects a whole command before answering. A result of 0 or less, as after the
            // shutdown below, ends the thread.
            while (got < sizeof(command)) {
                const ssize_t n = ::recv(fd, command + got, sizeof(command) - got, 0);
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
            // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE
            // would end the process.
            if (::send(fd, &answer, sizeof(answer), MSG_NOSIGNAL) != sizeof(answer))
                return;
        }
    });
    uint8_t command[15] = {2};
    std::vector<int64_t> nanos = timeEach(state, [&] {
        ::send(fds[0], command, sizeof(command), MSG_NOSIGNAL);
        int32_t answer = 0;
        size_t got = 0;
        while (got < sizeof(answer)) {
            // The cast makes the offset count in bytes; added to an int32_t pointer it would step
            // four bytes at a time.
            const ssize_t n = ::recv(fds[0], reinterpret_cast<uint8_t*>(&answer) + got, sizeof(answer) - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(answer);
    });
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown above wakes the thread out of recv, so the join can finish. The descriptors are
    // closed only after it, while nobody is reading from them any more.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    reportPercentiles(state, std::move(nanos));
}

// The in-process form of the same no-op call.
class NoOpContext final : public pluginhost::PluginAudioContext {
public:
    explicit NoOpContext(const pluginhost::PluginIOState& state) : PluginAudioContext(FRAMES, state) {}
    void startProcessing() override {}
    // Returns the frame count untouched, so what is measured is the call itself and the base
    // class's begin and end.
    int32_t process(int32_t frames, bool, bool) override { return frames; }
    void stopProcessing() override {}
};

void BM_InProcessCall(benchmark::State& state)
{
    standin::FakePluginHostRun run(2);
    const auto context = makeRef<NoOpContext>(*standin::fakeInstanceIOState());
    // The calls go through a base class pointer, as from a caller that does not know the concrete
    // context.
    pluginhost::PluginAudioContext* const call = context.get();
    std::vector<int64_t> nanos = timeEach(state, [&] {
        call->beginProcessing(0);
        benchmark::DoNotOptimize(call->process(FRAMES, true, true));
        call->endProcessing();
    });
    reportPercentiles(state, std::move(nanos));
}

// All three run the same fixed 20000 calls, so their percentiles rest on equal samples: about 200
// calls lie above p99. Each repetition is reported too, not just the mean and spread.
BENCHMARK(BM_RemoteWorkerProcess)->Iterations(20000)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(BM_SocketpairPingPong)->Iterations(20000)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(BM_InProcessCall)->Iterations(20000)->Repetitions(3)->ReportAggregatesOnly(false);

} // namespace

BENCHMARK_MAIN();
