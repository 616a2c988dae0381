/*
 * Checks the desktop functions against facilities the tests control or can measure themselves. A
 * fake xdg-open placed first on PATH logs how it was called, a virtual X display receives the
 * close requests, and kernel queries confirm the process facts. Effects that arrive from another
 * process or through the X server are polled for with a ten-second deadline, so a lost one fails
 * the test instead of hanging it.
 */
#include "ui/core-platform/Desktop.h"

#include "base/core/tests/TestSupport.h"
#include "testing/display/VirtualDisplay.h"

#include "gtest/gtest.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

// Rereads the file until its last line, "end", has arrived, so a half-written log is not returned.
// On timeout the placeholder text makes the caller's comparison fail.
std::string waitForFile(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("end\n") != std::string::npos)
            return text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(nothing written)";
}

// An "xdg-open" first on PATH that writes its arguments and folder to a file.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        mLog = mFolder.path() + "/log";
        const std::string script = mFolder.path() + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\n{ echo \"argc $#\"; for a in \"$@\"; do echo \"arg $a\"; done; echo \"pwd "
                                 "$(pwd)\"; echo end; } > "
                              << mLog << "\n";
        // The execute permission is needed for the script to be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        // The fake's folder comes first, so it is found before any installed xdg-open.
        mSearchPath = mFolder.path() + ":" + (old ? old : "");
        mPath = std::make_unique<ScopedEnv>("PATH", mSearchPath);
    }

    testsupport::TempDir mFolder;
    std::string mLog;
    std::string mSearchPath;
    // Declared last and so destroyed first, before the string and the folder that its PATH value
    // refers to.
    std::unique_ptr<ScopedEnv> mPath;
};

TEST_F(FakeOpener, TheFileArrivesAsOneArgumentWithoutAShell)
{
    // A shell would split this name at the spaces and the semicolon and expand the rest; "argc 1"
    // with the unchanged text shows that none did.
    const std::string file = "/tmp/a file; with $(shell) `words` & more";
    ASSERT_TRUE(ui::core_platform::openWithDesktop("open", file, "", mFolder.path()));
    EXPECT_EQ(waitForFile(mLog), "argc 1\narg " + file + "\npwd " + mFolder.path() + "\nend\n");
}

TEST_F(FakeOpener, RelativePathsThatLookLikeOptionsStayPaths)
{
    // The expected "./" prefix keeps the name from being read as an option, and the empty
    // operation is accepted here.
    ASSERT_TRUE(ui::core_platform::openWithDesktop("", "--help", "", ""));
    EXPECT_NE(waitForFile(mLog).find("argc 1\narg ./--help\n"), std::string::npos);
}

TEST_F(FakeOpener, UnknownOperationsParametersAndMissingFoldersAreRefused)
{
    EXPECT_FALSE(ui::core_platform::openWithDesktop("print", "/tmp/x", "", ""));
    EXPECT_FALSE(ui::core_platform::openWithDesktop("open", "/tmp/x", "--flag", ""));
    EXPECT_FALSE(ui::core_platform::openWithDesktop("open", "", "", ""));
    EXPECT_FALSE(ui::core_platform::openWithDesktop("open", "/tmp/x", "", mFolder.path() + "/missing"));
    EXPECT_TRUE(ui::core_platform::openWithDesktop("explore", "/tmp", "", ""));
    // The newline matters: "arg /tmp\n" matches the explore call but not a log left by one of the
    // refused "/tmp/x" calls.
    EXPECT_NE(waitForFile(mLog).find("arg /tmp\n"), std::string::npos);
}

TEST(Desktop, AMissingOpenerIsReportedAsAFailure)
{
    const ScopedEnv path("PATH", std::string("/nonexistent-folder"));
    EXPECT_FALSE(ui::core_platform::openWithDesktop("open", "/tmp/x", "", ""));
}

TEST(CloseRequest, AWindowReceivesDeleteWindowAndABadWindowIsAFailure)
{
    const standin::VirtualDisplay server;
    const ScopedEnv display("DISPLAY", server.name());
    Display* connection = XOpenDisplay(server.name().c_str());
    ASSERT_NE(connection, nullptr) << server.name();
    const Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 100, 100, 0, 0, 0);
    Atom deleteWindow = XInternAtom(connection, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(connection, window, &deleteWindow, 1);
    // Xlib buffers requests, so without this round trip the window might not yet exist on the
    // server when sendCloseRequest names it.
    XSync(connection, False);

    EXPECT_TRUE(ui::core_platform::sendCloseRequest(window));
    XEvent event{};
    bool received = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!received && std::chrono::steady_clock::now() < deadline) {
        // This check returns at once when no such event is queued, which lets the loop honour its
        // deadline. ClientMessage events need no event mask, so none was selected for the window.
        if (XCheckTypedWindowEvent(connection, window, ClientMessage, &event))
            received = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(event.xclient.message_type, XInternAtom(connection, "WM_PROTOCOLS", False));
    EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[0]), deleteWindow);

    // No such window: reported, and the process goes on.
    EXPECT_FALSE(ui::core_platform::sendCloseRequest(window + 0x100000));
    EXPECT_FALSE(ui::core_platform::sendCloseRequest(0));
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

TEST(CloseRequest, WithoutADisplayNothingIsSent)
{
    const ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_FALSE(ui::core_platform::sendCloseRequest(0x400001));
}

TEST(ProcessFacts, MemoryUsageCountsAnonymousPagesInUse)
{
    const int64_t before = ui::core_platform::processMemoryUsage();
    ASSERT_GT(before, 0);
    std::vector<char> block(64 << 20);
    // One write every 4096 bytes touches the whole block, so that its pages are really in use when
    // the second reading is taken.
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = 1;
    const int64_t after = ui::core_platform::processMemoryUsage();
    // Asking for 48 of the 64 MiB leaves room for other memory given back between the two
    // readings.
    EXPECT_GE(after - before, int64_t{48} << 20);
    EXPECT_EQ(block[4096], 1);
}

TEST(ProcessFacts, BackgroundIoPutsOnlyTheCallingThreadIntoTheIdleClass)
{
    // The arguments 1 and 0 select the calling thread, so the lambda's answer depends on which
    // thread runs it. The priority class sits above the low 13 bits of the result.
    auto ioClass = [] { return static_cast<int>(::syscall(SYS_ioprio_get, 1, 0) >> 13); };
    const int mine = ioClass();
    int inThread = -1;
    std::thread worker([&] {
        EXPECT_TRUE(ui::core_platform::setBackgroundIoPriority());
        inThread = ioClass();
    });
    // Joining first makes inThread safe to read and ensures the change has happened before this
    // thread's own class is checked again.
    worker.join();
    EXPECT_EQ(inThread, 3);
    EXPECT_EQ(ioClass(), mine);
}

TEST(ProcessFacts, ComputerNameIsTheHostName)
{
    char name[256] = {};
    // Passing one byte less than the array leaves the final zero in place even if the name fills
    // the rest.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(ui::core_platform::computerName(), std::string(name));
}

} // namespace
