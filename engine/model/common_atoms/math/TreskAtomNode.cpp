/*
 * Hands instances of one compiled prototype to the voice processors, either during initialisation
 * or when an install message arrives. Both paths end in installInstances, which swaps pointers
 * between the pack and the processors, so ownership moves without reference counting. Afterwards
 * the pack holds what the voices ran before, and its destructor releases that.
 */
#include "engine/model/common_atoms/math/TreskAtomNode.h"

#include "engine/model/common_atoms/math/TreskAtom.h"
#include "engine/model/common_atoms/math/TreskAtomProcessor.h"

#include "base/core/text/String.h"

#include <algorithm>
#include <memory>
#include <string>

namespace zrv::common_atoms {

TreskInstanceSetArguments::~TreskInstanceSetArguments()
{
    // Entries can be null after a swap, since a voice that had no instance yet gives back a null
    // pointer.
    for (tresk::lang::ComponentInterface* instance : instances)
        if (instance != nullptr)
            instance->decrementRefCount();
}

void TreskInstanceSetArguments::add(base::core::SmartPtr<tresk::lang::ComponentInterface> instance)
{
    // Space is made while the smart pointer still owns the instance. If the allocation throws, the
    // reference is released normally; after release() nobody would own it.
    instances.reserve(instances.size() + 1);
    instances.push_back(instance.release());
}

TreskAtomNode::TreskAtomNode(TreskAtom* atom) noexcept : AtomNode(atom, atom), mTreskAtom(atom) {}

void TreskAtomNode::initialize()
{
    AtomNode::initialize();
    if (mTreskAtom == nullptr)
        return;
    // A task still running is dropped: the atom's posted job sends message 0
    // when it is done. One that finished between the request and now is
    // taken as it stands.
    const tresk::jit::JitRequest request = mTreskAtom->requestCompilation();
    tresk::lang::ComponentInterface* prototype = request.prototype.get();
    // A request can carry a task instead of a prototype, and only a finished one is usable here,
    // as waiting would hold up the initialisation.
    if (prototype == nullptr && request.task != nullptr && request.task->isFinished()) {
        if (request.task->getState() != tresk::jit::JitTask::STATE_DONE) {
            mTreskAtom->finishedCompilingOnEngine(false, base::core::String(mTreskAtom->awaitCompilation(request)));
            return;
        }
        prototype = request.task->getComponent();
    }
    if (prototype == nullptr)
        return;
    std::string refusal;
    // The instance count follows the processors that exist now, so each voice gets one.
    std::unique_ptr<TreskInstanceSetArguments> pack =
        mTreskAtom->buildInstances(prototype, getProcessorCount(), &refusal);
    if (pack != nullptr)
        installInstances(*pack);
    else
        mTreskAtom->finishedCompilingOnEngine(false, base::core::String(refusal));
    // What the processors held (nothing yet) goes with the pack, here.
}

void TreskAtomNode::processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING
{
    // Processors of another type are passed over.
    if (auto* tresk = dynamic_cast<TreskAtomProcessor*>(processor))
        tresk->setNode(this);
}

void TreskAtomNode::installInstances(TreskInstanceSetArguments& pack) noexcept VANTOR_NONBLOCKING
{
    mHasMonoState = pack.hasMonoState;
    // The shorter side decides: with 8 processors and 4 instances, voices 0 to 3 are swapped and 4
    // to 7 keep what they have.
    const uint32_t voices = std::min(getProcessorCount(), static_cast<uint32_t>(pack.instances.size()));
    for (uint32_t v = 0; v < voices; ++v)
        if (auto* tresk = dynamic_cast<TreskAtomProcessor*>(getProcessor(v))) {
            tresk->setNode(this);
            // The call swaps through the reference, so this slot of the pack then holds the
            // voice's previous instance.
            tresk->takeComponent(pack.instances[v]);
        }
    mInstalled = true;
}

void TreskAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kInstallMessage) {
        AtomNode::handleMessage(id, arguments);
        return;
    }
    auto* pack = dynamic_cast<TreskInstanceSetArguments*>(arguments);
    if (pack == nullptr)
        return; // not a set of instances: nothing in the system sends another
    // The order matters: the voices and the mono-state flag must be up to date before the module
    // hears of it, because its new plan depends on allowsParallelVoices.
    installInstances(*pack);
    refreshAndNotifyParent();
    if (zrv::core::AtomModule* module = findModuleNode())
        module->atomProcessorsInstalled(this);
}

} // namespace zrv::common_atoms
