// One compiler of the JIT pool: a private LLVM tool chain (tresk/llvm) that
// turns one cache entry at a time into native code and a Descriptor.
//
// Threads: constructed on the thread that creates the pool, then used by its
// pool thread alone. Workers share nothing but the total JIT time.
#pragma once

#include "tresk/jit/JitTask.h"

#include <cstdint>
#include <memory>

namespace tresk::llvm {
class Compiler;
}

namespace tresk::jit {

class JitPool;

class JitWorker {
public:
    // The most audio ports a compiled atom may have: the process call's
    // pointer arrays and constant masks hold no more. The same bounds hold
    // for event ports.
    static constexpr size_t kMaximumInputs = 64;
    static constexpr size_t kMaximumOutputs = 32;

    // Builds the tool chain; worker 0 prints the host CPU and its features.
    // Throws std::runtime_error when the target or the host CPU features
    // cannot be found.
    explicit JitWorker(int32_t index);
    ~JitWorker();
    JitWorker(const JitWorker&) = delete;
    JitWorker& operator=(const JitWorker&) = delete;

    int32_t getIndex() const { return mIndex; }

    // Compiles the task's entry: fills the Descriptor of the task's prototype
    // and ends with the task done or failed (error text set). Never throws.
    void compile(JitTask& task);

    // The body of the worker's pool thread; never returns.
    [[noreturn]] void run(JitPool& pool);

    // Milliseconds spent in successful compilations by all workers.
    static uint64_t totalJitMilliseconds();

private:
    void registerMathSymbols();
    void compileEntry(JitTask& task);

    int32_t mIndex;
    std::unique_ptr<tresk::llvm::Compiler> mCompiler;
};

// LLVM's fatal errors end the process: "Fatal state: " + reason.
[[noreturn]] void onLlvmFatalError(void* userData, const char* reason, bool generateCrashDiagnostics);

} // namespace tresk::jit
