/*
 * Runs one Java main class as a child process and turns its exit code and two output streams into
 * a JavaResult. runJava makes a fresh temporary folder, assembles the command line and
 * environment, and lets the child write its streams to files there. Once the child has been waited
 * for, the files are read back and the folder is deleted, so the result holds its own copies of
 * the text.
 */
#include "testing/jvm/JavaRunner.h"

#include "testing/process/ChildProgram.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace standin::jvm {

using standin::ChildProgram;

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A separator goes in only once the result holds text: {"a", "", "b"} gives "a::b", but {"", "a"}
// gives "a".
std::string join(const std::vector<std::string>& parts, char separator)
{
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

std::vector<std::string> buildEnvironment(const JavaOptions& options)
{
    std::map<std::string, std::string> overrides;
    const std::string runtime = VANTOR_SANITIZER_RUNTIME;
    if (!runtime.empty()) {
        overrides["LD_PRELOAD"] = runtime;
        // The machine handles its own faults (null checks, safepoints) and
        // never frees much of its heap.
        overrides["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:"
                                    "detect_leaks=0:abort_on_error=0";
        overrides["TSAN_OPTIONS"] = std::string("handle_segv=0:handle_sigbus=0:report_signal_unsafe=0:halt_on_error=1:"
                                                "suppressions=") +
                                    VANTOR_TSAN_SUPPRESSIONS;
    }
    // Applied last, so a test's own ASAN_OPTIONS replaces the whole string set above instead of
    // adding to it.
    for (const auto& [name, value] : options.environment)
        overrides[name] = value;
    return standin::environmentWith(overrides);
}

} // namespace

std::string JavaResult::describe() const
{
    return "exit code " + std::to_string(exitCode) + "\n--- stdout\n" + out + "--- stderr\n" + err;
}

bool JavaResult::saidOk() const { return out.starts_with("OK\n") || out.find("\nOK\n") != std::string::npos; }

JavaResult runJava(const JavaOptions& options, const std::string& mainClass, const std::vector<std::string>& arguments)
{
    std::string folder = (std::filesystem::temp_directory_path() / "vantor-java-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `folder` holds the real, unique name from here
    // on.
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string outPath = folder + "/out";
    const std::string errPath = folder + "/err";

    std::vector<std::string> argv{VANTOR_JAVA_EXECUTABLE,
                                  "-Xshare:auto",
                                  "-XX:ErrorFile=" + folder + "/hs_err.log",
                                  "-Djava.library.path=" + options.libraryPath,
                                  "-cp",
                                  join(options.classPath, ':')};
    // These must precede the main class: the java launcher hands everything after it to the
    // program.
    argv.insert(argv.end(), options.jvmOptions.begin(), options.jvmOptions.end());
    argv.push_back(mainClass);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    JavaResult result;
    {
        ChildProgram java(argv, buildEnvironment(options), outPath, errPath, options.workingDirectory);
        result.exitCode = java.wait(std::chrono::seconds(options.timeoutSeconds));
        if (java.timedOut())
            result.err = "(killed after the time-out)\n";
    }
    result.out = readWhole(outPath);
    // Appended, to keep the time-out note ahead of the child's own errors.
    result.err += readWhole(errPath);
    // With an error code, a failed removal does not throw and the result still reaches the caller.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

} // namespace standin::jvm
