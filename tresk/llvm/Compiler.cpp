/*
 * Turns textual LLVM IR into machine code for the CPU it runs on, inside the running process. The
 * constructor builds one chain of context, engine and O3 pipeline that the later calls share.
 * parseAndOptimise() adapts, parses, verifies and optimises one text and hands back a module or a
 * diagnostic; finalise() consumes that module and answers the addresses of the named functions.
 * Host functions that the IR calls by a name given to addSymbol() must be registered before
 * finalise(). Modules and addresses depend on the chain, so neither may be used after the Compiler
 * is gone.
 */
#include "tresk/llvm/Compiler.h"

#include "tresk/llvm/LlvmStartup.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/ExecutionEngine/MCJIT.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/MC/SubtargetFeature.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/StandardInstrumentations.h>
#include <llvm/Support/DynamicLibrary.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace tresk::llvm {

// Owns a parsed module until finalise() moves it into the engine; after that the pointer is null.
class Compiler::Module {
public:
    std::unique_ptr<::llvm::Module> module;
};

// Member order is destruction order in reverse: the pipeline before the
// engine (which owns the target machine), the engine before the context.
struct Compiler::Chain {
    std::unique_ptr<::llvm::LLVMContext> context = std::make_unique<::llvm::LLVMContext>();
    // The engine builder writes its failure text here through a pointer, and the constructor adds
    // it to the exception it throws.
    std::string engineError;
    std::unique_ptr<::llvm::ExecutionEngine> engine;
    ::llvm::TargetMachine* targetMachine = nullptr; // owned by the engine
    ::llvm::PassInstrumentationCallbacks instrumentation;
    // The callbacks registered in instrumentation refer to this object, so it has to live as long
    // as passes may run.
    std::unique_ptr<::llvm::StandardInstrumentations> standardInstrumentations;
    ::llvm::LoopAnalysisManager loopAnalyses;
    ::llvm::FunctionAnalysisManager functionAnalyses;
    ::llvm::CGSCCAnalysisManager sccAnalyses;
    ::llvm::ModuleAnalysisManager moduleAnalyses;
    std::unique_ptr<::llvm::PassBuilder> passBuilder;
    ::llvm::ModulePassManager modulePasses;
};

namespace {

::llvm::TargetOptions targetOptions()
{
    ::llvm::TargetOptions options;
    // These options let code generation reorder arithmetic and assume that no NaN or infinity
    // occurs, so compiled code can't rely on its own tests for them.
    options.UnsafeFPMath = true;
    options.NoInfsFPMath = true;
    options.NoNaNsFPMath = true;
    options.NoTrappingFPMath = true;
    options.NoSignedZerosFPMath = true;
    options.HonorSignDependentRoundingFPMathOption = false;
    options.StackSymbolOrdering = true;
    options.EnableFastISel = false;
    options.EnableGlobalISel = false;
    options.GlobalISelAbort = ::llvm::GlobalISelAbortMode::DisableWithDiag;
    options.CompressDebugSections = ::llvm::DebugCompressionType::Z;
    // Unreachable code becomes a trap instead of running on into whatever follows; the next option
    // leaves the trap out after calls that don't return.
    options.TrapUnreachable = true;
    options.NoTrapAfterNoreturn = true;
    options.EnableIPRA = true;
    options.EnableMachineOutliner = true;
    options.EmulatedTLS = false;
    options.ExplicitEmulatedTLS = false;
    options.FloatABIType = ::llvm::FloatABI::Hard;
    // A product and a sum may be fused into one operation with a single rounding, so the last bits
    // of a result can differ between CPUs.
    options.AllowFPOpFusion = ::llvm::FPOpFusion::Fast;
    options.ThreadModel = ::llvm::ThreadModel::Single;
    options.MCOptions.MCNoWarn = true;
    options.MCOptions.ShowMCInst = false;
    options.MCOptions.AsmVerbose = false;
    options.MCOptions.PreserveAsmComments = false;
    return options;
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '-';
}

// The start of the parameter (or argument) that holds position `at`: just
// after the nearest '(' or ',' before it outside brackets.
size_t parameterStart(std::string_view ir, size_t at)
{
    // Counts the brackets that are open when walking backwards, so that commas inside a type are
    // passed over. In "(i32 %a, {i32, i32}* byval" the '}' raises the depth to 1, the inner comma
    // is skipped, '{' brings it back to 0, and the comma after %a ends the walk.
    int depth = 0;
    while (at > 0) {
        const char c = ir[at - 1];
        if (c == ')' || c == '}' || c == ']' || c == '>')
            ++depth;
        else if (c == '{' || c == '[' || c == '<')
            --depth;
        else if (c == '(') {
            if (depth == 0)
                return at;
            // This '(' pairs with a ')' already passed, as in "dereferenceable(16)", so it doesn't
            // open the parameter list.
            --depth;
        } else if ((c == ',' && depth == 0) || c == '\n')
            return at;
        --at;
    }
    return 0;
}

} // namespace

