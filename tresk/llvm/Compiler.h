// One private LLVM 14 tool chain of the DSP-language JIT: context, target
// machine for the host CPU, MCJIT execution engine and the O3 pipeline of the
// new pass manager. The JIT reaches LLVM only through this header, which
// names no LLVM type.
//
// Threads: a Compiler is used by one thread at a time (its JIT worker); any
// number of Compilers run in parallel, sharing nothing but LLVM's
// registries, which initialiseLlvm fills before the first one exists.
// Lifetime: the code of every module it finalised stays valid as long as the
// Compiler lives (the JIT keeps its Compilers for the life of the process).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tresk::llvm {

// Receives LLVM's fatal errors (the reason text); must not return.
using FatalErrorHandler = void (*)(void* userData, const char* reason, bool generateCrashDiagnostics);
// Installs the handler of LLVM's fatal errors; the first call in the process
// wins, later ones do nothing. Any thread.
void installFatalErrorHandler(FatalErrorHandler handler, void* userData);

// LLVM 8 IR text with the old untyped form of the parameter attributes
// `byval` and `sret` rewritten to the typed form LLVM 14 requires
// (`%T* byval align 8` -> `%T* byval(%T) align 8`); other text is kept
// byte for byte. Pure function.
std::string upgradeTypedAttributes(std::string_view ir);

class Compiler {
public:
    // A parsed and optimised module that has not joined the engine yet.
    class Module;
    struct ModuleDeleter {
        void operator()(Module* module) const;
    };
    using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

    // Builds the tool chain for the process triple and the host CPU (LLVM's
    // start-up first, when it has not run yet). Throws
    // std::runtime_error "lookupTarget() failed!" or "getHostCPUFeatures
    // failed!" (or the engine builder's error text).
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    const std::string& triple() const { return mTriple; }
    const std::string& cpuName() const { return mCpuName; }
    // "+name,-name,...": every host CPU feature, present or absent.
    const std::string& featureString() const { return mFeatureString; }

    // Binds an external name that compiled code calls to an address of the
    // program. Before the first module that calls it joins.
    void addSymbol(const std::string& name, void* address);

    // Upgrades the attribute syntax, parses the text (buffer identifier
    // bufferName, debug info upgraded), verifies it, gives it the engine's
    // triple and data layout and runs the O3 pipeline over it. Null on
    // failure, with the parser's (or the verifier's) message in diagnostic.
    ModulePtr parseAndOptimise(std::string_view ir, const std::string& bufferName, std::string& diagnostic);
    // True when the module defines a function of that exact name (a
    // declaration does not count). An empty name matches nothing.
    bool definesFunction(const Module& module, const std::string& name) const;
    // Adds the module to the engine and generates and relocates its code.
    // Answers the native addresses of the named functions, in order (0 for
    // a name the module does not define). Names resolve to the module just
    // added, also when an earlier module defined the same ones.
    std::vector<uint64_t> finalise(ModulePtr module, const std::vector<std::string>& functionNames);

private:
    struct Chain;
    std::unique_ptr<Chain> mChain;
    std::string mTriple;
    std::string mCpuName;
    std::string mFeatureString;
};

} // namespace tresk::llvm
