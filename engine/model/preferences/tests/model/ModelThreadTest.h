// The fixture base of the device tests whose model calls run on a document
// thread of their own, as the engine runs them (the JACK and WASAPI device
// tests, the document root on a JACK server): the preferences module, the
// change recorder every model object of the test finds, the thread over a
// root object, calls run on it, and a load run on it until a server takes
// it.
//
//     class JackDevice : public preferences_test::ModelThreadTest {
//         void SetUp() override { ModelThreadTest::SetUp(); ...; startModelThread(*host); }
//         void TearDown() override { onModel([&] { ... }); stopModelThread(); ...; ModelThreadTest::TearDown(); }
//     };
//
// The test's thread makes and ends the model thread; onModel and failureOf
// wait for the call to finish there.
#pragma once

#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace zrv::preferences_test {

class ModelThreadTest : public ::testing::Test {
protected:
    // The pools, the preferences module, and the lookup answering recorder.
    void SetUp() override
    {
        base::core::initPoolAllocator();
        preferencesModule();
        sRecorder = &recorder;
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return sRecorder; });
    }
    // The model thread stopped (when it still runs) and the lookup cleared.
    void TearDown() override
    {
        stopModelThread();
        ostrel::core::setChangeRecorderLookup(nullptr);
        sRecorder = nullptr;
    }

    // A document thread over root, started.
    void startModelThread(ostrel::core::ModelObject& root)
    {
        mThread = base::core::SmartPtr<ostrel::core::DefaultObjectManager>(new ostrel::core::DefaultObjectManager());
        mThread->setRootObject(&root);
        mThread->getThread()->start();
    }
    // Waits for the thread to end and lets go of it; nothing without one.
    void stopModelThread()
    {
        if (!mThread)
            return;
        mThread->shutdownAndWait();
        mThread = nullptr;
    }
    bool hasModelThread() const { return static_cast<bool>(mThread); }
    ostrel::core::DefaultObjectManager* modelThread() const { return mThread.get(); }

    // Runs f on the model thread; what it throws fails the test (and leaves
    // the model thread running).
    void onModel(const std::function<void()>& f)
    {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) {
            try {
                f();
            } catch (const base::core::Exception& e) {
                ADD_FAILURE() << "on the model thread: " << e.getMessage().toStdString();
            }
        });
        mThread->syncExec(action);
    }
    // Runs load on the model thread until it throws no IOException (a
    // server may refuse a client for a moment while other servers of the
    // machine start or stop), five tries 200 ms apart. The last refusal's
    // message, "" once load went through.
    std::string loadOnModel(const std::function<void()>& load)
    {
        std::string refusal = "not tried";
        for (int attempt = 0; attempt < 5 && !refusal.empty(); ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            onModel([&] {
                try {
                    load();
                    refusal.clear();
                } catch (const base::core::IOException& e) {
                    refusal = e.getMessage().toStdString();
                }
            });
        }
        return refusal;
    }
    // The message of what f throws on the model thread ("" for nothing).
    std::string failureOf(const std::function<void()>& f)
    {
        std::string message;
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) {
            try {
                f();
            } catch (const base::core::Exception& e) {
                message = e.getMessage().toStdString();
            }
        });
        mThread->syncExec(action);
        return message;
    }

    modeltests::RecordingRecorder recorder;

private:
    static inline modeltests::RecordingRecorder* sRecorder = nullptr;
    base::core::SmartPtr<ostrel::core::DefaultObjectManager> mThread;
};

} // namespace zrv::preferences_test
