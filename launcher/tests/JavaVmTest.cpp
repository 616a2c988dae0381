/*
 * Checks how the launcher prepares and watches over a Java virtual machine: settings become
 * machine options and main arguments, a search finds libjvm.so, and hooks receive what the runtime
 * prints or how it ends. The option and argument tests start from one sample launch and change
 * single fields of it. The search tests build small runtime folders in a temporary directory and
 * steer the search through JAVA_HOME and PATH. The output tests share one collector for the whole
 * process, so each resets it before it prints; once collecting stops, the same hooks pass text
 * through and return.
 */
#include "launcher/JavaVm.h"

#include "launcher/tests/LauncherTestSupport.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <cstdarg>
#include <thread>

namespace launcher {
namespace {

using base::core::String;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Turns the launcher's strings into std::string, so that the matchers can compare them with plain
// lists and print them readably on a failure.
std::vector<std::string> texts(const std::vector<String>& strings)
{
    std::vector<std::string> out;
    for (const String& s : strings)
        out.push_back(s.toStdString());
    return out;
}

TEST(JavaVm, TheDebugPortVariableCarriesTheTestBotIdInLowerCase)
{
    EXPECT_EQ(debugPortVariableName(String()), "VANTOR_DEBUG_PORT");
    EXPECT_EQ(debugPortVariableName(String("Bot7")), "VANTOR_bot7_DEBUG_PORT");
    // Only ASCII letters are lowered: the two bytes of the non-ASCII letter stay as they are,
    // while the Y behind them becomes y.
    EXPECT_EQ(debugPortVariableName(String("\xC3\x84x-Y")), "VANTOR_\xC3\x84x-y_DEBUG_PORT");
}

struct AgentCase {
    const char* value;
    const char* option; // null: refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AgentCase. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const AgentCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class DebugAgents : public ::testing::TestWithParam<AgentCase> {};

TEST_P(DebugAgents, OnlyAPortWithAnOptionalTrailingWBecomesTheAgentOption)
{
    const std::optional<String> option = debugAgentOption(String(GetParam().value));
    if (!GetParam().option) {
        // The streamed part is evaluated only when the expectation fails, which is just when the
        // option holds a value to dereference.
        EXPECT_FALSE(option) << option->toStdString();
        return;
    }
    // Has to be an ASSERT: the next line dereferences the option, and an EXPECT would go on with
    // an empty one.
    ASSERT_TRUE(option);
    EXPECT_EQ(option->toStdString(), GetParam().option);
}

// The trailing w only switches suspend from n to y; the address keeps the bare number. Accepted
// ports end at 65535, so 65536 and the six-digit value are refused, as is 0. A value such as
// "5005,suspend=y" must be refused as a whole, because its text would otherwise become further
// settings of the agent.
INSTANTIATE_TEST_SUITE_P(
    JavaVm, DebugAgents,
    ::testing::Values(AgentCase{"5005", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=5005"},
                      AgentCase{"5005w", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005"},
                      AgentCase{"65535", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=65535"},
                      AgentCase{"", nullptr}, AgentCase{"w", nullptr}, AgentCase{"5005ww", nullptr},
                      AgentCase{"5005W", nullptr}, AgentCase{"0", nullptr}, AgentCase{"65536", nullptr},
                      AgentCase{"123456", nullptr}, AgentCase{"-1", nullptr}, AgentCase{" 5005", nullptr},
                      AgentCase{"5005,suspend=y", nullptr}, AgentCase{"host:5005", nullptr},
                      AgentCase{"\xD9\xA5", nullptr}));

// Leaves the assertions, the debug port and the splash owner at their defaults, so that each test
// sets only what it examines. The user data folder ends in the bot's id while the local data
// folder does not, which lets an expected path show which of the two it was built from.
JavaLaunch sampleLaunch()
{
    JavaLaunch launch;
    launch.installationDirectory = String("/opt/Vantor Studio");
    launch.userDataFolder = String("/home/u/.local/share/Vantor Studiobot7");
    launch.localAppDataFolder = String("/home/u/.local/share");
    launch.testBotId = String("bot7");
    launch.arguments = {String("a.ext"), String("--asserts")};
    return launch;
}

TEST(JavaVm, TheOptionsComeInTheirOrderWithoutTheRefusedCollector)
{
    // The library path is absolute, but the class path is relative and so resolves against the
    // working directory of the process. The crash log lies below the local data folder without the
    // "bot7" suffix, although the sample has a test bot.
    const std::vector<std::string> always{
        "-Djava.library.path=/opt/Vantor Studio/bin", "-Djava.class.path=bin/vantor.jar:bin/libs.jar:bin/lwjgl.jar",
        "-XX:ErrorFile=/home/u/.local/share/Vantor Studio/vantor-studio-jvm-crash.log", "-Xms200m", "-Xmx2048m"};
    JavaLaunch launch = sampleLaunch();
    EXPECT_THAT(texts(javaVmOptions(launch)), ElementsAreArray(always));

    launch.assertions = true;
    launch.debugPort = String("5005w");
    // The two optional entries go in front of the fixed ones, assertions before the agent.
    std::vector<std::string> all{"-ea", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005"};
    all.insert(all.end(), always.begin(), always.end());
    EXPECT_THAT(texts(javaVmOptions(launch)), ElementsAreArray(all));

    // A refused port adds no option and does not disturb the others: five fixed options and "-ea"
    // make six.
    launch.debugPort = String("5005;x");
    EXPECT_EQ(texts(javaVmOptions(launch)).size(), always.size() + 1);
}

TEST(JavaVm, TheMainArgumentsAreTheFixedOnesTheListAndTheSplashOwner)
{
    JavaLaunch launch = sampleLaunch();
    // The last two entries are the launch's own list, passed on unchanged and in order.
    // "--asserts" stays in it because the assertions flag is a separate field that this function
    // does not derive from the list.
    const std::vector<std::string> fixed{"-DexecutableDir=/opt/Vantor Studio/bin",
                                         "-DexecutableDir64=/opt/Vantor Studio/bin",
                                         "-DengineExecutable=/opt/Vantor Studio/bin/VantorAudioEngine",
                                         "-DfactoryLibrary=library",
                                         "-DresourceLocation=resources",
                                         "-Dtresk.include=resources/tresk/std",
                                         "-Djava.awt.headless=true",
                                         "a.ext",
                                         "--asserts"};
    EXPECT_THAT(texts(javaMainArguments(launch)), ElementsAreArray(fixed));

    // The value is padded to 16 hexadecimal digits whatever its size: 0x2a00001 has seven digits
    // and gets nine zeros in front.
    launch.splashOwner = 0x2a00001;
    std::vector<std::string> withSplash = fixed;
    withSplash.push_back("-DsplashHWND=0x0000000002a00001");
    EXPECT_THAT(texts(javaMainArguments(launch)), ElementsAreArray(withSplash));
    // A set owner of zero differs from an owner that was never set: zero still yields the
    // argument, while the first list above has none.
    launch.splashOwner = 0;
    EXPECT_EQ(texts(javaMainArguments(launch)).back(), "-DsplashHWND=0x0000000000000000");
}

// ---------------------------------------------------------------- finding the runtime

class Runtimes : public ::testing::Test {
protected:
    // A runtime folder with an (empty) libjvm.so and a bin/java.
    std::string makeRuntime(const std::string& home)
    {
        // Builds the layout that the search expects and answers the library's path, which is the
        // result a successful search must give. The library may stay empty because the searches
        // name the file without loading it.
        launchertest::fs::create_directories(home + "/lib/server");
        launchertest::fs::create_directories(home + "/bin");
        testsupport::writeFile(home + "/lib/server/libjvm.so", "");
        testsupport::writeFile(home + "/bin/java", "#!/bin/sh\n", true);
        return home + "/lib/server/libjvm.so";
    }

    // Must be declared before the members below: their initializers call its path(), and members
    // are initialized in the order of their declaration.
    testsupport::TempDir mRoot;
    const std::string mInstall = mRoot.path() + "/install";
    // Together with the PATH below this hides a Java installed on the test machine, so a test
    // finds only the runtimes it has made itself.
    testsupport::ScopedEnv mJavaHome{"JAVA_HOME", std::nullopt};
    testsupport::ScopedEnv mPath{"PATH", mRoot.path() + "/nowhere"};
};

TEST_F(Runtimes, TheBundledRuntimeComesFirst)
{
    // Both places hold a complete runtime, so only the order of the search can decide the result.
    const std::string bundled = makeRuntime(mInstall + "/jre");
    const std::string home = makeRuntime(mRoot.path() + "/home");
    const testsupport::ScopedEnv javaHome("JAVA_HOME", mRoot.path() + "/home");
    EXPECT_EQ(findBundledJvm(String(mInstall)).toStdString(), bundled);
    EXPECT_EQ(findJvm(String(mInstall)).toStdString(), bundled);
}

TEST_F(Runtimes, ThenJavaHomeThenTheRealPathOfJavaOnPath)
{
    // Finding nothing is an ordinary result, an empty string. This also proves that the fixture
    // starts without a reachable runtime.
    EXPECT_TRUE(findBundledJvm(String(mInstall)).isEmpty());
    EXPECT_TRUE(findJvm(String(mInstall)).isEmpty());

    // java on PATH is a link (as the alternatives system makes it).
    const std::string real = makeRuntime(mRoot.path() + "/jdk");
    // The library is looked for beside the real program, not beside the link: links/java resolves
    // to jdk/bin/java, whose runtime folder is jdk. Taken from the link's own folder, the search
    // would end in a place without lib/server.
    launchertest::fs::create_directories(mRoot.path() + "/links");
    launchertest::fs::create_symlink(mRoot.path() + "/jdk/bin/java", mRoot.path() + "/links/java");
    // The link's folder comes last on purpose: a relative entry and a folder that does not exist
    // must be passed over without ending the search.
    const testsupport::ScopedEnv path("PATH", "relative:" + mRoot.path() + "/nowhere:" + mRoot.path() + "/links");
    EXPECT_EQ(findJvm(String(mInstall)).toStdString(), real);

    // A JAVA_HOME without a runtime is passed over; one with a runtime wins.
    const testsupport::ScopedEnv empty("JAVA_HOME", mRoot.path() + "/nowhere");
    EXPECT_EQ(findJvm(String(mInstall)).toStdString(), real);
    const std::string home = makeRuntime(mRoot.path() + "/home");
    const testsupport::ScopedEnv javaHome("JAVA_HOME", mRoot.path() + "/home");
    EXPECT_EQ(findJvm(String(mInstall)).toStdString(), home);
}

TEST_F(Runtimes, AJavaOutsideARuntimeFolderGivesNoRuntime)
{
    // The program itself is found on PATH, but no lib/server/libjvm.so belongs to its place, so it
    // must not count as a runtime.
    launchertest::fs::create_directories(mRoot.path() + "/tools");
    testsupport::writeFile(mRoot.path() + "/tools/java", "#!/bin/sh\n", true);
    const testsupport::ScopedEnv path("PATH", mRoot.path() + "/tools");
    EXPECT_TRUE(findJvm(String(mInstall)).isEmpty());
}

TEST_F(Runtimes, ALibraryWithoutTheEntryPointIsReported)
{
    // Sends the error box to standard error, where the test can capture it.
    const testsupport::ScopedEnv test("VANTOR_LAUNCHER_TEST", "1");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bindCreateJavaVm(String(mRoot.path() + "/missing/libjvm.so")));
    EXPECT_THAT(
        ::testing::internal::GetCapturedStderr(),
        ::testing::StartsWith("Vantor Studio: Couldn't load DLL " + mRoot.path() + "/missing/libjvm.so.\nERROR: "));
    // A failed binding must leave a null entry point, whatever another test in the same process
    // has bound before.
    EXPECT_EQ(boundCreateJavaVm(), nullptr);

    // A real library that is no runtime.
    ::testing::internal::CaptureStderr();
    // This library loads, so the failure moves one step on, to the lookup of JNI_CreateJavaVM, and
    // has a message of its own.
    EXPECT_FALSE(bindCreateJavaVm(String("libm.so.6")));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Vantor Studio: Couldn't find JNI_CreateJavaVM.\n\nERROR: "));
}

TEST(JavaVm, TheRealRuntimeHasTheEntryPoint)
{
    // VANTOR_JDK_HOME has to be a string literal, since it is joined with the path at compile
    // time.
    EXPECT_TRUE(bindCreateJavaVm(String(VANTOR_JDK_HOME "/lib/server/libjvm.so")));
    EXPECT_NE(boundCreateJavaVm(), nullptr);
}

// ---------------------------------------------------------------- the runtime's output

int hook(FILE* stream, const char* format, ...)
{
    // The runtime calls its hook in the form of vfprintf, with a va_list. This wrapper packs
    // ordinary arguments into one, and keeps the result so that the list is ended before
    // returning.
    va_list arguments;
    va_start(arguments, format);
    const int result = jvmVfprintfHook(stream, format, arguments);
    va_end(arguments);
    return result;
}

TEST(RuntimeOutput, TheHookCollectsFormattedTextCutTo1023Bytes)
{
    resetCollectedRuntimeOutput();
    // While the hook collects it answers 0, not the number of characters that vfprintf would
    // report.
    EXPECT_EQ(hook(stderr, "Unrecognized VM option '%s'\n", "UseConcMarkSweepGC"), 0);
    EXPECT_EQ(hook(stderr, "%d%%\n", 42), 0);
    EXPECT_EQ(collectedRuntimeOutput(), "Unrecognized VM option 'UseConcMarkSweepGC'\n42%\n");

    resetCollectedRuntimeOutput();
    // What exceeds 1023 bytes is dropped, not carried over into a further message: 5000 characters
    // leave exactly 1023.
    const std::string longText(5000, 'x');
    hook(stderr, "%s", longText.c_str());
    EXPECT_EQ(collectedRuntimeOutput(), std::string(1023, 'x'));
}

TEST(RuntimeOutput, ThreadsOfTheRuntimeAppendWholeMessagesWithoutLosingAny)
{
    // Eight threads write 500 numbered lines each. Lines of different threads may interleave
    // freely, but each line must stay whole and each thread's numbers must rise without a gap,
    // 4000 lines in all.
    resetCollectedRuntimeOutput();
    constexpr int kThreads = 8;
    constexpr int kMessages = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Copies t, because the loop goes on changing its variable while the thread runs.
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                hook(stderr, "thread %d message %d\n", t, i);
        });
    }
    for (std::thread& t : threads)
        t.join();
    const std::string text = collectedRuntimeOutput();
    std::istringstream in(text);
    // Holds for each thread the number its next line must carry; a lost, doubled or reordered
    // message breaks the sequence.
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d", &t, &i), 2) << line;
        // Stops here on a garbled number, before it is used as an index below.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[static_cast<size_t>(t)]++);
    }
    EXPECT_EQ(lines, kThreads * kMessages);
}

TEST(RuntimeOutput, AfterTheStartMessagesGoToTheirStream)
{
    resetCollectedRuntimeOutput();
    hook(stderr, "during the start\n");
    stopCollectingRuntimeOutput();
    // A temporary file is open for both writing and reading, so the text can be read back through
    // the same stream.
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    hook(stream, "later %s\n", "on");
    EXPECT_EQ(collectedRuntimeOutput(), "during the start\n");
    // C requires a repositioning or a flush between writing to a stream and reading from it.
    std::rewind(stream);
    char buffer[64] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, stream), nullptr);
    EXPECT_STREQ(buffer, "later on\n");
    std::fclose(stream);
    // Leaves an empty collector behind for whichever test runs next in this process.
    resetCollectedRuntimeOutput();
}

