/*
 * Links a peer that serves a document with an engine client that logs in to it over a local
 * socket. The constructor starts both sides and waits for the login; work on the engine's document
 * then goes through onEngine, which runs it on the document's manager and waits for it, and
 * engineJSON and waitForEngine build on that. What the peer received is read back as a flat list
 * of requests.
 */
#include "engine/model/tests/ModelTests.h"

#include "ostrel/protocol/requests/CompositeRequest.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "testing/peer/Documents.h"

#include "base/core/ipc/Socket.h"

#include <gtest/gtest.h>

namespace modeltests {

using base::core::SmartPtr;

DocumentLink::DocumentLink(ostrel::core::ModelObject* peerRoot, ostrel::core::Model* peerModel,
                           ostrel::core::Model* engineModel)
    : mPeer(std::make_unique<standin::DocumentPeer>(peerRoot, peerModel))
{
    const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(mPeer->port());
    socket->requestService("ostrel", "document");
    mClient.reset(new EngineClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(), "engine", "",
                                   engineModel));
    mClient->start();
    // The wait ends on a failed login too, so a link can exist without a document.
    waitUntil([&] { return mClient->loggedIn.load() || mClient->failed.load(); });
}

DocumentLink::~DocumentLink()
{
    // The client is closed and joined first, so it has ended before its peer stops.
    mClient->close();
    mClient->join();
    mPeer->stop();
}

void DocumentLink::onEngine(const std::function<void(ostrel::core::ModelObject*)>& f)
{
    // Without a login there is no engine model to run on.
    ostrel::core::ObjectManager* manager = mClient->getObjectManager();
    if (!manager) {
        ADD_FAILURE() << "the engine has no document";
        return;
    }
    ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { f(mClient->getRootObject()); });
    manager->syncExec(action);
}

std::string DocumentLink::engineJSON()
{
    std::string json;
    onEngine([&](ostrel::core::ModelObject* root) { json = standin::toJSON(root); });
    return json;
}

bool DocumentLink::waitForEngine(const std::function<bool(ostrel::core::ModelObject*)>& done)
{
    return waitUntil([&] {
        bool result = false;
        onEngine([&](ostrel::core::ModelObject* root) { result = done(root); });
        return result;
    });
}

std::vector<SmartPtr<ostrel::protocol::Request>> DocumentLink::received() const
{
    std::vector<SmartPtr<ostrel::protocol::Request>> out;
    // Opens composites depth first and keeps the order: A followed by a composite of B and C gives
    // A, B, C. The composite itself is not listed, and objects that are no requests are skipped.
    const std::function<void(ostrel::core::ModelObject*)> open = [&](ostrel::core::ModelObject* object) {
        if (auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(object)) {
            for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                open(composite->getRequest(i));
        } else if (auto* request = dynamic_cast<ostrel::protocol::Request*>(object)) {
            out.emplace_back(request);
        }
    };
    for (const standin::ReceivedObject& r : mPeer->received())
        open(r.object.get());
    return out;
}

} // namespace modeltests
