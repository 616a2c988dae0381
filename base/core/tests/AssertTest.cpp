/*
 * Checks what a failed assertion writes and what happens to the process afterwards. Three
 * process-wide settings steer the outcome: the assertion mode, the INTERACTIVE_ASSERTS variable
 * and the debuggerAttached flag, so tests that change one put it back or change it only in a death
 * test's child. A shell script stands in for the dialog program; its exit status plays the
 * developer's click, and the files it writes show which dialogs were opened and with what
 * arguments. Death tests run their statement in a child process, so only its error stream and
 * files reach the checks.
 */
#include "base/core/object/Assert.h"

#include "TestSupport.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "base/core/text/String.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Gives the id of the calling process. Death tests can't compare with it, because the child that
// writes the text has another id.
std::string pidText() { return std::to_string(getpid()); }

// Keeps a process tag for one scope. The end of the scope sets an empty tag rather than the
// earlier one, so nested scopes would not bring the outer tag back.
class ProcessTagScope {
public:
    explicit ProcessTagScope(const char* tag) { setProcessTag(String(tag)); }
    ~ProcessTagScope() { setProcessTag(String()); }
};

} // namespace

// ---------------------------------------------------------------- texts

TEST(AssertionText, LinesWithAndWithoutTagAndMessage)
{
    // Without a tag the brackets vanish together with the tag. A message goes on the line right
    // below the condition, and an empty one adds no line, so the blank line before "File:" follows
    // the condition directly.
    struct Case {
        const char* tag;
        const char* message;
        std::string expected;
    } cases[] = {
        {"VANTOR_ENGINE", "",
         "Assertion failed in process [VANTOR_ENGINE] " + pidText() +
             "\n\nCondition: x > 0\n\nFile: widget\nLine: 12\n\n(stack trace not available on this platform)"},
        {"", "",
         "Assertion failed in process " + pidText() +
             "\n\nCondition: x > 0\n\nFile: widget\nLine: 12\n\n(stack trace not available on this platform)"},
        {"T", "count went negative",
         "Assertion failed in process [T] " + pidText() +
             "\n\nCondition: x > 0\ncount went negative\n\nFile: widget\nLine: 12\n\n"
             "(stack trace not available on this platform)"},
    };
    // The scope object lives for one pass, so the tag of one case is cleared before the next
    // begins.
    for (const Case& c : cases) {
        ProcessTagScope tag(c.tag);
        EXPECT_EQ(reportAssertion("x > 0", String(c.message), "widget", 12).toStdString(), c.expected) << c.tag;
    }
}

TEST(AssertionText, TagIsReadableAsUtf8)
{
    ProcessTagScope tag("VANTOR_ENGINE");
    EXPECT_STREQ(processTagUtf8(), "VANTOR_ENGINE");
    EXPECT_EQ(processTag().toStdString(), "VANTOR_ENGINE");
}

// ---------------------------------------------------------------- ending the process

TEST(AssertDeathTest, AbortWritesTextAndEnds)
{
    // The child that dies has a process id of its own.
    EXPECT_DEATH(abortWithMessage(String("Fatal state: Failed to release semaphore"), "widget", 12),
                 testing::ContainsRegex("Abort in process [0-9]+\nFatal state: Failed to release semaphore\n"));
    // The tag is set inside the statement, so only the child carries it. A plain substring is
    // matched here because a regular expression would read the square brackets as a character set.
    EXPECT_DEATH(
        {
            setProcessTag(String("VANTOR_ENGINE"));
            abortWithMessage(String("Fatal state: Failed to release semaphore"), "widget", 12);
        },
        HasSubstr("Abort in process [VANTOR_ENGINE] "));
    EXPECT_DEATH(abortWithMessage(String("Fatal state: Failed to release semaphore"), "widget", 12),
                 HasSubstr("\nFatal state: Failed to release semaphore\n\nFile: widget\nLine: 12\n\n"
                           "(stack trace not available on this platform)"));
}

// The crash filter is installed in the child, so missing report files show that an illegal state
// ends the process without a report, not that no filter was there. The child moves into the
// temporary directory first, since report names are relative to the current one. A failed chdir
// also ends the child with a non-zero status, but without the expected text, so the check still
// fails.
TEST(AssertDeathTest, AbortWritesNoCrashReport)
{
    TempDir dir;
    EXPECT_DEATH(
        {
            if (chdir(dir.path().c_str()) != 0)
                std::_Exit(3);
            setProcessTag(String("ABORTTEST"));
            installUnhandledExceptionFilter(crashFilter);
            BASE_ILLEGAL_STATE("broken");
        },
        HasSubstr("Illegal state: broken"));
    EXPECT_FALSE(testsupport::fileExists(dir.file("ABORTTEST.mdmp")));
    EXPECT_FALSE(testsupport::fileExists(dir.file("ABORTTEST.info")));
}

