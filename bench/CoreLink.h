// What the benchmarks of the core model over the link share: the engine's
// model (the core modules as the start-up registers them) and the peer's
// (the same modules from the peer side of the schema), each made on first
// use and kept to the program's end, and an engine client that notes how its
// login ended.
#pragma once

#include "engine/model/core/CoreModules.h"

#include "testing/model/CoreModel.h"

#include "ostrel/client/Client.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"

#include <atomic>

namespace core_link_bench {

inline ostrel::core::Model* engineModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerCoreModules(*m);
        return m;
    }();
    return model.get();
}

inline ostrel::core::Model* peerModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        standin::addCoreModules(m.get());
        return m;
    }();
    return model.get();
}

// done: 0 while the login is under way, 1 logged in, 2 refused.
class EngineClient final : public ostrel::client::Client {
public:
    using Client::Client;
    void onLoggedIn() override { done.store(1); }
    void onLoginFailed(const base::core::Exception& e) override
    {
        Client::onLoginFailed(e);
        done.store(2);
    }
    std::atomic<int> done{0};
};

} // namespace core_link_bench
