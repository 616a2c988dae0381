// A JACK server of a test's own: jackd on the dummy back-end (48 kHz,
// synchronous: a late client delays the cycle rather than losing its
// output; no real-time scheduling unless asked for, then SCHED_FIFO at
// priority 70 for the server, which gives its clients' process threads
// jack_client_real_time_priority) under a name no other live test run uses, so that
// tests run side by side. The names come from a fixed pool, "vantor-jack-0"
// to "vantor-jack-7" (JACK's registry holds eight servers per machine): a
// run takes the first whose lock file (/tmp/vantor-jack-pool-UID/N.lock;
// UID the user's outside any user namespace, so that a test in a namespace
// of its own shares the pool) it can lock, and jackd inherits the lock, so
// a name stays taken while its server lives. A server that was killed keeps its registry slot, and
// only a server of the same name reclaims it: the pool's next user of that
// name does. scripts/first_sound.py takes its servers from the same pool.
// The constructor points this process's JACK clients at it
// (JACK_DEFAULT_SERVER, JACK_NO_START_SERVER, JACK_NO_AUDIO_RESERVATION)
// and returns once jack_lsp answers; the destructor ends the server by its
// process id and waits for it. The jackd2 tools and the probe run with the
// same environment.
#pragma once

#include "testing/process/ChildProgram.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class JackServer {
public:
    enum class Scheduling { Ordinary, Realtime };
    static constexpr int kRealtimePriority = 70;

    // Throws std::runtime_error when the server does not answer within 10 s.
    // A server asked for real time runs on without it where the system
    // refuses it (jackd says so on its error output).
    explicit JackServer(int bufferSize = 256, Scheduling scheduling = Scheduling::Ordinary);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return mName; }
    // Ends the server now (SIGTERM, then SIGKILL after 5 s).
    void stop();
    bool isRunning() const { return mServer != nullptr; }

    struct Result {
        int code = -1;
        std::string out;
        std::string err;
    };
    // Runs a program (a jackd2 tool, the probe) against this server and
    // waits for it at most `timeout`.
    Result run(const std::vector<std::string>& arguments, std::chrono::seconds timeout = std::chrono::seconds(20));
    // jack_transport reading one command ("play", "stop", "locate N").
    Result transport(const std::string& command);

    struct Recording : Result {
        std::vector<float> samples; // interleaved, one channel per recorded port in their order
    };
    // Runs `probe` (the vantor-jack-probe program) for `seconds`: it
    // records `ports`, plays its sine into `play` and takes `options`
    // (--frequency, --level, ...) besides. Its exit code and output as
    // run() answers them, and what it recorded, read back from a file in
    // this server's folder that is removed again.
    Recording record(const std::string& probe, const std::vector<std::string>& ports, double seconds,
                     const std::vector<std::string>& play = {}, const std::vector<std::string>& options = {});

private:
    std::string path(const std::string& leaf) const;

    std::string mName;
    std::string mDirectory;
    std::vector<std::string> mEnvironment;
    std::unique_ptr<ChildProgram> mServer;
    int mLock = -1; // the pool name's lock while the server lives
    int mRuns = 0;
};

// Closes a JACK device the test opened, on the thread that owns it: the
// engine detached first, then the device stopped and closed. Nothing when
// `device` is null.
template <class DevicePointer>
void closeDevice(const DevicePointer& device)
{
    if (!device)
        return;
    device->attachEngine(nullptr);
    device->stop();
    device->close();
}

// closeDevice, then lets go of the engine that ran on the device and of the
// device itself, in that order (the engine refers to its device).
template <class DevicePointer, class EnginePointer>
void releaseDevice(DevicePointer& device, EnginePointer& engine)
{
    closeDevice(device);
    engine.reset();
    device = nullptr;
}

} // namespace standin
