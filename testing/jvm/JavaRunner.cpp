#include "testing/jvm/JavaRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace standin::jvm {

namespace {

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    std::map<std::string, std::string> values;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            values[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    const std::string runtime = VANTOR_SANITIZER_RUNTIME;
    if (!runtime.empty()) {
        values["LD_PRELOAD"] = runtime;
        // The machine handles its own faults (null checks, safepoints) and
        // never frees much of its heap.
        values["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:"
                                 "detect_leaks=0:abort_on_error=0";
        values["TSAN_OPTIONS"] = std::string("handle_segv=0:handle_sigbus=0:report_signal_unsafe=0:halt_on_error=1:"
                                             "suppressions=") +
                                 VANTOR_TSAN_SUPPRESSIONS;
    }
    for (const auto& [name, value] : options.environment) {
        if (value.empty())
            values.erase(name);
        else
            values[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : values)
        out.push_back(name + "=" + value);
    return out;
}

} // namespace

std::string JavaResult::describe() const
{
    return "exit code " + std::to_string(exitCode) + "\n--- stdout\n" + out + "--- stderr\n" + err;
}

JavaResult runJava(const JavaOptions& options, const std::string& mainClass, const std::vector<std::string>& arguments)
{
    std::string folder = (std::filesystem::temp_directory_path() / "vantor-java-XXXXXX").string();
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
    argv.insert(argv.end(), options.jvmOptions.begin(), options.jvmOptions.end());
    argv.push_back(mainClass);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = buildEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(std::string("Could not start java: ") + std::strerror(spawned));

    JavaResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.err = "(killed after the time-out)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readWhole(outPath);
    result.err += readWhole(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

} // namespace standin::jvm
