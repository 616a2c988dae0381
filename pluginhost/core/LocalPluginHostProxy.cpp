// Ownership: the proxy holds the host and its handler; the handler points
// back at the proxy and at the host without holding them (the host's
// instances and queued requests hold the handler) and hears of the proxy's
// end (detachProxy). The pending list holds the requests.
#include "pluginhost/core/LocalPluginHostProxy.h"

#include "base/core/system/Report.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginNotifications.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;

// ---- the handler (host main thread)

LocalPluginHostProxyHandler::LocalPluginHostProxyHandler(PluginHost& host, LocalPluginHostProxy& proxy)
    : mHost(&host), mProxy(&proxy)
{
}

// The acquire load pairs with the release store in detachProxy, so the main thread sees either the
// proxy or null; on null each send operation below drops what it was given.
LocalPluginHostProxy* LocalPluginHostProxyHandler::proxy() const { return mProxy.load(std::memory_order_acquire); }

void LocalPluginHostProxyHandler::detachProxy() { mProxy.store(nullptr, std::memory_order_release); }

void LocalPluginHostProxyHandler::sendReply(PluginHostRequest& request, SmartPtr<PluginHostReply> reply)
{
    if (LocalPluginHostProxy* target = proxy())
        target->deliverReply(request, std::move(reply));
}

void LocalPluginHostProxyHandler::sendVoidReply(PluginHostRequest& request)
{
    if (LocalPluginHostProxy* target = proxy())
        target->deliverReply(request, nullptr);
}

void LocalPluginHostProxyHandler::sendErrorMessage(PluginHostRequest& request, const String& message)
{
    // The report comes before the proxy lookup, so an error is logged even when no proxy is left
    // to receive it.
    base::core::report(String("PluginHost: Sending error message: ") + message);
    if (LocalPluginHostProxy* target = proxy())
        target->deliverError(request, message);
}

void LocalPluginHostProxyHandler::sendNotifications(SmartPtr<PluginNotifications> batch)
{
    // Asking first avoids building the batch's text when nobody traces.
    if (mHost->isTracing())
        mHost->trace(String("PluginHost: <<<< ") + batch->toString());
    if (LocalPluginHostProxy* target = proxy())
        target->deliverNotifications(std::move(batch));
}

void LocalPluginHostProxyHandler::shutdown() { mHost->quit(); }

SmartPtr<PluginAudioContext> LocalPluginHostProxyHandler::createAudioContext(PluginInstance& instance,
                                                                             PluginIOState& state)
{
    // The block size is read once, here, and the context keeps it as a constant; a later change in
    // the host doesn't reach contexts already made.
    return base::core::makeRef<LocalPluginAudioContext>(instance, mHost->getBlockSize(), state);
}

// ---- the proxy

LocalPluginHostProxy::LocalPluginHostProxy(PluginHost& host) : mHost(&host)
{
    // The handler gets a reference to a proxy still under construction, which works because its
    // constructor only stores the address.
    auto handler = base::core::makeRef<LocalPluginHostProxyHandler>(host, *this);
    host.setHandler(handler.get());
    mHandler = std::move(handler);
}

LocalPluginHostProxy::~LocalPluginHostProxy()
{
    // The cast relies on the constructor having put exactly this handler type into mHandler.
    auto* handler = static_cast<LocalPluginHostProxyHandler*>(mHandler.get());
    handler->detachProxy();
    // Another proxy may have installed its own handler in the meantime; that one must stay, so the
    // host is cleared only while it still points at ours.
    if (mHost->getHandler() == handler)
        mHost->setHandler(nullptr);
}

// Chooses between two paths. Asynchronous requests and those without an answer are queued and
// return null at once; a synchronous one that expects an answer blocks here until answerSync wakes
// it or the time runs out.
SmartPtr<PluginHostReply> LocalPluginHostProxy::sendRequest(SmartPtr<PluginHostRequest> request,
                                                            SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    if (mHost->isTracing())
        mHost->trace(String("PluginHost: >>>> ") + request->toString());
    const bool expects = request->expectsReply();
    if (!expects || request->isAsync()) {
        if (expects) {
            // The reply handler and the list entry must be in place before asyncExec: the main
            // thread may answer at once, and deliverReply drops an answer whose request isn't
            // listed. A request that expects no answer is never listed, and its reply handler is
            // never called.
            request->mReplyHandler = std::move(replyHandler);
            const std::lock_guard<std::mutex> lock(mPendingMutex);
            mPendingRequests.push_back(request);
        }
        request->asyncExec(*mHost);
        return {};
    }

    // The slot is reset before the request is handed over, so nothing left by an earlier one can
    // be taken for this answer.
    std::unique_lock<std::mutex> lock(mSyncMutex);
    mSyncRequest = request.get();
    mSyncReplied = false;
    mSyncFailed = false;
    mSyncReply.reset();
    // Released during the hand-over because answerSync needs this mutex. An answer that arrives
    // before the wait begins isn't lost: mSyncReplied is then already true and wait_for returns at
    // once.
    lock.unlock();
    request->asyncExec(*mHost);
    lock.lock();
    const bool answered =
        mSyncCondition.wait_for(lock, std::chrono::milliseconds(mPingTimeoutMillis), [this] { return mSyncReplied; });
    // Cleared under the lock on success and timeout alike. With the default of 10000 ms, an answer
    // arriving after 12000 ms finds null here, fails the comparison in answerSync and is dropped.
    mSyncRequest = nullptr;
    mSyncReplied = false;
    if (!answered)
        throw PluginException(String("Ping timed out"));
    if (mSyncFailed) {
        mSyncFailed = false;
        throw PluginException(std::exchange(mSyncError, String()));
    }
    // Null is a valid result: it is what a void reply delivers.
    return std::exchange(mSyncReply, nullptr);
}

