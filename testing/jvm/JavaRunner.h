// Starts a Java virtual machine for a test and collects what it printed.
//
// The machine runs one main class with the given class path and native
// library folder. In a sanitizer build the sanitizer's runtime is preloaded
// (the libraries under test carry its calls) and its options are set so that
// the machine's own signal handling and heap stay out of its reports.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin::jvm {

struct JavaResult {
    // The exit code, or 128 + the signal number when a signal ended it.
    int exitCode = -1;
    std::string out;
    std::string err;
    // Both streams, for failure messages.
    std::string describe() const;
    // Whether the drivers' closing line "OK" was printed: a line of its own, since a crash report
    // names a temporary folder whose random letters may hold "OK".
    bool saidOk() const;
    // Exit code 0 and the closing line.
    bool passed() const { return exitCode == 0 && saidOk(); }
};

struct JavaOptions {
    JavaOptions(std::string classPathEntries, std::string nativeLibraryPath)
        : classPath{std::move(classPathEntries)}, libraryPath(std::move(nativeLibraryPath))
    {
    }

    // Entries joined with ':'; an entry may hold several.
    std::vector<std::string> classPath;
    std::string libraryPath;
    // Added to (or, with an empty value, removed from) the inherited environment.
    std::map<std::string, std::string> environment;
    std::vector<std::string> jvmOptions;
    std::string workingDirectory;
    // The machine is killed after this many seconds.
    int timeoutSeconds = 90;
};

JavaResult runJava(const JavaOptions& options, const std::string& mainClass,
                   const std::vector<std::string>& arguments = {});

} // namespace standin::jvm
