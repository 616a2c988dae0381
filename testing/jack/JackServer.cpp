/*
 * Starts a private jackd for a test and runs client programs against it. The constructor claims a
 * name from a small pool by file lock, launches the server under it and probes until it answers,
 * moving on to the next name if it does not. run() starts each program with the environment that
 * selects this server and keeps its output in a temporary directory; transport() and record()
 * build on it. stop() ends the server before giving the name back, and the destructor then clears
 * the directory.
 */
#include "testing/jack/JackServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VANTOR_JACKD
#define VANTOR_JACKD "/usr/bin/jackd"
#endif
#ifndef VANTOR_JACK_LSP
#define VANTOR_JACK_LSP "/usr/bin/jack_lsp"
#endif

namespace standin {

namespace {

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int kPoolSize = 8;

// The user's id outside any user namespace (/proc/self/uid_map: inside,
// outside, count), so that a test in a namespace of its own (where it is
// root) shares the pool, and with it the registry's names, with the runs
// outside.
uid_t outerUid()
{
    const uid_t uid = ::getuid();
    std::istringstream map(readFile("/proc/self/uid_map"));
    unsigned long inside = 0, outside = 0, count = 0;
    // With the map line "0 1000 1", user 0 inside becomes 1000 + (0 - 0) = 1000. Outside a
    // namespace the line maps each id to itself.
    while (map >> inside >> outside >> count)
        if (uid >= inside && uid - inside < count)
            return static_cast<uid_t>(outside + (uid - inside));
    return uid;
}

std::string poolDirectory() { return "/tmp/vantor-jack-pool-" + std::to_string(outerUid()); }

// The pool's name `index`, locked: its lock's descriptor (inherited by the
// children, jackd among them), or -1 while another run holds it.
int lockPoolName(int index)
{
    ::mkdir(poolDirectory().c_str(), 0700);
    const std::string path = poolDirectory() + "/" + std::to_string(index) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return -1;
    // Does not wait: a name in use answers -1 at once and the caller tries the next. The lock
    // belongs to the open file, so it lasts until every inherited copy of the descriptor is closed
    // too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

JackServer::JackServer(int bufferSize, Scheduling scheduling)
{
    char pattern[] = "/tmp/vantor-jack-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("no temporary directory for the JACK server");
    mDirectory = pattern;
    // Every name of the pool taken by other live runs: wait for one (at
    // most 60 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string error;
    // Walks the names 0 to 7 round and round. The deadline check and the 200 ms pause come only at
    // the start of a new round, at attempts 8, 16 and so on, so each name is tried at least once
    // before giving up.
    for (int attempt = 0;; ++attempt) {
        const int index = attempt % kPoolSize;
        if (attempt != 0 && index == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("no JACK server of the pool answered: " + error);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        mLock = lockPoolName(index);
        if (mLock < 0)
            continue;
        mName = "vantor-jack-" + std::to_string(index);
        const std::map<std::string, std::string> variables = {
            {"JACK_DEFAULT_SERVER", mName}, {"JACK_NO_START_SERVER", "1"}, {"JACK_NO_AUDIO_RESERVATION", "1"}};
        // Set in this process too, so that JACK clients opened by the test itself find the same
        // server as the child programs, which get mEnvironment.
        for (const auto& [key, value] : variables)
            ::setenv(key.c_str(), value.c_str(), 1);
        mEnvironment = environmentWith(variables);
        std::vector<std::string> arguments{VANTOR_JACKD, "-n", mName};
        if (scheduling == Scheduling::Realtime)
            arguments.insert(arguments.end(), {"-R", "-P", std::to_string(kRealtimePriority)});
        else
            arguments.emplace_back("--no-realtime");
        // The dummy driver needs no sound hardware; the period is the caller's buffer size.
        arguments.insert(arguments.end(), {"--sync", "-d", "dummy", "-r", "48000", "-p", std::to_string(bufferSize)});
        mServer = std::make_unique<ChildProgram>(arguments, mEnvironment, path("jackd.out"), path("jackd.err"));
        const auto answerBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // jack_lsp exits with 0 only if it could connect, which makes it the test for readiness.
        while (run({VANTOR_JACK_LSP}, std::chrono::seconds(5)).code != 0 && std::chrono::steady_clock::now() < answerBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop may also have ended because time ran out, so one more probe decides.
        if (run({VANTOR_JACK_LSP}, std::chrono::seconds(5)).code == 0)
            return;
        // The server's log is read now because the next attempt uses the same file name. stop()
        // also releases this name's lock before mLock is overwritten.
        error = mName + ": " + readFile(path("jackd.err"));
        stop();
    }
}

JackServer::~JackServer()
{
    stop();
    // mRuns counts the run() calls, each of which left two files. rmdir() removes only an empty
    // directory, so they go first.
    for (int i = 0; i < mRuns; ++i) {
        ::unlink(path("run" + std::to_string(i) + ".out").c_str());
        ::unlink(path("run" + std::to_string(i) + ".err").c_str());
    }
    ::unlink(path("jackd.out").c_str());
    ::unlink(path("jackd.err").c_str());
    ::rmdir(mDirectory.c_str());
}

std::string JackServer::path(const std::string& leaf) const { return mDirectory + "/" + leaf; }

void JackServer::stop()
{
    if (!mServer)
        return;
    // SIGTERM lets jackd remove its shared-memory segments and semaphores.
    ::kill(mServer->pid(), SIGTERM);
    // The lock is closed only after this wait, so that the next holder of the name does not meet a
    // server still shutting down.
    mServer->wait(std::chrono::seconds(5));
    mServer.reset();
    if (mLock >= 0)
        ::close(mLock);
    mLock = -1;
}

JackServer::Result JackServer::transport(const std::string& command)
{
    // The command becomes part of a printf format inside single quotes, so it must contain neither
    // a single quote nor a percent sign. The added "exit" line ends jack_transport.
    return run({"/bin/sh", "-c", "printf '" + command + "\\nexit\\n' | jack_transport"});
}

JackServer::Result JackServer::run(const std::vector<std::string>& arguments, std::chrono::seconds timeout)
{
    const int index = mRuns++;
    const std::string out = path("run" + std::to_string(index) + ".out");
    const std::string err = path("run" + std::to_string(index) + ".err");
    Result result;
    {
        // The block destroys the program object before its output files are read.
        ChildProgram program(arguments, mEnvironment, out, err);
        result.code = program.wait(timeout);
    }
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

JackServer::Recording JackServer::record(const std::string& probe, const std::vector<std::string>& ports,
                                         double seconds, const std::vector<std::string>& play,
                                         const std::vector<std::string>& options)
{
    // mRuns is read before run() raises it, so the recording carries the same number as that run's
    // output files. It is deleted below because the destructor does not know this name.
    const std::string out = path("probe" + std::to_string(mRuns) + ".rec");
    std::vector<std::string> arguments{probe, "--seconds", std::to_string(seconds), "--out", out};
    for (const std::string& port : play)
        arguments.insert(arguments.end(), {"--play", port});
    for (const std::string& port : ports)
        arguments.insert(arguments.end(), {"--record", port});
    arguments.insert(arguments.end(), options.begin(), options.end());
    Recording recording;
    // Fills only the Result part of the recording; the samples are read from the file afterwards.
    static_cast<Result&>(recording) = run(arguments);
    {
        std::ifstream in(out, std::ios::binary);
        // Reads raw floats in the machine's own byte order. An incomplete value at the end fails
        // the read and is dropped, and a missing file gives no samples.
        for (float value; in.read(reinterpret_cast<char*>(&value), sizeof value);)
            recording.samples.push_back(value);
    }
    ::unlink(out.c_str());
    return recording;
}

} // namespace standin
