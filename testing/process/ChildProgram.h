// A program a test starts: an argument vector (never a shell), an
// environment, standard input from /dev/null and standard output and error
// into files. The test waits for it with a time-out, after which the
// program is killed; a program still running when the object goes is killed
// too.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace standin {

// The whole of a file (a program's output, a document) as text; empty when
// it cannot be read.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The inherited environment as "NAME=value" entries, with the overrides
// applied: an empty value removes the variable.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);

class ChildProgram {
public:
    // arguments[0] is the program's path. Throws std::runtime_error when it
    // cannot be started.
    ChildProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& outPath, const std::string& errPath, const std::string& workingDirectory = "");
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The exit code, or 128 + the number of the signal that ended it. After
    // the time-out the program is killed (SIGKILL) and timedOut() is true.
    int wait(std::chrono::seconds timeout);
    bool timedOut() const { return mTimedOut; }
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = -1;
    std::optional<int> mStatus;
    bool mTimedOut = false;
};

} // namespace standin
