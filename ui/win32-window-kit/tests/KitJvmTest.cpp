/*
 * Runs Java driver classes against the native library and judges each run by its result and its
 * error output. Most tests pass a library name and a scenario name to a driver through runOn,
 * which fixes the display and the locale. The KitJvm fixture supplies a virtual X server, while
 * the tests outside it run with an empty display name. The scenarios themselves live in the
 * drivers, so a failure here is read from the description of the result. A last group starts a
 * driver on class paths that each lack one class or member and expects the process to end with a
 * matching message.
 */
#include "testing/display/VirtualDisplay.h"
#include "testing/jvm/JavaRunner.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using standin::jvm::JavaOptions;
using standin::jvm::JavaResult;
using standin::jvm::runJava;

constexpr const char* kLibrary = "win32-window-kit";
// The library with the test natives (windows, the other X clients).
constexpr const char* kTestingLibrary = "win32-window-kit-testing";

// A machine on the X server of display ("" for none), with the built-in
// input method of a UTF-8 locale whatever the machine running the tests uses.
JavaResult runOn(const std::string& display, const std::vector<std::string>& arguments,
                 const std::string& classPath = VANTOR_JAVA_CLASS_PATH, const std::string& mainClass = "KitDriver")
{
    // The options are built anew for each run, so environment entries set for one run do not reach
    // the next.
    JavaOptions options(classPath, VANTOR_UI_LIBRARY_DIR);
    options.environment["DISPLAY"] = display;
    options.environment["LANG"] = "C.UTF-8";
    options.environment["LC_ALL"] = "C.UTF-8";
    options.environment["XMODIFIERS"] = "@im=none";
    return runJava(options, mainClass, arguments);
}

// Every case has an X server of its own: Xvfb -screen 0 1920x1080x24 -dpi 144.
class KitJvm : public ::testing::Test {
protected:
    // The server's name is asked for at each run, which ties the driver to this test's own server
    // and keeps tests apart.
    JavaResult run(const std::vector<std::string>& arguments) { return runOn(mServer.name(), arguments); }
    // A scenario of the window natives' driver.
    JavaResult runWindows(const std::vector<std::string>& arguments)
    {
        // WindowDriver gets the library name as its first argument and the scenario after it, so
        // callers of runWindows give only the scenario and its parameters.
        std::vector<std::string> all{kTestingLibrary};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runOn(mServer.name(), all, VANTOR_JAVA_CLASS_PATH, "WindowDriver");
    }

    // GoogleTest makes a new fixture object for each test, so the server is up before the body
    // runs and goes with the fixture afterwards.
    standin::VirtualDisplay mServer{{1920, 1080, 24, 144}};
};

void expectPasses(const JavaResult& result)
{
    // Both checks are EXPECTs, so a caller goes on after a failure and still reaches its own
    // clean-up, such as removing a temporary folder.
    EXPECT_TRUE(result.passed()) << result.describe();
    // No request of the kit's failed along the way.
    EXPECT_EQ(result.err.find("X error"), std::string::npos) << result.describe();
}

TEST_F(KitJvm, TheLibrarysOwnNativesScreensMetricsAndJobs)
{
    const JavaResult result = run({kLibrary, "basics"});
    expectPasses(result);
    // The job that threw was described, and the loop went on.
    EXPECT_NE(result.err.find("java.lang.IllegalStateException: thrown on the event thread"), std::string::npos)
        << result.describe();
}

TEST_F(KitJvm, CreateBeforeInitIsRefused) { expectPasses(run({kLibrary, "no-init"})); }

TEST(KitWithoutServer, CreateWithoutAServerIsRefused) { expectPasses(runOn("", {kLibrary, "no-display"})); }

TEST_F(KitJvm, ScreensFollowResourcesAndMonitors) { expectPasses(run({kTestingLibrary, "screens"})); }
TEST_F(KitJvm, KeysCharactersAndDeadKeys) { expectPasses(run({kTestingLibrary, "keys"})); }
TEST_F(KitJvm, ButtonsGrabMotionWheelAndSideButtons) { expectPasses(run({kTestingLibrary, "mouse"})); }
TEST_F(KitJvm, HitTestingMovesAndResizesThroughTheWindowManager)
{
    expectPasses(run({kTestingLibrary, "hit-testing"}));
}
TEST_F(KitJvm, GeometryVisibilityStateAndClose) { expectPasses(run({kTestingLibrary, "window-state"})); }
TEST_F(KitJvm, TheClipboardReport) { expectPasses(run({kTestingLibrary, "clipboard"})); }

TEST_F(KitJvm, TitledAndPopupWindowsTheirPropertiesGeometryAndCaptionAreas) { expectPasses(runWindows({"windows"})); }
TEST_F(KitJvm, WindowStatesWithoutAWindowManager) { expectPasses(runWindows({"window-state"})); }
TEST_F(KitJvm, WindowStatesAsRequestsToTheWindowManager) { expectPasses(runWindows({"managed-window-state"})); }
TEST_F(KitJvm, SurfacesBackBuffersBlitsAndFonts) { expectPasses(runWindows({"surfaces"})); }
TEST_F(KitJvm, WhatTheApplicationCopiesIsServed) { expectPasses(runWindows({"clipboard"})); }
TEST_F(KitJvm, OutgoingDragsToAnotherClientAndOurOwnWindows) { expectPasses(runWindows({"drag-out"})); }
TEST_F(KitJvm, IncomingDragsFromAnotherClient) { expectPasses(runWindows({"drag-in"})); }

