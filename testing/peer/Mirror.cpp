#include "testing/peer/Mirror.h"

#include "testing/peer/Documents.h"

#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/ProtocolValue.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/manager/User.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Exception.h"

#include <memory>
#include <typeinfo>
#include <utility>

namespace standin {

using base::core::SmartPtr;
using ostrel::core::ModelObject;

namespace {

// Runs actions at once on the posting thread; the mirror's lock keeps
// threads apart.
class ImmediateManager final : public ostrel::core::ObjectManager {
public:
    void post(std::unique_ptr<ostrel::core::ObjectManagerAction> action) override { exec(*action); }
    bool isManagerThread() override { return true; }
    void processEvents() override {}
    void processEventsFor(int64_t) override {}
};

} // namespace

Mirror::Mirror(ModelObject* root, ostrel::core::Model* model)
    : mModel(model), mRoot(root), mManager(new ImmediateManager())
{
    mManager->setRootObject(root);
}

Mirror::~Mirror() { mManager->shutdownAndWait(); }

bool Mirror::apply(ModelObject* object)
{
    const std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (std::string refusal = graphRefusal(object); !refusal.empty()) {
        mErrors.push_back(std::move(refusal));
        return false;
    }
    const size_t before = mErrors.size();
    mManager->beginChanges();
    try {
        processResponse(object);
    } catch (const base::core::Exception& e) {
        mErrors.push_back(e.getMessage().toStdString());
    } catch (const std::exception& e) {
        mErrors.push_back(e.what());
    }
    mManager->endChanges();
    return mErrors.size() == before;
}

std::string Mirror::graphRefusal(ModelObject* object)
{
    try {
        ostrel::protocol::checkReceivedGraph(object);
    } catch (const ostrel::protocol::InvalidRequestException& e) {
        return e.getMessage().toStdString();
    }
    return {};
}

std::vector<std::string> Mirror::errors() const
{
    const std::lock_guard<std::recursive_mutex> guard(mMutex);
    return mErrors;
}

std::string Mirror::json() const
{
    const std::lock_guard<std::recursive_mutex> guard(mMutex);
    return toJSON(mRoot.get());
}

std::vector<uint8_t> Mirror::bytes() const
{
    const std::lock_guard<std::recursive_mutex> guard(mMutex);
    return toBytes(mRoot.get());
}

std::vector<std::pair<std::string, int32_t>> Mirror::users() const
{
    const std::lock_guard<std::recursive_mutex> guard(mMutex);
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& user : mManager->getUsers())
        out.emplace_back(user->getName().toStdString(), user->getUserId());
    return out;
}

ModelObject* Mirror::findObject(int32_t objectId) { return mManager->findObject(objectId); }

ostrel::core::ReadOptions* Mirror::getReadOptions() { return ostrel::core::ReadOptions::ALL_PROPERTIES; }

SmartPtr<ostrel::protocol::ProtocolValue> Mirror::toProtocolValue(base::core::Object* value)
{
    if (!value) {
        SmartPtr<ostrel::protocol::NullProtocolValue> null = ostrel::core::make<ostrel::protocol::NullProtocolValue>();
        return SmartPtr<ostrel::protocol::ProtocolValue>(null.get());
    }
    if (auto* object = dynamic_cast<ModelObject*>(value)) {
        SmartPtr<ostrel::protocol::PointerProtocolValue> pointer =
            ostrel::core::make<ostrel::protocol::PointerProtocolValue>();
        pointer->setPointerIdRaw(object->getObjectId());
        return SmartPtr<ostrel::protocol::ProtocolValue>(pointer.get());
    }
    throw PeerException(base::core::String("The peer does not convert values of type ") + typeid(*value).name());
}

ostrel::core::ObjectManager* Mirror::getObjectManager() const { return mManager.get(); }

SmartPtr<ostrel::core::User> Mirror::makeUser(const base::core::String& name, int32_t userId)
{
    return SmartPtr<ostrel::core::User>(new ostrel::core::User(name, userId));
}

void Mirror::processResponse(ModelObject* object)
{
    if (auto* request = dynamic_cast<ostrel::protocol::Request*>(object))
        request->applyToClient(this);
    else if (!dynamic_cast<ostrel::protocol::ProtocolValue*>(object))
        throw PeerException(base::core::String("Not a request: ") + object->getClassDefinition()->getQualifiedName());
}

void Mirror::receiveReply(SmartPtr<base::core::Object>) {}

} // namespace standin
