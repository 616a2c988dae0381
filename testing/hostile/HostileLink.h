// What the hostile-peer tests share: the engine's side of a link (a client of
// the stand-in document model on a model thread of its own), a capture of the
// error stream, a count of the heap, scripted login peers and ostrel-mirror
// run as a child process.
//
// Every case ends with the same checks: the process (or the child) is alive
// and ended normally, the engine logged exactly one line saying why, the
// mirror is unchanged or the link closed cleanly, join() returned in time,
// and the heap the message cost is bounded.
#pragma once

#include "ostrel/client/Client.h"

#include "testing/handshake/PeerServer.h"
#include "testing/handshake/Wire.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hostile {

using base::core::SmartPtr;
using base::core::String;

// Bytes the C++ allocation functions hold now, and at most since the last
// reset (HeapCounter.cpp). Any thread.
int64_t heapInUse();
int64_t heapPeak();
void resetHeapPeak();

// Everything written to file descriptor 2 between construction and lines().
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    // Stops capturing (the first call) and answers the lines written.
    std::vector<std::string> lines();

private:
    int mSaved = -1;
    int mFile = -1;
    std::vector<std::string> mLines;
};

// The engine's client of one document of the stand-in model; its manager
// runs a model thread of its own.
class EngineClient final : public ostrel::client::Client {
public:
    enum class Outcome { Waiting, LoggedIn, LoginFailed, Broken };

    using Client::Client;
    void onLoggedIn() override;
    void onLoginFailed(const base::core::Exception& e) override;
    void onConnectionBroken(const String& message) override;

    // Waits until the outcome has been reached (now or before); false when
    // the time ran out first.
    bool waitFor(Outcome outcome, int64_t timeoutMillis);
    // The outcomes so far, in order.
    std::vector<Outcome> outcomes();
    std::string message();
    // The mirrored document as JSON (every property), read on the model
    // thread; empty before login.
    std::string mirrorJSON();
    // Runs f(root) on the model thread.
    void onModelThread(const std::function<void(ostrel::core::ModelObject*)>& f);

private:
    void finish(Outcome outcome, const std::string& message);

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Outcome> mOutcomes;
    std::string mMessage;
};

// Connects to the port, runs the service handshake and starts the client;
// the handshake's failure passes to the caller.
SmartPtr<EngineClient> connectEngine(uint16_t port);
// close() and join(); when join has not returned after timeoutMillis the
// test fails and the process ends at once (a hung client cannot be undone).
void closeAndJoin(EngineClient& client, int64_t timeoutMillis = 15000);

// The login request as a client writes it: class id 79 and three strings.
// False when something else arrives.
bool readLoginRequest(standin::Connection& connection);
// A login_succeeded_response serving the stand-in sample session.
std::vector<uint8_t> loginSucceeded();
// Reads until the client closes (or the peer stops).
void waitForClose(standin::Connection& connection);

// A peer that answers the handshake as told and then runs the script on the
// connection (on the connection's own thread).
class ScriptedPeer {
public:
    using Script = std::function<void(standin::Connection&)>;
    ScriptedPeer(standin::ReplyMode handshake, Script script);
    uint16_t port() const { return mServer.port(); }
    void stop() { mServer.stop(); }

private:
    Script mScript;
    standin::PeerServer mServer;
};

// ostrel-mirror run against a port as a child process.
struct MirrorRun {
    bool exited = false; // ended by exit, not by a signal or the time-out
    int exitCode = -1;
    int signal = 0;
    std::vector<std::string> errorLines;
    int64_t maxResidentKiB = 0;
    int64_t millis = 0;
};
MirrorRun runMirror(uint16_t port, int64_t timeoutMillis);

// Polls f every 5 ms until it answers true or the time has run out.
bool waitFor(const std::function<bool()>& f, int64_t timeoutMillis);

} // namespace hostile
