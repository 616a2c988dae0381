/*
 * Checks operations and user locks with small test doubles. TestOperation and TestParameter supply
 * the types from which an operation's function type is built, and TestOperation stores what invoke
 * receives, so a test can compare it with what was passed to the Operation wrapper. TestManager
 * owns its users, finds the holder of an object by asking them, and appends one line to mEvents
 * for each lock taken or released. The user tests follow a Lock from User::lock to its last
 * decreaseCount, unlock or releaseLock, and read the order of events from that list.
 */
#include "ostrel/core/manager/User.h"
#include "ostrel/core/objects/Operation.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include "TestModel.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using testing::TestClass;
using testing::TestObject;

class TestParameter : public ParameterDefinition {
public:
    TestParameter(const String& name, Type* type) : ParameterDefinition(name), mType(type) {}
    SmartPtr<Type> getType() const override { return mType; }

private:
    SmartPtr<Type> mType;
};

// An operation that records its invocations.
class TestOperation : public OperationDefinition {
public:
    using OperationDefinition::OperationDefinition;
    bool operationFlag() const override { return false; }
    Type* getReturnType() const override { return VoidType::instance(); }
    ClassDefinition* getOwnerClass() const override { return getClassDefinition(); }
    // The argument vector is copied, so the arguments stay referenced after the call, while the
    // object is kept as a raw pointer and has to be held by the test. Clearing result gives the
    // caller an empty pointer, which stands for void.
    void invoke(SmartPtr<Object>& result, ModelObject* object, const std::vector<SmartPtr<Object>>& arguments) override
    {
        mObject = object;
        mArguments = arguments;
        result = nullptr;
        ++mCalls;
    }

    ModelObject* mObject = nullptr;
    std::vector<SmartPtr<Object>> mArguments;
    int mCalls = 0;
};

TEST(Operation, TypeIsAFunctionOverTheParameters)
{
    const SmartPtr<TestOperation> played(new TestOperation("event_played_on_engine", 40));
    EXPECT_EQ(played->getMemberId(), 40);
    EXPECT_FALSE(played->isReducible());
    EXPECT_EQ(played->getType()->toString(), "() => void");

    // Kept as a raw pointer so that the parameter returned by index can be compared with it by
    // identity.
    auto* velocity = new TestParameter("velocity", FloatType::instance());
    played->addParameter(new TestParameter("key", Int32Type::instance()));
    played->addParameter(velocity);
    ASSERT_EQ(played->getParameterCount(), 2u);
    EXPECT_EQ(played->getParameter(1), velocity);
    EXPECT_EQ(velocity->getOperation(), played.get());

    // The type is asked for a second time. It was "() => void" before the parameters were added,
    // so a type remembered from that first call would fail the checks below.
    const SmartPtr<Type> type = played->getType();
    const auto* f = dynamic_cast<FunctionType*>(type.get());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->getParameterCount(), 2u);
    EXPECT_EQ(f->getParameterType(0), Int32Type::instance());
    EXPECT_EQ(f->getParameterType(1), FloatType::instance());
    EXPECT_EQ(f->getResultType(), VoidType::instance());
    EXPECT_EQ(f->toString(), "(int32float) => void");
}

TEST(Operation, ParametersReachTheModuleThroughTheirClass)
{
    const SmartPtr<ModuleDefinition> module(new ModuleDefinition("zorva_core"));
    const SmartPtr<TestClass> track(new TestClass(module.get(), "track", 17));
    const SmartPtr<TestOperation> op(new TestOperation("restart_engine", 41));
    auto* parameter = new TestParameter("reason", StringType::instance());
    // A parameter finds its module through its operation and the operation's class. Adding it to
    // an operation that belongs to no class yet therefore still gives null.
    EXPECT_EQ(parameter->getModule(), nullptr);
    op->addParameter(parameter);
    EXPECT_EQ(parameter->getModule(), nullptr);
    // Joining the class completes the chain for the operation and also for the parameter that was
    // added earlier.
    track->addTestMember(op.get());
    EXPECT_EQ(op->getModule(), module.get());
    EXPECT_EQ(parameter->getModule(), module.get());
}

