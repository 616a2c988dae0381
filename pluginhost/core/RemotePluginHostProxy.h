// The proxy of plug-ins that run in a plug-in host process of their own.
//
// startHostProcess creates the pipes, starts the host with its argument
// vector and waits (bounded) for it to connect; from then on requests go
// down the main pipe (type byte, async id for asynchronous requests that
// expect an answer, body), Ping's answer comes back on it, and the "Plugin
// async reply" thread reads the async-replies pipe: replies under their
// async id, notification batches under id 0. Every instance created while
// fewer than the worker limit exist adds a worker pipe for the remote audio
// threads (RemotePluginAudioContext.h); the host counts alike.
//
// Pipe names: "vantor/engine/plugin" + base name + "/main", "/async-replies"
// and "/worker" + n, the base name being the engine's process id, "-" and a
// process-wide host counter from 0. Only the spawned child may connect.
//
// Death: killHost (any thread) fails every pending handler with "Plugin
// host died: " + the message, marks the proxy dead (once: a compare-and-swap
// shared with shutdown), disconnects the main and async pipes at their
// sockets (the reply thread's read ends), tells the manager and kills the
// host. A dead proxy refuses every request but Shutdown with
// "Communication lost with plugin host process". An audio thread whose
// worker command failed calls no part of that: it records the failure and
// disconnects the sockets (audioCallFailed, no lock or allocation), and the
// reply thread, whose read then ends, kills the host with the failure's text.
//
// Threads: start, the operations, sendRequest, forget and shutdown on the
// model thread; dispatchAsyncReply and the handlers it calls on the reply
// thread; the workers on the engine's audio threads (RemotePluginAudioContext).
// mPendingMutex guards the pending map and the async-id counter; the
// notification handlers have a lock of their own; never both at once, and
// no handler is called with either held. Streams are closed only on the
// model thread once the reply thread has been joined.
#pragma once

#include "base/core/ipc/NamedPipe.h"
#include "base/core/object/Object.h"
#include "base/core/system/Process.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class PluginAudioThreadProxy;
class RemotePluginHostProxy;

// Told when a remote proxy's host dies. onModelThread: the report comes from
// the model thread itself (a failed send or create); otherwise from the
// reply thread or an audio thread.
class RemotePluginHostProxyManager : public base::core::Object {
public:
    virtual void hostDied(RemotePluginHostProxy& proxy, const base::core::String& message, bool onModelThread) = 0;
};

// The engine configuration's switches for the host's command line; trace
// also traces the proxy's own requests and answers.
struct PluginHostDebugSwitches {
    bool trace = false;
    bool debug = false;
};

class RemotePluginHostProxy final : public PluginHostProxy {
public:
    static constexpr const char* PIPE_PREFIX = "vantor/engine/plugin";
    // Bounds of the waits for the host: connecting its pipes, and ending
    // after Shutdown (then it is killed).
    static constexpr int CONNECT_TIMEOUT_MILLIS = base::core::NamedServerPipe::CONNECT_TIMEOUT_MS;
    static constexpr int EXIT_TIMEOUT_MILLIS = 10000;
    // Ping's answer.
    static constexpr int SYNC_ANSWER_TIMEOUT_MILLIS = 10000;
    // The process answer of a worker: 16 block periods, at least 250 ms, at
    // most 2 s.
    static int processAnswerBoundMillis(int32_t sampleRate, int32_t blockSize);

    RemotePluginHostProxy();
    // Shuts a started host down first.
    ~RemotePluginHostProxy() override;

    // Model thread. IOException when the pipes cannot be made, the host
    // cannot be launched or does not connect in time (it ended first, or
    // the bound passed: then it is killed and reaped).
    void startHostProcess(base::core::SmartPtr<RemotePluginHostProxyManager> manager,
                          const base::core::String& executable, const base::core::String& sandboxGroupName,
                          int32_t sampleRate, int32_t blockSize, bool dpiAware, int32_t audioDeviceKind,
                          const base::core::String& audioDeviceText1, const base::core::String& audioDeviceText2,
                          PluginHostDebugSwitches switches = {});