// Closes both ways of carrying on, the dialog and an attached debugger, so the failure has to end
// the process.
TEST(AssertDeathTest, NonInteractiveFailureEnds)
{
    ScopedEnv off("INTERACTIVE_ASSERTS", std::nullopt);
    debuggerAttached = false;
    EXPECT_DEATH(BASE_ASSERT_MSG(1 > 2, String("the message")),
                 HasSubstr("\n\nCondition: 1 > 2\nthe message\n\nFile: "));
}

// Values that merely resemble "true", down to one with a trailing space, leave the dialog off. Had
// it been shown, the scripted answer would let the child carry on, and the death expectation would
// fail.
TEST(AssertDeathTest, OnlyExactlyTrueEnablesTheDialog)
{
    TempDir dir;
    ScopedEnv command("MESSAGE_DIALOG_COMMAND", testsupport::writeDialogScript(dir.file("dialog.sh")));
    ScopedEnv log("DIALOG_LOG", dir.file("log"));
    ScopedEnv answer("ASSERT_ANSWER", "101"); // Skip, were the dialog shown
    debuggerAttached = false;
    for (const char* value : {"TRUE", "1", "yes", "true "}) {
        ScopedEnv interactive("INTERACTIVE_ASSERTS", value);
        EXPECT_DEATH(BASE_ASSERT(1 > 2), HasSubstr("Condition: 1 > 2")) << value;
    }
    // The script would have written this file from within the child, and a file outlasts the
    // child, so the parent can check here that no dialog was opened.
    EXPECT_FALSE(testsupport::fileExists(dir.file("log")));
}

// Unlike an illegal state, a fatal assertion leaves both report files, named after the tag in the
// child's current directory. Only the start of the address is compared, as its digits vary.
TEST(AssertDeathTest, FatalAssertionWritesCrashReport)
{
    TempDir dir;
    EXPECT_DEATH(
        {
            if (chdir(dir.path().c_str()) != 0)
                std::_Exit(3);
            setProcessTag(String("FATALTEST"));
            debuggerAttached = true; // fatal assertions end the process even then
            fatalAssertionFailed("x > 0", String("bad"), "widget", 12);
        },
        HasSubstr("Assertion failed in process [FATALTEST] "));
    const std::string info = testsupport::readFile(dir.file("FATALTEST.info"));
    EXPECT_THAT(info, StartsWith("Unhandled Exception\nExceptionCode:0xc0000420\nExceptionAddress:0x"));
    EXPECT_THAT(testsupport::readFile(dir.file("FATALTEST.mdmp")), HasSubstr("Exception code: 0xc0000420"));
}

// Nothing was pushed in this process, so the first pop already finds the stack empty.
TEST(AssertDeathTest, PoppingEmptyModeStackIsIllegal)
{
    EXPECT_DEATH(popAssertMode(), HasSubstr("Illegal state: Assert mode stack is empty"));
}

// An attached debugger turns the failure into a report: the text still goes to the error stream,
// but the call returns true and the process lives on. The flag is cleared before the checks so
// that later tests don't inherit it.
TEST(Assertion, ContinuesWhenDebuggerAttached)
{
    ScopedEnv off("INTERACTIVE_ASSERTS", std::nullopt);
    debuggerAttached = true;
    testing::internal::CaptureStderr();
    bool skip = false;
    const bool involved = handleAssertionFailure("a == b", String(), "widget", 3, &skip);
    const std::string err = testing::internal::GetCapturedStderr();
    debuggerAttached = false;
    EXPECT_TRUE(involved);
    EXPECT_THAT(err, HasSubstr("Condition: a == b"));
}

// Each condition has a side effect, so a counter still at 0 proves that neither macro evaluated
// its condition while the switch was off.
TEST(Assertion, DisabledAssertionsAreNotEvaluated)
{
    int evaluated = 0;
    assertionsEnabled = false;
    BASE_ASSERT(++evaluated < 0);
    BASE_FATAL_ASSERT(++evaluated < 0, String());
    assertionsEnabled = true;
    EXPECT_EQ(evaluated, 0);
}

// ---------------------------------------------------------------- interactive

class InteractiveAssertTest : public testing::Test {
protected:
    // The flag is process-wide while the fixture is built anew for each test, so it is reset on
    // both sides of a test.
    void SetUp() override { debuggerAttached = false; }
    void TearDown() override { debuggerAttached = false; }

