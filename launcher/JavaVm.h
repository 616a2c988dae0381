// The Java virtual machine in the launcher's own process.
//
// The runtime library libjvm.so is taken from the runtime bundled with the
// installation ("<installation>/jre/lib/server/"), else from $JAVA_HOME,
// else from the runtime of the "java" found on PATH (its real path, so that
// the alternatives links lead to the runtime). Its "JNI_CreateJavaVM" is
// bound with dlopen; the library is never unloaded. The options and the Java
// main method's arguments are assembled here; runJavaVm creates the machine,
// calls the main class's static main(String[]) and destroys the machine.
#pragma once

#include "launcher/Arguments.h"

#include "base/core/text/String.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

// What the start of the machine needs from the launcher's first steps.
struct JavaLaunch {
    base::core::String installationDirectory;
    base::core::String userDataFolder;
    base::core::String localAppDataFolder;
    base::core::String testBotId;
    bool assertions = false;
    ArgumentList arguments;
    // The value of the debug-port variable; empty when unset. A value that
    // debugAgentOption refuses adds no option.
    base::core::String debugPort;
    // Set when the splash was started: the owner window, 0 when none was made.
    std::optional<uint64_t> splashOwner;
};

// Same signature as JNI_CreateJavaVM (JavaVM**, void**, void*).
using CreateJavaVmFunction = int32_t (*)(void** vm, void** env, void* arguments);

// "<installation>/jre/lib/server/libjvm.so" when that file exists, else empty.
base::core::String findBundledJvm(const base::core::String& installationDirectory);
// The bundled runtime, $JAVA_HOME's, or that of "java" on PATH; empty when
// none has a libjvm.so.
base::core::String findJvm(const base::core::String& installationDirectory);

// Loads the library and looks up "JNI_CreateJavaVM"; a failure shows "Couldn't
// load DLL " + path + "." or "Couldn't find JNI_CreateJavaVM.\n" with the
// system error. Answers the entry point or null.
CreateJavaVmFunction loadCreateJavaVm(const base::core::String& path);
// Keeps the entry point of loadCreateJavaVm process-wide; answers whether one
// was found.
bool bindCreateJavaVm(const base::core::String& path);
CreateJavaVmFunction boundCreateJavaVm();

// "VANTOR_DEBUG_PORT", or "VANTOR_" + the identifier with A-Z folded to lower
// case + "_DEBUG_PORT".
std::string debugPortVariableName(const base::core::String& testBotId);
// The debug agent's option for a variable's value: a port (1 to 65535) in
// decimal digits, with a trailing "w" when the machine is to wait for the
// debugger. Nothing for any other value.
std::optional<base::core::String> debugAgentOption(const base::core::String& value);

// The machine's options in order, without the "vfprintf", "exit" and "abort"
// hooks.
std::vector<base::core::String> javaVmOptions(const JavaLaunch& launch);
// The main method's arguments: the seven fixed ones, the argument list and,
// when the splash was started, "-DsplashHWND=0x" + 16 hex digits.
std::vector<base::core::String> javaMainArguments(const JavaLaunch& launch);

// The machine's "vfprintf" hook: formats into a 1024-byte buffer (at most
// 1023 bytes kept) and appends them to the collected runtime output while the
// machine is being created; later messages go on to the stream they were
// meant for. Any thread; answers 0.
int jvmVfprintfHook(FILE* stream, const char* format, va_list arguments);
// The collected output so far.
std::string collectedRuntimeOutput();
// Stops collecting: later hook calls write to their stream.
void stopCollectingRuntimeOutput();
// Empties the collected output and collects again. Tests only.
void resetCollectedRuntimeOutput();

// The machine's "exit" and "abort" hooks. A start that fails after the
// runtime took its options ends the process through one of them rather than
// returning from the creation: while the output is still collected, the
// first call shows it (or, when the runtime said nothing, a line naming the
// hook) and ends the process with -1. Afterwards, as for System.exit, they
// return and the runtime ends the process itself. Any thread.
void jvmExitHook(int32_t code);
void jvmAbortHook();

// Creates the machine with the bound entry point, calls the main class's
// main method on the calling thread and destroys the machine when it
// returns. Every failure shows its box. Answers the launcher's exit code: 0
// after a normal run, -1 after a failure (the machine is then left as it is).
int runJavaVm(const JavaLaunch& launch);

} // namespace launcher
