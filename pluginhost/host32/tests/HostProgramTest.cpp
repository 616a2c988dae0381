// The host program as a developer and the engine start it: the argument
// tables with every exit code and message, the API of a file name, and the
// test actions over folders of fixture plug-ins (results on the output and
// in "test-results.txt", the run's plug-in audio memory removed).
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/host32/HostMain.h"
#include "testing/display/VirtualDisplay.h"
#include "testing/process/ChildProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base::core::String;

// Runs the built host program as a child process and judges it by its exit code, its two output
// streams and what it leaves on disk; only the file name test calls host code directly. Each test
// that runs plug-ins gives the child a fresh working folder, because the results file is written
// there. The process id is kept with the result, since the audio memory of a run is named after it
// and can be looked for only once the child has ended. Plug-in folders are made of symlinks to the
// fixtures, so the expected counts follow from what is linked in.
struct HostRun {
    int pid;
    int code;
    std::string out;
    std::string err;
};

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char path[] = "/tmp/vantor-host-test-XXXXXX";
        mPath = ::mkdtemp(path);
    }
    // Only the links to the fixture plug-ins are removed, not the libraries they point to.
    ~TemporaryFolder() { fs::remove_all(mPath); }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// clean: no sanitizer report expected (a plug-in that crashes on purpose
// may draw one from the crash handler).
HostRun runHost(const char* program, std::vector<std::string> arguments, const std::string& directory = "",
                bool clean = true, const std::map<std::string, std::string>& environment = {})
{
    // Separate from the child's working folder, so the logs never mix with the files the host
    // writes or searches.
    TemporaryFolder logs;
    // The program becomes the first argument, so {"test", folder} starts as three arguments. The
    // vector is a copy and the caller's list stays as it was.
    arguments.insert(arguments.begin(), program);
    standin::ChildProgram child(arguments, standin::environmentWith(environment), logs.path() + "/out",
                                logs.path() + "/err", directory);
    // An upper bound for the whole run. A host that waits on a hung plug-in must give up by itself
    // well before it, or the next check fails.
    const int code = child.wait(std::chrono::seconds(120));
    EXPECT_FALSE(child.timedOut());
    // The program ends with _exit: a sanitizer report shows in its output alone.
    const std::string err = standin::readText(logs.path() + "/err");
    if (clean) {
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    return {child.pid(), code, standin::readText(logs.path() + "/out"), standin::readText(logs.path() + "/err")};
}

struct ArgumentCase {
    // Names the row in a failure message, as all rows share the same two checks.
    const char* what;
    std::vector<std::string> arguments;
    int code;
    const char* text; // in the output or error stream
};

TEST(HostProgram, ArgumentTables)
{
    const std::string folder = fs::temp_directory_path().string();
    const std::string textFile = std::string(VST2_FIXTURE_MDA) + ".txt-not-there";
    // The counts in the row names include the program: "host with 10" passes nine arguments after
    // it. Rows meant to get past the count check have eleven in total, that is "host" and its ten
    // values less the program name taken into account. The row with "Dpi-Aware" shows that this
    // spelling is no argument error: it gets as far as the parent check and ends with 1, while
    // malformed values end with 255.
    const ArgumentCase cases[] = {
        {"no arguments", {}, 255, "  plugin-host <action> <vstpath>"},
        {"one argument", {"test"}, 255, "Usage:"},
        {"host with 10",
         {"host", "g", "48000", "256", "1-0", "2", "dpi-aware", "0", "a"},
         255,
         "Expecting 10 arguments to the host action"},
        {"host with 13",
         {"host", "g", "48000", "256", "1-0", "2", "dpi-aware", "0", "a", "b", "trace", "x"},
         255,
         "Expecting 10 arguments to the host action"},
        {"malformed rate",
         {"host", "g", "48k", "256", "1-0", "2", "dpi-aware", "0", "a", "b"},
         255,
         "PluginHost: Invalid number: 48k"},
        {"malformed workers",
         {"host", "g", "48000", "256", "1-0", "two", "dpi-aware", "0", "a", "b"},
         255,
         "Invalid number: two"},
        {"block above the buffers",
         {"host", "g", "48000", "2048", "1-0", "2", "dpi-aware", "0", "a", "b"},
         255,
         "Block size 2048 outside 1 ... 1024"},
        {"not started by the engine",
         {"host", "g", "48000", "256", "1-0", "2", "Dpi-Aware", "0", "a", "b"},
         1,
         "is not this process's parent"},
        {"metadata with four",
         {"metadata", "1", "2"},
         255,
         "PluginHost: Expecting 3 arguments to the metadata action but got 4"},
        {"metadata malformed port", {"metadata", "p", "2", "3"}, 255, "Invalid number: p"},
        {"metadata closed port", {"metadata", "1", "2", "3"}, 1, "PluginHost: Could not open port 1 to medatadata"},
        {"list", {"list", folder}, 255, "  plugin-host list /path/to/vstdir"},
        {"VST3 upper case", {"VST3", folder}, 255, "Usage:"},
        {"missing path", {"test", "/no/such/folder"}, 255, "Error: file does not exists."},
        {"check-dpi-aware of a VST 2", {"check-dpi-aware", "", VST2_FIXTURE_MDA}, 0, "is DPI aware for device with id"},
        {"check-dpi-aware of no plug-in", {"check-dpi-aware", "1", folder}, 255, "Exception Thrown:"},
    };
    // The checks are not fatal, so one wrong row does not hide the rows after it.
    for (const ArgumentCase& c : cases) {
        const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, c.arguments);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.out << run.err;
        // Both streams are joined, because the table does not say which one carries the text.
        EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << c.what << "\n" << run.out << run.err;
    }
}

