// The fixture of the core model's link tests: the stand-in peer serves a
// document of the core model and the test module from the peer side of the
// schema, and the engine's client mirrors it into the engine's model.
#pragma once

#include "engine/model/core/tests/model/TestModel.h"

#include "testing/model/CoreModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "standin/zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/client/Client.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/ipc/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zrv::core_test::link {

using base::core::SmartPtr;
using ostrel::core::Model;
using ostrel::core::ModelObject;

// The peer's model of the same modules.
inline Model* peerModel()
{
    static const SmartPtr<Model> model = [] {
        const SmartPtr<Model> m(new Model());
        standin::addCoreModules(m.get());
        ostrel::core::addNewModule<standin::zrv::core_test::ZorvaCoreTestModule>(m.get());
        return m;
    }();
    return model.get();
}

template <typename F>
bool waitUntil(F done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class EngineClient final : public ostrel::client::Client {
public:
    using Client::Client;
    void onLoggedIn() override { loggedIn = true; }
    void onLoginFailed(const base::core::Exception& e) override
    {
        Client::onLoginFailed(e);
        failed = true;
    }
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> failed{false};
};

class CoreLink : public ::testing::Test {
protected:
    // Serves the document read from its JSON text and logs the engine in.
    void serve(const std::string& json)
    {
        zrv::core_test::testModel();
        mPeer = std::make_unique<standin::DocumentPeer>(standin::readJSON(json, peerModel()).get(), peerModel());
        const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(mPeer->port());
        socket->requestService("ostrel", "document");
        mClient = new EngineClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(), "engine", "",
                                   zrv::core_test::testModel());
        mClient->start();
        ASSERT_TRUE(waitUntil([&] { return mClient->loggedIn.load() || mClient->failed.load(); }));
        ASSERT_TRUE(mClient->loggedIn.load());
    }

    void TearDown() override
    {
        if (mClient) {
            mClient->close();
            mClient->join();
        }
        if (mPeer)
            mPeer->stop();
    }

    // Runs f(root) on the engine's model thread, inside one batch.
    void onEngine(const std::function<void(ModelObject*)>& f)
    {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { f(mClient->getRootObject()); });
        mClient->getObjectManager()->syncExec(&action);
    }

    std::string engineJSON()
    {
        std::string json;
        onEngine([&](ModelObject* root) { json = standin::toJSON(root); });
        return json;
    }

    template <typename T, typename Get>
    bool waitForEngine(Get get)
    {
        return waitUntil([&] {
            bool done = false;
            onEngine([&](ModelObject* root) {
                auto* object = dynamic_cast<T*>(root);
                done = object != nullptr && get(object);
            });
            return done;
        });
    }

    template <typename T, typename Get>
    bool waitForPeer(Get get)
    {
        return waitUntil([&] {
            return mPeer->mirror().withRoot([&](ModelObject* root) {
                auto* object = dynamic_cast<T*>(root);
                return object != nullptr && get(object);
            });
        });
    }

    std::unique_ptr<standin::DocumentPeer> mPeer;
    SmartPtr<EngineClient> mClient;
};

} // namespace zrv::core_test::link
