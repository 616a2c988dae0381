/*
 * Backs atom tests with one model per process, atoms and ports made from their classes, and
 * recorders for what crosses between model and nodes. The two module getters build the model
 * before they ask for an instance. In NodeRecorder, a message to a stood-in owner's node lands in
 * mMessages, while a post from the posting node waits in the manager's queue until a drain hands
 * it to the recording owner and so to mPosted. Both directions copy through record(), so a test
 * reads its messages without holding any argument list.
 */
#include "testing/atoms/AtomModel.h"

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/core/ports/Port.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/system/Realtime.h"

#include <cstring>
#include <utility>

namespace atom_bench {

ostrel::core::Model* benchModel()
{
    // The function-local static runs the lambda once, even if several threads make the first call,
    // and the pointer it holds keeps the model alive. Callers get a plain pointer that they must
    // not release.
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::common_atoms::registerCommonAtomsModule(*m);
        return m;
    }();
    return model.get();
}

zrv::common_atoms::ZorvaCommonAtomsModule* commonAtoms()
{
    // Called for its effect alone: the model must have registered its modules before the instance
    // is asked for.
    benchModel();
    return zrv::common_atoms::ZorvaCommonAtomsModule::instance();
}

zrv::core::ZorvaCoreModule* coreModule()
{
    benchModel();
    return zrv::core::ZorvaCoreModule::instance();
}

namespace {

base::core::SmartPtr<zrv::core::Port> newPort(ostrel::core::ClassDefinition* portClass)
{
    const base::core::SmartPtr<zrv::core::Port> port = makeAtom<zrv::core::Port>(portClass);
    return port;
}

} // namespace

::testing::AssertionResult namesProcessor(ostrel::core::ClassDefinition* cls, const char* typeName)
{
    const base::core::SmartPtr<zrv::core::Atom> atom = makeAtom<zrv::core::Atom>(cls);
    if (atom == nullptr)
        return ::testing::AssertionFailure() << "no atom";
    engine::ProcessorCreatorSingletonBase* creator = atom->getProcessorCreator();
    if (creator == nullptr)
        return ::testing::AssertionFailure() << cls->getName().toStdString() << " names no processor";
    // Compares characters, since equal type names may sit at different addresses.
    if (std::strcmp(creator->typeName(), typeName) != 0)
        return ::testing::AssertionFailure() << cls->getName().toStdString() << " names " << creator->typeName();
    // A second call must give the same pointer; a creator built per call would pass the name check
    // above and fail here.
    if (atom->getProcessorCreator() != creator)
        return ::testing::AssertionFailure() << "not one function-static creator";
    return ::testing::AssertionSuccess();
}

void addInPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* portClass)
{
    const base::core::SmartPtr<zrv::core::Port> port = newPort(portClass);
    // The current count as index appends the port. A port that could not be made has already
    // failed the expectation in makeAtom, so it is just skipped here.
    if (port != nullptr)
        atom.insertInPort(port.get(), atom.getInPortCount());
}

void addOutPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* portClass)
{
    const base::core::SmartPtr<zrv::core::Port> port = newPort(portClass);
    if (port != nullptr)
        atom.insertOutPort(port.get(), atom.getOutPortCount());
}

float RecordedMessage::floatAt(size_t i) const
{
    // The float's bits are the low half of the slot, so they are copied, not converted: 0.25f is
    // stored as 0x3E800000, which a numeric cast would turn into 1048576000. An index past the end
    // throws from at().
    const auto bits = static_cast<uint32_t>(values.at(i));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double RecordedMessage::doubleAt(size_t i) const
{
    const int64_t bits = values.at(i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

RecordedMessage record(int32_t id, const engine::Arguments* arguments)
{
    RecordedMessage message;
    message.id = id;
    // Null arguments leave both lists empty and keep the id. Otherwise types and values grow
    // together, so one index serves both.
    if (arguments != nullptr)
        for (int32_t i = 0; i < arguments->getCount(); ++i) {
            message.types.push_back(arguments->getType(i));
            message.values.push_back(arguments->getValue(i));
        }
    return message;
}

// ---- NodeRecorder

void NodeRecorder::Node::handleMessage(int32_t id, engine::Arguments* arguments) noexcept
{
    // The recorder is the test's eye, not code under test: what it keeps may
    // allocate where the node manager applies, on the audio side.
    const base::core::RealtimeChecksOff recording;
    mRecorder.mMessages.push_back(record(id, arguments));
}

void NodeRecorder::Owner::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    mRecorder.mPosted.push_back(record(kind, arguments));
}

NodeRecorder::NodeRecorder()
{
    engine::NodeManager::Capacities capacities;
    capacities.transactions = 256;
    capacities.nodeToModel = 256;
    capacities.returned = 256;
    capacities.pendingReturns = 64;
    mManager = std::make_unique<engine::NodeManager>(nullptr, capacities);
    mManager->setImmediateApply(true);
}

NodeRecorder::~NodeRecorder()
{
    // mNode dies with the recorder, so no owner may keep pointing at it. An owner that has since
    // been given another node keeps that one, and one listed twice is simply passed over the
    // second time.
    for (engine::NodeOwner* owner : mStoodIn)
        if (owner->getNode() == &mNode)
            owner->setNode(nullptr);
    // Must run in the destructor's body: posts still queued are delivered to mOwner and mPosted,
    // which are destroyed before mManager.
    mManager->drainOnModelThread();
}

void NodeRecorder::standIn(engine::NodeOwner& owner)
{
    owner.setNode(&mNode);
    mStoodIn.push_back(&owner);
}

std::vector<RecordedMessage> NodeRecorder::takeMessages() { return std::exchange(mMessages, {}); }

void NodeRecorder::drain() { mManager->drainOnModelThread(); }

std::vector<RecordedMessage> NodeRecorder::takePosted() { return std::exchange(mPosted, {}); }

// ---- FakeModule

bool FakeModule::isVoiceActive(int32_t voice) const noexcept
{
    // Any nonzero table state is enough. The range check below guards the index into states, so
    // with three voices, voice 3 is inactive unless the table marks it.
    if (table.getState(voice) != 0)
        return true;
    return voice >= 0 && static_cast<size_t>(voice) < states.size() &&
           states[static_cast<size_t>(voice)] != VoiceState::off;
}

void FakeModule::startVoice(int32_t voice) noexcept
{
    // Pushing only into reserved room means the vector never reallocates here; once it is full,
    // further starts are dropped.
    if (started.size() < started.capacity())
        started.push_back(voice);
}

void FakeModule::stopVoice(int32_t voice) noexcept
{
    if (stopped.size() < stopped.capacity())
        stopped.push_back(voice);
}

void FakeModule::atomProcessorsInstalled(engine::EngineNode* node) noexcept
{
    ++installs;
    lastInstalled = node;
}

} // namespace atom_bench