TEST(HostProgram, PluginApiFromExtension)
{
    using pluginhost::PluginApi;
    // The test compares addresses, so the lookup has to return the registered object itself and
    // not an equal copy.
    PluginApi* vst2 = &PluginApi::get(PluginApi::VST2);
    PluginApi* vst3 = &PluginApi::get(PluginApi::VST3);
    const struct {
        const char* name;
        PluginApi* api;
    } cases[] = {
        {"Plug.vst3", vst3},        {"plug.vst", vst2},      {"plug.dll", vst2},    {"plug.so", vst2},
        {".plug.dll", nullptr},     {".plug.vst3", nullptr}, {"plug.DLL", nullptr}, {"plug.VST3", nullptr},
        {"plug.vst3.txt", nullptr}, {"readme", nullptr},
    };
    // The table fixes three rules: the extension is matched with its case, only the last one
    // counts ("plug.vst3.txt" has no API), and a name starting with a dot has none even if its
    // extension fits.
    for (const auto& c : cases)
        EXPECT_EQ(pluginhost::host32::pluginApiFromExtension(String(c.name)), c.api) << c.name;
}

// A folder of fixtures: the mda plug-in, the shell of two ids, a file that
// is no plug-in, and what the search skips.
void fillPluginFolder(const std::string& folder)
{
    fs::create_symlink(VST2_FIXTURE_MDA, folder + "/mda.so");
    fs::create_directory(folder + "/sub");
    // One file that holds two plug-ins, so it adds two to the passed count.
    fs::create_symlink(VST2_FIXTURE_SHELL, folder + "/sub/shell.so");
    // The hidden entries link to a working plug-in on purpose: if the search took one, the passed
    // count would rise above 3.
    fs::create_symlink(VST2_FIXTURE_MDA, folder + "/.hidden.so");
    fs::create_directory(folder + "/.hidden-folder");
    fs::create_symlink(VST2_FIXTURE_MDA, folder + "/.hidden-folder/mda.so");
    // The extension gets this file past the search, and loading it then fails. It is the one
    // expected failure.
    std::ofstream(folder + "/broken.so") << "no plug-in";
    std::ofstream(folder + "/notes.txt") << "skipped";
}

// On Linux, POSIX shared memory objects show up as files under /dev/shm. For process 4242 the name
// looked for ends in "-4242".
bool audioMemoryLeft(int pid) { return fs::exists("/dev/shm/vantor-plugin-audio-" + std::to_string(pid)); }

// Three passes come from mda.so and the two shell ids, one failure from broken.so. The exit code
// is the number of failures, hence 1.
TEST(HostProgram, TestActionsRunEveryPluginAndWriteTheResults)
{
    for (const char* action : {"test-local", "test"}) {
        // New folders in each round, so a results file left by the first action cannot satisfy the
        // checks on the second.
        TemporaryFolder plugins;
        TemporaryFolder work;
        fillPluginFolder(plugins.path());
        const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, {action, plugins.path()}, work.path());
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.code, 1) << action << "\n" << all;
        EXPECT_NE(run.out.find("\n\nPassed : 3 Failed: 1 Misbehaving: 0"), std::string::npos) << action << "\n" << all;
        // Each shell entry is created with its own id and reported under it.
        EXPECT_NE(run.out.find("/sub/shell.so:1000\n"), std::string::npos) << action << "\n" << all;
        EXPECT_NE(run.out.find("/sub/shell.so:2000\n"), std::string::npos) << action << "\n" << all;
        // The id between the two colons is empty, as no plug-in could be opened to give one.
        EXPECT_NE(run.out.find("broken.so::\n"), std::string::npos) << action << "\n" << all;
        EXPECT_EQ(run.out.find(".hidden"), std::string::npos) << action << "\n" << all;
        const std::string results = standin::readText(work.path() + "/test-results.txt");
        EXPECT_NE(results.find("Passed plugins:\n"), std::string::npos) << results;
        // The file's whole content must occur in the output as one unbroken piece.
        EXPECT_NE(run.out.find(results), std::string::npos) << "the file holds the printed summary\n" << results;
        EXPECT_FALSE(audioMemoryLeft(run.pid)) << action;
    }
}

