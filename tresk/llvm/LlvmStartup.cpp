/*
 * Prepares LLVM once per process for compiling on the host machine: first the parts of the native
 * target, then the pass groups in LLVM's global registry.
 */
#include "tresk/llvm/LlvmStartup.h"

#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/TargetSelect.h>

#include <mutex>

namespace tresk::llvm {

void initialiseLlvm()
{
    static std::once_flag once;
    // A thread that arrives while another is still registering waits here until that is done, so a
    // normal return means the registry is filled.
    std::call_once(once, [] {
        ::llvm::InitializeNativeTarget();
        ::llvm::InitializeNativeTargetAsmPrinter();
        ::llvm::InitializeNativeTargetAsmParser();
        ::llvm::InitializeNativeTargetDisassembler();
        ::llvm::TimePassesIsEnabled = false;
        ::llvm::PassRegistry& registry = *::llvm::PassRegistry::getPassRegistry();
        ::llvm::initializeCore(registry);
        ::llvm::initializeTransformUtils(registry);
        ::llvm::initializeScalarOpts(registry);
        ::llvm::initializeVectorization(registry);
        ::llvm::initializeInstCombine(registry);
        ::llvm::initializeAggressiveInstCombine(registry);
        ::llvm::initializeIPO(registry);
        ::llvm::initializeAnalysis(registry);
        ::llvm::initializeCodeGen(registry);
        ::llvm::initializeTarget(registry);
    });
}

} // namespace tresk::llvm