    // Reads the dialog log, where each line is the title of one dialog, in the order they were
    // opened.
    std::vector<std::string> dialogTitles() const
    {
        std::vector<std::string> titles;
        std::istringstream in(testsupport::readFile(mDir.file("log")));
        for (std::string line; std::getline(in, line);)
            titles.push_back(line);
        return titles;
    }

    // Must stay the first member: the initialisers below build paths in this directory. Members
    // are destroyed in reverse order, so the variables go before the directory they point into.
    TempDir mDir;
    ScopedEnv mInteractive{"INTERACTIVE_ASSERTS", "true"};
    ScopedEnv mCommand{"MESSAGE_DIALOG_COMMAND", testsupport::writeDialogScript(mDir.file("dialog.sh"))};
    ScopedEnv mLog{"DIALOG_LOG", mDir.file("log")};
    // No debugger program is configured unless a test sets one of its own.
    ScopedEnv mDebugger{"DEBUGGER_COMMAND", std::nullopt};
};

namespace {
int gSkipAlwaysEvaluations = 0;
bool countedFalse()
{
    ++gSkipAlwaysEvaluations;
    return false;
}
// Holds a single assertion site, so two calls fail at the same place. Two assertions written out
// would be two sites, each with its own silence.
void skipAlwaysSite() { BASE_ASSERT(countedFalse()); }
} // namespace

// Both passes of the loop fail at the same site, and two titles in the log show that Skip is not
// remembered.
TEST_F(InteractiveAssertTest, SkipContinuesAndAsksAgain)
{
    ScopedEnv answer("ASSERT_ANSWER", "101");
    for (int k = 0; k < 2; ++k)
        BASE_ASSERT(1 > 2);
    EXPECT_EQ(dialogTitles(), (std::vector<std::string>{"Assertion Failed", "Assertion Failed"}));
}

// The second call doesn't even evaluate the condition, so the counter stays at 1. The second
// search starts one character past the first hit to show that the notice was written only once.
TEST_F(InteractiveAssertTest, SkipAlwaysReportsOnceAndSilencesTheSite)
{
    ScopedEnv answer("ASSERT_ANSWER", "102");
    testing::internal::CaptureStderr();
    skipAlwaysSite();
    skipAlwaysSite();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gSkipAlwaysEvaluations, 1);
    EXPECT_EQ(dialogTitles().size(), 1u);
    const size_t first = err.find("Assertion ignored: Assertion failed in process ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find("Assertion ignored: ", first + 1), std::string::npos);
}

TEST_F(InteractiveAssertTest, ThrowRaisesWithTheText)
{
    ScopedEnv answer("ASSERT_ANSWER", "103");
    try {
        BASE_ASSERT_MSG(1 > 2, String("why"));
        FAIL() << "no exception";
    } catch (const AssertionFailedException& e) {
        EXPECT_THAT(e.getText().toStdString(), HasSubstr("Condition: 1 > 2\nwhy\n\nFile: "));
    }
}

TEST_F(InteractiveAssertTest, AbortEndsTheProcess)
{
    ScopedEnv answer("ASSERT_ANSWER", "104");
    EXPECT_DEATH(BASE_ASSERT(1 > 2), HasSubstr("Condition: 1 > 2"));
}

// Answers count the buttons from 101 in the order they are shown. 105 is thus the fifth button of
// the assertion dialog, Break, which opens the attach dialog; there 102 is the second button,
// again Break, and sets the flag.
TEST_F(InteractiveAssertTest, BreakThenBreakMarksDebuggerAttached)
{
    ScopedEnv answer("ASSERT_ANSWER", "105");
    ScopedEnv attach("ATTACH_ANSWER", "102");
    bool skip = false;
    EXPECT_TRUE(handleAssertionFailure("1 > 2", String(), "widget", 1, &skip));
    EXPECT_TRUE(debuggerAttached.load());
    EXPECT_EQ(dialogTitles(), (std::vector<std::string>{"Assertion Failed", "Attach debugger"}));

    // Without the dialog, a later failure now continues.
    ScopedEnv off("INTERACTIVE_ASSERTS", std::nullopt);
    EXPECT_TRUE(handleAssertionFailure("1 > 2", String(), "widget", 2, &skip));
}

TEST_F(InteractiveAssertTest, LaunchDebuggerRunsTheConfiguredProgram)
{
    ScopedEnv attach("ATTACH_ANSWER", "103");
    const std::string record = mDir.file("debugger-args");
    testsupport::writeFile(mDir.file("debugger.sh"), "#!/bin/sh\nprintf '%s ' \"$@\" > '" + record + "'\n", true);
    ScopedEnv debugger("DEBUGGER_COMMAND", mDir.file("debugger.sh"));
    attachDebuggerDialog();
    EXPECT_TRUE(debuggerAttached.load());
    EXPECT_EQ(testsupport::readFile(record), "-p " + pidText() + " ");
}

