// What the model modules' tests share: objects made by their class
// definition, a registered module held against the schema's own statement,
// and a document that the stand-in peer serves and the engine's client link
// mirrors.
#pragma once

#include "testing/peer/DocumentPeer.h"

#include "ostrel/client/Client.h"
#include "ostrel/protocol/requests/Request.h"

#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ModuleDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/object/Object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace modeltests {

// A new object of the class with its relationships bound; null, and a
// failed expectation, when the class makes no T.
template <typename T>
base::core::SmartPtr<T> makeAs(ostrel::core::ClassDefinition* cls)
{
    const base::core::SmartPtr<T> object = cls->makeInstanceAs<T>();
    EXPECT_NE(object, nullptr) << cls->getName().toStdString();
    return object;
}

inline std::string qualifiedName(const ostrel::core::ClassDefinition* cls)
{
    return cls == nullptr ? std::string() : cls->getQualifiedName().toStdString();
}

// The keys of the model's modules, in the order they were added.
inline std::vector<std::string> moduleKeys(const ostrel::core::Model& model)
{
    std::vector<std::string> keys;
    for (const auto& module : model.getModules())
        keys.push_back(module->getName().toStdString());
    return keys;
}

// How many lines a log text holds.
inline size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// Holds the module's classes, in registration order, against the schema's
// statement of them (schema_facts::<module>::classes() of the facts
// header): name, id, abstract, superclass, the model's lookup by id, and
// each property's key, id, optional flag and relationship target. Answers
// how many are abstract.
template <typename ClassFacts>
int expectClassesAsStated(const ostrel::core::ModuleDefinition& module, const ostrel::core::Model& model,
                          const ClassFacts& facts)
{
    const auto& classes = module.getClasses();
    EXPECT_EQ(facts.size(), classes.size());
    int abstract = 0;
    for (size_t i = 0; i < facts.size() && i < classes.size(); ++i) {
        const auto& fact = facts[i];
        ostrel::core::ClassDefinition* cls = classes[i].get();
        SCOPED_TRACE(fact.qualifiedName);
        EXPECT_EQ(qualifiedName(cls), fact.qualifiedName);
        EXPECT_EQ(cls->getClassId(), fact.id);
        EXPECT_EQ(cls->isAbstract(), fact.abstract);
        if (fact.superclass[0] == '\0')
            EXPECT_EQ(cls->getSuperclass(), model.getCoreModule()->getObjectClass());
        else
            EXPECT_EQ(qualifiedName(cls->getSuperclass()), fact.superclass);
        EXPECT_EQ(model.findClassById(fact.id), cls);
        abstract += cls->isAbstract();
        const auto& properties = cls->getProperties();
        EXPECT_EQ(properties.size(), fact.properties.size());
        for (size_t j = 0; j < properties.size() && j < fact.properties.size(); ++j) {
            const auto& pf = fact.properties[j];
            ostrel::core::PropertyDefinition* p = properties[j];
            SCOPED_TRACE(pf.key);
            EXPECT_EQ(p->getName().toStdString(), pf.key);
            EXPECT_EQ(p->getMemberId(), pf.id);
            EXPECT_EQ(p->isOptional(), pf.optional);
            if (auto* r = dynamic_cast<ostrel::core::RelationshipDefinition*>(p)) {
                EXPECT_EQ(qualifiedName(r->getTargetClass()), pf.type);
                EXPECT_EQ(*r->getReferenceKind(), base::core::String(pf.reference));
            }
        }
    }
    return abstract;
}

// Counts every relationship notification. Model thread.
class CountingListener final : public ostrel::core::ModelChangeListener {
public:
    void oneToOneChanging(ostrel::core::Relationship*, ostrel::core::ModelObject*, bool) override { ++count; }
    void itemInserting(ostrel::core::Relationship*, ostrel::core::ModelObject*, int32_t) override { ++count; }
    void itemRemoving(ostrel::core::Relationship*, ostrel::core::ModelObject*, int32_t, bool) override { ++count; }
    void allItemsRemoving(ostrel::core::Relationship*) override { ++count; }
    int count = 0;
};

// Polls every 10 ms, 5 s at most; answers done().
template <typename F>
bool waitUntil(F done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The engine's client, noting how its login ended.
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

// One document: the stand-in peer serves it from the peer's model, the
// engine's client logs in and mirrors it into the engine's model. Used from
// the test's thread; the destructor closes the link and stops the peer.
class DocumentLink {
public:
    // The peer's mirror takes the root over. Waits for the login's outcome.
    DocumentLink(ostrel::core::ModelObject* peerRoot, ostrel::core::Model* peerModel, ostrel::core::Model* engineModel);
    ~DocumentLink();
    DocumentLink(const DocumentLink&) = delete;
    DocumentLink& operator=(const DocumentLink&) = delete;

    bool loggedIn() const { return mClient->loggedIn.load(); }
    standin::DocumentPeer& peer() { return *mPeer; }
    EngineClient& client() { return *mClient; }

    // Runs f(root) on the engine's model thread, inside one batch.
    void onEngine(const std::function<void(ostrel::core::ModelObject*)>& f);
    // The engine's mirror as JSON, every property.
    std::string engineJSON();
    // Polls done(root) on the engine's model thread.
    bool waitForEngine(const std::function<bool(ostrel::core::ModelObject*)>& done);
    // What the peer received after the login, composites opened, in order.
    std::vector<base::core::SmartPtr<ostrel::protocol::Request>> received() const;

private:
    std::unique_ptr<standin::DocumentPeer> mPeer;
    base::core::SmartPtr<EngineClient> mClient;
};

} // namespace modeltests
