#include "pluginhost/core/PluginHostRequest.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"

#include <exception>

namespace pluginhost {

void PluginHostRequest::run()
{
    if (!mHandler) {
        base::core::report(base::core::String("PluginHost: Dropping a request without a handler: ") + toString());
        return;
    }
    PluginHost& host = mHandler->getHost();
    try {
        if (host.isTracing())
            host.trace(base::core::String("PluginHost: Run ") + toString());
        execute(host);
    } catch (const base::core::Exception& e) {
        answerFailure(e.getMessage());
    } catch (const std::exception& e) {
        answerFailure(base::core::String(e.what()));
    } catch (...) {
        answerFailure(base::core::String("unknown exception"));
    }
}

void PluginHostRequest::answerFailure(const base::core::String& message)
{
    const base::core::String text =
        base::core::String("Request ") + toString() + base::core::String(" failed: ") + message;
    base::core::report(base::core::String("PluginHost: ") + text);
    if (!expectsReply() || mAnswered)
        return;
    try {
        sendErrorMessage(text);
    } catch (const base::core::Exception& e) {
        base::core::report(base::core::String("PluginHost: Could not answer the failure: ") + e.getMessage());
    } catch (const std::exception& e) {
        base::core::report(base::core::String("PluginHost: Could not answer the failure: ") +
                           base::core::String(e.what()));
    }
}

void PluginHostRequest::asyncExec(PluginHost& host)
{
    if (host.postAction(base::core::SmartPtr<PluginHostAction>(this)))
        return;
    // Refused (the host reported it): the engine must not wait for it.
    if (expectsReply() && mHandler) {
        mAnswered = true;
        mHandler->sendErrorMessage(*this, base::core::String("The plug-in host's action queue is full"));
    }
}

base::core::SmartPtr<PluginHostReply> PluginHostRequest::readReply(base::core::AbstractInputStream&) { return {}; }

void PluginHostRequest::sendReply(base::core::SmartPtr<PluginHostReply> reply)
{
    beforeReply();
    PluginHost& host = mHandler->getHost();
    if (host.isTracing())
        host.trace(base::core::String("PluginHost: <<<< ") + reply->toString());
    mAnswered = true;
    mHandler->sendReply(*this, std::move(reply));
}

void PluginHostRequest::sendVoidReply()
{
    beforeReply();
    PluginHost& host = mHandler->getHost();
    if (host.isTracing())
        host.trace(base::core::String("PluginHost: <<<< ") + toString());
    mAnswered = true;
    mHandler->sendVoidReply(*this);
}

void PluginHostRequest::sendError(const base::core::String& text, const base::core::Exception& exception)
{
    sendErrorMessage(text + base::core::String(": ") + exception.getMessage());
}

void PluginHostRequest::sendErrorMessage(const base::core::String& message)
{
    beforeReply();
    mAnswered = true;
    mHandler->sendErrorMessage(*this, message);
}

void PluginInstanceRequest::execute(PluginHost& host)
{
    const base::core::SmartPtr<PluginInstance> instance = host.getPluginInstance(mInstanceId);
    if (!instance) {
        const base::core::String text =
            base::core::String("No plugin instance found with id ") + base::core::String::valueOf(mInstanceId);
        base::core::report(text);
        if (expectsReply())
            sendErrorMessage(text);
        return;
    }
    if (destroysInstance()) {
        executeOnInstance(*instance);
        return;
    }
    instance->processPendingStateChanges();
    executeOnInstance(*instance);
    instance->processPendingStateChanges();
}

void PluginInstanceRequest::readBody(base::core::AbstractInputStream& in) { mInstanceId = in.readInt32(); }

void PluginInstanceRequest::writeBody(base::core::OutputStream& out) const { out.writeInt32(mInstanceId); }

void PluginInstanceRequest::beforeReply()
{
    if (destroysInstance() || !mHandler)
        return;
    const base::core::SmartPtr<PluginInstance> instance = mHandler->getHost().getPluginInstance(mInstanceId);
    if (!instance)
        return;
    instance->flushNotifications();
    if (!instance->isInStateChanges() && processesStateChangesBeforeReply())
        instance->processPendingStateChanges();
}

void AbstractDestroyPluginRequest::execute(PluginHost& host)
{
    mHandler->instanceDestroyed();
    PluginInstanceRequest::execute(host);
}

} // namespace pluginhost
