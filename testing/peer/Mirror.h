// The peer's own copy of a served document, and the side that applies
// requests to it through the protocol classes' own application code.
//
// A mirror owns a small object manager that files the tree by object id and
// runs every application inside one change batch on the calling thread. All
// calls are serialised by the mirror's mutex: any thread.
#pragma once

#include "ostrel/protocol/ClientOrServer.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// What the peer itself refuses (a value it does not convert, an object that
// is not a request).
BASE_DECLARE_EXCEPTION(PeerException, base::core::Exception);

class Mirror final : public ostrel::protocol::ClientOrServer {
public:
    // Takes the root (kept, not copied) of a document of the model.
    Mirror(ostrel::core::ModelObject* root, ostrel::core::Model* model);
    ~Mirror() override;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    // Applies a received or sent protocol object: a request through
    // Request::applyToClient, a protocol value as a reply. A failure is
    // caught and kept (errors()); answers whether the object applied
    // without one. An object that graphRefusal refuses is kept as that
    // failure and not applied.
    bool apply(ostrel::core::ModelObject* object);
    // Why the engine's client would refuse an object whose graph would make
    // its application run away: it holds itself, nests too deep, or its
    // objects are held in far more places than there are of them. Empty
    // when none of these holds. Any thread.
    static std::string graphRefusal(ostrel::core::ModelObject* object);
    // What failed while applying, one line each, in order.
    std::vector<std::string> errors() const;

    // Snapshots of the document: every property.
    std::string json() const;
    std::vector<uint8_t> bytes() const;
    // Runs f(root) under the mirror's lock.
    template <typename F>
    auto withRoot(F f) const
    {
        const std::lock_guard<std::recursive_mutex> guard(mMutex);
        return f(mRoot.get());
    }
    // The users that events added, by name and id.
    std::vector<std::pair<std::string, int32_t>> users() const;

    // ClientOrServer; called with the mirror's lock held, while applying.
    ostrel::core::ModelObject* findObject(int32_t objectId) override;
    ostrel::core::ReadOptions* getReadOptions() override;
    ostrel::core::Model* getModel() override { return mModel; }
    // Null gives null_protocol_value, a model object a pointer by id; other
    // values raise PeerException (the peer never converts them).
    base::core::SmartPtr<ostrel::protocol::ProtocolValue> toProtocolValue(base::core::Object* value) override;
    ostrel::core::ObjectManager* getObjectManager() const override;
    base::core::SmartPtr<ostrel::core::User> makeUser(const base::core::String& name, int32_t userId) override;
    void processResponse(ostrel::core::ModelObject* object) override;
    void receiveReply(base::core::SmartPtr<base::core::Object> reply) override;

private:
    ostrel::core::Model* mModel;
    base::core::SmartPtr<ostrel::core::ModelObject> mRoot;
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    mutable std::recursive_mutex mMutex;
    std::vector<std::string> mErrors;
};

} // namespace standin
