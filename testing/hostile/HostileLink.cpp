/*
 * Plays both sides of a link under test and gathers what the tests compare: outcomes, messages,
 * error lines and the child's exit state. A test starts a ScriptedPeer, then either connects a
 * client in this process or runs the mirror program against the peer's port. The client's
 * callbacks all end in finish(), which records the outcome under a mutex and wakes waitFor(). A
 * client obtained from connectEngine() is ended with closeAndJoin(), which bounds a join that has
 * no time limit itself.
 */
#include "HostileLink.h"

#include "testing/peer/Documents.h"

#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/objects/ModelObject.h"

#include "base/core/ipc/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hostile {

namespace {

int64_t nowMillis()
{
    // The steady clock keeps deadlines right when the system's time of day is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Only text after the last line feed is added here, so "a\nb\n" gives two lines and no empty
    // third, while an empty line in the middle is kept.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

} // namespace

// ---- error stream -------------------------------------------------------------

ErrorCapture::ErrorCapture()
{
    std::fflush(stderr);
    char path[] = "/tmp/hostile-stderr-XXXXXX";
    // mkstemp() fills in the name in place, hence the writable array. Once unlinked, the file
    // lives only as long as its descriptor and leaves nothing behind in /tmp.
    mFile = ::mkstemp(path);
    ::unlink(path);
    mSaved = ::dup(2);
    ::dup2(mFile, 2);
}

ErrorCapture::~ErrorCapture()
{
    // Restores descriptor 2 even when the test returned without asking for the lines.
    lines();
    ::close(mFile);
}

std::vector<std::string> ErrorCapture::lines()
{
    // mSaved doubles as the state: it is -1 after the first call, so later calls answer the stored
    // lines and leave descriptor 2 alone.
    if (mSaved >= 0) {
        std::fflush(stderr);
        ::dup2(mSaved, 2);
        ::close(mSaved);
        mSaved = -1;
        ::lseek(mFile, 0, SEEK_SET);
        // Descriptor 2 was a duplicate of mFile and moved the same file offset, so reading needs
        // the seek back to the start.
        mLines = splitLines(readAll(mFile));
    }
    return mLines;
}

// ---- the engine's client ------------------------------------------------------

void EngineClient::onLoggedIn() { finish(Outcome::LoggedIn, {}); }

void EngineClient::onLoginFailed(const base::core::Exception& e)
{
    // The base handler runs before finish(), so a test woken by waitFor() finds its work already
    // done.
    Client::onLoginFailed(e);
    finish(Outcome::LoginFailed, e.getMessage().toStdString());
}

void EngineClient::onConnectionBroken(const String& message)
{
    Client::onConnectionBroken(message);
    finish(Outcome::Broken, message.toStdString());
}

void EngineClient::finish(Outcome outcome, const std::string& message)
{
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        // Outcomes are appended, never replaced, so waitFor() still finds LoggedIn after Broken
        // has followed. The message is only the latest one.
        mOutcomes.push_back(outcome);
        mMessage = message;
    }
    mChanged.notify_all();
}

bool EngineClient::waitFor(Outcome outcome, int64_t timeoutMillis)
{
    std::unique_lock<std::mutex> guard(mMutex);
    // The condition is tested before the first sleep and after each wake-up, so an outcome reached
    // earlier returns at once and a spurious wake-up is ignored.
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMillis),
                             [&] { return std::find(mOutcomes.begin(), mOutcomes.end(), outcome) != mOutcomes.end(); });
}

std::vector<EngineClient::Outcome> EngineClient::outcomes()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mOutcomes;
}

std::string EngineClient::message()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mMessage;
}

void EngineClient::onModelThread(const std::function<void(ostrel::core::ModelObject*)>& f)
{
    // Both lambdas capture by reference, and mirrorJSON() reads its string right after this call,
    // so the action has to be finished when syncExec() returns.
    ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager* manager) { f(manager->getRootObject()); });
    getObjectManager()->syncExec(action);
}

std::string EngineClient::mirrorJSON()
{
    std::string json;
    if (getObjectManager())
        onModelThread([&](ostrel::core::ModelObject* root) { json = standin::toJSON(root); });
    return json;
}

SmartPtr<EngineClient> connectEngine(uint16_t port)
{
    const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(port);
    socket->requestService("ostrel", "document");
    SmartPtr<EngineClient> client(new EngineClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(),
                                                   "engine", "", standin::documentModel()));
    client->start();
    return client;
}

