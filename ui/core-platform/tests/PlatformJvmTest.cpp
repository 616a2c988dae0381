/*
 * Runs scenarios of the Java class PlatformDriver, each in a process of its own, and judges them
 * by exit code and output. Most tests hand over a scenario name with its arguments and expect a
 * pass; others prepare files, a key store or environment variables first, and two expect the
 * process to fail. The environment given in the options is how a test steers the native code, so
 * it has to be filled in before the run starts.
 */
#include "testing/jvm/JavaRunner.h"

#include "platform/keystore/KeyStore.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using standin::jvm::JavaOptions;
using standin::jvm::JavaResult;
using standin::jvm::runJava;

JavaResult runScenario(const std::vector<std::string>& arguments,
                       JavaOptions options = {VANTOR_JAVA_CLASS_PATH, VANTOR_UI_LIBRARY_DIR})
{
    return runJava(options, "PlatformDriver", arguments);
}

void expectPasses(const JavaResult& result) { EXPECT_TRUE(result.passed()) << result.describe(); }

class Folder : public ::testing::Test {
protected:
    testsupport::TempDir mFolder;
    // Members are initialised in declaration order, so the folder has to stay above the path that
    // is read from it.
    const std::string mPath = mFolder.path();
};

// /dev/shm is shared by the whole machine, and the process id keeps parallel test processes apart.
// Within one process the stem alone tells names apart, so each test needs its own.
std::string uniqueName(const char* stem) { return std::string(stem) + "-" + std::to_string(::getpid()); }

TEST(PlatformJvm, WaveformPairsAndUndersizedBuffers) { expectPasses(runScenario({"waveform"})); }
TEST(PlatformJvm, SampleConversionsAndUndersizedBuffers) { expectPasses(runScenario({"conversions"})); }
TEST(PlatformJvm, SearchesAndCompares) { expectPasses(runScenario({"search"})); }

TEST(PlatformJvm, ServerObjectsReplaceStaleOnesAreOpenedByTheEngineSideAndGoAtDispose)
{
    const std::string semaphore = uniqueName("vantor-ui-test-semaphore");
    const std::string memory = uniqueName("vantor-ui-test-memory");
    // What a crashed run would have left: a semaphore with a count and a
    // block that is too small.
    std::ofstream("/dev/shm/sem." + semaphore).close();
    std::ofstream("/dev/shm/" + memory) << "stale";
    // The names go over bare. On Linux the C library adds the "sem." prefix for named semaphores,
    // which is why only the direct file accesses here spell it out.
    expectPasses(runScenario({"ipc", semaphore, memory, VANTOR_IPC_PEER}));
    EXPECT_FALSE(fs::exists("/dev/shm/sem." + semaphore));
    EXPECT_FALSE(fs::exists("/dev/shm/" + memory));
}

TEST_F(Folder, RegistryReadsComeFromTheUsersKeyStore)
{
    platform::keystore::KeyStore(mPath + "/vantor-studio/keystore")
        .write("HKEY_CURRENT_USER\\Software\\Vantor", "InstallPath", "/opt/vantor");
    JavaOptions options(VANTOR_JAVA_CLASS_PATH, VANTOR_UI_LIBRARY_DIR);
    // The store above sits in vantor-studio/keystore below this folder. The two must agree, or the
    // scenario would look in a place where nothing was written.
    options.environment["XDG_CONFIG_HOME"] = mPath;
    expectPasses(runScenario({"registry"}, options));
}

TEST_F(Folder, SystemFactsMappedFilesMemoryAndTheDesktopOpener)
{
    char host[256] = {};
    // One byte less than the array is offered, so the zero from the initialiser ends the name even
    // if the call cuts it without a terminator.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::ofstream(mPath + "/mapped") << "mapped through the natives";
    const std::string opener = mPath + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > " << mPath << "/opened\n";
    fs::permissions(opener, fs::perms::owner_all);
    JavaOptions options(VANTOR_JAVA_CLASS_PATH, VANTOR_UI_LIBRARY_DIR);
    // The test folder comes first, so a search for xdg-open finds the script before any installed
    // one.
    options.environment["PATH"] = mPath + ":/usr/bin:/bin";
    options.environment["DISPLAY"] = "";
    expectPasses(runScenario({"system", host, mPath + "/mapped", mPath + "/opened"}, options));
}

TEST(PlatformJvm, AFailedSemaphoreReleaseEndsTheProcessWithItsText)
{
    const std::string name = uniqueName("vantor-ui-test-release");
    const JavaResult result = runScenario({"release-failure", name});
    // The process ended before it could let go of the name.
    fs::remove("/dev/shm/sem." + name);
    EXPECT_NE(result.exitCode, 0) << result.describe();
    // A nonzero exit code alone would also fit an unrelated crash; the text ties the end of the
    // process to the failed release.
    EXPECT_NE(result.err.find("Fatal state: Failed to release semaphore"), std::string::npos) << result.describe();
    EXPECT_FALSE(result.saidOk()) << result.describe();
}

// A crash report names the error file's temporary folder, whose random letters can hold "OK".
TEST(PlatformJvm, OnlyAClosingLineOfItsOwnCountsAsOk)
{
    struct Case {
        const char* out;
        bool saidOk;
    };
    // "NOT OK\n" also ends in "OK\n", so comparing the end of the output is not enough: the two
    // letters must fill the last line. "OK" without a line break does not count either.
    for (const Case& c :
         {Case{"OK\n", true}, Case{"checked 3\nOK\n", true}, Case{"# /tmp/vantor-java-aOKx3b/hs_err.log\n", false},
          Case{"# /tmp/vantor-java-OK\n", false}, Case{"NOT OK\n", false}, Case{"OK", false}}) {
        JavaResult result;
        // With a clean exit code, passed() depends on the closing line alone and must agree with
        // saidOk().
        result.exitCode = 0;
        result.out = c.out;
        EXPECT_EQ(result.saidOk(), c.saidOk) << c.out;
        EXPECT_EQ(result.passed(), c.saidOk) << c.out;
    }
}

TEST(PlatformJvm, ASimulatedCrashEndsTheVirtualMachine)
{
    const JavaResult result = runScenario({"crash"});
    EXPECT_NE(result.exitCode, 0) << result.describe();
    EXPECT_FALSE(result.saidOk()) << result.describe();
}

} // namespace
