/*
 * Finds a Java runtime, starts it inside this process and runs the application's main method. A
 * path from findJvm goes to bindCreateJavaVm, which stores the creation function that runJavaVm
 * later picks up, so binding has to succeed first. While the machine is being created, its printed
 * output is collected so that a failure can be shown in a box; afterwards output goes straight to
 * its stream. The collected text with its flag and the bound library state each have their own
 * mutex.
 */
#include "launcher/JavaVm.h"

#include "launcher/LauncherError.h"

#include "base/core/object/Exception.h"
#include "base/core/system/DynamicLibrary.h"

#include <jni.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

using base::core::String;
using base::core::StringBuilder;

namespace {

// stat follows links, so a link to a regular file counts; a folder or a dangling link does not.
bool isFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// libjvm.so of a runtime folder (JDK or JRE of version 9 and later).
std::string jvmOfRuntime(const std::string& home)
{
    const std::string path = home + "/lib/server/libjvm.so";
    return isFile(path) ? path : std::string();
}

// The real path of the first executable "java" on PATH.
std::string javaOnPath()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string folders(path);
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // Empty and relative entries would depend on the current folder, so they are passed over.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/java";
        // X_OK also succeeds on a folder that may be searched, hence the second test for a regular
        // file.
        if (::access(candidate.c_str(), X_OK) != 0 || !isFile(candidate))
            continue;
        // A "java" on PATH is often a link such as /usr/bin/java. findJvm needs the place it leads
        // to, because the runtime's lib folder is found from there. The buffer comes from malloc
        // and is freed here.
        char* real = ::realpath(candidate.c_str(), nullptr);
        if (!real)
            continue;
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    return {};
}

// ---------------------------------------------------------------- runtime output

std::mutex gOutputLock;
std::string gCollected;
// Also marks that creation is still under way: the exit and abort hooks act only while it is true.
bool gCollecting = true;

// The entry point and the libraries loaded for it, for the process.
std::mutex gLibraryLock;
CreateJavaVmFunction gCreateJavaVm = nullptr;
std::vector<base::core::SmartPtr<base::core::DynamicLibrary>> gLibraries;

} // namespace

String findBundledJvm(const String& installationDirectory)
{
    return String(jvmOfRuntime(installationDirectory.toStdString() + "/jre"));
}

// Tries the bundled runtime, then JAVA_HOME, then PATH. A JAVA_HOME that is relative or holds no
// libjvm.so falls through to PATH; an empty string means that none was found.
String findJvm(const String& installationDirectory)
{
    String bundled = findBundledJvm(installationDirectory);
    if (!bundled.isEmpty())
        return bundled;
    const char* javaHome = std::getenv("JAVA_HOME");
    if (javaHome && javaHome[0] == '/') {
        const std::string found = jvmOfRuntime(javaHome);
        if (!found.empty())
            return String(found);
    }
    // <runtime>/bin/java
    const std::string java = javaOnPath();
    const size_t bin = java.rfind("/bin/java");
    // "/bin/java" has nine characters, so the sum proves that the match ends the path.
    // "/opt/jdk/bin/java" gives the runtime folder "/opt/jdk", while a path ending in
    // "/bin/javaws" is refused.
    if (bin != std::string::npos && bin + 9 == java.size())
        return String(jvmOfRuntime(java.substr(0, bin)));
    return String();
}

CreateJavaVmFunction loadCreateJavaVm(const String& path)
{
    // Never unloaded: the machine cannot be unloaded from a process.
    base::core::SmartPtr<base::core::DynamicLibrary> library(new base::core::DynamicLibrary());
    try {
        library->load(path);
    } catch (const base::core::Exception&) {
        showLauncherError(String("Couldn't load DLL ") + path + String("."), true);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(gLibraryLock);
        // Kept before the symbol is looked up, so the library stays referenced even when the
        // lookup fails.
        gLibraries.push_back(library);
    }
    try {
        return reinterpret_cast<CreateJavaVmFunction>(library->getSymbol("JNI_CreateJavaVM"));
    } catch (const base::core::Exception&) {
        showLauncherError(String("Couldn't find JNI_CreateJavaVM.\n"), true);
        return nullptr;
    }
}

