#include "launcher/Arguments.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

namespace launcher {
namespace {

using base::core::String;

ArgumentList list(const std::vector<std::string>& texts)
{
    ArgumentList out;
    for (const std::string& t : texts)
        out.emplace_back(t);
    return out;
}

std::vector<std::string> texts(const ArgumentList& arguments)
{
    std::vector<std::string> out;
    for (const String& a : arguments)
        out.push_back(a.toStdString());
    return out;
}

TEST(Arguments, TheListHoldsEveryArgumentAfterTheProgramDecodedAsUtf8)
{
    const char* argv[] = {"/opt/VantorStudio", "a.ext", "\xF0\x9F\x8E\xB9 keys", ""};
    const ArgumentList arguments = makeArgumentList(4, argv);
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], String("a.ext"));
    EXPECT_EQ(arguments[1].length(), 6); // one code point outside the basic plane, then " keys"
    EXPECT_EQ(arguments[1][0], U'\U0001F3B9');
    EXPECT_TRUE(arguments[2].isEmpty());
}

struct TestBotCase {
    std::vector<std::string> arguments;
    const char* id;
};

std::string joined(const std::vector<std::string>& arguments)
{
    std::string out;
    for (const std::string& a : arguments)
        out += (out.empty() ? "" : " ") + a;
    return "[" + out + "]";
}

void PrintTo(const TestBotCase& c, std::ostream* os) { *os << joined(c.arguments); }

class TestBotIds : public ::testing::TestWithParam<TestBotCase> {};

TEST_P(TestBotIds, TheIdentifierFollowsTheFirstTestBotOptionThatHasAFollower)
{
    EXPECT_EQ(getTestBotId(list(GetParam().arguments)).toStdString(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Arguments, TestBotIds,
                         ::testing::Values(TestBotCase{{}, ""}, TestBotCase{{"--test-bot"}, ""},
                                           TestBotCase{{"a.ext", "--test-bot", "Bot7"}, "Bot7"},
                                           TestBotCase{{"--test-bot", "one", "--test-bot", "two"}, "one"},
                                           TestBotCase{{"--test-bot", "--asserts"}, "--asserts"},
                                           TestBotCase{{"--Test-Bot", "x"}, ""}));

TEST(Arguments, OnlyTheFirstAssertsOptionIsRemoved)
{
    ArgumentList arguments = list({"a.ext", "--asserts", "b.ext", "--asserts"});
    EXPECT_TRUE(extractAssertsOption(arguments));
    EXPECT_EQ(texts(arguments), (std::vector<std::string>{"a.ext", "b.ext", "--asserts"}));
    EXPECT_TRUE(extractAssertsOption(arguments));
    EXPECT_EQ(texts(arguments), (std::vector<std::string>{"a.ext", "b.ext"}));
    EXPECT_FALSE(extractAssertsOption(arguments));
    EXPECT_EQ(arguments.size(), 2u);
}

struct ModeCase {
    std::vector<std::string> arguments;
    bool splash;
    const char* mainClass;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << joined(c.arguments); }

class Modes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Modes, HeadlessAndCommandApiSuppressTheSplashAndOnlyHeadlessChangesTheClass)
{
    const ArgumentList arguments = list(GetParam().arguments);
    EXPECT_EQ(shouldShowSplashScreen(arguments), GetParam().splash);
    EXPECT_STREQ(getJavaMainClassName(arguments), GetParam().mainClass);
}

constexpr const char* kApp = "com/vantor/zrv/app/VantorStudioMain";
constexpr const char* kHeadless = "com/vantor/zrv/headless/VantorStudioHeadlessMain";

INSTANTIATE_TEST_SUITE_P(Arguments, Modes,
                         ::testing::Values(ModeCase{{}, true, kApp}, ModeCase{{"a.ext"}, true, kApp},
                                           ModeCase{{"a.ext", "--headless"}, false, kHeadless},
                                           ModeCase{{"--command-api"}, false, kApp},
                                           ModeCase{{"--command-api", "--headless"}, false, kHeadless},
                                           ModeCase{{"--headless=yes"}, true, kApp}));

} // namespace
} // namespace launcher