// LLVM keeps one handler for the whole process. The first call wins and later ones are ignored, so
// its userData must stay valid for as long as LLVM may fail.
void installFatalErrorHandler(FatalErrorHandler handler, void* userData)
{
    static std::once_flag once;
    std::call_once(once, [&] { ::llvm::install_fatal_error_handler(handler, userData); });
}

// Adds the pointee type that the parser expects after byval and sret: "%S* byval align 4 %p"
// becomes "%S* byval(%S) align 4 %p". Text that already has the type is left alone, so a second
// run changes nothing.
std::string upgradeTypedAttributes(std::string_view ir)
{
    std::string out;
    out.reserve(ir.size() + 64);
    // Everything before this position is already in out. Text is copied at a rewrite or at the
    // end, so input without a match comes back unchanged.
    size_t copied = 0;
    size_t at = 0;
    while (at < ir.size()) {
        size_t length = 0;
        if (ir.compare(at, 5, "byval") == 0)
            length = 5;
        else if (ir.compare(at, 4, "sret") == 0)
            length = 4;
        // The keyword must stand alone: "%byval" fails on the character before it, "byval_x" on
        // the one after, and "byval(" already has its type.
        if (length == 0 || (at > 0 && ir[at - 1] != ' ') ||
            (at + length < ir.size() && (isIdentifierChar(ir[at + length]) || ir[at + length] == '('))) {
            at += length == 0 ? 1 : length;
            continue;
        }
        // The parameter's type is its text up to the last '*' before the
        // keyword; the attributes between them hold none.
        const size_t start = parameterStart(ir, at);
        const std::string_view head = ir.substr(start, at - start);
        // Taking the last '*' strips one level of pointer: "i8** byval" gives "i8*".
        const size_t star = head.rfind('*');
        // Without a '*' there is no pointee to name, so the word is left as it stands.
        if (star == std::string_view::npos) {
            at += length;
            continue;
        }
        std::string_view pointee = head.substr(0, star);
        while (!pointee.empty() && std::isspace(static_cast<unsigned char>(pointee.front())))
            pointee.remove_prefix(1);
        while (!pointee.empty() && std::isspace(static_cast<unsigned char>(pointee.back())))
            pointee.remove_suffix(1);
        if (pointee.empty()) {
            at += length;
            continue;
        }
        out.append(ir.substr(copied, at + length - copied));
        out.append("(").append(pointee).append(")");
        at += length;
        copied = at;
    }
    out.append(ir.substr(copied));
    return out;
}

Compiler::Compiler() : mChain(std::make_unique<Chain>())
{
    // Must come before the target lookup below, which finds only targets that have been
    // registered.
    initialiseLlvm();
    static std::once_flag processSymbols;
    // Loading null opens the process itself, so that compiled code can resolve symbols the host
    // program exports.
    std::call_once(processSymbols, [] { ::llvm::sys::DynamicLibrary::LoadLibraryPermanently(nullptr); });

    Chain& chain = *mChain;
    mTriple = ::llvm::sys::getProcessTriple();
    // The engine builder needs a module to start from. This one stays empty; parsed modules are
    // added in finalise().
    auto first = std::make_unique<::llvm::Module>("Tresk", *chain.context);
    first->setTargetTriple(mTriple);

    std::string lookupError;
    const ::llvm::Target* target = ::llvm::TargetRegistry::lookupTarget(mTriple, lookupError);
    if (target == nullptr)
        throw std::runtime_error("lookupTarget() failed!");
    const ::llvm::TargetOptions options = targetOptions();

    ::llvm::StringMap<bool> hostFeatures;
    if (!::llvm::sys::getHostCPUFeatures(hostFeatures))
        throw std::runtime_error("getHostCPUFeatures failed!");
    ::llvm::SubtargetFeatures features;
    // The same features in a second form: the target machine takes one string, the builder a list.
    // A feature "avx2" becomes "+avx2" if the CPU has it and "-avx2" if not.
    std::vector<std::string> attributes;
    for (const auto& feature : hostFeatures) {
        features.AddFeature(feature.first(), feature.second);
        std::string attribute(1, feature.second ? '+' : '-');
        attribute.append(feature.first().data(), feature.first().size());
        attributes.push_back(std::move(attribute));
    }
    mFeatureString = features.getString();
    mCpuName = ::llvm::sys::getHostCPUName().str();

    // The large code model assumes nothing about distances, so compiled code can call host
    // functions more than 2 GiB away from its own memory.
    chain.targetMachine = target->createTargetMachine(mTriple, mCpuName, mFeatureString, options, ::llvm::Reloc::Static,
                                                      ::llvm::CodeModel::Large, ::llvm::CodeGenOpt::Aggressive, false);
    if (chain.targetMachine == nullptr)
        throw std::runtime_error("createTargetMachine() failed!");

    ::llvm::EngineBuilder builder(std::move(first));
    // The engine doesn't verify modules itself; parseAndOptimise() does so before it optimises. A
    // module added by another path would go unchecked.
    builder.setEngineKind(::llvm::EngineKind::JIT)
        .setErrorStr(&chain.engineError)
        .setOptLevel(::llvm::CodeGenOpt::Aggressive)
        .setTargetOptions(options)
        .setCodeModel(::llvm::CodeModel::Large)
        .setMCPU(mCpuName)
        .setMAttrs(attributes)
        .setVerifyModules(false)
        .setMCJITMemoryManager(std::make_unique<::llvm::SectionMemoryManager>());
    builder.setEmulatedTLS(false);
    // Passes ownership of the target machine to the engine; the chain's own pointer is a plain
    // reference from here on.
    chain.engine.reset(builder.create(chain.targetMachine));
    if (!chain.engine)
        throw std::runtime_error("Could not create the JIT's execution engine: " + chain.engineError);

    chain.standardInstrumentations = std::make_unique<::llvm::StandardInstrumentations>(false);
    chain.standardInstrumentations->registerCallbacks(chain.instrumentation, &chain.functionAnalyses);
    chain.passBuilder = std::make_unique<::llvm::PassBuilder>(chain.targetMachine, ::llvm::PipelineTuningOptions(),
                                                              ::llvm::None, &chain.instrumentation);
    chain.passBuilder->registerModuleAnalyses(chain.moduleAnalyses);
    chain.passBuilder->registerCGSCCAnalyses(chain.sccAnalyses);
    chain.passBuilder->registerFunctionAnalyses(chain.functionAnalyses);
    chain.passBuilder->registerLoopAnalyses(chain.loopAnalyses);
    // Lets passes at one level reach the analyses of another, which the pipeline needs before its
    // first run.
    chain.passBuilder->crossRegisterProxies(chain.loopAnalyses, chain.functionAnalyses, chain.sccAnalyses,
                                            chain.moduleAnalyses);
    chain.modulePasses = chain.passBuilder->buildPerModuleDefaultPipeline(::llvm::OptimizationLevel::O3);
}

