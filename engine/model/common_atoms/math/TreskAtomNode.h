// The node of tresk_atom: an AtomNode whose voice processors
// (TreskAtomProcessor) run instances of one compiled prototype, all voices
// sharing the first voice's mono state.
//
// Instances are made on the model thread, never on the audio thread: at
// initialisation the node asks its atom for a prototype compiled earlier and
// gives each processor its instance; later the atom sends message 0, a
// TreskInstanceSetArguments pack of ready instances, one per voice. The node
// swaps them in and the pack carries the instances let go back to the model
// thread, where the node manager destroys it (their destructors run there).
// A pack whose first voice has mono state makes the node refuse parallel
// voice processing (allowsParallelVoices), and the enclosing module rebuilds
// its plan. Messages 1 and 2 go to every processor, as every id but the
// AtomNode's own.
//
// The activity flag: set while the compiled code answers "active" (status
// 0), cleared by "may sleep" (1). The device chains that would read it do not
// read it yet; it is the node's own, atomic because voices may run on
// several threads.
//
// Threads: initialize on the model thread; the rest on the audio thread.
#pragma once

#include "tresk/lang/ComponentInterface.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zrv::common_atoms {

class TreskAtom;

// Message 0's pack: entry v the instance of voice v on the way in, the one
// the voice held on the way out, each with one reference the pack holds (raw
// pointers, so that the audio thread swaps them without counting).
// Destroyed on the model thread, which releases them.
class TreskInstanceSetArguments final : public engine::Arguments {
public:
    TreskInstanceSetArguments() = default;
    ~TreskInstanceSetArguments() override;
    // Appends the instance, with its reference.
    void add(base::core::SmartPtr<tresk::lang::ComponentInterface> instance);

    std::vector<tresk::lang::ComponentInterface*> instances;
    bool hasMonoState = false;
};

class alignas(64) TreskAtomNode final : public zrv::core::AtomNode {
public:
    static constexpr int32_t kInstallMessage = 0;

    explicit TreskAtomNode(TreskAtom* atom) noexcept;

    // AtomNode's, then the prototype the atom has compiled already (none:
    // message 0 brings it later), checked against the engine and given to
    // the voices. A prototype that does not fit the engine is refused (the
    // atom logs and reports why); the voices stay without instances.
    void initialize() override;
    // kInstallMessage: the pack's instances to the voices, in voice order
    // (voices past the pack keep theirs); the others as AtomNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Voices may run on the parallel executor unless they share mono state.
    bool allowsParallelVoices() const noexcept VANTOR_NONBLOCKING override { return !mHasMonoState; }
    // Tells the processor its node.
    void processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING override;

    bool isInstalled() const noexcept VANTOR_NONBLOCKING { return mInstalled; }
    bool hasMonoState() const noexcept VANTOR_NONBLOCKING { return mHasMonoState; }
    void setActivityFlag(bool active) noexcept VANTOR_NONBLOCKING
    {
        mActivity.store(active, std::memory_order_relaxed);
    }
    bool getActivityFlag() const noexcept VANTOR_NONBLOCKING { return mActivity.load(std::memory_order_relaxed); }

private:
    // Voice v takes instances[v] (and gives back its own there).
    void installInstances(TreskInstanceSetArguments& pack) noexcept VANTOR_NONBLOCKING;

    TreskAtom* mTreskAtom;
    bool mInstalled = false;
    bool mHasMonoState = false;
    std::atomic<bool> mActivity{false};
};

} // namespace zrv::common_atoms
