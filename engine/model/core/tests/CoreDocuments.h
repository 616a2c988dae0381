// What the core model's reading and node tests share: objects written as
// JSON and read into the test model, the exception a reading raises, and a
// fixture with the real node manager on a model thread of its own, a node
// that records the messages it is sent and a fake audio thread that
// delivers them.
#pragma once

#include "engine/model/core/EngineObject.h"
#include "engine/model/core/TriggerAtom.h"
#include "engine/model/core/tests/model/TestModel.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/NodeManager.h"

#include "ostrel/json_io/JSONSerializationFormat.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zrv::core_test::documents {

using base::core::SmartPtr;
using ostrel::core::ModelObject;

// { class : cls, object_id : id, data : { managed_object_ID, members } }.
inline std::string object(const std::string& cls, int id, const std::string& members)
{
    return "{ class : \"" + cls + "\", object_id : " + std::to_string(id) +
           ", data : { \"managed_object_ID(14)\" : " + std::to_string(id) + (members.empty() ? "" : ", " + members) +
           " } }";
}

// Every property of the data (the peer's documents), or under the strict
// options the link reads with: the properties that are not optional, each
// required one present.
inline SmartPtr<ModelObject> read(const std::string& json,
                                  ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES)
{
    SmartPtr<ModelObject> object;
    testModel()->getCoreModule()->getObjectClass()->readObjectFromBytes(
        object, std::vector<uint8_t>(json.begin(), json.end()),
        &ostrel::json_io::JSONSerializationFormat::getInstance(), options);
    return object;
}

// read, any refusal a test failure.
inline SmartPtr<ModelObject> readOrFail(const std::string& json)
{
    try {
        return read(json);
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << e.getMessage().toStdString() << "\n" << json;
        return nullptr;
    }
}

template <typename T>
SmartPtr<T> readAs(const std::string& json)
{
    const SmartPtr<ModelObject> o = readOrFail(json);
    T* typed = dynamic_cast<T*>(o.get());
    EXPECT_NE(typed, nullptr) << json;
    return SmartPtr<T>(typed);
}

// The exception reading raises, by its class's name, or "none".
inline std::string readFailure(const std::string& json,
                               ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES)
{
    try {
        read(json, options);
    } catch (const ostrel::core::UnexpectedObjectTypeException&) {
        return "UnexpectedObjectTypeException";
    } catch (const ostrel::core::NullValueNotAllowedException&) {
        return "NullValueNotAllowedException";
    } catch (const ostrel::core::MissingPropertyException& e) {
        return "MissingPropertyException: " + e.getMessage().toStdString();
    } catch (const ostrel::core::ValueOutOfRangeException&) {
        return "ValueOutOfRangeException";
    } catch (const ostrel::core::UnknownEnumValueException&) {
        return "UnknownEnumValueException";
    } catch (const base::core::Exception& e) {
        return "other: " + e.getMessage().toStdString();
    }
    return "none";
}

// --- node messages ------------------------------------------------------------

// One message as the node saw it: the id, the pack's count (-1 for none) and
// its first three slots.
struct Seen {
    int32_t id = 0;
    int32_t count = 0;
    std::array<int16_t, 3> types{};
    std::array<int64_t, 3> values{};
};

class RecordingNode final : public zrv::core::ComponentNode {
public:
    explicit RecordingNode(engine::NodeOwner* owner) : ComponentNode(owner) {}

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept override
    {
        const uint32_t slot = mCount.load(std::memory_order_relaxed);
        if (slot >= mSeen.size())
            return;
        Seen& seen = mSeen[slot];
        seen.id = id;
        seen.count = arguments ? arguments->getCount() : -1;
        for (int32_t i = 0; arguments && i < arguments->getCount() && i < 3; ++i) {
            seen.types[static_cast<size_t>(i)] = arguments->getType(i);
            seen.values[static_cast<size_t>(i)] = arguments->getValue(i);
        }
        mCount.store(slot + 1, std::memory_order_release);
    }

    // What arrived since the last call.
    std::vector<Seen> take()
    {
        const uint32_t count = mCount.load(std::memory_order_acquire);
        std::vector<Seen> seen(mSeen.begin() + mTaken, mSeen.begin() + count);
        mTaken = count;
        return seen;
    }

private:
    std::array<Seen, 64> mSeen{};
    std::atomic<uint32_t> mCount{0};
    uint32_t mTaken = 0;
};

// A document whose model thread runs the node manager; the engine objects
// read through readObject get a RecordingNode when asked, which the fixture
// deletes again.
class NodeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        testModel();
        mRoot = readAs<zrv::core::TriggerAtom>(object("zorva_core.trigger_atom(239)", 100, ""));
        mDocument = SmartPtr<ostrel::core::DefaultObjectManager>(new ostrel::core::DefaultObjectManager());
        mDocument->setRootObject(mRoot.get());
        mDocument->getThread()->start();
        onModel([this] { mNodes = std::make_unique<engine::NodeManager>(mDocument.get()); });
    }

    void TearDown() override
    {
        onModel([this] {
            for (const SmartPtr<zrv::core::EngineObject>& object : mObjects) {
                engine::EngineNode* node = object->getNode();
                object->setNode(nullptr);
                delete node;
            }
            mObjects.clear();
            mRoot = nullptr;
            mNodes.reset();
        });
        mDocument->shutdownAndWait();
        mDocument = nullptr;
    }

    void onModel(const std::function<void()>& f)
    {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { f(); });
        mDocument->syncExec(action);
    }

    // Reads the engine object on the model thread and, when asked, gives it
    // a node.
    template <typename T>
    T* readObject(const std::string& json, RecordingNode** node)
    {
        T* typed = nullptr;
        onModel([&] {
            const SmartPtr<T> o = readAs<T>(json);
            ASSERT_NE(o, nullptr);
            typed = o.get();
            mObjects.emplace_back(typed);
            if (node) {
                *node = new RecordingNode(typed);
                typed->setNode(*node);
            }
        });
        return typed;
    }

    // One block start on a fake audio thread.
    void block()
    {
        std::thread audio([this] { mNodes->applyPending(); });
        audio.join();
    }

    SmartPtr<ostrel::core::DefaultObjectManager> mDocument;
    std::unique_ptr<engine::NodeManager> mNodes;
    std::vector<SmartPtr<zrv::core::EngineObject>> mObjects;
    SmartPtr<zrv::core::TriggerAtom> mRoot;
};

} // namespace zrv::core_test::documents