Compiler::~Compiler() = default;

void Compiler::ModuleDeleter::operator()(Module* module) const { delete module; }

void Compiler::addSymbol(const std::string& name, void* address)
{
    mChain->engine->addGlobalMapping(name, reinterpret_cast<uint64_t>(address));
}

Compiler::ModulePtr Compiler::parseAndOptimise(std::string_view ir, const std::string& bufferName,
                                               std::string& diagnostic)
{
    Chain& chain = *mChain;
    // The parser reads this buffer in place and expects a zero byte after its end. The string
    // supplies that, which a string_view need not, and it must live until parsing is done.
    const std::string upgraded = upgradeTypedAttributes(ir);
    ::llvm::SMDiagnostic error;
    std::unique_ptr<::llvm::Module> module =
        ::llvm::parseIR(::llvm::MemoryBufferRef(upgraded, bufferName), error, *chain.context);
    if (!module) {
        diagnostic = error.getMessage().str();
        return nullptr;
    }
    // Outside input: IR that parses but breaks LLVM's rules would crash the
    // optimiser instead of failing.
    std::string verifierText;
    ::llvm::raw_string_ostream verifierStream(verifierText);
    // verifyModule() answers true when the module is broken.
    if (::llvm::verifyModule(*module, &verifierStream)) {
        verifierStream.flush();
        diagnostic = verifierText;
        while (!diagnostic.empty() && diagnostic.back() == '\n')
            diagnostic.pop_back();
        return nullptr;
    }
    // Replaces whatever target and layout the text named, so that the optimiser works with the
    // sizes and alignments the engine will use.
    module->setTargetTriple(mTriple);
    module->setDataLayout(chain.engine->getDataLayout());
    chain.modulePasses.run(*module, chain.moduleAnalyses);
    // The cached analyses name this module by address; a later module may
    // reuse it.
    chain.moduleAnalyses.clear();
    // clear() drops cached results but keeps the registered analyses, so the managers serve the
    // next module without being set up again.
    chain.sccAnalyses.clear();
    chain.functionAnalyses.clear();
    chain.loopAnalyses.clear();
    ModulePtr parsed(new Module());
    parsed->module = std::move(module);
    return parsed;
}

// A function that is merely declared doesn't count, nor does an empty name.
bool Compiler::definesFunction(const Module& module, const std::string& name) const
{
    if (name.empty())
        return false;
    const ::llvm::Function* function = module.module->getFunction(name);
    return function != nullptr && !function->isDeclaration();
}

std::vector<uint64_t> Compiler::finalise(ModulePtr module, const std::vector<std::string>& functionNames)
{
    Chain& chain = *mChain;
    std::vector<bool> defined;
    // Asked before the module moves into the engine, since the wrapper is empty afterwards. The
    // engine holds earlier modules too, so a lookup by name alone could answer with a function
    // from another one.
    for (const std::string& name : functionNames)
        defined.push_back(definesFunction(*module, name));
    chain.engine->addModule(std::move(module->module));
    // Generates and links the code and makes it executable; the addresses may be called only after
    // this.
    chain.engine->finalizeObject();
    std::vector<uint64_t> addresses;
    // Keeps the order of functionNames, with 0 in the place of each name the module doesn't
    // define.
    for (size_t i = 0; i < functionNames.size(); ++i)
        addresses.push_back(defined[i] ? chain.engine->getFunctionAddress(functionNames[i]) : 0);
    return addresses;
}

} // namespace tresk::llvm
