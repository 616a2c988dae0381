/*
 * Turns a task's IR text into native entry points and port tables on a Descriptor. The loop in run
 * takes a task from the pool, has it compiled, lets the pool file the outcome and then wakes the
 * waiters. compile wraps compileEntry and turns its exceptions into a failed task. compileEntry
 * parses the IR, checks the symbols and the port counts, finalises the module and marks the task
 * done as its last step, so a failure on the way returns early with the error text set.
 */
#include "tresk/jit/JitWorker.h"

#include "tresk/jit/JitPool.h"
#include "tresk/llvm/Compiler.h"

#include "tresk_cache/PortInfo.h"
#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/Md5.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

namespace tresk::jit {

using base::core::SmartPtr;
using base::core::String;
using tresk::lang::ComponentInterface;
using tresk_cache::TreskCompilerCacheEntry;

namespace {

// Added to at the end of compileEntry, so failed compilations do not count.
std::atomic<uint64_t> gTotalJitMilliseconds{0};

// The entry points a compilation looks up, in this order.
enum EntryPoint : size_t {
    CONSTRUCTOR,
    DESTRUCTOR,
    PROCESS,
    START,
    STOP,
    SIZEOF,
    INIT_VALUE_OUTPORTS,
    // The mono slots come after INIT_VALUE_OUTPORTS because the existence check in compileEntry
    // walks from CONSTRUCTOR up to that one; a required entry point added below it would go
    // unchecked.
    MONO_CONSTRUCTOR,
    MONO_DESTRUCTOR,
    MONO_SIZEOF,
    ENTRY_POINT_COUNT
};

// Keyed by the entry point as well: clang leaves the non-blocking effect out
// of the mangled name, so an instance per function type alone would clash
// (InstanceFunction, RealtimeInstanceFunction).
template <EntryPoint Which, typename Function>
Function entryPoint(const std::vector<uint64_t>& addresses)
{
    // A zero address becomes a null function pointer here, which is why the mono slots are tested
    // before they are used.
    return reinterpret_cast<Function>(static_cast<uintptr_t>(addresses[Which]));
}

// Appends the port tables of one relationship; answers false when it holds
// more ports than the process call takes.
template <typename Count, typename Get>
bool appendPorts(Count count, Get get, size_t maximum, std::vector<int32_t>& indices,
                 std::vector<int32_t>* channelsOrSizes, std::vector<bool>* doublePrecision, bool eventPort)
{
    // The bound is inclusive: with a maximum of 64, 64 ports pass and 65 are refused before
    // anything is appended.
    if (count > maximum)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const tresk_cache::PortInfo* port = get(i);
        // The tables grow in step, so element i of each describes the same port.
        indices.push_back(port->getIndex());
        channelsOrSizes->push_back(eventPort ? port->getEventSize() : port->getChannelCount());
        // The event tables pass null here, as they keep no precision flags.
        if (doublePrecision != nullptr)
            doublePrecision->push_back(port->getIsDoublePrecision());
    }
    return true;
}

// Fills the four port tables; an error text when a table is too long.
std::string fillPortTables(const TreskCompilerCacheEntry& entry, ComponentInterface::Descriptor& d)
{
    // With 65 audio inputs the text reads "Too many audio inputs: 65 (at most 64)".
    const auto tooMany = [](const char* what, uint64_t count, size_t maximum) {
        return "Too many " + std::string(what) + ": " + std::to_string(count) + " (at most " + std::to_string(maximum) +
               ")";
    };
    // The first table that is too long ends the function; the tables filled before it stay in the
    // Descriptor of what then becomes a failed task.
    if (!appendPorts(
            entry.getAudioInputCount(), [&](uint64_t i) { return entry.getAudioInput(i); }, JitWorker::kMaximumInputs,
            d.audioInputIndices, &d.audioInputChannelCounts, &d.audioInputDoublePrecision, false))
        return tooMany("audio inputs", entry.getAudioInputCount(), JitWorker::kMaximumInputs);
    if (!appendPorts(
            entry.getAudioOutputCount(), [&](uint64_t i) { return entry.getAudioOutput(i); },
            JitWorker::kMaximumOutputs, d.audioOutputIndices, &d.audioOutputChannelCounts,
            &d.audioOutputDoublePrecision, false))
        return tooMany("audio outputs", entry.getAudioOutputCount(), JitWorker::kMaximumOutputs);
    if (!appendPorts(
            entry.getEventInputCount(), [&](uint64_t i) { return entry.getEventInput(i); }, JitWorker::kMaximumInputs,
            d.eventInputIndices, &d.eventInputEventSizes, nullptr, true))
        return tooMany("event inputs", entry.getEventInputCount(), JitWorker::kMaximumInputs);
    if (!appendPorts(
            entry.getEventOutputCount(), [&](uint64_t i) { return entry.getEventOutput(i); },
            JitWorker::kMaximumOutputs, d.eventOutputIndices, &d.eventOutputEventSizes, nullptr, true))
        return tooMany("event outputs", entry.getEventOutputCount(), JitWorker::kMaximumOutputs);
    return {};
}

void printError(const std::string& line) { base::core::getErrorStream().println(String(line)); }

} // namespace

