// The assertion hook: the message it composes, the exception's copies, and
// the exception thrown from the hook through frames of C code built by
// outside compilers with -fexceptions.
#include "tresk/lang/tests/JudgeLibrary.h"

#include "tresk/lang/AssertionHook.h"

#include "base/core/text/String.h"

#include <gtest/gtest.h>

#include <string>

namespace tresk::lang::tests {
namespace {

using tresk::TreskAssertionFailedException;

TEST(TreskAssertionFailedException, ComposesTheMessageFromConditionPositionAndText)
{
    struct Case {
        const char* condition;
        const char* text;
        int32_t line;
        int32_t column;
        const char* message;
    };
    // Null and empty text both leave out the ", msg: " part. A single space counts as text, so the
    // last message ends in two spaces: one from the separator and one from the text.
    const Case cases[] = {
        {"x > 0", nullptr, 7, 12, "Tresk Assertion Failed: (x > 0) line 7:12"},
        {"x > 0", "", 7, 12, "Tresk Assertion Failed: (x > 0) line 7:12"},
        {"gain <= 1", "too loud", 120, 4, "Tresk Assertion Failed: (gain <= 1) line 120:4, msg: too loud"},
        {"ok", "", 0, 0, "Tresk Assertion Failed: (ok) line 0:0"},
        {"", " ", 1, 1, "Tresk Assertion Failed: () line 1:1, msg:  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const TreskAssertionFailedException e(c.condition, c.text, c.line, c.column);
        EXPECT_EQ(e.getMessage().toStdString(), c.message);
        EXPECT_EQ(e.getCondition(), c.condition);
        // EXPECT_EQ compares char pointers by address, not by characters, so a null text has to
        // come back as null and not as an empty string.
        EXPECT_EQ(e.getText(), c.text);
        EXPECT_EQ(e.getLine(), c.line);
        EXPECT_EQ(e.getColumn(), c.column);
    }
}

TEST(TreskAssertionFailedException, DecodesConditionAndTextAsUtf8)
{
    // "ä ≥ 0" and "zu groß", spelled in UTF-8 bytes.
    const TreskAssertionFailedException e("\xc3\xa4 \xe2\x89\xa5 0", "zu gro\xc3\x9f", 3, 9);
    // A char32_t string holds one element per code point. The condition is 8 bytes but 5 code
    // points, so decoding byte by byte would already fail the length check.
    const std::u32string expected = U"Tresk Assertion Failed: (\u00e4 \u2265 0) line 3:9, msg: zu gro\u00df";
    const base::core::String message = e.getMessage();
    // Fatal on a mismatch, because the loop below indexes expected with positions of message and
    // would run past its end if message were longer.
    ASSERT_EQ(message.length(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < message.length(); ++i)
        EXPECT_EQ(message[i], expected[static_cast<size_t>(i)]) << i;
}

TEST(TreskAssertionFailedException, CopiesAndClonesKeepTheFourFieldsAndTheMessage)
{
    const char* condition = "n < 4";
    const char* text = "index";
    const TreskAssertionFailedException original(condition, text, 5, 6);
    const TreskAssertionFailedException copy(original);
    const base::core::SmartPtr<TreskAssertionFailedException> clone(original.clone());
    // The cast gives both list elements the same const pointer type; without it the type of the
    // braced list could not be deduced.
    for (const TreskAssertionFailedException* e :
         {&copy, static_cast<const TreskAssertionFailedException*>(clone.get())}) {
        EXPECT_EQ(e->getMessage().toStdString(), "Tresk Assertion Failed: (n < 4) line 5:6, msg: index");
        EXPECT_EQ(e->getCondition(), condition);
        EXPECT_EQ(e->getText(), text);
        EXPECT_EQ(e->getLine(), 5);
        EXPECT_EQ(e->getColumn(), 6);
    }
}

class AssertionHookThroughC : public testing::TestWithParam<JudgeBuild> {};

TEST_P(AssertionHookThroughC, TheExceptionUnwindsThroughTheCFramesToTheCaller)
{
    // Declared outside the try block so that the library stays mapped while the exception unwinds
    // through its code and until the handler is done.
    const JudgeLibrary judge(GetParam().path);
    using Fail = void (*)(AssertionHook, const char*, const char*, int32_t, int32_t);
    const Fail fail = judge.entry<Fail>("judge_fail_assertion");
    ASSERT_NE(fail, nullptr);
    try {
        // The hook is called from judge_fail_assertion(), so the exception has to cross that C
        // frame before it reaches the handler. Without unwind information for the frame the
        // runtime would terminate the process.
        fail(&__tresk_assertion_failed, "a == b", nullptr, 41, 2);
        // Reached when the hook returns normally; without this line such a run would pass
        // unnoticed.
        ADD_FAILURE() << "the hook returned";
    } catch (const TreskAssertionFailedException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Tresk Assertion Failed: (a == b) line 41:2");
        EXPECT_EQ(e.getText(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Judges, AssertionHookThroughC, testing::ValuesIn(kJudgeBuilds), judgeName);

} // namespace
} // namespace tresk::lang::tests
