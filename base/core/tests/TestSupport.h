// Shared helpers of the base library's tests: temporary directories,
// environment overrides, small files, child processes with pipes and the
// messages of exceptions.
#pragma once

#include "base/core/object/Exception.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Sets (or with nullopt removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : mName(name)
    {
        if (const char* old = std::getenv(name))
            mOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (mOld)
            setenv(mName.c_str(), mOld->c_str(), 1);
        else
            unsetenv(mName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

inline void writeFile(const std::string& path, const std::string& content, bool executable = false)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (executable)
        chmod(path.c_str(), 0755);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The message of the IOException that f throws, or "(no exception)".
inline std::string ioMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const base::core::IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(no exception)";
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

struct ProcessResult {
    int status = -1; // as waitpid gives it
    std::string output;
};

// Runs a program with extra environment entries ("NAME=value"), the given
// standard input and its standard output captured.
inline ProcessResult runWithPipes(const std::vector<std::string>& args, const std::string& input,
                                  const std::vector<std::string>& extraEnvironment = {})
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    ProcessResult result;
    if (error != 0) {
        close(in[1]);
        close(out[0]);
        return result;
    }
    // The input is small: it fits the pipe before the child reads.
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
    close(in[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {}
    return result;
}

} // namespace testsupport

namespace testsupport {

// Replaces standard input (fd 0) with a pipe holding the given text (then
// its end) for one scope.
class ScopedStdin {
public:
    explicit ScopedStdin(const std::string& text)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        [[maybe_unused]] ssize_t written = write(fds[1], text.data(), text.size());
        close(fds[1]);
        mSaved = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
    }
    ~ScopedStdin()
    {
        dup2(mSaved, 0);
        close(mSaved);
    }
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

private:
    int mSaved = -1;
};

// A dialog program for MESSAGE_DIALOG_COMMAND: appends the dialog's title to
// $DIALOG_LOG, writes its arguments one per line to $DIALOG_ARGS, and exits
// with $ASSERT_ANSWER for "Assertion Failed", $ATTACH_ANSWER for "Attach
// debugger" and $DIALOG_ANSWER otherwise.
inline std::string writeDialogScript(const std::string& path)
{
    writeFile(path,
              "#!/bin/sh\n"
              "title=''\n"
              "prev=''\n"
              "[ -n \"$DIALOG_ARGS\" ] && : > \"$DIALOG_ARGS\"\n"
              "for a in \"$@\"; do\n"
              "  [ \"$prev\" = -title ] && title=\"$a\"\n"
              "  [ -n \"$DIALOG_ARGS\" ] && printf '%s\\n' \"$a\" >> \"$DIALOG_ARGS\"\n"
              "  prev=\"$a\"\n"
              "done\n"
              "[ -n \"$DIALOG_LOG\" ] && printf '%s\\n' \"$title\" >> \"$DIALOG_LOG\"\n"
              "case \"$title\" in\n"
              "  'Assertion Failed') exit \"${ASSERT_ANSWER:-101}\" ;;\n"
              "  'Attach debugger') exit \"${ATTACH_ANSWER:-104}\" ;;\n"
              "esac\n"
              "exit \"${DIALOG_ANSWER:-0}\"\n",
              true);
    return path;
}

} // namespace testsupport