JitWorker::JitWorker(int32_t index) : mIndex(index), mCompiler(std::make_unique<tresk::llvm::Compiler>())
{
    if (index == 0) {
        base::core::getOutputStream().println(
            String("LLVM CPU: " + mCompiler->cpuName() + "\nLLVM CPU Features: " + mCompiler->featureString()));
    }
    // The symbols go to this worker's own compiler, so each worker repeats the registration before
    // its first task.
    registerMathSymbols();
}

JitWorker::~JitWorker() = default;

uint64_t JitWorker::totalJitMilliseconds() { return gTotalJitMilliseconds.load(); }

void JitWorker::run(JitPool& pool)
{
    for (;;) {
        // This reference keeps the task alive once finishTask has unlinked it, since wakeWaiters
        // still needs its mutex and condition.
        SmartPtr<JitTask> task = pool.takeNextTask();
        pool.compile(*this, *task);
        // The state turns final inside compile, so a waiter can return before this line runs and
        // still meet the task in the running list.
        pool.finishTask(task.get());
        task->wakeWaiters();
    }
}

void JitWorker::compile(JitTask& task)
{
    // An exception that left this function would also leave the loop in run, so it becomes a
    // failed task, whose text a requester can read with getError.
    try {
        compileEntry(task);
    } catch (const base::core::Exception& error) {
        task.fail(error.getMessage().toStdString());
        printError("Error while compiling tresk atom: " + task.getError());
    } catch (const std::exception& error) {
        task.fail(error.what());
        printError("Error while compiling tresk atom: " + task.getError());
    }
}