void LocalPluginHostProxy::forgetPluginInstance(int32_t instanceId)
{
    // Declared outside the locked block so that cancel() runs, and these references are released,
    // after the mutex is free. With pending requests for instances 3, 5 and 3, forgetting 3 keeps
    // the second and cancels the first and third, in order.
    std::vector<SmartPtr<PluginHostRequest>> forgotten;
    {
        const std::lock_guard<std::mutex> lock(mPendingMutex);
        std::vector<SmartPtr<PluginHostRequest>> kept;
        for (auto& request : mPendingRequests)
            (request->isForInstance(instanceId) ? forgotten : kept).push_back(std::move(request));
        mPendingRequests.swap(kept);
    }
    for (const auto& request : forgotten)
        if (request->mReplyHandler)
            request->mReplyHandler->cancel();
    // A negative id has no entry to erase; only its pending requests are cancelled.
    if (instanceId >= 0)
        mNotificationHandlers.erase(instanceId);
}

SmartPtr<PluginAudioContext> LocalPluginHostProxy::createAudioContext(int32_t, PluginIOState& ioState)
{
    return ioState.mAudioContext;
}

size_t LocalPluginHostProxy::getPendingRequestCount() const
{
    const std::lock_guard<std::mutex> lock(mPendingMutex);
    return mPendingRequests.size();
}

bool LocalPluginHostProxy::hasNotificationsHandler(int32_t instanceId) const
{
    return mNotificationHandlers.contains(instanceId);
}

// Taking a request out of the list decides who finishes it: whichever of answer and
// forgetPluginInstance comes first gets it, and the other finds nothing. Comparing addresses is
// sound because the list's reference keeps the request alive, so its address can't be reused
// meanwhile.
SmartPtr<PluginHostRequest> LocalPluginHostProxy::takePending(PluginHostRequest& request)
{
    const std::lock_guard<std::mutex> lock(mPendingMutex);
    const auto found = std::find_if(mPendingRequests.begin(), mPendingRequests.end(),
                                    [&request](const auto& pending) { return pending.get() == &request; });
    if (found == mPendingRequests.end())
        return {};
    SmartPtr<PluginHostRequest> taken = std::move(*found);
    mPendingRequests.erase(found);
    return taken;
}

void LocalPluginHostProxy::answerSync(PluginHostRequest& request, SmartPtr<PluginHostReply> reply, bool failed,
                                      const String& error)
{
    {
        const std::lock_guard<std::mutex> lock(mSyncMutex);
        // Accepts one answer, and only for the request being waited for; a second or late one must
        // not overwrite the slot.
        if (mSyncRequest != &request || mSyncReplied)
            return;
        mSyncReplied = true;
        mSyncFailed = failed;
        mSyncError = error;
        mSyncReply = std::move(reply);
    }
    mSyncCondition.notify_all();
}

void LocalPluginHostProxy::deliverReply(PluginHostRequest& request, SmartPtr<PluginHostReply> reply)
{
    // The request's own mode picks the path, matching the choice in sendRequest: the waiting slot
    // for synchronous requests, the pending list for the others.
    if (!request.isAsync()) {
        answerSync(request, std::move(reply), false, String());
        return;
    }
    const SmartPtr<PluginHostRequest> pending = takePending(request);
    if (!pending)
        return;
    // Moved out of the request, so the request no longer holds its handler when the handler is
    // called.
    SmartPtr<PluginHostAsyncReplyHandler> replyHandler = std::exchange(pending->mReplyHandler, nullptr);
    // The type test is what permits the static_cast below. The notifications handler is entered
    // before onReply, so it is already in the table when the reply handler learns of the instance.
    if (reply && reply->getType() == CreatePluginInstanceReply::TYPE) {
        if (auto* create = dynamic_cast<CreatePluginInstanceRequest*>(pending.get())) {
            const auto& created = static_cast<const CreatePluginInstanceReply&>(*reply);
            mNotificationHandlers.enter(created.mInstanceId, create->mNotificationsHandler);
        }
    }
    if (replyHandler)
        replyHandler->onReply(std::move(reply));
}

void LocalPluginHostProxy::deliverError(PluginHostRequest& request, const String& message)
{
    if (!request.isAsync()) {
        answerSync(request, nullptr, true, message);
        return;
    }
    // Same hand-over as in deliverReply, but nothing enters the notifications table, since a
    // failed creation has no instance.
    const SmartPtr<PluginHostRequest> pending = takePending(request);
    if (!pending)
        return;
    SmartPtr<PluginHostAsyncReplyHandler> replyHandler = std::exchange(pending->mReplyHandler, nullptr);
    if (replyHandler)
        replyHandler->onError(message);
}

void LocalPluginHostProxy::deliverNotifications(SmartPtr<PluginNotifications> batch)
{
    // The local reference keeps the handler alive through the call, even if forgetPluginInstance
    // erases its entry meanwhile.
    if (const SmartPtr<PluginNotificationsHandler> handler = mNotificationHandlers.find(batch->mInstanceId))
        handler->onNotifications(std::move(batch));
}

} // namespace pluginhost
