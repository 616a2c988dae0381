// What the launcher's tests share: an installation of the real launcher in a
// temporary folder with the stand-in user interface, the launcher started as
// a process with its own folders, the stand-in's record, and test pictures.
#pragma once

#include "base/core/tests/TestSupport.h"

#include <cairo.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace launchertest {

namespace fs = std::filesystem;

// Polls until the predicate holds or the time runs out; answers the last result.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A picture in four opaque quadrants (red, green, blue, white from the top
// left, clockwise) with a half-transparent black band across the middle row.
inline void writeTestPicture(const std::string& path, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double w = width / 2.0;
    const double h = height / 2.0;
    const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 0, 1}};
    const double origins[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
        cairo_rectangle(cr, origins[i][0], origins[i][1], w, h);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_rectangle(cr, 0, height * 0.45, width, height * 0.1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// The launcher installed into a temporary folder, with the folders its
// process is given: install/ (the executable copied, so that its own path
// names this folder; bin/ with the stand-in jars and libcore-platform.so;
// resources/), data/ ($XDG_DATA_HOME), runtime/ ($XDG_RUNTIME_DIR) and
// standin/ (where the stand-in user interface writes).
class Installation {
public:
    Installation()
    {
        fs::create_directories(install + "/bin");
        fs::create_directories(install + "/resources");
        fs::create_directories(data);
        fs::create_directories(standin);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(VANTOR_LAUNCHER_EXECUTABLE, executable);
        fs::create_symlink(VANTOR_LAUNCHER_STANDIN_JAR, install + "/bin/vantor.jar");
        fs::create_symlink(VANTOR_UI_STANDIN_JAR, install + "/bin/libs.jar");
        fs::create_symlink(VANTOR_CORE_PLATFORM_LIBRARY, install + "/bin/libcore-platform.so");
    }

    // The user data folder of a test-bot identifier.
    std::string userData(const std::string& testBotId = "") const { return data + "/Vantor Studio" + testBotId; }

    testsupport::TempDir root;
    const std::string install = root.path() + "/install";
    const std::string executable = install + "/VantorStudio";
    const std::string data = root.path() + "/data";
    const std::string runtime = root.path() + "/runtime";
    const std::string standin = root.path() + "/standin";
};

// A launcher process. Its environment is the test's, with the folders of the
// installation, boxes on the standard error stream, no display and no
// JAVA_HOME unless given; an empty value removes a variable.
class LauncherProcess {
public:
    using Environment = std::map<std::string, std::string>;

    LauncherProcess(const Installation& installation, const std::vector<std::string>& arguments,
                    const Environment& overrides = {}, const std::string& standinFolder = "")
        : mOut(installation.root.path() + "/out-" + std::to_string(++counter())),
          mErr(installation.root.path() + "/err-" + std::to_string(counter()))
    {
        Environment values;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const size_t eq = entry.find('=');
            if (eq != std::string::npos)
                values[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        values.erase("DISPLAY");
        values.erase("WAYLAND_DISPLAY");
        values.erase("JAVA_HOME");
        values.erase("JAVA_TOOL_OPTIONS");
        values.erase("_JAVA_OPTIONS");
        values["VANTOR_LAUNCHER_TEST"] = "1";
        values["XDG_DATA_HOME"] = installation.data;
        values["XDG_RUNTIME_DIR"] = installation.runtime;
        values["VANTOR_STANDIN_DIR"] = standinFolder.empty() ? installation.standin : standinFolder;
        for (const auto& [name, value] : overrides) {
            if (value.empty())
                values.erase(name);
            else
                values[name] = value;
        }
        std::vector<std::string> environment;
        for (const auto& [name, value] : values)
            environment.push_back(name + "=" + value);
        std::vector<std::string> argv{installation.executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());

        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("could not start the launcher");
    }

    ~LauncherProcess()
    {
        if (!mStatus) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }

    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    // The exit code (0 to 255), or 128 + the signal; the process is killed
    // after the time-out (then -1).
    int wait(std::chrono::seconds timeout = std::chrono::seconds(90))
    {
        if (mStatus)
            return *mStatus;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(mPid, &status, WNOHANG);
            if (done == mPid)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(mPid, SIGKILL);
                ::waitpid(mPid, &status, 0);
                mStatus = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *mStatus;
    }

    pid_t pid() const { return mPid; }
    std::string out() const { return testsupport::readFile(mOut); }
    std::string err() const { return testsupport::readFile(mErr); }
    std::string describe() const { return "--- stdout\n" + out() + "--- stderr\n" + err(); }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    std::string mOut;
    std::string mErr;
    pid_t mPid = -1;
    std::optional<int> mStatus;
};

// What the stand-in user interface wrote into "record".
struct Record {
    std::string mainClass;
    std::vector<std::string> arguments;
    std::vector<int> utf16Lengths;
    std::map<std::string, std::string> properties;
    std::vector<std::string> jvmOptions;
    bool complete = false;
};

inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

inline Record readRecord(const std::string& folder)
{
    Record record;
    std::istringstream in(testsupport::readFile(folder + "/record"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = splitTabs(line);
        if (f[0] == "class" && f.size() == 2) {
            record.mainClass = f[1];
        } else if (f[0] == "arg" && f.size() == 3) {
            record.arguments.push_back(f[1]);
            record.utf16Lengths.push_back(std::stoi(f[2]));
        } else if (f[0] == "property" && f.size() == 3) {
            record.properties[f[1]] = f[2];
        } else if (f[0] == "jvm" && f.size() == 2) {
            record.jvmOptions.push_back(f[1]);
        } else if (f[0] == "end") {
            record.complete = true;
        }
    }
    return record;
}

inline bool hasLine(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l == line)
            return true;
    }
    return false;
}

inline bool processIsAlive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace launchertest
