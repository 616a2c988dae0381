// The node road's fixture, which the node road's and the atoms' tests share:
// a document whose root is a test voice module, run by its own model thread,
// an engine's node manager for it, and a fake audio thread that applies the
// committed transactions at each block start.
#pragma once

#include "engine/model/core/tests/model/TestAtom.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/core/tests/model/TestNodes.h"
#include "engine/model/core/tests/model/TestVoiceModule.h"

#include "engine/model/tests/ModelTests.h"

#include "engine/graph/NodeManager.h"

#include "zorva_core_test/TestAtomClass.h"
#include "zorva_core_test/TestVoiceModuleClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zrv::core_test {

// modeltests::makeAs, named when a name is given and the class has one.
template <typename T>
inline base::core::SmartPtr<T> makeNamed(ostrel::core::ClassDefinition* cls, const std::string& name = "")
{
    const base::core::SmartPtr<T> object = modeltests::makeAs<T>(cls);
    if constexpr (requires { object->setName(name); })
        if (!name.empty())
            object->setName(name);
    return object;
}

inline base::core::SmartPtr<TestAtom> newAtom(const std::string& name = "")
{
    return makeNamed<TestAtom>(ZorvaCoreTestModule::instance()->getTestAtomClass(), name);
}

inline base::core::SmartPtr<TestVoiceModule> newModule(const std::string& name = "")
{
    return makeNamed<TestVoiceModule>(ZorvaCoreTestModule::instance()->getTestVoiceModuleClass(), name);
}

class NodeRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        zrv::core_test::testModel();
        mRoot = newModule();
        mDocument = base::core::SmartPtr<ostrel::core::DefaultObjectManager>(new ostrel::core::DefaultObjectManager());
        mDocument->setRootObject(mRoot.get());
        mDocument->getThread()->start();
        onModel([this] { mNodes = std::make_unique<engine::NodeManager>(mDocument.get()); });
        EventLog::instance().take();
    }

    void TearDown() override
    {
        // What was disposed of last goes; then, as the engine would delete its
        // graph, the root's node, which owns the nodes of the root's atoms.
        block();
        drain();
        onModel([this] {
            if (engine::EngineNode* node = mRoot->getNode()) {
                mRoot->setNode(nullptr);
                delete node;
            }
            mRoot = nullptr;
            mNodes.reset();
        });
        mDocument->shutdownAndWait();
        mDocument = nullptr;
        EventLog::instance().take();
    }

    // Runs f in a batch on the model thread.
    void onModel(const std::function<void()>& f)
    {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { f(); });
        mDocument->syncExec(action);
    }
    // ... inside one transaction.
    void inTransaction(const std::function<void()>& f)
    {
        onModel([&] {
            const engine::NodeManager::Transaction transaction(*mNodes);
            f();
        });
    }
    // One block start on a fake audio thread.
    void block()
    {
        std::thread audio([this] { mNodes->applyPending(); });
        audio.join();
    }
    void drain()
    {
        onModel([this] { mNodes->drainOnModelThread(); });
    }
    std::vector<std::string> events() { return EventLog::instance().take(); }

    TestVoiceModule::Node* rootNode() const { return mRoot->testNode(); }

    base::core::SmartPtr<TestVoiceModule> mRoot;
    base::core::SmartPtr<ostrel::core::DefaultObjectManager> mDocument;
    std::unique_ptr<engine::NodeManager> mNodes;
};

} // namespace zrv::core_test
