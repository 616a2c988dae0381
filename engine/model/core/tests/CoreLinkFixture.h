// The fixture of the core model's link tests: the stand-in peer serves a
// document of the core model and the test module from the peer side of the
// schema, and the engine's client mirrors it into the engine's model.
#pragma once

#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/CoreModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "standin/zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/Model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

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

using modeltests::waitUntil;

class CoreLink : public ::testing::Test {
protected:
    // Serves the document read from its JSON text and logs the engine in.
    void serve(const std::string& json)
    {
        zrv::core_test::testModel();
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(json, peerModel()).get(), peerModel(),
                                                           zrv::core_test::testModel());
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        mClient = &mLink->client();
    }

    void TearDown() override { mLink.reset(); }

    void onEngine(const std::function<void(ModelObject*)>& f) { mLink->onEngine(f); }
    std::string engineJSON() { return mLink->engineJSON(); }

    template <typename T, typename Get>
    bool waitForEngine(Get get)
    {
        return mLink->waitForEngine([&](ModelObject* root) {
            auto* object = dynamic_cast<T*>(root);
            return object != nullptr && get(object);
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

    std::unique_ptr<modeltests::DocumentLink> mLink;
    standin::DocumentPeer* mPeer = nullptr;
    modeltests::EngineClient* mClient = nullptr;
};

} // namespace zrv::core_test::link
