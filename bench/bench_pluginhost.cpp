// Handing work to the plug-in host's main thread: a round trip of asyncExec
// (queue push, wake-up, the loop's poll(), the action) answered through an
// eventfd, against the bare round trip of two eventfds between the same two
// threads, the floor that any poll() loop pays.
#include "pluginhost/core/PluginHost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

void signal(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof(one));
}

void await(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0) {}
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof(count));
}

void BM_AsyncExecRoundTrip(benchmark::State& state)
{
    const int answer = eventfd(0, EFD_CLOEXEC);
    std::unique_ptr<pluginhost::PluginHost> host;
    std::promise<void> made;
    std::thread loop([&] {
        host = std::make_unique<pluginhost::PluginHost>();
        made.set_value();
        host->run();
    });
    made.get_future().wait();
    for (auto _ : state) {
        host->asyncExec([answer] { signal(answer); });
        await(answer);
    }
    host->quit();
    loop.join();
    host.reset();
    ::close(answer);
}
BENCHMARK(BM_AsyncExecRoundTrip)->UseRealTime();

void BM_BareEventfdRoundTrip(benchmark::State& state)
{
    const int request = eventfd(0, EFD_CLOEXEC), answer = eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (;;) {
            await(request);
            if (stop.load())
                return;
            signal(answer);
        }
    });
    for (auto _ : state) {
        signal(request);
        await(answer);
    }
    stop = true;
    signal(request);
    peer.join();
    ::close(request);
    ::close(answer);
}
BENCHMARK(BM_BareEventfdRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
