// The proxy of plug-ins that run inside the engine process: each request is
// handed to the engine's own PluginHost, whose main thread executes it, and
// its answer comes back through LocalPluginHostProxyHandler on that thread.
//
// Asynchronous requests that expect an answer wait in the pending list until
// their reply or error arrives (then their reply handler hears of it) or the
// proxy forgets their instance (then cancel(), and a later answer is
// dropped). A create reply enters the request's notifications handler for
// the instance, replacing one there; batches of instances without one are
// dropped. Ping is the one synchronous request: the caller waits at most
// PING_TIMEOUT_MILLIS for its answer and gets PluginException "Ping timed
// out" after that; an answer to a Ping that is no longer awaited is dropped,
// so every Ping starts clean.
//
// Threads: sendRequest and forgetPluginInstance on the model thread (never
// Ping on the host's main thread, which would wait for itself); the
// handler's operations on the host's main thread. Three locks (pending list,
// notification handlers, the synchronous answer), never two at once; reply
// and notification handlers are called with none held. The proxy lives
// until the host's loop has ended (the in-process provider keeps it for the
// life of the engine); requests still queued then answer nobody.
#pragma once

#include "base/core/object/Object.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class LocalPluginHostProxy;
class PluginHost;

class LocalPluginHostProxyHandler final : public PluginHostProxyHandler {
public:
    LocalPluginHostProxyHandler(PluginHost& host, LocalPluginHostProxy& proxy);

    // Host main thread.
    void sendReply(PluginHostRequest& request, base::core::SmartPtr<PluginHostReply> reply) override;
    void sendVoidReply(PluginHostRequest& request) override;
    // Also logs "PluginHost: Sending error message: <message>".
    void sendErrorMessage(PluginHostRequest& request, const base::core::String& message) override;
    // The "<<<< " trace while tracing, then the instance's notifications
    // handler, if any.
    void sendNotifications(base::core::SmartPtr<PluginNotifications> batch) override;
    // Ends the host's loop.
    void shutdown() override;
    // A LocalPluginAudioContext with the host's block size.
    base::core::SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance,
                                                                PluginIOState& state) override;
    PluginHost& getHost() const override { return *mHost; }

    // The proxy is going; later answers are dropped. Model thread.
    void detachProxy();

private:
    LocalPluginHostProxy* proxy() const;

    // Not held: the host holds the instances, which hold the handler.
    PluginHost* mHost;
    std::atomic<LocalPluginHostProxy*> mProxy;
};

class LocalPluginHostProxy final : public PluginHostProxy {
public:
    static constexpr int64_t PING_TIMEOUT_MILLIS = 10000;

    // Becomes the host's proxy: its handler is the host's handler.
    explicit LocalPluginHostProxy(PluginHost& host);
    // Pending requests are dropped without cancel().
    ~LocalPluginHostProxy() override;

    base::core::SmartPtr<PluginHostReply>
    sendRequest(base::core::SmartPtr<PluginHostRequest> request,
                base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler) override;
    void forgetPluginInstance(int32_t instanceId) override;
    // The context the IO state carries (made by the handler when the host
    // built the state).
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t instanceId, PluginIOState& ioState) override;

    PluginHost& getHost() const { return *mHost; }
    // For tests: the time a Ping waits.
    void setPingTimeoutMillis(int64_t millis) { mPingTimeoutMillis = millis; }
    // Any thread (a snapshot).
    size_t getPendingRequestCount() const;
    bool hasNotificationsHandler(int32_t instanceId) const;

private:
    friend class LocalPluginHostProxyHandler;

    // Host main thread, from the handler. A void reply passes null.
    void deliverReply(PluginHostRequest& request, base::core::SmartPtr<PluginHostReply> reply);
    void deliverError(PluginHostRequest& request, const base::core::String& message);
    void deliverNotifications(base::core::SmartPtr<PluginNotifications> batch);
    // The pending request, taken out of the list; null when it was forgotten.
    base::core::SmartPtr<PluginHostRequest> takePending(PluginHostRequest& request);
    // The synchronous answer of the awaited request; dropped for any other.
    void answerSync(PluginHostRequest& request, base::core::SmartPtr<PluginHostReply> reply, bool failed,
                    const base::core::String& error);

    base::core::SmartPtr<PluginHost> mHost;

    // The synchronous request under way and its answer.
    PluginHostRequest* mSyncRequest = nullptr;
    base::core::SmartPtr<PluginHostReply> mSyncReply;
    bool mSyncReplied = false;
    bool mSyncFailed = false;
    base::core::String mSyncError;
    std::condition_variable mSyncCondition;
    std::mutex mSyncMutex;
    int64_t mPingTimeoutMillis = PING_TIMEOUT_MILLIS;

    std::vector<base::core::SmartPtr<PluginHostRequest>> mPendingRequests;
    mutable std::mutex mPendingMutex;

    PluginNotificationsHandlerTable mNotificationHandlers;
};

} // namespace pluginhost