bool bindCreateJavaVm(const String& path)
{
    // Loading comes before the guard because loadCreateJavaVm locks the same mutex, which is not
    // recursive; the other order would deadlock. A failed load stores null and so replaces an
    // earlier binding.
    const CreateJavaVmFunction entry = loadCreateJavaVm(path);
    std::lock_guard<std::mutex> guard(gLibraryLock);
    gCreateJavaVm = entry;
    return entry != nullptr;
}

CreateJavaVmFunction boundCreateJavaVm()
{
    std::lock_guard<std::mutex> guard(gLibraryLock);
    return gCreateJavaVm;
}

// The identifier goes in lower case between upper-case parts: "Bot7" gives
// "VANTOR_bot7_DEBUG_PORT".
std::string debugPortVariableName(const String& testBotId)
{
    if (testBotId.isEmpty())
        return "VANTOR_DEBUG_PORT";
    return "VANTOR_" + testBotId.toLowerCaseAscii().toStdString() + "_DEBUG_PORT";
}

std::optional<String> debugAgentOption(const String& value)
{
    // A trailing "w" makes the runtime wait for a debugger: "5005w" gives suspend=y and
    // address=5005, "5005" gives suspend=n. A lone "w" leaves an empty port and adds no option.
    const bool wait = value.endsWith(String("w"));
    const String port = wait ? value.substring(0, value.length() - 1) : value;
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
    // range check.
    if (port.isEmpty() || port.length() > 5)
        return std::nullopt;
    int32_t number = 0;
    for (const char32_t c : port) {
        if (c < U'0' || c > U'9')
            return std::nullopt;
        number = number * 10 + static_cast<int32_t>(c - U'0');
    }
    if (number < 1 || number > 65535)
        return std::nullopt;
    return String("-agentlib:jdwp=transport=dt_socket,server=y,suspend=") + String(wait ? "y" : "n") +
           String(",address=") + port;
}

std::vector<String> javaVmOptions(const JavaLaunch& launch)
{
    std::vector<String> options;
    if (launch.assertions)
        options.emplace_back("-ea");
    if (const std::optional<String> agent = debugAgentOption(launch.debugPort))
        options.push_back(*agent);
    options.push_back(String("-Djava.library.path=") + launch.installationDirectory + String("/bin"));
    // These entries are relative, so the runtime resolves them against the working directory,
    // unlike the library path above.
    options.emplace_back("-Djava.class.path=bin/vantor.jar:bin/libs.jar:bin/lwjgl.jar");
    options.push_back(String("-XX:ErrorFile=") + launch.localAppDataFolder +
                      String("/Vantor Studio/vantor-studio-jvm-crash.log"));
    options.emplace_back("-Xms200m");
    options.emplace_back("-Xmx2048m");
    return options;
}

std::vector<String> javaMainArguments(const JavaLaunch& launch)
{
    const String bin = launch.installationDirectory + String("/bin");
    // These strings go to main as ordinary arguments, not to the runtime as options, so the "-D"
    // forms set no system property by themselves. The user's arguments follow the fixed ones, and
    // the splash window comes last.
    std::vector<String> arguments{
        String("-DexecutableDir=") + bin,
        String("-DexecutableDir64=") + bin,
        String("-DengineExecutable=") + bin + String("/VantorAudioEngine"),
        String("-DfactoryLibrary=library"),
        String("-DresourceLocation=resources"),
        String("-Dtresk.include=resources/tresk/std"),
        String("-Djava.awt.headless=true"),
    };
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    if (launch.splashOwner) {
        StringBuilder splash("-DsplashHWND=");
        splash.appendHex(*launch.splashOwner, 8);
        arguments.emplace_back(splash);
    }
    return arguments;
}

