/*
 * Checks where the launcher's error box goes: to a zenity window when there is a display,
 * otherwise to standard error. A shell script placed first on PATH stands in for zenity and
 * records its arguments, so a test compares either that file or the captured standard error. The
 * environment decides the route, and each test overrides single variables on top of the fixture's.
 */
#include "launcher/LauncherError.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace launcher {
namespace {

using base::core::String;
using testsupport::ScopedEnv;

// A "zenity" first on PATH that writes its arguments, one a line, to a file
// and exits with $ZENITY_EXIT.
class FakeZenity : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeFile(mFolder.file("zenity"),
                               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + mArguments +
                                   "\nexit \"${ZENITY_EXIT:-0}\"\n",
                               true);
        const char* path = std::getenv("PATH");
        mPath = std::make_unique<ScopedEnv>("PATH", mFolder.path() + ":" + (path ? path : ""));
    }

    std::string showCapturingStderr(const String& text, bool withSystemError)
    {
        ::testing::internal::CaptureStderr();
        showLauncherError(text, withSystemError);
        return ::testing::internal::GetCapturedStderr();
    }

    testsupport::TempDir mFolder;
    // Declared after the folder because its initializer asks the folder for the path.
    const std::string mArguments = mFolder.file("arguments");
    std::unique_ptr<ScopedEnv> mPath;
    // Must be unset here: when set, it sends boxes to standard error even with a display.
    ScopedEnv mTest{"VANTOR_LAUNCHER_TEST", std::nullopt};
    // No server needs to run under this name, since the script never opens a display.
    ScopedEnv mDisplay{"DISPLAY", std::string(":77")};
    ScopedEnv mWayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(FakeZenity, WithADisplayTheBoxIsZenityWithTheTextAsOneArgument)
{
    // Markup, shell syntax and a line break must all arrive literally. The line break makes this
    // one argument fill two lines of the recorded file.
    const String text("<b>&amp;</b> $(not run) `either`\n-- and a second line");
    EXPECT_EQ(showCapturingStderr(text, false), "");
    EXPECT_EQ(testsupport::readFile(mArguments),
              "--error\n--no-markup\n--title=Vantor Studio\n--text=" + text.toStdString() + "\n");
}

TEST_F(FakeZenity, ABoxThatZenityCouldNotShowGoesToStandardError)
{
    // The script runs but reports a failure; further down, PATH has no zenity to start at all.
    // Both end in the same text on standard error.
    const ScopedEnv exit("ZENITY_EXIT", std::string("255"));
    EXPECT_EQ(showCapturingStderr(String("Couldn't locate JRE.\n"), false), "Vantor Studio: Couldn't locate JRE.\n");
    const ScopedEnv path("PATH", std::string("/nonexistent"));
    EXPECT_EQ(showCapturingStderr(String("Couldn't locate JRE.\n"), false), "Vantor Studio: Couldn't locate JRE.\n");
}

TEST_F(FakeZenity, WithoutADisplayOrInTestsBoxesGoToStandardError)
{
    {
        const ScopedEnv display("DISPLAY", std::nullopt);
        EXPECT_EQ(showCapturingStderr(String("no display"), false), "Vantor Studio: no display\n");
    }
    {
        const ScopedEnv display("DISPLAY", std::nullopt);
        // A Wayland display alone is enough for the window.
        const ScopedEnv wayland("WAYLAND_DISPLAY", std::string("wayland-0"));
        EXPECT_EQ(showCapturingStderr(String("wayland"), false), "");
        EXPECT_TRUE(testsupport::fileExists(mArguments));
    }
    // Removes the record of the block above, so that the last check can tell that zenity was not
    // started again.
    std::remove(mArguments.c_str());
    const ScopedEnv test("VANTOR_LAUNCHER_TEST", std::string("1"));
    EXPECT_EQ(showCapturingStderr(String("in a test"), false), "Vantor Studio: in a test\n");
    EXPECT_FALSE(testsupport::fileExists(mArguments));
}

TEST_F(FakeZenity, TheSystemErrorIsTheOneBeforeTheBox)
{
    const ScopedEnv test("VANTOR_LAUNCHER_TEST", std::string("1"));
    errno = ENOENT;
    EXPECT_EQ(showCapturingStderr(String("Couldn't get module filename.\n"), true),
              "Vantor Studio: Couldn't get module filename.\n\nERROR: No such file or directory [2]\n");
}

} // namespace
} // namespace launcher