void JitWorker::compileEntry(JitTask& task)
{
    const TreskCompilerCacheEntry& entry = *task.getEntry();
    const SmartPtr<ComponentInterface::Descriptor> descriptor(new ComponentInterface::Descriptor());
    // The Descriptor is attached while still empty and filled step by step below, so other threads
    // must not read it before the task is done.
    task.getComponent()->setDescriptor(descriptor.get());
    task.setState(JitTask::STATE_COMPILING);

    const std::string& ir = task.getIrText();
    const std::string digest = base::core::md5Hex(ir.data(), ir.size()).toStdString();
    const int64_t startMillis = base::core::currentTimeMillis();
    const std::string processSymbol = entry.getProcessSymbol().toStdString();

    std::string diagnostic;
    tresk::llvm::Compiler::ModulePtr module = mCompiler->parseAndOptimise(ir, digest, diagnostic);
    // Bad IR shows up as a null module with its message in diagnostic, not as an exception.
    if (!module) {
        task.fail(diagnostic);
        printError("Error while compiling tresk atom: " + processSymbol + ": " + diagnostic);
        return;
    }

    // One slot per EntryPoint; a slot that is not assigned stays an empty string.
    std::vector<std::string> names(ENTRY_POINT_COUNT);
    names[CONSTRUCTOR] = entry.getConstructorSymbol().toStdString();
    names[DESTRUCTOR] = entry.getDestructorSymbol().toStdString();
    names[PROCESS] = processSymbol;
    names[START] = entry.getStartSymbol().toStdString();
    names[STOP] = entry.getStopSymbol().toStdString();
    names[SIZEOF] = entry.getSizeofSymbol().toStdString();
    names[INIT_VALUE_OUTPORTS] = entry.getInitValueOutportsSymbol().toStdString();
    // A polyphonic entry without a mono sizeof symbol gets none of the three mono names, even if
    // it has the other two.
    if (entry.getIsPolyphonic() && entry.getMonoSizeofSymbol().length() > 0) {
        names[MONO_CONSTRUCTOR] = entry.getMonoConstructorSymbol().toStdString();
        names[MONO_DESTRUCTOR] = entry.getMonoDestructorSymbol().toStdString();
        names[MONO_SIZEOF] = entry.getMonoSizeofSymbol().toStdString();
    }
    descriptor->sampleRate = entry.getSampleRate();
    descriptor->blockSize = entry.getBlockSize();
    descriptor->parallelVoiceProcessing = entry.getParallelVoiceProcessing();

    // Every entry point but the mono ones is called without a check for
    // null, so each must exist.
    for (size_t i = CONSTRUCTOR; i <= INIT_VALUE_OUTPORTS; ++i) {
        if (!mCompiler->definesFunction(*module, names[i])) {
            task.fail(diagnostic);
            printError("Error while compiling tresk atom " + processSymbol + ": " + diagnostic);
            return;
        }
    }
    // Checked ahead of finalise, so an entry with too many ports fails without its module being
    // finalised.
    if (std::string portError = fillPortTables(entry, *descriptor); !portError.empty()) {
        task.fail(portError);
        printError("Error while compiling tresk atom " + processSymbol + ": " + portError);
        return;
    }

    // The module is moved away here and must not be used afterwards. The addresses are read with
    // the same EntryPoint indices that filled names, so the order of the two must agree.
    const std::vector<uint64_t> addresses = mCompiler->finalise(std::move(module), names);
    descriptor->constructor = entryPoint<CONSTRUCTOR, tresk::lang::ConstructorFunction>(addresses);
    descriptor->destructor = entryPoint<DESTRUCTOR, tresk::lang::InstanceFunction>(addresses);
    descriptor->start = entryPoint<START, tresk::lang::RealtimeInstanceFunction>(addresses);
    descriptor->stop = entryPoint<STOP, tresk::lang::RealtimeInstanceFunction>(addresses);
    descriptor->process = entryPoint<PROCESS, tresk::lang::ProcessFunction>(addresses);
    descriptor->initValueOutports = entryPoint<INIT_VALUE_OUTPORTS, tresk::lang::InitValueOutportsFunction>(addresses);
    // Calls the freshly compiled function right here on the worker thread; the Descriptor keeps
    // the size it answers, not its address.
    descriptor->instanceSize = entryPoint<SIZEOF, tresk::lang::SizeofFunction>(addresses)();
    // The mono names were not part of the existence check, so a zero address is skipped; for the
    // size below, the call itself would otherwise go through a null pointer.
    if (addresses[MONO_CONSTRUCTOR] != 0)
        descriptor->monoConstructor = entryPoint<MONO_CONSTRUCTOR, tresk::lang::MonoFunction>(addresses);
    if (addresses[MONO_DESTRUCTOR] != 0)
        descriptor->monoDestructor = entryPoint<MONO_DESTRUCTOR, tresk::lang::MonoFunction>(addresses);
    if (addresses[MONO_SIZEOF] != 0)
        descriptor->monoSize = entryPoint<MONO_SIZEOF, tresk::lang::SizeofFunction>(addresses)();

    // The clock can be set back during a compilation; without the clamp, a difference of -5 would
    // turn into a huge unsigned number and spoil the total.
    const int64_t elapsed = std::max<int64_t>(0, base::core::currentTimeMillis() - startMillis);
    // fetch_add answers the total before the addition, so elapsed is added once more for the
    // message: 100 before and 40 now print 140. A second read of the atomic could include another
    // worker's time.
    const uint64_t total =
        gTotalJitMilliseconds.fetch_add(static_cast<uint64_t>(elapsed)) + static_cast<uint64_t>(elapsed);
    base::core::getOutputStream().println(String("Tresk JIT took: " + std::to_string(elapsed) + "ms, total JIT: " +
                                                 std::to_string(total) + "ms [" + entry.getName().toStdString() + "]"));
    // Must stay the last step: this release store publishes the Descriptor fields written above to
    // a thread that reads the state with acquire.
    task.setState(JitTask::STATE_DONE);
}

// The parameters follow LLVM's handler signature, hence the two unused ones. A null reason is
// reported as an empty text.
void onLlvmFatalError(void*, const char* reason, bool) { BASE_FATAL_STATE(String(reason == nullptr ? "" : reason)); }

} // namespace tresk::jit