TEST_F(KitJvm, BuiltInRegisteredAndHiddenCursors)
{
    // mkdtemp writes the name it chose over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/vantor-cursors-XXXXXX";
    // A fatal check, because without the folder the driver would get a path that does not exist.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    expectPasses(runWindows({"cursors", folder}));
    std::filesystem::remove_all(folder);
}

// A stand-in zenity first on PATH: it writes its arguments, one a line, to
// "arguments"; its first run waits for the file "go" (made by a job on the
// event thread while the dialog is open) and prints a path, later runs
// answer "cancelled".
TEST_F(KitJvm, FileDialogsScriptedAndThroughZenity)
{
    char folder[] = "/tmp/vantor-dialogs-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    {
        // The inner block closes the stream, so the whole script is on disk before it is run.
        std::ofstream script(dir + "/zenity");
        // The first run makes "answered" before it waits, which is how later runs know to exit
        // with 1. The wait is at most 80 rounds of 0.05 seconds, about 4 seconds. If "go" has not
        // come by then, the script prints a path named the-loop-did-not-run, so a blocked event
        // loop shows up as a wrong answer and not as a hang.
        script << "#!/bin/sh\n"
               << ": > '" << dir << "/arguments'\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << dir << "/arguments'; done\n"
               << "if [ -e '" << dir << "/answered' ]; then exit 1; fi\n"
               << ": > '" << dir << "/answered'\n"
               << "for i in $(seq 80); do [ -e '" << dir << "/go' ] && break; sleep 0.05; done\n"
               << "[ -e '" << dir << "/go' ] || { echo /tmp/the-loop-did-not-run; exit 0; }\n"
               << "echo '/tmp/saved name'\n";
    }
    // A file written through a stream has no execute permission, and the script could not be
    // started without it.
    std::filesystem::permissions(dir + "/zenity", std::filesystem::perms::owner_all);
    JavaOptions options(VANTOR_JAVA_CLASS_PATH, VANTOR_UI_LIBRARY_DIR);
    options.environment["DISPLAY"] = mServer.name();
    // The folder comes first so that its zenity wins over an installed one. The system folders
    // stay on the path because the script itself uses seq and sleep.
    options.environment["PATH"] = dir + ":/usr/bin:/bin";
    const JavaResult result = runJava(options, "WindowDriver", {kTestingLibrary, "dialogs", dir});
    expectPasses(result);
    std::filesystem::remove_all(dir);
}

TEST_F(KitJvm, TheLoopEndsWhenTheServerGoes)
{
    // The driver gets the server's process id, so that the server can be ended from inside the
    // scenario while the connection is open.
    const JavaResult result = run({kTestingLibrary, "connection-lost", std::to_string(mServer.processId())});
    expectPasses(result);
    EXPECT_NE(result.err.find("the connection to the X server is lost"), std::string::npos) << result.describe();
}

// One case of a failed lookup: the suffix of the test's name, a class path that lacks one item,
// and the message expected for it.
struct MissingMember {
    const char* name;
    const char* classPath;
    const char* line;
};

class KitInit : public ::testing::TestWithParam<MissingMember> {};

// The set-up needs no server.
TEST_P(KitInit, AMissingClassOrMemberEndsTheProcessWithItsLine)
{
    // No arguments are passed, so what differs between the cases is the class path alone.
    const JavaResult result = runOn("", {}, GetParam().classPath, "InitDriver");
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    // The expected text ends in a newline, so a message with anything more after the signature or
    // class name does not match.
    EXPECT_NE(result.err.find(GetParam().line), std::string::npos) << result.describe();
    // The exit code alone could come from a later failure, so the driver must also not have
    // reported success.
    EXPECT_FALSE(result.saidOk()) << result.describe();
}

// The last argument names the cases after their first field, giving Class, Method and Field in
// place of 0, 1 and 2. GoogleTest needs these names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lookups, KitInit,
    ::testing::Values(MissingMember{"Class", VANTOR_JAVA_CLASS_PATH_WITHOUT_SURFACE,
                                    "Could not find class com/vantor/win32_window_kit/Win32CairoSurface\n"},
                      MissingMember{"Method", VANTOR_JAVA_CLASS_PATH_WITHOUT_METHOD,
                                    "Could not find method handleWindowHiddenEvent with signature ()V\n"},
                      MissingMember{"Field", VANTOR_JAVA_CLASS_PATH_WITHOUT_FIELD,
                                    "Could not find field mWindowId with signature J\n"}),
    [](const ::testing::TestParamInfo<MissingMember>& param) { return std::string(param.param.name); });

// The counterpart of the KitInit cases: the same driver on the full class path must pass, which
// shows that those cases fail because of the missing item.
TEST(KitWithoutServer, InitRunsWithEverythingInPlace)
{
    expectPasses(runOn("", {}, VANTOR_JAVA_CLASS_PATH, "InitDriver"));
}

} // namespace
