// Requests to a plug-in host, their replies, and the two handlers that carry
// them: PluginHostProxyHandler on the host side (answers and notification
// batches back to the engine), PluginHostAsyncReplyHandler on the engine side
// (one per pending request).
//
// One request's way on the host side:
//   1. it exists with mHandler set to the handler that carries its answer
//      (out of process the pipe reader made it from its type code and
//      readBody);
//   2. asyncExec(host) queues it for the host's main thread (from any
//      thread; CreatedContextMenuRequest alone hands its menu over there
//      instead);
//   3. run() on the main thread traces it and calls execute(host);
//   4. execute answers at most once, and only when expectsReply(): a reply
//      (sendReply), an error (sendError, sendErrorMessage), or Ping's void
//      reply. beforeReply() runs just before any answer leaves.
// run() is the edge: whatever execute throws is reported, and a request
// that expects an answer and has not given one gets the error "Request
// <trace> failed: <message>", so the engine's handler never waits for
// nothing.
//
// Instance requests look their instance up by id: none found is reported
// ("No plugin instance found with id N") and, when an answer is expected,
// answered with that error. Otherwise the instance's pending state changes
// are processed before and after executeOnInstance (not for the requests
// that destroy it), and before an answer its queued notifications leave
// (see beforeReply).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostAction.h"

#include <cstdint>

namespace base::core {
class AbstractInputStream;
class Exception;
class OutputStream;
} // namespace base::core

namespace pluginhost {

class PluginAudioContext;
class PluginHost;
class PluginHostReply;
class PluginHostRequest;
class PluginInstance;
class PluginIOState;
class PluginNotifications;

// Host side. Main thread unless said.
class PluginHostProxyHandler : public base::core::Object {
public:
    virtual void sendReply(PluginHostRequest& request, base::core::SmartPtr<PluginHostReply> reply) = 0;
    // A reply without body (Ping).
    virtual void sendVoidReply(PluginHostRequest& request) = 0;
    virtual void sendErrorMessage(PluginHostRequest& request, const base::core::String& message) = 0;
    virtual void sendNotifications(base::core::SmartPtr<PluginNotifications> batch) = 0;
    virtual void shutdown() = 0;
    // Before an instance is made.
    virtual void beginCreateInstance() {}
    // Before the instance of a destroying request is looked up.
    virtual void instanceDestroyed() {}
    // The audio context of a new IO state of the instance.
    virtual base::core::SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance,
                                                                        PluginIOState& state) = 0;
    virtual PluginHost& getHost() const = 0;
};

// Engine side, one per pending request. Any thread of the proxy.
class PluginHostAsyncReplyHandler : public base::core::Object {
public:
    // The request will not be answered any more: drop what is held.
    virtual void cancel() = 0;
    virtual void onReply(base::core::SmartPtr<PluginHostReply> reply) = 0;
    virtual void onError(const base::core::String& message) = 0;
};

// Engine side, one per instance: where its notification batches go. Any
// thread of the proxy.
class PluginNotificationsHandler : public base::core::Object {
public:
    virtual void onNotifications(base::core::SmartPtr<PluginNotifications> batch) = 0;
};

// The reply body does not carry its kind: the engine reads it with the
// readReply of the request it answers. toString is the trace text.
class PluginHostReply : public base::core::Object {
public:
    virtual int32_t getType() const = 0;
    virtual void write(base::core::OutputStream& out) const = 0;
};

class PluginHostRequest : public PluginHostAction {
public:
    // Main thread: trace, execute, and the edge described above.
    void run() override;

    // The type code written ahead of the body.
    virtual int32_t getType() const = 0;
    virtual bool isForInstance(int32_t /*instanceId*/) const { return false; }
    // Any thread. Queues the request on the host's main thread; a request
    // the full queue refuses is reported and, when it expects an answer,
    // answered with the error "The plug-in host's action queue is full".
    virtual void asyncExec(PluginHost& host);
    // Main thread. The request's effect.
    virtual void execute(PluginHost& host) = 0;
    virtual bool expectsReply() const { return false; }
    // False only for Ping, which is awaited synchronously.
    virtual bool isAsync() const { return true; }
    // The body after the type code; IOException on a short or bad body.
    virtual void readBody(base::core::AbstractInputStream& /*in*/) {}
    virtual void writeBody(base::core::OutputStream& /*out*/) const {}
    // Engine side: this request's reply read from its body (null by default).
    virtual base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in);
    // Just before an answer leaves the host.
    virtual void beforeReply() {}

    // Main thread. beforeReply, the "<<<< " trace, then the handler.
    void sendReply(base::core::SmartPtr<PluginHostReply> reply);
    // Main thread. The error "<text>: <the exception's message>".
    void sendError(const base::core::String& text, const base::core::Exception& exception);
    // Main thread. beforeReply, the "<<<< " trace of the request's own text,
    // then the handler's void reply (Ping).
    void sendVoidReply();
    // Main thread. beforeReply, then the message as it stands.
    void sendErrorMessage(const base::core::String& message);
    // Whether an answer has been given.
    bool isAnswered() const { return mAnswered; }

    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    base::core::SmartPtr<PluginHostAsyncReplyHandler> mReplyHandler;
    int32_t mAsyncId = -1;

private:
    void answerFailure(const base::core::String& message);

    bool mAnswered = false;
};

class PluginInstanceRequest : public PluginHostRequest {
public:
    explicit PluginInstanceRequest(int32_t instanceId = 0) : mInstanceId(instanceId) {}

    bool isForInstance(int32_t instanceId) const override { return instanceId == mInstanceId; }
    void execute(PluginHost& host) override;
    // The int32 instance id; subclasses read and write it first.
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    // Unless the request destroys its instance and when the instance is
    // still there: its queued notifications leave first, then (outside the
    // instance's own state-change processing, and when
    // processesStateChangesBeforeReply) its pending state changes are
    // processed; what that raises leaves after the answer.
    void beforeReply() override;

    // Main thread. The request's effect on its instance.
    virtual void executeOnInstance(PluginInstance& instance) = 0;
    virtual bool destroysInstance() const { return false; }
    virtual bool processesStateChangesBeforeReply() const { return true; }

    int32_t mInstanceId;
};

// The requests that destroy their instance: the handler hears of it first.
class AbstractDestroyPluginRequest : public PluginInstanceRequest {
public:
    using PluginInstanceRequest::PluginInstanceRequest;

    void execute(PluginHost& host) override;
    bool destroysInstance() const override { return true; }
};

} // namespace pluginhost