    int32_t createPluginInstance(int32_t api, const base::core::String& location, const base::core::String& pluginId,
                                 const base::core::String& initialState,
                                 base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler,
                                 base::core::SmartPtr<PluginNotificationsHandler> notificationsHandler) override;
    void destroyPluginInstance(int32_t instanceId) override;
    void unloadPlugin(int32_t instanceId, base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler) override;
    // The instance's pending handlers hear cancel() and are dropped; their
    // requests stay pending, so their answers are still read and ignored.
    void forgetPluginInstance(int32_t instanceId) override;
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t instanceId, PluginIOState& ioState) override;
    // Workers end, Shutdown goes, the pipes close, then the host is waited
    // for (bounded; killed after that) and its exit code logged. On a dead
    // proxy only the waiting.
    void shutdown() override;
    base::core::SmartPtr<PluginHostReply>
    sendRequest(base::core::SmartPtr<PluginHostRequest> request,
                base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler) override;

    // Any thread.
    void killHost(const base::core::String& message, bool onModelThread);
    // Audio thread: a worker command failed with the pipe's errno. The first
    // failure is recorded, later claims are refused, and the reply thread is
    // woken (the sockets shut down) to report it (reportAudioFailure). No
    // allocation or lock; the sockets' shutdown is a system call, like the
    // worker commands themselves, so it is not marked non-blocking.
    void audioCallFailed(uint8_t command, int32_t processorIndex, int32_t worker, int error) noexcept;
    bool hasAudioFailure() const noexcept VANTOR_NONBLOCKING
    {
        return mAudioFailure.state.load(std::memory_order_acquire) != 0;
    }
    // Reply thread once it ends, or shutdown: the recorded failure, once,
    // logged and the host killed (killHost, not from the model thread).
    void reportAudioFailure();
    // Reply thread: one message of the async pipe; false once the proxy is
    // dead or the pipe failed.
    bool dispatchAsyncReply();

    // Where the proxy's log lines go (default: the output stream). Model
    // thread, before startHostProcess.
    void setLog(std::function<void(const base::core::String&)> log) { mLog = std::move(log); }
    void setConnectTimeoutMillis(int millis) { mConnectTimeoutMillis = millis; }
    void setExitTimeoutMillis(int millis) { mExitTimeoutMillis = millis; }

    // Any thread.
    bool isDead() const { return mIsDead.load(std::memory_order_acquire) != 0; }
    bool isStarted() const { return mIsStarted; }
    const base::core::String& getBaseName() const { return mBaseName; }
    int32_t getWorkerLimit() const { return mWorkerLimit; }
    int32_t getInstanceCount() const { return mInstanceCount; }
    pid_t getHostProcessId() const { return mProcess ? mProcess->getProcessId() : -1; }
    size_t getPendingRequestCount() const;
    bool hasNotificationsHandler(int32_t instanceId) const;

    // ---- the workers (RemotePluginAudioContext.h)

    // Audio threads: workers made so far (acquire: the worker is ready).
    int32_t getWorkerCount() const { return mAudioThreadCount.load(std::memory_order_acquire); }
    PluginAudioThreadProxy& getWorker(int32_t index) const { return *mAudioThreads[static_cast<size_t>(index)]; }
    // Compare-and-swap of the worker's flag from free to claimed.
    bool tryClaimWorker(int32_t index) noexcept VANTOR_NONBLOCKING;
    void releaseWorker(int32_t index) noexcept VANTOR_NONBLOCKING;
    int32_t getBlockSize() const { return mBlockSize; }
    int getProcessAnswerBoundMillis() const { return mProcessAnswerBoundMillis; }

private:
    class AsyncReplyThread;

    void log(const base::core::String& line) const;
    base::core::String pipeName(const char* leaf) const;
    void writeRequest(PluginHostRequest& request, bool withAsyncId);
    // The host's exit, bounded; killed and reaped after the bound.
    void waitForHostExit();
    // Disconnects the main and async pipes (any thread).
    void disconnectPipes() noexcept;
    // Model thread, once the reply thread is joined: closes and drops the
    // main and async streams and pipes.
    void closePipes();
    void removePipeDirectory() const;

    // A failed worker command, written once by an audio thread.
    struct AudioFailure {
        std::atomic<int32_t> state{0}; // 0 none, 1 being written, 2 recorded, 3 reported
        uint8_t command = 0;
        int32_t processorIndex = 0;
        int32_t worker = 0;
        int error = 0;
    };

    base::core::SmartPtr<RemotePluginHostProxyManager> mManager;
    AudioFailure mAudioFailure;
    // An audio thread disconnecting the pipes without mPipeMutex counts
    // itself here; closePipes first sets mPipesClosing, then waits for 0.
    std::atomic<int32_t> mAudioDisconnects{0};
    std::atomic<bool> mPipesClosing{false};
    int32_t mSampleRate = 0;
    int32_t mBlockSize = 0;
    int32_t mWorkerLimit = 0;
    std::unique_ptr<std::atomic<int32_t>[]> mWorkerClaims;
    base::core::SmartPtr<base::core::ChildProcess> mProcess;
    std::atomic<int32_t> mIsDead{0};
    bool mIsStarted = false;
    bool mExitLogged = false;
    base::core::SmartPtr<base::core::NamedServerPipe> mMainPipe;
    base::core::SmartPtr<base::core::NamedServerPipe> mAsyncPipe;
    std::vector<base::core::SmartPtr<PluginAudioThreadProxy>> mAudioThreads;
    std::atomic<int32_t> mAudioThreadCount{0};
    base::core::String mBaseName;
    base::core::SmartPtr<base::core::AbstractInputStream> mMainIn;
    base::core::SmartPtr<base::core::AbstractInputStream> mAsyncIn;
    base::core::SmartPtr<base::core::OutputStream> mMainOut;
    int32_t mNextAsyncId = 1;
    base::core::SmartPtr<AsyncReplyThread> mReplyThread;
    std::unordered_map<int32_t, base::core::SmartPtr<PluginHostRequest>> mPendingRequests;
    mutable std::mutex mPendingMutex;
    PluginNotificationsHandlerTable mNotificationHandlers;
    // Disconnecting against closing the main and async pipes.
    std::mutex mPipeMutex;
    int32_t mInstanceCount = 0;
    bool mTracing = false;
    std::function<void(const base::core::String&)> mLog;
    int mConnectTimeoutMillis = CONNECT_TIMEOUT_MILLIS;
    int mExitTimeoutMillis = EXIT_TIMEOUT_MILLIS;
    int mProcessAnswerBoundMillis = 2000;
};

} // namespace pluginhost