// Only the sandboxed action is run, since these plug-ins would take down or block the host if
// loaded into its own process. The run must still reach the sound plug-in and count it.
TEST(HostProgram, SandboxedTestOutlivesPluginsThatCrashOrHang)
{
    TemporaryFolder plugins;
    TemporaryFolder work;
    fs::create_symlink(VST2_FIXTURE_CRASH_IN_PROCESS, plugins.path() + "/crash.so");
    fs::create_symlink(VST2_FIXTURE_HANG_IN_PROCESS, plugins.path() + "/hang.so");
    fs::create_symlink(VST2_FIXTURE_MDA, plugins.path() + "/mda.so");
    // The last argument turns off the sanitizer check, because the crash may produce a report.
    const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, {"test", plugins.path()}, work.path(), false);
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("\n\nPassed : 1 Failed: 2 Misbehaving: 0"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("/mda.so passed!"), std::string::npos) << run.out;
    // Unlike a file that cannot be loaded, this failed entry is listed with an id.
    EXPECT_NE(run.out.find("/crash.so:1400333160:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("/hang.so:1400333160:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Remote plugin process died"), std::string::npos) << run.err;
    // The memory must be gone even though one plug-in process died and another hung.
    EXPECT_FALSE(audioMemoryLeft(run.pid));
}

// The lines of the notification listener in a run's output.
std::vector<std::string> notificationLines(const std::string& out)
{
    // Keeps the order of the output, because the caller compares whole sequences.
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("Notification") != std::string::npos || line.rfind("PluginMisbehaving(", 0) == 0 ||
            line.rfind("EndParameterEdit(", 0) == 0 || line == "TransportPlayRequest()")
            lines.push_back(line);
    return lines;
}

TEST(HostProgram, ThirdPartyPluginNotifiesAlikeInAndOutOfProcess)
{
    const char* plugin = "/usr/lib/vst/3BandEQ-vst.so";
    if (!fs::exists(plugin))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // Declared outside the loop so that both runs open their window on the same display.
    const standin::VirtualDisplay display;
    std::vector<std::vector<std::string>> sequences;
    for (const char* action : {"test-local", "test"}) {
        TemporaryFolder work;
        // What the plug-in and its toolkit leave at exit is theirs (the library is never unloaded).
        const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, {action, plugin}, work.path(), true,
                                    {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}});
        EXPECT_EQ(run.code, 0) << action << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("Opening plug-in GUI"), std::string::npos) << action << "\n" << run.out;
        EXPECT_NE(run.out.find("\n\nPassed : 1 Failed: 0 Misbehaving: 0"), std::string::npos) << action << run.out;
        // Index 0 holds the run inside the host process, index 1 the sandboxed one.
        sequences.push_back(notificationLines(run.out));
    }
    // Two empty lists would also be equal, so the comparison below means something only if
    // notifications were seen.
    EXPECT_FALSE(sequences[0].empty());
    EXPECT_EQ(sequences[0], sequences[1]);
}

TEST(HostProgram, Vst3BundleIsOnePluginFile)
{
    const char* bundle = "/usr/lib/vst3/ZamComp.vst3";
    if (!fs::exists(bundle))
        GTEST_SKIP() << "zam-plugins is not installed";
    TemporaryFolder plugins;
    TemporaryFolder work;
    // The link keeps the .vst3 ending, by which the search must recognise the folder as a plug-in.
    fs::create_directory_symlink(bundle, plugins.path() + "/ZamComp.vst3");
    // The exit code is not checked: the test is about how the bundle is found and opened, not
    // whether this plug-in passes.
    const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, {"test", plugins.path()}, work.path());
    // One entry, created from the bundle (not from the files inside it).
    EXPECT_NE(run.out.find("Testing plugin " + plugins.path() + "/ZamComp.vst3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Successfully created plug-in instance"), std::string::npos) << run.out << run.err;
    // A path that goes on after the bundle's name would mean that the search had descended into
    // it.
    EXPECT_EQ(run.out.find("Testing plugin " + plugins.path() + "/ZamComp.vst3/"), std::string::npos) << run.out;
}

TEST(HostProgram, EmptyFolderPassesNothingAndExitsZero)
{
    TemporaryFolder plugins;
    TemporaryFolder work;
    const HostRun run = runHost(VANTOR_PLUGIN_HOST_64, {"test", plugins.path()}, work.path());
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n\nPassed : 0 Failed: 0 Misbehaving: 0"), std::string::npos) << run.out;
    // The file is compared whole: with no plug-ins, three blank lines separate the heading from
    // the counts, and no other section appears.
    EXPECT_EQ(standin::readText(work.path() + "/test-results.txt"),
              "Passed plugins:\n\n\n\nPassed : 0 Failed: 0 Misbehaving: 0\n");
}

} // namespace
