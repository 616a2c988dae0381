// The control-surface service link's loop-back latency against a plain
// socket ping-pong of the same sizes, in one run.
//
// Service: a type-6 message (13 bytes) goes to output 5 of a MidiProvider,
// whose output feeds input 3 over a virtual loop-back pair; the time runs
// until the type-1 message (16 bytes) of that input is back at the service.
// An "engine" thread releases the MIDI semaphores once per simulated block
// (0 us: as fast as it can; 1000 us: a 48-frame block at 48 kHz), so the
// figure is the path's own latency plus the wait for the next blocks.
//
// Baseline: the same 13 bytes to an echo thread that answers 16 bytes on a
// loopback TCP pair.
#include "base/core/ipc/Socket.h"
#include "base/core/threads/SmallObjectPool.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/WindowsMidi.h"
#include "platform/winmm/VirtualMidiPorts.h"
#include "testing/peer/ControlSurface.h"

#include "bench/LatencyPercentiles.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::String;
namespace surface = standin::surface;

constexpr size_t kRequestBytes = 13;
constexpr size_t kReplyBytes = 16;

// A connected pair of loopback sockets: the listener's end and the port.
struct Listener {
    // Owned by the caller of listen(), which closes it as soon as its one connection is accepted.
    int fd;
    // In host byte order; a client has to apply htons again before it connects.
    uint16_t port;
};

// Binds to port 0, left by the zeroed address, so the kernel picks a free port, and getsockname
// then reads the chosen number back. The backlog of one lets a single thread connect first and
// accept afterwards, because the kernel completes the handshake on its own.
Listener listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback listener");
    return {fd, ntohs(address.sin_port)};
}

// Turns off Nagle's algorithm, which may hold a small write back while earlier data is
// unacknowledged; that wait would otherwise end up in the measured latency.
void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error, and so an exception, instead of a SIGPIPE that would end the process.
void sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// TCP keeps no message borders, so a 16-byte reply may arrive as, say, 10 and then 6 bytes. The
// size must match what the peer sends, or the call blocks. A return of 0, the peer's orderly end,
// throws as well, and the echo thread below relies on that to finish.
void receiveAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            throw std::runtime_error("receive failed");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void reportLatencies(benchmark::State& state, const std::vector<int64_t>& latencies)
{
    const bench::Percentiles p = bench::percentiles(latencies);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["max_us"] = p.max;
}

// Releases the MIDI semaphores once per block until stopped.
class BlockClock {
public:
    explicit BlockClock(int64_t blockMicros)
        : mThread([this, blockMicros] {
              // Relaxed order is enough: the flag guards no other data, and the loop only has to
              // see it at some point.
              while (!mStop.load(std::memory_order_relaxed)) {
                  MidiSystem::releaseServiceSemaphores();
                  // sleep_for waits at least the given time, so the real period is the block
                  // length plus the wake-up delay and the release itself.
                  if (blockMicros > 0)
                      std::this_thread::sleep_for(std::chrono::microseconds(blockMicros));
                  else
                      std::this_thread::yield();
              }
          })
    {
    }
    // The join has to follow the flag, since destroying a joinable std::thread terminates the
    // program. It can take up to one more sleep of the loop.
    ~BlockClock()
    {
        mStop = true;
        mThread.join();
    }

private:
    // Declared before mThread because members are initialised in this order: the thread reads the
    // flag as soon as it starts.
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void BM_ServiceLoopBack(benchmark::State& state)
{
    // The whole set-up runs again for each argument. The loop-back pair is added before the
    // devices are refreshed, so that the refresh can find it.
    base::core::initPoolAllocator();
    platform::winmm::VirtualMidiPorts::reset();
    platform::winmm::VirtualMidiPorts::addLoopbackPair(String("Loop"));
    MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
    MidiSystem::clearConnectedHardwareChanged();

    const Listener listener = listen();
    base::core::SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(listener.port);
    const int service = ::accept(listener.fd, nullptr, nullptr);
    ::close(listener.fd);
    noDelay(service);
    noDelay(socket->handle());
    base::core::SmartPtr<MidiSystem::MidiProvider> provider(new MidiSystem::MidiProvider(socket.get()));
    provider->start();
    {
        // The clock lives only in this inner scope, so its thread is joined before the provider
        // and the socket are released below.
        BlockClock clock(static_cast<int64_t>(state.range(0)));
        std::vector<uint8_t> open = surface::openInput(3, "Loop");
        const std::vector<uint8_t> output = surface::openOutput(5, "Loop");
        open.insert(open.end(), output.begin(), output.end());
        sendAll(service, open.data(), open.size());
        // The open requests are handled on other threads, so poll until both devices are open;
        // otherwise the first samples would include the opening.
        while (MidiSystem::getMidiOutputDevice(5) == nullptr || !MidiSystem::getMidiOutputDevice(5)->isOpen() ||
               !MidiSystem::getMidiInputDevice(3)->isOpen())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const std::vector<uint8_t> request = surface::sendShortMessage(5, 0x7F3C90);
        std::vector<int64_t> latencies;
        uint8_t reply[kReplyBytes];
        // Only one request is under way at a time, so each 16 bytes read belong to the request
        // just sent. The end time is taken before push_back runs, which keeps a growing vector out
        // of the sample.
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            sendAll(service, request.data(), request.size());
            receiveAll(service, reply, sizeof reply);
            latencies.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        }
        reportLatencies(state, latencies);
    }
    // The provider was built on the socket's raw pointer, so it goes first.
    provider = nullptr;
    socket = nullptr;
    ::close(service);
    MidiSystem::clearMidiDeviceTables();
}
// Real time is used because the work happens on other threads, which this thread's CPU time would
// miss. With 2000 samples, about 20 lie above the 99th percentile.
BENCHMARK(BM_ServiceLoopBack)->Arg(0)->Arg(1000)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SocketPingPong(benchmark::State& state)
{
    const Listener listener = listen();
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no connection");
    const int server = ::accept(listener.fd, nullptr, nullptr);
    ::close(listener.fd);
    noDelay(client);
    noDelay(server);
    // The receive error at the end of the stream is the normal way out of this loop. It is caught
    // here because an exception that leaves a thread's function terminates the program.
    std::thread echo([server] {
        uint8_t in[kRequestBytes];
        const uint8_t out[kReplyBytes] = {};
        try {
            for (;;) {
                receiveAll(server, in, sizeof in);
                sendAll(server, out, sizeof out);
            }
        } catch (const std::runtime_error&) {
        }
    });
    const uint8_t request[kRequestBytes] = {};
    uint8_t reply[kReplyBytes];
    std::vector<int64_t> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sendAll(client, request, sizeof request);
        receiveAll(client, reply, sizeof reply);
        latencies.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, latencies);
    ::shutdown(client, SHUT_RDWR);
    // The shutdown ends the echo thread's blocked receive. The descriptors are closed only after
    // the join, so the thread never uses a closed one.
    echo.join();
    ::close(client);
    ::close(server);
}
BENCHMARK(BM_SocketPingPong)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
