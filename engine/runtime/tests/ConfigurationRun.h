// The engine program's configuration side in this process: the stand-in
// user interface (EnginePeer) serves a configuration document, the engine's
// configuration client mirrors it on an "Object Manager" thread of the
// test's own with the project switch installed, and the process exits that
// the client would make are recorded instead.
#pragma once

#include "engine/runtime/ActiveProject.h"
#include "engine/runtime/EngineClients.h"
#include "engine/runtime/tests/RuntimeTests.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"

#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace runtimetests {

inline std::atomic<int> gExitCode{-1};
inline void recordExit(int code) { gExitCode.store(code); }

class ConfigurationRun {
public:
    // prepare runs on the peer before the engine's client connects; a
    // request capacity puts the link under the peer's flow control.
    explicit ConfigurationRun(const std::string& configuration, const std::string& refusal = "",
                              const std::function<void(standin::EnginePeer&)>& prepare = {},
                              int32_t requestCapacity = 0)
    {
        gExitCode.store(-1);
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, peerModel()).get(), peerModel(),
                                                      0, refusal, requestCapacity);
        if (prepare)
            prepare(*mPeer);
        mThread = std::make_unique<ostrel::core::EventDrivenThread>("Object Manager", 2);
        mThread->setPeriod(0.015);
        zrv::core::ActiveProject::install();
        zrv::core::EngineConfigurationClient::setProcessExit(&recordExit);
        mClient = zrv::core::createEngineConfigurationClient(base::core::String(), mPeer->port(), engineModel(),
                                                             mThread.get());
        mClient->start();
        mThread->start();
    }

    ~ConfigurationRun()
    {
        // The project client first, while its model thread runs.
        onModel([](zrv::engine_configuration::EngineConfiguration&) { zrv::core::ActiveProject::stopAll(); });
        mClient->close();
        mClient->join();
        mClient = nullptr;
        mThread->quit();
        mThread.reset();
        mPeer->stop();
        zrv::core::ActiveProject::reset();
        zrv::engine_configuration::EngineConfiguration::setProjectSwitch(nullptr);
        zrv::core::EngineConfigurationClient::setProcessExit(nullptr);
    }

    standin::EnginePeer& peer() { return *mPeer; }
    zrv::core::EngineConfigurationClient& client() { return *mClient; }

    // Runs f with the engine's configuration on the model thread; false when
    // the client has no document.
    bool onModel(const std::function<void(zrv::engine_configuration::EngineConfiguration&)>& f)
    {
        ostrel::core::ObjectManager* manager = mClient->getObjectManager();
        if (manager == nullptr)
            return false;
        bool ran = false;
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager* m) {
            if (auto* configuration =
                    dynamic_cast<zrv::engine_configuration::EngineConfiguration*>(m->getRootObject())) {
                f(*configuration);
                ran = true;
            }
        });
        manager->syncExec(action);
        return ran;
    }

    // Polls until the client made its exit; the code, or -1.
    static int waitForExit(int64_t millis = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (gExitCode.load() == -1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return gExitCode.load();
    }

private:
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<ostrel::core::EventDrivenThread> mThread;
    base::core::SmartPtr<zrv::core::EngineConfigurationClient> mClient;
};

} // namespace runtimetests