void closeAndJoin(EngineClient& client, int64_t timeoutMillis)
{
    std::mutex mutex;
    std::condition_variable joined;
    bool done = false;
    // The time limit needs a thread of its own because the calling thread is itself blocked in
    // join().
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(mutex);
        if (!joined.wait_for(guard, std::chrono::milliseconds(timeoutMillis), [&] { return done; })) {
            ADD_FAILURE() << "join() did not return within " << timeoutMillis << " ms";
            // Descriptor 2 may still lead into an ErrorCapture file, so the notice goes to stdout.
            // _Exit() does not flush streams, hence the explicit flush.
            std::fprintf(stdout, "join() did not return: ending the test process\n");
            std::fflush(stdout);
            // Ends the process without running destructors or exit handlers, which could block on
            // the hung client.
            std::_Exit(3);
        }
    });
    client.close();
    client.join();
    {
        const std::lock_guard<std::mutex> guard(mutex);
        // Set under the mutex so that the change cannot fall between the watchdog's test and its
        // sleep. The watchdog uses these locals and must be joined before they go.
        done = true;
    }
    joined.notify_all();
    watchdog.join();
}

// ---- scripted peers -------------------------------------------------------------

bool readLoginRequest(standin::Connection& connection)
{
    if (connection.readI32BE() != 79)
        return false;
    for (int i = 0; i < 3; ++i)
        connection.readWireString();
    return true;
}

std::vector<uint8_t> loginSucceeded()
{
    std::vector<uint8_t> out;
    standin::appendLoginSucceeded(out, standin::toBytes(standin::makeSampleSession().get()), "");
    return out;
}

void waitForClose(standin::Connection& connection)
{
    uint8_t ignored;
    try {
        for (;;)
            connection.readExact(&ignored, 1);
    } catch (const standin::PeerClosed&) {
    }
}

ScriptedPeer::ScriptedPeer(standin::ReplyMode handshake, Script script)
    : mScript(std::move(script)),
      mServer([](const standin::HandshakeRequest&) { return std::optional<std::string>(); },
              [this](standin::Connection& c, const standin::HandshakeRequest&) {
                  // Rows that end at the handshake pass an empty script, and calling an empty
                  // std::function would throw.
                  if (mScript)
                      mScript(c);
              })
{
    mServer.setReplyMode(handshake);
}

// ---- ostrel-mirror ----------------------------------------------------------------

MirrorRun runMirror(uint16_t port, int64_t timeoutMillis)
{
    MirrorRun run;
    int errors[2];
    // Close-on-exec keeps both pipe ends out of other children, where a stray write end would
    // delay end of file. The copy made on descriptor 2 does not inherit the flag.
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>(OSTREL_MIRROR_PATH), const_cast<char*>("--port"),
                    const_cast<char*>(portText.c_str()), nullptr};
    pid_t pid = -1;
    const int64_t started = nowMillis();
    const int rc = posix_spawn(&pid, OSTREL_MIRROR_PATH, &actions, nullptr, argv, environ);
    // The parent's own write end has to be closed as well, or read() would never report end of
    // file after the child ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (rc != 0) {
        ::close(errors[0]);
        return run;
    }
    std::string text;
    bool timedOut = false;
    for (;;) {
        // Recomputed each round, so output does not extend the limit: with 30000 ms allowed and
        // 12000 gone, poll() waits at most 18000. A poll() that times out or is interrupted comes
        // back here.
        const int64_t left = started + timeoutMillis - nowMillis();
        if (left <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{errors[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    // wait4() reaps the child and reports the resource use of that child alone; on Linux ru_maxrss
    // is in KiB.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.millis = nowMillis() - started;
    // A run that hit the limit counts as not exited, even if the child managed to exit just before
    // the kill.
    run.exited = !timedOut && WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.errorLines = splitLines(text);
    run.maxResidentKiB = usage.ru_maxrss;
    return run;
}

bool waitFor(const std::function<bool()>& f, int64_t timeoutMillis)
{
    const int64_t deadline = nowMillis() + timeoutMillis;
    while (!f()) {
        // Asks once more at the deadline, so a condition met during the last sleep still counts. f
        // runs at least once even with a limit of zero.
        if (nowMillis() >= deadline)
            return f();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace hostile
