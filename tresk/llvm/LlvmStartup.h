// LLVM's start-up for the DSP-language JIT: the one adapter through which
// the engine program reaches LLVM 14 before any compiler exists.
#pragma once

namespace tresk::llvm {

// Initialises the native x86-64 target (target information, target,
// machine-code layer, assembly printer, assembly parser, disassembler, in
// that order), switches pass timing off and registers LLVM's pass groups
// with its pass registry. Start-up thread, once; later calls do nothing.
void initialiseLlvm();

} // namespace tresk::llvm
