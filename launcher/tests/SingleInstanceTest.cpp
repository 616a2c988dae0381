/*
 * Checks where the launcher's lock file lies and that one identifier can be held only once at a
 * time. The fixture points XDG_RUNTIME_DIR at a temporary folder, so its tests stay apart from a
 * launcher in use; the last test removes the variable and works in the user's folder under /tmp.
 * Competing launchers are played by several SingleInstanceLock objects in one process.
 */
#include "launcher/SingleInstance.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <sys/stat.h>

namespace launcher {
namespace {

using base::core::String;
using Outcome = SingleInstanceLock::Outcome;

class RuntimeFolder : public ::testing::Test {
protected:
    // Declared before mRuntime, whose initialiser reads its path: members are built in declaration
    // order.
    testsupport::TempDir mFolder;
    testsupport::ScopedEnv mRuntime{"XDG_RUNTIME_DIR", mFolder.path()};
};

TEST_F(RuntimeFolder, TheLockFileIsTheMutexNamePlusTheTestBotIdInTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstanceLock::lockFilePath(String()), mFolder.path() + "/VantorStudioSingleInstanceMutex");
    EXPECT_EQ(SingleInstanceLock::lockFilePath(String("Bot7")),
              mFolder.path() + "/VantorStudioSingleInstanceMutexBot7");
}

TEST_F(RuntimeFolder, ASecondLockForTheSameIdentifierFindsTheFirstRunning)
{
    SingleInstanceLock first;
    ASSERT_EQ(first.acquire(String()), Outcome::Acquired);
    EXPECT_TRUE(first.isHeld());
    // Both objects share a process, so the lock must conflict there too; a POSIX record lock,
    // owned by the process, would let the second one in.
    SingleInstanceLock second;
    EXPECT_EQ(second.acquire(String()), Outcome::AlreadyRunning);
    EXPECT_FALSE(second.isHeld());

    // Other identifiers are other instances.
    SingleInstanceLock other;
    EXPECT_EQ(other.acquire(String("bot7")), Outcome::Acquired);
    SingleInstanceLock otherAgain;
    EXPECT_EQ(otherAgain.acquire(String("bot7")), Outcome::AlreadyRunning);

    // The object that was refused is tried again, so a failed acquire must leave it usable.
    first.release();
    EXPECT_EQ(second.acquire(String()), Outcome::Acquired);
}

TEST_F(RuntimeFolder, ChildProcessesDoNotInheritTheLock)
{
    SingleInstanceLock lock;
    ASSERT_EQ(lock.acquire(String()), Outcome::Acquired);
    // A child that outlives the release must not keep the lock.
    const char* argv[] = {"/bin/sleep", "5", nullptr};
    pid_t child = -1;
    // No file actions are passed, so an inheritable lock descriptor would stay open in the child
    // past the release.
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    lock.release();
    SingleInstanceLock again;
    EXPECT_EQ(again.acquire(String()), Outcome::Acquired);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(RuntimeFolder, ALockThatCannotBeMadeIsAFailureNotARunningInstance)
{
    // An identifier with a slash names a folder that does not exist.
    SingleInstanceLock lock;
    EXPECT_EQ(lock.acquire(String("a/b")), Outcome::Failed);
    EXPECT_FALSE(lock.isHeld());
}

TEST(SingleInstance, WithoutARuntimeFolderTheLockLivesInAPrivateFolderOfTheUser)
{
    const testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string folder = "/tmp/vantor-launcher-" + std::to_string(::geteuid());
    // The process id keeps parallel runs apart in the shared folder.
    const std::string testBotId = "unit-" + std::to_string(::getpid());
    EXPECT_EQ(SingleInstanceLock::lockFilePath(String(testBotId)),
              folder + "/VantorStudioSingleInstanceMutex" + testBotId);
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // check.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    SingleInstanceLock lock;
    EXPECT_EQ(lock.acquire(String(testBotId)), Outcome::Acquired);
    lock.release();
    ::unlink((folder + "/VantorStudioSingleInstanceMutex" + testBotId).c_str());
}

} // namespace
} // namespace launcher