TEST(Operation, WrapperInvokesTheDefinitionOnItsObject)
{
    const SmartPtr<TestOperation> op(new TestOperation("update_value_from_plugin", 42));
    const SmartPtr<TestObject> object(new TestObject());
    SmartPtr<Member> member;
    op->createMember(member, object.get());
    auto* operation = dynamic_cast<Operation*>(member.get());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->getParent(), object.get());
    EXPECT_EQ(operation->getDefinition(), op.get());
    EXPECT_EQ(operation->getName(), "update_value_from_plugin");
    EXPECT_EQ(operation->getType()->toString(), "() => void");

    // The operation declares no parameters, yet one argument is expected to arrive: the wrapper
    // passes the list on without matching it against the declaration.
    const std::vector<SmartPtr<Object>> arguments{SmartPtr<Object>(new base::core::Float(0.5f))};
    const SmartPtr<Object> result = operation->invoke(arguments);
    EXPECT_FALSE(result);
    EXPECT_EQ(op->mCalls, 1);
    EXPECT_EQ(op->mObject, object.get());
    ASSERT_EQ(op->mArguments.size(), 1u);
    // Compares pointers, not values: the definition must get the same boxed object and no copy of
    // it.
    EXPECT_EQ(op->mArguments[0].get(), arguments[0].get());
}

// A manager with two users that records what it is told.
class TestManager : public ObjectManager {
public:
    ModelObject* getRootObject() const override { return mRoot.get(); }
    // Asks the users in turn and returns the first holder, or null when the object is free. One
    // holder at most is to be expected, because an object locked by one user is refused to
    // another.
    User* findUser(ModelObject* object) override
    {
        for (const SmartPtr<User>& user : mUsers) {
            if (user->holdsLock(object))
                return user.get();
        }
        return nullptr;
    }
    void notifyLockTaken(User* user, ModelObject*) override { mEvents.push_back("taken by " + name(user)); }
    void notifyLockReleased(User* user, ModelObject*) override { mEvents.push_back("released by " + name(user)); }
    // Nothing here runs actions.
    void post(std::unique_ptr<ObjectManagerAction>) override {}
    bool isManagerThread() override { return true; }
    void processEvents() override {}
    void processEventsFor(int64_t) override {}

    // The manager is set before the user is handed out, so its locks are reported from the first
    // one on. The result is owned by mUsers; a later add may move the smart pointers but not the
    // users, so pointers returned earlier stay valid.
    User* add(const char* userName, int32_t id)
    {
        mUsers.emplace_back(new User(userName, id));
        mUsers.back()->setObjectManager(this);
        return mUsers.back().get();
    }

    static std::string name(User* user) { return user->getName().toStdString(); }

    SmartPtr<TestObject> mRoot{new TestObject()};
    std::vector<SmartPtr<User>> mUsers;
    std::vector<std::string> mEvents;
};

TEST(User, LockingTwiceCountsAndTwoReleasesRemove)
{
    const SmartPtr<TestManager> manager(new TestManager());
    User* alice = manager->add("alice", 0);
    const SmartPtr<TestObject> track(new TestObject());

    Lock* first = alice->lock(track.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getCount(), 1);
    EXPECT_EQ(first->getUser(), alice);
    EXPECT_EQ(first->getObject(), track.get());
    Lock* second = alice->lock(track.get());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getCount(), 2);
    // Only the first lock is an event. The second raised the count from 1 to 2 and told the
    // manager nothing.
    EXPECT_EQ(manager->mEvents, std::vector<std::string>{"taken by alice"});

    // Keeps the lock alive past its removal from the user. Without it, isReleased below could read
    // a freed object.
    const SmartPtr<Lock> watch(first);
    first->decreaseCount();
    EXPECT_TRUE(alice->holdsLock(track.get()));
    EXPECT_FALSE(first->isReleased());
    first->decreaseCount();
    EXPECT_FALSE(alice->holdsLock(track.get()));
    EXPECT_TRUE(first->isReleased());
    EXPECT_TRUE(alice->getLocks().empty());
    EXPECT_EQ(manager->mEvents, (std::vector<std::string>{"taken by alice", "released by alice"}));
}