// With no program configured, choosing to launch only writes a notice; the flag stays false, so
// later failures are not treated as if a debugger were there.
TEST_F(InteractiveAssertTest, LaunchDebuggerWithoutOneContinues)
{
    ScopedEnv attach("ATTACH_ANSWER", "103");
    testing::internal::CaptureStderr();
    attachDebuggerDialog();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(debuggerAttached.load());
    EXPECT_THAT(err, HasSubstr("No debugger to launch: DEBUGGER_COMMAND is not set"));
}

// The script writes one argument per line. The last of the three closing newlines is therefore the
// script's, and the message itself ends with two.
TEST_F(InteractiveAssertTest, AttachDialogTextAndContinue)
{
    ScopedEnv attach("ATTACH_ANSWER", "104");
    ScopedEnv args("DIALOG_ARGS", mDir.file("args"));
    attachDebuggerDialog();
    EXPECT_FALSE(debuggerAttached.load());
    EXPECT_EQ(testsupport::readFile(mDir.file("args")),
              std::string("-geometry\n400x300\n-title\nAttach debugger\n-buttons\n"
                          "Abort,Break,Launch Debugger,Continue\n-default\nLaunch Debugger\n"
                          "You can now attach a debugger to process ") +
                  pidText() +
                  ":\n\nClick Break if you have manually attached a debugger to this process\n\n"
                  "Click Launch Debugger to launch a debugger and connect to this process.\n\n\n");
}

TEST_F(InteractiveAssertTest, AssertionDialogArguments)
{
    ScopedEnv args("DIALOG_ARGS", mDir.file("args"));
    ScopedEnv answer("ASSERT_ANSWER", "101");
    bool skip = false;
    handleAssertionFailure("1 > 2", String(), "widget", 7, &skip);
    // Tag and process id are the same as in the failure above, so building the text again gives
    // exactly what the dialog was handed.
    const std::string text = reportAssertion("1 > 2", String(), "widget", 7).toStdString();
    EXPECT_EQ(testsupport::readFile(mDir.file("args")),
              std::string("-geometry\n800x400\n-title\nAssertion Failed\n-buttons\n"
                          "Skip,Skip Always,Throw,Abort,Break\n-default\nBreak\n") +
                  text + "\n");
}

// Only the top of the mode stack counts, and each pop uncovers the mode below it. The interactive
// mode brings up the dialog although the variable is absent.
TEST_F(InteractiveAssertTest, ModeThreeShowsTheDialogWithoutTheVariable)
{
    ScopedEnv off("INTERACTIVE_ASSERTS", std::nullopt);
    ScopedEnv answer("ASSERT_ANSWER", "101");
    EXPECT_EQ(currentAssertMode(), ASSERT_MODE_DEFAULT);
    pushAssertMode(1);
    pushAssertMode(ASSERT_MODE_INTERACTIVE);
    EXPECT_EQ(currentAssertMode(), ASSERT_MODE_INTERACTIVE);
    BASE_ASSERT(1 > 2);
    popAssertMode();
    EXPECT_EQ(currentAssertMode(), 1);
    popAssertMode();
    EXPECT_EQ(currentAssertMode(), ASSERT_MODE_DEFAULT);
    EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Assertion Failed"});
}

// Holds a dialog open on another thread so that the flag can be seen while it is set. The script
// first creates a marker file and then blocks reading the fifo; writing to the fifo lets it exit
// with 101, Skip, so the failing thread carries on.
TEST_F(InteractiveAssertTest, DialogOpenFlagWhileDeveloperIsAsked)
{
    const std::string started = mDir.file("started");
    const std::string fifo = mDir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::writeFile(mDir.file("blocking.sh"),
                           "#!/bin/sh\n: > '" + started + "'\nread line < '" + fifo + "'\nexit 101\n", true);
    ScopedEnv command("MESSAGE_DIALOG_COMMAND", mDir.file("blocking.sh"));
    EXPECT_FALSE(debugDialogOpen());
    std::thread failing([] {
        bool skip = false;
        handleAssertionFailure("1 > 2", String(), "widget", 1, &skip);
    });
    // Waits for the marker at most 1000 times 10 ms, about ten seconds, rather than for ever if
    // the script never starts.
    for (int k = 0; k < 1000 && !testsupport::fileExists(started); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(debugDialogOpen());
    testsupport::writeFile(fifo, "go\n");
    // The flag may be checked again only after the join, when the failing thread has left its
    // dialog.
    failing.join();
    EXPECT_FALSE(debugDialogOpen());
}
