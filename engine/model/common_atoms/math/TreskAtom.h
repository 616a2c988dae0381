// The engine class of tresk_atom: an atom whose DSP is compiled code. It
// reads the compiler-cache entry its compiler_cache_entry_path names, asks
// the JIT pool for the prototype, tells the application when a compilation
// starts and ends, and sends its node the instances of the prototype.
//
// Install (buildInstances, then node message 0): the prototype is checked
// against the engine (sample rate and block size times the oversampling
// factor); one that does not fit is refused: its text is reported and sent
// as finished_compiling_on_engine(false, text), and the node keeps what it
// runs. A fitting one gets one instance per voice here, on the model thread,
// the first with a new mono state and the others sharing it; the pack goes
// to the node, which sends the instances it let go back in it.
//
// Compilations in progress: requestCompilation that finds a compilation
// queued or running counts it (trackCompilation +1, started_compiling_on_
// engine) and posts a job to the model thread that waits for it, installs,
// and ends the count (trackCompilation -1, finished_compiling_on_engine with
// the outcome). The count is the one the document's status record publishes.
//
// Every operation runs on the model thread; awaitCompilation blocks it while
// a compilation of the atom's IR runs, as the hooks that call it do.
#pragma once

#include "tresk/jit/JitPool.h"

#include "zorva_common_atoms/TreskAtomBase.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zrv::common_atoms {

class TreskInstanceSetArguments;

class TreskAtom : public TreskAtomBase {
public:
    using Request = tresk::jit::JitRequest;

    // ready_for_engine false, an entry file that cannot be read or holds no
    // cache entry (the reason reported), an IR that failed before ("Failed
    // to compile tresk atom!"): neither. Else the JIT pool's answer; a task
    // still queued or compiling is counted and awaited by a posted job.
    Request requestCompilation();
    // With a node: the prototype, or the task's once it is done, installed;
    // a failed task reports "Failed to compile tresk atom: " and its error.
    // Answers the reason the prototype did not reach the node (empty when it
    // did or there was nothing to do).
    std::string awaitCompilation(const Request& request);
    // delta +1: counts a compilation in progress and sends
    // started_compiling_on_engine; -1: ends it and sends
    // finished_compiling_on_engine(ok, reason).
    void trackCompilation(int32_t delta, bool ok = true, const std::string& reason = {});

    // The instances of the prototype for voices voices, in a pack for node
    // message 0; null when the prototype has no Descriptor or does not fit
    // the engine (the text reported and put into refusal). What the compiled
    // constructors throw passes.
    std::unique_ptr<TreskInstanceSetArguments> buildInstances(tresk::lang::ComponentInterface* prototype,
                                                              uint32_t voices, std::string* refusal = nullptr);
    // Empty when the Descriptor fits the current engine at the atom's
    // oversampling, else the refusal's text.
    std::string checkEngine(const tresk::lang::ComponentInterface::Descriptor& descriptor) const;

    // A new TreskAtomNode.
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<TreskAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    // Stores the value; turned true with a node: updateProcessor (whose
    // hook installs), then once more awaitCompilation(requestCompilation()).
    void applyReadyForEngine(bool value) override;

protected:
    // After each processor update: awaitCompilation(requestCompilation()).
    void processorUpdated() override;

private:
    // The voices a processor set holds (as Atom::createProcessors makes it).
    uint32_t voiceCount() const;
    // buildInstances for the atom's voices, sent to the node as message 0;
    // answers why nothing was sent (empty: sent, or no node to send to).
    std::string install(tresk::lang::ComponentInterface* prototype);
};

} // namespace zrv::common_atoms
