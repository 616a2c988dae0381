/*
 * Checks how a message dialog is shown by an external program and how it falls back to a text
 * prompt. The argument tests look at the command line alone. The fixture tests point
 * MESSAGE_DIALOG_COMMAND at a script and turn its exit code into a button value, or let it fail so
 * that standard input answers instead. The prompt tests feed consolePrompt from string streams,
 * and the last one runs the same prompt in a child process over pipes.
 */
#include "base/core/system/MessageDialog.h"

#include "TestSupport.h"
#include "base/core/io/Streams.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testing::HasSubstr;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

MessageDialog colourDialog()
{
    MessageDialog d;
    d.mTitle = String("Colour");
    d.mMessage = String("Pick a colour");
    d.mButtonLabels = {String("Red"), String("Green"), String("Blue")};
    // The values differ from the button numbers, so a returned index cannot pass for a value. The
    // default is the last button, which sets it apart from a fallback to the first.
    d.mButtonValues = {10, 20, 30};
    d.mHasDefault = true;
    d.mDefaultValue = 30;
    return d;
}

std::vector<std::string> texts(const std::vector<String>& strings)
{
    std::vector<std::string> out;
    for (const String& s : strings)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

TEST(MessageDialogArguments, Forms)
{
    MessageDialog d = colourDialog();
    EXPECT_EQ(texts(messageDialogArguments(d, String("qmessage"))),
              (std::vector<std::string>{"qmessage", "-geometry", "400x300", "-title", "Colour", "-buttons",
                                        "Red,Green,Blue", "-default", "Blue", "Pick a colour"}));

    // An empty title has a stand-in; a default that matches no value names the first button.
    d.mTitle = String();
    // No button has the value 99, so the first label, Red, is named.
    d.mDefaultValue = 99;
    d.mWidth = 800;
    d.mHeight = 400;
    EXPECT_EQ(texts(messageDialogArguments(d, String("p"))),
              (std::vector<std::string>{"p", "-geometry", "800x400", "-title", "Debug Message Dialog", "-buttons",
                                        "Red,Green,Blue", "-default", "Red", "Pick a colour"}));

    // Without a default the whole -default pair is left out, not passed empty.
    d.mHasDefault = false;
    EXPECT_EQ(texts(messageDialogArguments(d, String("p"))),
              (std::vector<std::string>{"p", "-geometry", "800x400", "-title", "Debug Message Dialog", "-buttons",
                                        "Red,Green,Blue", "Pick a colour"}));
}

class DialogProgramTest : public testing::Test {
protected:
    // Must be declared before mCommand, whose initializer already asks it for a path; members are
    // built in this order.
    TempDir mDir;
    ScopedEnv mCommand{"MESSAGE_DIALOG_COMMAND", testsupport::writeDialogScript(mDir.file("dialog.sh"))};
};

TEST_F(DialogProgramTest, ExitCodeChoosesTheButtonByIndex)
{
    // The exit code is 101 plus the button's index: 102 means index 1, Green, and gives 20.
    for (auto [code, value] : {std::pair{"101", 10}, {"102", 20}, {"103", 30}}) {
        ScopedEnv answer("DIALOG_ANSWER", code);
        EXPECT_EQ(showMessageDialog(colourDialog()), value) << code;
    }
}

TEST_F(DialogProgramTest, BadExitCodeFallsBackToTheConsole)
{
    // 100 lies just below the first button and 104 just past the third, so both ends of the range
    // are covered; 0, the usual success code, is no answer either.
    for (const char* code : {"0", "100", "104", "255"}) {
        ScopedEnv answer("DIALOG_ANSWER", code);
        // Button 2 gives 20, which is not the default 30, so the result shows that this line was
        // really read.
        testsupport::ScopedStdin input("2\n");
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int32_t value = showMessageDialog(colourDialog());
        // Both captures end before the first check, so that a failure message reaches the real
        // output.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(value, 20) << code;
        EXPECT_THAT(err, HasSubstr(mDir.file("dialog.sh") + " returned a bad exit code\n")) << code;
        EXPECT_THAT(out, HasSubstr("Colour\n\nPick a colour\n    1: Red\n    2: Green\n    3: Blue\n")) << code;
    }
}

TEST_F(DialogProgramTest, MissingProgramFallsBackToTheConsole)
{
    // Replaces the fixture's script for this test with a path inside the temporary directory where
    // no file was made.
    ScopedEnv command("MESSAGE_DIALOG_COMMAND", mDir.file("missing-dialog"));
    testsupport::ScopedStdin input("1\n");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int32_t value = showMessageDialog(colourDialog());
    // Called only to end the capture; the prompt text is not checked here.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, 10);
    EXPECT_THAT(err, HasSubstr("Error invoking " + mDir.file("missing-dialog") + ": Could not spawn process: " +
                               mDir.file("missing-dialog") + " Reason: No such file or directory"));
}

TEST(ConsolePrompt, Answers)
{
    struct Case {
        const char* input;
        int32_t expected;
        std::vector<std::string> outputParts;
    } cases[] = {
        {"3\n", 30, {"    3: Blue\n"}},
        {"  2 \r\n", 20, {}},
        {"\n", 30, {}}, // the default
        {"0\n4\n1\n", 10, {"Please enter a valid choice\n    1: Red", "Please enter a valid choice\n"}},
        {"abc\n2\n", 20, {"Invalid choice: Invalid number: abc\n    1: Red"}},
        {"", 30, {}},    // no input at all: the default
        {"9\n", 30, {}}, // input ends after a bad choice
    };
    for (const Case& c : cases) {
        StringInputStream in{String(c.input)};
        StringOutputStream out;
        EXPECT_EQ(consolePrompt(colourDialog(), in, out), c.expected) << c.input;
        const std::string text = out.toString().toStdString();
        EXPECT_THAT(text, testing::StartsWith("Colour\n\nPick a colour\n    1: Red\n    2: Green\n    3: Blue\n"));
        for (const std::string& part : c.outputParts)
            EXPECT_THAT(text, HasSubstr(part)) << c.input;
    }
}

TEST(ConsolePrompt, EmptyLineWithoutDefaultIsInvalid)
{
    MessageDialog d = colourDialog();
    // With no default to fall back on, the empty line is treated as a bad number and the prompt
    // asks again; 3 then gives 30.
    d.mHasDefault = false;
    d.mTitle = String();
    StringInputStream in{String("\n3\n")};
    StringOutputStream out;
    EXPECT_EQ(consolePrompt(d, in, out), 30);
    const std::string text = out.toString().toStdString();
    EXPECT_THAT(text, testing::StartsWith("Pick a colour\n"));
    EXPECT_THAT(text, HasSubstr("Invalid choice: "));
}

TEST(ConsolePrompt, OneButtonOrNoneWaitsForEnter)
{
    MessageDialog d;
    d.mMessage = String("Done");
    d.mButtonLabels = {String("OK")};
    d.mButtonValues = {7};
    {
        StringInputStream in{String("anything\n")};
        StringOutputStream out;
        // With a single button there is nothing to choose: the line's content is ignored and the
        // button's value returned, without a numbered list.
        EXPECT_EQ(consolePrompt(d, in, out), 7);
        EXPECT_EQ(out.toString().toStdString(), "Done\nPress enter to continue");
    }
    d.mButtonLabels.clear();
    d.mButtonValues.clear();
    StringInputStream in{String()};
    StringOutputStream out;
    // With no button there is no value to return, so the result is 0, also when the input is
    // already at its end.
    EXPECT_EQ(consolePrompt(d, in, out), 0);
}

TEST(ConsolePrompt, PipedStandardInputAnswersInAChild)
{
    struct Case {
        const char* input;
        const char* answer;
    } cases[] = {{"2\n", "answer=20\n"}, {"0\nx\n1\n", "answer=10\n"}, {"\n", "answer=30\n"}, {"", "answer=30\n"}};
    for (const Case& c : cases) {
        const testsupport::ProcessResult r = testsupport::runWithPipes(
            {PROCESS_TEST_HELPER, "prompt"}, c.input, {"MESSAGE_DIALOG_COMMAND=/nonexistent/dialog-program"});
        // The exit status has a meaning only after a normal exit, so a child ended by a signal
        // stops the test here.
        ASSERT_TRUE(WIFEXITED(r.status)) << c.input;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_THAT(r.output, HasSubstr("Colour\n\nPick a colour\n    1: Red\n    2: Green\n    3: Blue\n"));
        // The answer is the last thing the child prints, after all prompts: for "0", "x", "1" two
        // refusals come first, then 10.
        EXPECT_THAT(r.output, testing::EndsWith(c.answer)) << c.input;
    }
}
