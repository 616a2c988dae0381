/*
 * Sets up a node manager, a shared-memory area and a fake parent module, then drives single nodes
 * through blocks. A model object enters by attach, which has it make its node and puts that under
 * the module; connect wires inports, and run applies waiting model changes before the block. The
 * area's name and sizes are published process-wide from constructor to destructor.
 */
#include "testing/atoms/NodeBench.h"

#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/dsp/WindowTable.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"

#include <unistd.h>

#include <atomic>
#include <cmath>

namespace atom_bench {

std::string uniqueAreaName(const char* prefix)
{
    // The process id separates programs running at once and the counter separates calls within
    // one: prefix "a" in process 41 gives a-41-0, then a-41-1.
    static std::atomic<int> counter{0};
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

NodeBench::NodeBench(int32_t blockSize, double sampleRate, int32_t voices, bool withModelThread)
    : mAtoms(blockSize, sampleRate),
      mSampleRate(sampleRate),
      mObjectManager(withModelThread ? std::make_unique<ostrel::core::DefaultObjectManager>() : nullptr),
      mModule(voices)
{
    benchModel();
    engine::createWindowTable();
    engine::NodeManager::Capacities capacities;
    capacities.transactions = 256;
    capacities.nodeToModel = 256;
    capacities.returned = 256;
    capacities.pendingReturns = 64;
    mManager = std::make_unique<engine::NodeManager>(mObjectManager.get(), capacities);
    mManager->setImmediateApply(true);
    mArea = std::make_unique<standin_shm::SharedMemoryArea>(uniqueAreaName("vantor-node-bench"), 1024, 16);
    zrv::core::setEngineSharedMemory(base::core::String(mArea->name()), mArea->blockSize(), mArea->initialBlocks());
}

NodeBench::~NodeBench()
{
    // The order matters: the drain needs the manager, and the manager was given a plain pointer to
    // the object manager, so it goes first. The published settings are cleared while mArea still
    // exists, as members are destroyed after this body.
    mManager->drainOnModelThread();
    mManager.reset();
    mObjectManager.reset();
    zrv::core::clearEngineSharedMemory();
}

base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> NodeBench::newHelper()
{
    auto made = makeAtom<zrv::core::EngineSharedMemoryHelper>(
        zrv::core::ZorvaCoreModule::instance()->getEngineSharedMemoryHelperClass());
    made->setShouldBeUpdatedByEngineRaw(true);
    made->setSharedMemoryIdRaw(zrv::core::kNoSharedMemoryHandle);
    return made;
}

size_t NodeBench::runModelThread()
{
    if (mObjectManager == nullptr)
        return 0;
    // Counted before the run, so jobs that the running ones add are not in the answer.
    const size_t jobs = mObjectManager->getPendingRunnableCount();
    mObjectManager->runPendingRunnables();
    return jobs;
}

engine::EngineNode& NodeBench::attach(engine::NodeOwner& owner)
{
    engine::EngineNode* node = owner.provideNode();
    EXPECT_NE(node, nullptr) << "the object makes no node";
    mModule.adopt(*node);
    // Each change to a node's parent or inports is followed by a refresh, so the next run uses a
    // callback chosen for the new state.
    node->refreshProcessCallback();
    return *node;
}

void NodeBench::connect(engine::EngineNode& node, uint32_t inport, engine::Outport& source)
{
    node.connectInport(inport, &source);
    node.refreshProcessCallback();
}

void NodeBench::connectVoice(engine::EngineNode& node, uint32_t inport, uint32_t voice, engine::Outport& source)
{
    node.connectVoiceInport(inport, voice, &source);
    node.refreshProcessCallback();
}

bool NodeBench::run(engine::EngineNode& node, int32_t frames, bool uiTick)
{
    mManager->applyPending();
    mAtoms.time().analysis(uiTick);
    return mAtoms.run(node, frames);
}

int32_t NodeBench::runFor(engine::EngineNode& node, double seconds, bool uiTick)
{
    // Rounds up to whole blocks: 0.01 s at 48 kHz is 480 frames, 1.875 blocks of 256, so 2 run.
    // Zero seconds run none.
    const auto blocks = static_cast<int32_t>(std::ceil(seconds * mSampleRate / blockSize()));
    for (int32_t b = 0; b < blocks; ++b)
        run(node, 0, uiTick);
    return blocks;
}

} // namespace atom_bench
