// The node bench: model objects built in code, their nodes made and
// attached as the engine does, blocks driven with a block time record, and
// what the nodes wrote read back (outports, and the shared-memory records of
// analysing nodes through the user interface's own offsets).
//
//     NodeBench bench;                                    // 256 frames at 48 kHz
//     auto meter = bench.object<zrv::core::VuMeterAtom>(core->getVuMeterAtomClass());
//     auto helper = bench.helper(*meter);                 // its engine_shared_memory_helper
//     const int32_t record = bench.area().allocate(24);
//     helper->applySharedMemoryId(record);
//     engine::EngineNode& node = bench.attach(*meter);
//     bench.connect(node, 0, bench.audio(2));
//     bench.run(node);
//     bench.area().loadFloat(record, 0);                 // peak left
//
// The bench's node manager is the engine's for the test (immediate apply:
// a model change reaches its node before the call returns); its shared
// area is the project's shared memory while the bench lives. Nodes are
// attached under a FakeModule. Objects made by the bench must go before it
// (declare them after the bench). The first bench makes the process's
// window table, as the engine's start-up does; it stays for the process.
//
// Everything runs on the test's thread, which stands for the model thread
// and, during run, the audio thread.
#pragma once

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::core {
class ObjectManager;
}

namespace atom_bench {

class NodeBench {
public:
    // An area of K = 16 blocks of B = 1,024 bytes under a name of the
    // process's own. withModelThread: the node manager gets an object
    // manager of the bench's, so that runOnModelThread queues jobs there,
    // which runModelThread runs (without it runOnModelThread ends the
    // process, as in an engine without one).
    explicit NodeBench(int32_t blockSize = 256, double sampleRate = 48000.0, int32_t voices = 1,
                       bool withModelThread = false);
    ~NodeBench();
    NodeBench(const NodeBench&) = delete;
    NodeBench& operator=(const NodeBench&) = delete;

    // A new object of the class as a T.
    template <typename T>
    base::core::SmartPtr<T> object(ostrel::core::ClassDefinition* cls)
    {
        return makeAtom<T>(cls);
    }
    // A new engine_shared_memory_helper set as the object's helper (its
    // engine_analysis_helper), should_be_updated_by_engine true.
    template <typename T>
    zrv::core::EngineSharedMemoryHelper* helper(T& owner)
    {
        base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> made = newHelper();
        owner.setEngineAnalysisHelperRaw(made.get());
        return made.get();
    }

    // The owner's node, made as the engine makes it (provideNode) and
    // adopted by the bench's module.
    engine::EngineNode& attach(engine::NodeOwner& owner);
    // connectInport, then the callback refreshed.
    void connect(engine::EngineNode& node, uint32_t inport, engine::Outport& source);
    void connectVoice(engine::EngineNode& node, uint32_t inport, uint32_t voice, engine::Outport& source);

    // One block of frames (0: the block size); false when the node has no
    // callback. uiTick sets the user-interface tick of the block.
    bool run(engine::EngineNode& node, int32_t frames = 0, bool uiTick = false);
    // Blocks until `seconds` of audio have run; answers the blocks.
    int32_t runFor(engine::EngineNode& node, double seconds, bool uiTick = true);
    void beginBlock() { mAtoms.beginBlock(); }
    // Runs the jobs that runOnModelThread queued so far (withModelThread);
    // answers how many there were.
    size_t runModelThread();

    engine::AudioOutport& audio(uint32_t channels, int32_t frames = 0) { return mAtoms.audio(channels, frames); }
    engine::EventOutport& events(uint32_t code) { return mAtoms.events(code); }
    TimeBuilder& time() { return mAtoms.time(); }
    AtomBench& atoms() { return mAtoms; }
    FakeModule& module() { return mModule; }
    engine::NodeManager& manager() { return *mManager; }
    standin_shm::SharedMemoryArea& area() { return *mArea; }
    int32_t blockSize() const { return mAtoms.blockSize(); }
    double sampleRate() const { return mSampleRate; }

private:
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> newHelper();

    AtomBench mAtoms;
    double mSampleRate;
    std::unique_ptr<ostrel::core::ObjectManager> mObjectManager;
    std::unique_ptr<engine::NodeManager> mManager;
    std::unique_ptr<standin_shm::SharedMemoryArea> mArea;
    FakeModule mModule;
};

// A name no other running test uses: prefix, the process id and a counter.
std::string uniqueAreaName(const char* prefix);

} // namespace atom_bench