int jvmVfprintfHook(FILE* stream, const char* format, va_list arguments)
{
    char buffer[1024];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length <= 0)
        return 0;
    // vsnprintf answers the length the full text would have had. A message of 3000 bytes is
    // therefore cut to the 1023 that fit before the terminator, and without the limit the append
    // would read past the buffer.
    const size_t kept = std::min(static_cast<size_t>(length), sizeof buffer - 1);
    std::lock_guard<std::mutex> guard(gOutputLock);
    if (gCollecting) {
        gCollected.append(buffer, kept);
    } else if (stream) {
        std::fwrite(buffer, 1, kept, stream);
        std::fflush(stream);
    }
    return 0;
}

std::string collectedRuntimeOutput()
{
    std::lock_guard<std::mutex> guard(gOutputLock);
    return gCollected;
}

void stopCollectingRuntimeOutput()
{
    std::lock_guard<std::mutex> guard(gOutputLock);
    // The text gathered so far is kept, because createMachine reads it after this call.
    gCollecting = false;
}

void resetCollectedRuntimeOutput()
{
    std::lock_guard<std::mutex> guard(gOutputLock);
    gCollected.clear();
    gCollecting = true;
}

namespace {

// A start that fails once the runtime has taken its options ends the process
// from inside the creation, without returning to createMachine: the box of a
// failed creation is shown here instead, once, whichever hook comes first.
void endFailedCreation(const String& fallback)
{
    std::string said;
    {
        std::lock_guard<std::mutex> guard(gOutputLock);
        // Once creation is over, or another hook has already reported, the hook returns and leaves
        // the ending to its caller.
        if (!gCollecting)
            return;
        gCollecting = false;
        // The text is moved out so that the lock is free before the box and exit; the print hook
        // takes the same mutex.
        said.swap(gCollected);
    }
    showLauncherError(said.empty() ? fallback : String(said), false);
    std::exit(EXIT_FAILED);
}

} // namespace

void jvmExitHook(int32_t code)
{
    endFailedCreation(String("The Java virtual machine ended while it was being created (exit code ") +
                      String::valueOf(code) + String(").\n"));
}

void jvmAbortHook() { endFailedCreation(String("The Java virtual machine aborted while it was being created.\n")); }