TEST(User, ObjectLockedByAnotherUserIsRefused)
{
    const SmartPtr<TestManager> manager(new TestManager());
    User* alice = manager->add("alice", 0);
    User* bob = manager->add("bob", 1);
    const SmartPtr<TestObject> track(new TestObject());
    const SmartPtr<TestObject> clip(new TestObject());

    Lock* held = alice->lock(track.get());
    ASSERT_NE(held, nullptr);
    // A refusal is a null result, not an exception, and changes neither alice's count nor bob's
    // list.
    EXPECT_EQ(bob->lock(track.get()), nullptr);
    EXPECT_EQ(alice->getLocks().size(), 1u);
    EXPECT_TRUE(bob->getLocks().empty());
    EXPECT_EQ(held->getCount(), 1);

    EXPECT_NE(bob->lock(clip.get()), nullptr) << "other objects stay free";
    EXPECT_EQ(manager->mEvents, (std::vector<std::string>{"taken by alice", "taken by bob"}));

    alice->unlock(held);
    EXPECT_NE(bob->lock(track.get()), nullptr);
    EXPECT_EQ(bob->getLocks().size(), 2u);
    // Loops over a copy, because releaseLock removes entries from the list that getLocks gives.
    // The release itself is needed since a lock holds its user and the user its locks: a lock left
    // over would keep both alive.
    for (const SmartPtr<Lock>& l : std::vector<SmartPtr<Lock>>(bob->getLocks().begin(), bob->getLocks().end()))
        bob->releaseLock(l.get());
}

TEST(User, ReleasingALockOfAnotherUserChangesNothing)
{
    const SmartPtr<TestManager> manager(new TestManager());
    User* alice = manager->add("alice", 0);
    User* bob = manager->add("bob", 1);
    const SmartPtr<TestObject> track(new TestObject());
    Lock* held = alice->lock(track.get());
    bob->releaseLock(held);
    EXPECT_TRUE(alice->holdsLock(track.get()));
    EXPECT_EQ(manager->mEvents, std::vector<std::string>{"taken by alice"});
    // The refused release left the count at 1, so alice's lock still has to be given up here to
    // undo the mutual references of user and lock.
    held->decreaseCount();
}

TEST(User, LastLockMayHoldTheLastReferenceToItsUser)
{
    const SmartPtr<TestObject> track(new TestObject());
    SmartPtr<User> carol(new User("carol", 7));
    Lock* lock = carol->lock(track.get());
    // Adds no reference. Once carol is cleared, the lock holds the last one, so raw may be read
    // until the final decreaseCount and not after it.
    User* raw = carol.get();
    carol = nullptr;
    EXPECT_EQ(raw->getRefCount(), 1) << "held by its lock";
    lock->decreaseCount(); // frees the lock and then the user; ASan checks the order
}

TEST(User, NamesIdsAndManager)
{
    const SmartPtr<User> user(new User("dave", 3));
    EXPECT_EQ(user->toString(), "dave");
    EXPECT_EQ(user->getDisplayName(), "dave");
    EXPECT_EQ(user->getUserId(), 3);
    EXPECT_EQ(user->getRootObject(), nullptr);
    const SmartPtr<TestObject> track(new TestObject());
    Lock* lock = user->lock(track.get());
    ASSERT_NE(lock, nullptr) << "a user without a manager can lock";
    EXPECT_EQ(user->findLock(track.get()), lock);
    // Given up before the test ends, since the lock would otherwise keep the user alive.
    lock->decreaseCount();

    const SmartPtr<TestManager> manager(new TestManager());
    User* erin = manager->add("erin", 4);
    EXPECT_EQ(erin->getObjectManager(), manager.get());
    EXPECT_EQ(erin->getRootObject(), manager->mRoot.get());
}

} // namespace
} // namespace ostrel::core