// The runtime calls its exit or abort hook, not the creation's return, when
// its start fails past its options: while it starts, the first call shows the
// collected output (or a line naming the hook) and ends the process with -1.
TEST(RuntimeOutput, AnExitOrAbortDuringTheStartShowsTheOutputAndEndsWithMinusOne)
{
    // In this style the child runs the test program anew up to the death test instead of
    // continuing from a bare fork, so it does not depend on threads the parent has had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::ScopedEnv test("VANTOR_LAUNCHER_TEST", "1");
    // The functions are lambdas without captures, which convert to plain function pointers. Each
    // box is a regular expression anchored at both ends, so a second box or any extra line on
    // standard error fails the case; that is why the parentheses and full stops are escaped. In
    // the last case the abort hook already ends the process, and the exit hook behind it must not
    // be reached.
    const struct {
        const char* name;
        const char* said;
        void (*end)();
        const char* box;
    } cases[] = {
        {"abort with output", "Error occurred during initialization of VM\n", [] { jvmAbortHook(); },
         "^Vantor Studio: Error occurred during initialization of VM\n$"},
        {"exit with output", "Could not reserve\n", [] { jvmExitHook(1); }, "^Vantor Studio: Could not reserve\n$"},
        {"exit without output", "", [] { jvmExitHook(3); },
         "^Vantor Studio: The Java virtual machine ended while it was being created \\(exit code 3\\)\\.\n$"},
        {"abort without output", "", [] { jvmAbortHook(); },
         "^Vantor Studio: The Java virtual machine aborted while it was being created\\.\n$"},
        {"abort, then exit: one box", "said\n",
         [] {
             jvmAbortHook();
             jvmExitHook(1);
         },
         "^Vantor Studio: said\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child has to leave through exit with -1, of which the system keeps the low eight
        // bits: 255. A process ended by a signal would not match.
        EXPECT_EXIT(
            {
                resetCollectedRuntimeOutput();
                hook(stderr, "%s", c.said);
                c.end();
            },
            ::testing::ExitedWithCode(255), c.box);
    }
}

// After the start, System.exit and a fatal error go their own way: the hooks
// return to the runtime.
TEST(RuntimeOutput, AfterTheStartTheExitAndAbortHooksReturn)
{
    resetCollectedRuntimeOutput();
    hook(stderr, "during the start\n");
    stopCollectingRuntimeOutput();
    testing::internal::CaptureStderr();
    // That the calls come back is itself part of the check: a hook that ended the process here
    // would take the whole test program with it.
    jvmExitHook(7);
    jvmAbortHook();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(collectedRuntimeOutput(), "during the start\n");
    resetCollectedRuntimeOutput();
}

} // namespace
} // namespace launcher