namespace {

// Steps of the creation that raise C++ exceptions end in the box "exception".
bool createMachine(const JavaLaunch& launch, JavaVM*& vm, JNIEnv*& env)
{
    try {
        const CreateJavaVmFunction create = boundCreateJavaVm();
        // Nothing is shown here: a failed load or lookup has already had its box in
        // loadCreateJavaVm.
        if (!create)
            return false;
        // The options below point into these strings, so the vector must be complete before the
        // first pointer is taken: growing it could move the characters of short strings. It must
        // also outlive the create call.
        std::vector<std::string> texts;
        for (const String& option : javaVmOptions(launch))
            texts.push_back(option.toStdString());
        // The three extra slots take the print, exit and abort hooks.
        std::vector<JavaVMOption> options(texts.size() + 3);
        for (size_t i = 0; i < texts.size(); ++i) {
            options[i].optionString = texts[i].data();
            options[i].extraInfo = nullptr;
        }
        // optionString is a pointer to non-const char, which a string literal does not convert to,
        // hence the arrays.
        static char printName[] = "vfprintf";
        static char exitName[] = "exit";
        static char abortName[] = "abort";
        // The typed pointers let the compiler check each hook's signature, which the cast to void*
        // would no longer do.
        jint (*print)(FILE*, const char*, va_list) = &jvmVfprintfHook;
        void (*onExit)(jint) = &jvmExitHook;
        void (*onAbort)() = &jvmAbortHook;
        options[texts.size()] = {printName, reinterpret_cast<void*>(print)};
        options[texts.size() + 1] = {exitName, reinterpret_cast<void*>(onExit)};
        options[texts.size() + 2] = {abortName, reinterpret_cast<void*>(onAbort)};

        JavaVMInitArgs arguments{};
        arguments.version = JNI_VERSION_1_6;
        arguments.nOptions = static_cast<jint>(options.size());
        arguments.options = options.data();
        // With JNI_FALSE an option unknown to the runtime makes the creation fail instead of being
        // passed over.
        arguments.ignoreUnrecognized = JNI_FALSE;
        void* machine = nullptr;
        void* environment = nullptr;
        const int32_t result = create(&machine, &environment, &arguments);
        // Must follow create at once: from here on runtime output is printed, and the exit hook no
        // longer treats an ending as a failed creation.
        stopCollectingRuntimeOutput();
        vm = static_cast<JavaVM*>(machine);
        env = static_cast<JNIEnv*>(environment);
        // JNI reports errors as negative numbers. If create answers -4 and printed nothing, the
        // box reads "(error -4)".
        if (result < 0 || !vm || !env) {
            // A runtime that said nothing still gets a box that says something.
            const std::string said = collectedRuntimeOutput();
            showLauncherError(said.empty() ? String("Couldn't create the Java virtual machine (error ") +
                                                 String::valueOf(result) + String(").\n")
                                           : String(said),
                              false);
            return false;
        }
        return true;
    } catch (...) {
        // Needed here too, since an exception may skip the call after create and leave the hooks
        // in their creation state.
        stopCollectingRuntimeOutput();
        showLauncherError(String("exception"), false);
        return false;
    }
}

} // namespace

int runJavaVm(const JavaLaunch& launch)
{
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (!createMachine(launch, vm, env))
        return EXIT_FAILED;

    const char* className = getJavaMainClassName(launch.arguments);
    const jclass mainClass = env->FindClass(className);
    if (!mainClass) {
        showLauncherError(String("Exception in thread \"main\" java.lang.NoClassDefFoundError: ") + String(className),
                          false);
        return EXIT_FAILED;
    }
    const jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (!mainMethod) {
        showLauncherError(String("Exception in thread \"main\" java.lang.NoSuchMethodError: main"), false);
        return EXIT_FAILED;
    }
    const std::vector<String> mainArguments = javaMainArguments(launch);
    const jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = nullptr;
    if (stringClass) {
        // Fills the array's slots at first, so that none of them starts as null.
        const jstring empty = env->NewStringUTF("");
        if (empty)
            array = env->NewObjectArray(static_cast<jsize>(mainArguments.size()), stringClass, empty);
    }
    if (!array) {
        showLauncherError(String("Error finding class java/lang/String"), false);
        return EXIT_FAILED;
    }
    for (size_t i = 0; i < mainArguments.size(); ++i) {
        // NewString takes UTF-16 units with a length, so characters beyond the basic plane arrive
        // as surrogate pairs. NewStringUTF would expect Java's modified UTF-8 instead.
        const std::u16string units = mainArguments[i].toWideString();
        const jstring text =
            env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
        if (!text)
            break;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        // The array holds the string now; dropping the local reference keeps their number from
        // growing with the argument count.
        env->DeleteLocalRef(text);
    }
    // A string that could not be made leaves its exception pending: main is
    // not called then.
    if (!env->ExceptionCheck())
        env->CallStaticVoidMethod(mainClass, mainMethod, array);
    // Catches both an exception left by the loop above and one thrown by main.
    if (env->ExceptionCheck()) {
        showLauncherError(String("Java Exception calling void"), true);
        env->ExceptionDescribe();
        return EXIT_FAILED;
    }
    // Waits until no other non-daemon Java thread is left, so an application whose main returns
    // early keeps running until its own threads end.
    vm->DestroyJavaVM();
    return EXIT_OK;
}

} // namespace launcher
