// What the launcher's tests share: an installation of the real launcher in a
// temporary folder with the stand-in user interface, the launcher started as
// a process with its own folders, the stand-in's record, and test pictures.
#pragma once

#include "base/core/tests/TestSupport.h"
#include "testing/process/ChildProgram.h"

#include <cairo.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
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
          mErr(installation.root.path() + "/err-" + std::to_string(counter())),
          mProgram(programArguments(installation, arguments), environment(installation, overrides, standinFolder), mOut,
                   mErr)
    {
    }

    // The exit code (0 to 255), or 128 + the signal; the process is killed
    // after the time-out.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(90)) { return mProgram.wait(timeout); }
    pid_t pid() const { return mProgram.pid(); }
    std::string out() const { return testsupport::readFile(mOut); }
    std::string err() const { return testsupport::readFile(mErr); }
    std::string describe() const { return "--- stdout\n" + out() + "--- stderr\n" + err(); }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    static std::vector<std::string> programArguments(const Installation& installation,
                                                     const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{installation.executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    static std::vector<std::string> environment(const Installation& installation, const Environment& overrides,
                                                const std::string& standinFolder)
    {
        Environment values{{"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"JAVA_HOME", ""},
                           {"JAVA_TOOL_OPTIONS", ""},
                           {"_JAVA_OPTIONS", ""},
                           {"VANTOR_LAUNCHER_TEST", "1"},
                           {"XDG_DATA_HOME", installation.data},
                           {"XDG_RUNTIME_DIR", installation.runtime},
                           {"VANTOR_STANDIN_DIR", standinFolder.empty() ? installation.standin : standinFolder},
                           // The program's own sanitizer defaults suit the
                           // machine it hosts; an inherited setting (the test
                           // script turns leak checks on) would override them.
                           {"ASAN_OPTIONS", ""},
                           {"LSAN_OPTIONS", ""}};
        for (const auto& [name, value] : overrides)
            values[name] = value;
        return standin::environmentWith(values);
    }

    std::string mOut;
    std::string mErr;
    standin::ChildProgram mProgram;
};

// A loopback port that nothing listened on a moment ago.
inline uint16_t unusedLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    ::close(probe);
    return ntohs(address.sin_port);
}

inline std::vector<uint8_t> portFileBytes(uint16_t port)
{
    return {0, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
}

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
