// The launcher as the user starts it: the real program in a temporary
// installation, with the stand-in user interface as its main classes, the
// stand-in running instance for hand-overs and a private X server for the
// splash.
#include "launcher/SingleInstance.h"
#include "launcher/tests/LauncherTestSupport.h"
#include "testing/display/VirtualDisplay.h"
#include "testing/instance/RunningInstance.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <cerrno>
#include <cstring>

#include <poll.h>

// After GoogleTest (Xlib's macros).
#include "launcher/tests/X11Support.h"

namespace launchertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kFailed = 255; // exit code -1

class Launcher : public ::testing::Test {
protected:
    std::vector<std::string> events(const std::string& folder) const
    {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::readFile(folder + "/events"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Compares whole lines, so an event with a value needs its tab and value too, as in
    // "closed\ttrue".
    bool hasEvent(const std::string& folder, const std::string& line) const
    {
        const std::vector<std::string> all = events(folder);
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // The pid in the event "<name>\t<pid>".
    pid_t eventPid(const std::string& folder, const std::string& name) const
    {
        // The first matching event wins. Callers must check for a positive pid before they ask
        // whether the process is alive, since -1 means that no such event was written.
        for (const std::string& e : events(folder)) {
            const std::vector<std::string> f = splitTabs(e);
            if (f.size() == 2 && f[0] == name)
                return static_cast<pid_t>(std::stol(f[1]));
        }
        return -1;
    }

    std::string splashArgument(const Record& record) const
    {
        // An empty answer means that the launcher passed no splash argument at all, which differs
        // from passing an owner of zero.
        for (const std::string& a : record.arguments) {
            if (a.rfind("-DsplashHWND=", 0) == 0)
                return a;
        }
        return {};
    }

    Installation mInstall;
};

// ---------------------------------------------------------------- hand-over

// A first instance that this test holds, as the launcher's own lock.
class SecondInstance : public Launcher {
protected:
    // Takes the lock inside the test process and keeps it in mLocks until the fixture goes, so
    // that a launcher started meanwhile finds a first instance already there.
    void hold(const std::string& testBotId)
    {
        mLocks.push_back(std::make_unique<launcher::SingleInstanceLock>());
        ASSERT_EQ(mLocks.back()->acquire(base::core::String(testBotId)),
                  launcher::SingleInstanceLock::Outcome::Acquired);
    }

    std::vector<std::string> handOver(const std::vector<std::string>& arguments, standin::RunningInstance& instance)
    {
        // Counted before the launch: the instance may note the session before or after the launcher ends.
        const size_t before = instance.sessions().size();
        // Runs a second launcher to its end and answers the lines of the latest session that the
        // instance received. The launcher must end silently with 0.
        LauncherProcess second(mInstall, arguments);
        EXPECT_EQ(second.wait(), 0) << second.describe();
        EXPECT_EQ(second.out(), "") << second.describe();
        EXPECT_EQ(second.err(), "") << second.describe();
        // The session may be noted only after the launcher has ended, so the test waits for it, up
        // to ten seconds.
        EXPECT_TRUE(instance.waitForSessions(before + 1, 10000));
        const auto sessions = instance.sessions();
        // A failed expectation above does not stop the function, so an empty list must not reach
        // back().
        return sessions.empty() ? std::vector<std::string>{} : sessions.back();
    }

    // Moves the test process itself to the installation's runtime folder. The lock it takes and
    // the one that the launched program tries then lie in the same place; otherwise the program
    // would start as a first instance.
    testsupport::ScopedEnv mRuntime{"XDG_RUNTIME_DIR", mInstall.runtime};
    std::vector<std::unique_ptr<launcher::SingleInstanceLock>> mLocks;
};

TEST_F(SecondInstance, ASecondInstanceBringsTheFirstToTheFrontOrOpensItsArguments)
{
    hold("");
    standin::RunningInstance instance;
    instance.writePortFile(mInstall.userData());
    // Without arguments there is nothing to open, so the hand-over only asks for the front.
    EXPECT_THAT(handOver({}, instance), ElementsAre("bring-to-front"));
    // Every argument becomes a line of its own, options included; the running instance has to tell
    // files from options.
    EXPECT_THAT(handOver({"a.ext", "--headless"}, instance), ElementsAre("open a.ext", "open --headless"));
    // Only the first "--asserts" is taken out.
    EXPECT_THAT(handOver({"--asserts", "a.ext", "--asserts"}, instance), ElementsAre("open a.ext", "open --asserts"));
    // One session for each of the three hand-overs, so none was sent twice.
    EXPECT_EQ(instance.sessions().size(), 3u);
}

TEST_F(SecondInstance, TheTestBotsOwnFolderTellsThePort)
{
    hold("bot7");
    standin::RunningInstance first;
    standin::RunningInstance other;
    // Two instances are reachable, one named in the bot's folder and one in the plain folder, so a
    // launcher that read the wrong port file would reach the other one.
    first.writePortFile(mInstall.userData("bot7"));
    other.writePortFile(mInstall.userData());
    EXPECT_THAT(handOver({"--test-bot", "bot7", "x.ext"}, first),
                ElementsAre("open --test-bot", "open bot7", "open x.ext"));
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(SecondInstance, AnUnreachableInstanceIsALineOnStandardOutputAndExitCodeZero)
{
    hold("");
    // The port file is well formed but names a port where nobody listens, so connecting fails. The
    // lock is still held, hence the launcher does not start a user interface instead.
    standin::writeServerPortFile(mInstall.userData(), portFileBytes(unusedLoopbackPort()));

    LauncherProcess second(mInstall, {"a.ext"});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.out(), "Could not open socket to existing application\n");
    EXPECT_EQ(second.err(), "");
}

// ---------------------------------------------------------------- the machine

TEST_F(Launcher, TheUserInterfaceStartsWithTheOptionsAndArgumentsOfTheLauncher)
{
    // With "--command-api" no splash argument is passed, as the complete argument list below
    // shows.
    LauncherProcess run(mInstall, {"a.ext", "--command-api"});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_THAT(run.out(), Not(HasSubstr("Assertions enabled")));
    const Record record = readRecord(mInstall.standin);
    ASSERT_TRUE(record.complete) << run.describe();
    // This is the class for a start with a user interface; "--headless" selects a different one.
    EXPECT_EQ(record.mainClass, "com.vantor.zrv.app.VantorStudioMain");
    const std::string bin = mInstall.install + "/bin";
    EXPECT_THAT(record.arguments,
                ElementsAre("-DexecutableDir=" + bin, "-DexecutableDir64=" + bin,
                            "-DengineExecutable=" + bin + "/VantorAudioEngine", "-DfactoryLibrary=library",
                            "-DresourceLocation=resources", "-Dtresk.include=resources/tresk/std",
                            "-Djava.awt.headless=true", "a.ext", "--command-api"));
    EXPECT_EQ(record.properties.at("java.class.path"), "bin/vantor.jar:bin/libs.jar:bin/lwjgl.jar");
    EXPECT_EQ(record.properties.at("java.library.path"), bin);
    // The entries of the class path are relative, so they are found only while the machine runs in
    // the installation folder.
    EXPECT_EQ(record.properties.at("user.dir"), mInstall.install);
    // The machine lists its options without the class path (a property, above).
    EXPECT_THAT(record.jvmOptions,
                ElementsAre("-Djava.library.path=" + bin,
                            "-XX:ErrorFile=" + mInstall.data + "/Vantor Studio/vantor-studio-jvm-crash.log", "-Xms200m",
                            "-Xmx2048m", "vfprintf", "exit", "abort"));
    EXPECT_TRUE(fs::is_directory(mInstall.userData()));
}

TEST_F(Launcher, AssertsEnableAssertionsAsTheFirstOption)
{
    // The first "--asserts" is consumed by the launcher and becomes "-ea"; the second goes on to
    // the main class. Hence exactly one is left, behind "--command-api".
    LauncherProcess run(mInstall, {"--asserts", "--command-api", "--asserts"});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(run.out(), "Assertions enabled\n");
    const Record record = readRecord(mInstall.standin);
    ASSERT_FALSE(record.jvmOptions.empty()) << run.describe();
    EXPECT_EQ(record.jvmOptions.front(), "-ea");
    EXPECT_EQ(std::count(record.arguments.begin(), record.arguments.end(), "--asserts"), 1);
    EXPECT_EQ(record.arguments.back(), "--asserts");
}

// Reads size bytes by the deadline; false on an error, the end of the stream
// or the time-out.
bool readFully(int fd, unsigned char* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    // A socket may deliver fewer bytes than asked for, so the loop goes on behind what has already
    // arrived.
    for (size_t got = 0; got < size;) {
        // Worked out anew on each pass, so the deadline bounds the whole read and not each single
        // wait. A rest below one millisecond rounds down to 0 and counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        // A signal only interrupted the wait; the next pass polls again with the time that is
        // left.
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled != 1)
            return false;
        const ssize_t n = ::read(fd, data + got, size - got);
        // Zero means that the other side has closed the connection; waiting longer would bring
        // nothing.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Attaches as a debugger and resumes the machine as a debugger does: the JDWP
// handshake, then the machine\x27s start event, then VirtualMachine.Resume. The
// agent suspends the machine\x27s threads just before it sends the start event,
// and a Resume read before that finds nothing suspended: the machine would
// then wait for a debugger that has come and gone. Answers the connected
// socket, or -1.
int attachAndResume(uint16_t port)
{
    int fd = -1;
    // The agent opens its port only while the machine starts, so early attempts are refused. Each
    // attempt uses a new socket and closes it again on failure, so on success fd is the one open
    // socket.
    const bool connected = eventually(
        [&] {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(fd);
            return false;
        },
        std::chrono::seconds(60));
    if (!connected)
        return -1;
    // Copies fd, which is why it may be defined only now that the connected socket is known. From
    // here each failure has to go through it, or the socket would stay open.
    const auto fail = [fd] {
        ::close(fd);
        return -1;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The array has 15 bytes with its terminating zero, but the handshake is exactly 14 bytes
    // without it. The agent answers with the same 14 bytes, and a stray fifteenth would be read as
    // the start of the next packet.
    const char handshake[] = "JDWP-Handshake";
    unsigned char reply[14];
    if (::write(fd, handshake, 14) != 14 || !readFully(fd, reply, sizeof reply, deadline) ||
        std::memcmp(reply, handshake, sizeof reply) != 0)
        return fail();
    // The start event: a command packet (flags 0) of Event.Composite (64,
    // 100) whose first event is VM_START (90), after the suspend policy and
    // the event count.
    unsigned char header[11];
    if (!readFully(fd, header, sizeof header, deadline))
        return fail();
    // The length is sent with its highest byte first and counts the 11 bytes of the header itself.
    const uint32_t length =
        (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | uint32_t{header[3]};
    // Six bytes must follow the header for the check of the first event: one of suspend policy,
    // four of event count and one of event kind, so the smallest length is 17. The upper limit
    // keeps a misread length from causing a huge allocation.
    if (header[8] != 0 || header[9] != 64 || header[10] != 100 || length < sizeof header + 6 || length > 4096)
        return fail();
    std::vector<unsigned char> events(length - sizeof header);
    // Index 5 is the event kind, behind the policy at 0 and the count at 1 to 4. The whole event
    // is read, so nothing of it is left in the stream.
    if (!readFully(fd, events.data(), events.size(), deadline) || events[5] != 90)
        return fail();
    // A packet without data: length 11, id 1, flags 0, then command set 1 and command 9. Its reply
    // is not read.
    const unsigned char resume[11] = {0, 0, 0, 11, 0, 0, 0, 1, 0, 1, 9};
    if (::write(fd, resume, sizeof resume) != sizeof resume)
        return fail();
    // The caller now owns the socket and has to close it.
    return fd;
}

TEST_F(Launcher, TheTestBotsDebugPortMakesTheMachineWaitForTheDebugger)
{
    const uint16_t port = unusedLoopbackPort();
    // The id is given as "Bot7" but the variable is spelled with "bot7". The general variable is
    // set as well, to another port, so the option checked at the end also proves that the bot's
    // own variable wins.
    LauncherProcess run(mInstall, {"--test-bot", "Bot7", "--command-api"},
                        {{"VANTOR_bot7_DEBUG_PORT", std::to_string(port) + "w"}, {"VANTOR_DEBUG_PORT", "1"}});
    // Suspended: main has not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A machine that did not suspend would usually have written its record by now. A slow start
    // cannot fail this check, since it leaves no record either.
    EXPECT_FALSE(fs::exists(mInstall.standin + "/record"));
    // Has to come before the wait below: the suspended machine does not reach main until a
    // debugger resumes it, so the launcher could not end.
    const int debugger = attachAndResume(port);
    ASSERT_GE(debugger, 0) << run.describe();
    EXPECT_EQ(run.wait(), 0) << run.describe();
    ::close(debugger);
    const Record record = readRecord(mInstall.standin);
    EXPECT_THAT(
        record.jvmOptions,
        ::testing::Contains("-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=" + std::to_string(port)));
}

TEST_F(Launcher, AnInvalidDebugPortIsIgnoredWithALine)
{
    // The start must go on without the agent. The value is not repeated in the message, only the
    // variable's name and the expected form.
    LauncherProcess run(mInstall, {"--command-api"}, {{"VANTOR_DEBUG_PORT", "5005,suspend=y"}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(run.out(), "Ignoring VANTOR_DEBUG_PORT: expected a port number, optionally followed by \"w\"\n");
    EXPECT_THAT(readRecord(mInstall.standin).jvmOptions, Not(::testing::Contains(HasSubstr("jdwp"))));
}

TEST_F(Launcher, HeadlessStartsTheHeadlessClassWithoutSplashEvenOnADisplay)
{
    // With a working display and a picture in place, only "--headless" can be the reason that no
    // splash argument appears.
    const standin::VirtualDisplay server;
    writeTestPicture(mInstall.install + "/resources/splash-vantor-studio.png", 120, 80);
    LauncherProcess run(mInstall, {"--headless"}, {{"DISPLAY", server.name()}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const Record record = readRecord(mInstall.standin);
    EXPECT_EQ(record.mainClass, "com.vantor.zrv.headless.VantorStudioHeadlessMain");
    EXPECT_EQ(splashArgument(record), "");
    EXPECT_EQ(record.arguments.back(), "--headless");
}

TEST_F(Launcher, ACharacterOutsideTheBasicPlaneArrivesWhole)
{
    LauncherProcess run(mInstall, {"\xF0\x9F\x8E\xB9.ext", "--command-api"});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const Record record = readRecord(mInstall.standin);
    // Seven fixed arguments come first, so the file name has index 7 and the list at least nine
    // entries. The size is asserted because the lines below index into it.
    ASSERT_GE(record.arguments.size(), 9u) << run.describe();
    EXPECT_EQ(record.arguments[7], "\xF0\x9F\x8E\xB9.ext");
    EXPECT_EQ(record.utf16Lengths[7], 6); // a surrogate pair and ".ext"
}

TEST_F(Launcher, WithoutADisplayOrPictureTheSplashOwnerIsZeroAndTheStartGoesOn)
{
    {
        // The installation has no picture at first. That is reported although there is no display
        // either, and the start still succeeds.
        LauncherProcess run(mInstall, {});
        ASSERT_EQ(run.wait(), 0) << run.describe();
        EXPECT_EQ(run.err(), "Error: Could not load splash screen image.\n");
        EXPECT_EQ(splashArgument(readRecord(mInstall.standin)), "-DsplashHWND=0x0000000000000000");
    }
    // Now only the display is missing, which is no error: nothing is printed, and the owner stays
    // zero.
    writeTestPicture(mInstall.install + "/resources/splash-vantor-studio.png", 120, 80);
    LauncherProcess run(mInstall, {"a.ext"});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(run.err(), "");
    const Record record = readRecord(mInstall.standin);
    EXPECT_EQ(splashArgument(record), "-DsplashHWND=0x0000000000000000");
    // The splash argument follows the user's own arguments, so it is always the last one here.
    EXPECT_EQ(record.arguments.back(), "-DsplashHWND=0x0000000000000000");
}

// ---------------------------------------------------------------- the runtime

// A runtime of its own inside the installation: the system's, with its
// libjvm.so copied so that the machine takes this folder as its home.
void bundleRuntime(const std::string& install)
{
    // Resolves links first, so that the links made below point straight to the real files.
    const fs::path jdk = fs::canonical(VANTOR_JDK_HOME);
    const fs::path jre = fs::path(install) / "jre";
    fs::create_directories(jre / "lib" / "server");
    for (const auto& entry : fs::directory_iterator(jdk)) {
        // "lib", and "server" within it, become real folders and are filled entry by entry. Linked
        // as a whole, they would lead the path of libjvm.so back to the system's runtime, and with
        // it the home that the machine derives.
        if (entry.path().filename() != "lib")
            fs::create_symlink(entry.path(), jre / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator(jdk / "lib")) {
        if (entry.path().filename() != "server")
            fs::create_symlink(entry.path(), jre / "lib" / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator(jdk / "lib" / "server")) {
        // Only libjvm.so is copied, because its own location tells the machine where its home is;
        // for the other files a link is enough.
        const fs::path target = jre / "lib" / "server" / entry.path().filename();
        if (entry.path().filename() == "libjvm.so")
            fs::copy_file(fs::canonical(entry.path()), target);
        else
            fs::create_symlink(fs::canonical(entry.path()), target);
    }
}

TEST_F(Launcher, TheBundledRuntimeComesBeforeJavaHomeAndPath)
{
    bundleRuntime(mInstall.install);
    // JAVA_HOME names a runtime that would work too, so java.home in the record shows which one
    // was chosen.
    LauncherProcess run(mInstall, {"--command-api"}, {{"JAVA_HOME", VANTOR_JDK_HOME}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(readRecord(mInstall.standin).properties.at("java.home"), mInstall.install + "/jre");
}

TEST_F(Launcher, JavaHomeServesWhenNoJavaIsOnPath)
{
    LauncherProcess run(mInstall, {"--command-api"}, {{"JAVA_HOME", VANTOR_JDK_HOME}, {"PATH", "/nonexistent"}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    // Both sides are resolved, since either path may run through links.
    EXPECT_EQ(fs::canonical(readRecord(mInstall.standin).properties.at("java.home")), fs::canonical(VANTOR_JDK_HOME));
}

TEST_F(Launcher, NoRuntimeAnywhereIsAFailure)
{
    // The missing runtime is noticed before a machine exists, so the box holds the launcher's own
    // text and nothing from Java.
    LauncherProcess run(mInstall, {"--command-api"}, {{"PATH", "/nonexistent"}});
    EXPECT_EQ(run.wait(), kFailed);
    EXPECT_EQ(run.err(), "Vantor Studio: Couldn't locate JRE.\n");
}

TEST_F(Launcher, AMissingMainClassIsAFailure)
{
    // The machine itself still starts without the jar; only the lookup of the main class fails.
    // The box therefore carries the exception's text, with the slashes of the internal class name.
    fs::remove(mInstall.install + "/bin/vantor.jar");
    LauncherProcess run(mInstall, {"--command-api"});
    EXPECT_EQ(run.wait(), kFailed);
    EXPECT_EQ(run.err(), "Vantor Studio: Exception in thread \"main\" java.lang.NoClassDefFoundError: "
                         "com/vantor/zrv/app/VantorStudioMain\n");
}

TEST_F(Launcher, AMachineThatCannotBeCreatedShowsWhatTheRuntimeSaid)
{
    // Read after the launcher's options, so that the hook already collects.
    LauncherProcess run(mInstall, {"--command-api"}, {{"_JAVA_OPTIONS", "-XX:+VantorNoSuchOption"}});
    EXPECT_EQ(run.wait(), kFailed);
    EXPECT_THAT(run.err(), HasSubstr("Vantor Studio: Unrecognized VM option 'VantorNoSuchOption'\n"));
    // No record means that main was not reached.
    EXPECT_FALSE(fs::exists(mInstall.standin + "/record"));
}

// Past its options the runtime ends the process itself when its start fails
// (a heap it cannot reserve): its exit and abort hooks still show what it
// said and end the launcher with -1.
TEST_F(Launcher, AMachineThatEndsTheProcessInItsStartShowsWhatTheRuntimeSaid)
{
    LauncherProcess run(mInstall, {"--command-api"}, {{"_JAVA_OPTIONS", "-Xmx900000g"}});
    EXPECT_EQ(run.wait(), kFailed) << run.describe();
    EXPECT_THAT(run.err(), HasSubstr("Vantor Studio: Error occurred during initialization of VM\nCould not reserve "
                                     "enough space"));
    // The first and the last occurrence are the same, so there is exactly one; that there is any
    // at all was checked just before.
    EXPECT_EQ(run.err().find("Vantor Studio:"), run.err().rfind("Vantor Studio:")) << "one box";
    EXPECT_FALSE(fs::exists(mInstall.standin + "/record"));
}

TEST_F(Launcher, AnExceptionFromMainIsReportedAndDescribed)
{
    LauncherProcess run(mInstall, {"--command-api"}, {{"VANTOR_STANDIN_ACTIONS", "throw"}});
    EXPECT_EQ(run.wait(), kFailed);
    EXPECT_THAT(run.err(), HasSubstr("Vantor Studio: Java Exception calling void\nERROR: "));
    EXPECT_THAT(run.err(), HasSubstr("java.lang.IllegalStateException: stand-in failure"));
}

TEST_F(Launcher, TheMachineIsDestroyedAfterItsOtherThreadsEnd)
{
    // The event is written by a thread that may outlive main. DestroyJavaVM waits for the
    // remaining non-daemon threads, so the event must be there once the launcher has ended.
    LauncherProcess run(mInstall, {"--command-api"}, {{"VANTOR_STANDIN_ACTIONS", "thread"}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_TRUE(hasEvent(mInstall.standin, "thread-done"));
}

// ---------------------------------------------------------------- the job

TEST_F(Launcher, ChildrenAndOrphansOfTheUserInterfaceEndWithTheLauncher)
{
    // The pids are looked at only after the launcher has ended, so both processes must be gone by
    // then, the orphan too, although its parent ended before.
    LauncherProcess run(mInstall, {"--command-api"}, {{"VANTOR_STANDIN_ACTIONS", "child,orphan"}});
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const pid_t child = eventPid(mInstall.standin, "child");
    const pid_t orphan = eventPid(mInstall.standin, "orphan");
    // Rules out the -1 of a missing event, for which the checks below would say nothing about the
    // child.
    ASSERT_GT(child, 0) << run.describe();
    ASSERT_GT(orphan, 0) << run.describe();
    EXPECT_FALSE(processIsAlive(child));
    EXPECT_FALSE(processIsAlive(orphan));
}

TEST_F(Launcher, SystemExitEndsTheJobToo)
{
    // System.exit ends the process without returning to the launcher's main, so the children have
    // to be ended on that path as well, and the code 7 must come through unchanged.
    LauncherProcess run(mInstall, {"--command-api"}, {{"VANTOR_STANDIN_ACTIONS", "child,exit:7"}});
    EXPECT_EQ(run.wait(), 7) << run.describe();
    const pid_t child = eventPid(mInstall.standin, "child");
    ASSERT_GT(child, 0) << run.describe();
    EXPECT_FALSE(processIsAlive(child));
}

// ---------------------------------------------------------------- instances

bool hasThreadNamed(pid_t pid, const std::string& name)
{
    // With the error code, a process that has already ended gives an empty listing and the answer
    // false, instead of an exception.
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string comm = testsupport::readFile(task.path().string() + "/comm");
        // The kernel ends the name with a line break, which would spoil the comparison. It also
        // keeps at most 15 characters, so longer names could not be found this way.
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name)
            return true;
    }
    return false;
}

TEST_F(Launcher, EachTestBotHasItsOwnInstance)
{
    // Two launchers run at the same time and would otherwise write their records and events into
    // one folder.
    const std::string firstFolder = mInstall.root.path() + "/first";
    const std::string otherFolder = mInstall.root.path() + "/other";
    fs::create_directories(firstFolder);
    fs::create_directories(otherFolder);
    LauncherProcess first(mInstall, {"--test-bot", "X", "--command-api"}, {{"VANTOR_STANDIN_ACTIONS", "wait:quit"}},
                          firstFolder);
    // Once the record is complete the first launcher is past its start and holds the lock of X;
    // the second must not be started earlier.
    ASSERT_TRUE(eventually([&] { return readRecord(firstFolder).complete; })) << first.describe();
    // The machine runs on a thread of its own, not on the launcher's main thread.
    EXPECT_TRUE(hasThreadNamed(first.pid(), "Java main"));

    standin::RunningInstance instance;
    instance.writePortFile(mInstall.userData("X"));
    LauncherProcess second(mInstall, {"--test-bot", "X", "b.ext"});
    EXPECT_EQ(second.wait(), 0) << second.describe();
    ASSERT_TRUE(instance.waitForSessions(1, 10000));
    EXPECT_THAT(instance.sessions()[0], ElementsAre("open --test-bot", "open X", "open b.ext"));

    // Y has to start a machine of its own while X is still running, which its own record shows.
    LauncherProcess other(mInstall, {"--test-bot", "Y", "--command-api"}, {}, otherFolder);
    EXPECT_EQ(other.wait(), 0) << other.describe();
    EXPECT_EQ(readRecord(otherFolder).mainClass, "com.vantor.zrv.app.VantorStudioMain");

    // Releases the first launcher from "wait:quit"; without this file its wait below would not
    // end.
    testsupport::writeFile(firstFolder + "/quit", "");
    EXPECT_EQ(first.wait(), 0) << first.describe();
}

// ---------------------------------------------------------------- the splash

class LauncherSplash : public Launcher {
protected:
    void SetUp() override
    {
        // A connection of the test's own, to see the windows from outside the launcher.
        mConnection = XOpenDisplay(mServer.name().c_str());
        ASSERT_NE(mConnection, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a failed assertion in SetUp, when there is no
        // connection to close.
        if (mConnection)
            XCloseDisplay(mConnection);
    }

    std::vector<Window> splashWindows() { return shownSplashWindows(mConnection); }

    standin::VirtualDisplay mServer{{1920, 1080, 24, 144}};
    Display* mConnection = nullptr;
};

TEST_F(LauncherSplash, APictureAt144DpiIsCentredUntilTheUserInterfaceClosesIt)
{
    // At 144 dpi this picture is shown at three quarters of its size: 1200 by 800 becomes 900 by
    // 600. Centred on 1920 by 1080 its corner is at (1920 - 900) / 2 = 510 and (1080 - 600) / 2 =
    // 240.
    writeTestPicture(mInstall.install + "/resources/splash-vantor-studio.png", 1200, 800);
    LauncherProcess run(
        mInstall, {},
        {{"DISPLAY", mServer.name()}, {"VANTOR_STANDIN_ACTIONS", "wait:measured,close-splash,wait:quit"}});
    ASSERT_TRUE(eventually([&] { return readRecord(mInstall.standin).complete; })) << run.describe();
    const std::string argument = splashArgument(readRecord(mInstall.standin));
    ASSERT_EQ(argument.size(), std::string("-DsplashHWND=0x").size() + 16) << argument;
    // The last field of the geometry below must equal this value: the window passed to Java is the
    // owner of the one on the screen.
    const uint64_t owner = std::stoull(argument.substr(std::string("-DsplashHWND=0x").size()), nullptr, 16);
    EXPECT_NE(owner, 0u);

    const std::vector<Window> windows = splashWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(geometryOf(mConnection, windows[0]), (WindowGeometry{510, 240, 900, 600, 32, owner}));
    EXPECT_TRUE(hasThreadNamed(run.pid(), "Splash"));

    testsupport::writeFile(mInstall.standin + "/measured", "");
    ASSERT_TRUE(eventually([&] { return hasEvent(mInstall.standin, "closed\ttrue"); })) << run.describe();
    EXPECT_TRUE(eventually([&] { return splashWindows().empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return !hasThreadNamed(run.pid(), "Splash"); }, std::chrono::seconds(10)));

    testsupport::writeFile(mInstall.standin + "/quit", "");
    EXPECT_EQ(run.wait(), 0) << run.describe();
}

TEST_F(LauncherSplash, TheSelectorInTheTestBotsFolderNamesThePicture)
{
    // Only this picture is written, so a splash can appear only if the selector is read.
    writeTestPicture(mInstall.install + "/resources/splash-vantor-beta.png", 384, 192);
    fs::create_directories(mInstall.userData("b"));
    // The line break at the end must not become part of the picture's name.
    testsupport::writeFile(mInstall.userData("b") + "/.splash", "beta\n");
    LauncherProcess run(mInstall, {"--test-bot", "b"},
                        {{"DISPLAY", mServer.name()}, {"VANTOR_STANDIN_ACTIONS", "wait:measured,close-splash"}});
    ASSERT_TRUE(eventually([&] { return readRecord(mInstall.standin).complete; })) << run.describe();
    const std::vector<Window> windows = splashWindows();
    ASSERT_EQ(windows.size(), 1u);
    const WindowGeometry geometry = geometryOf(mConnection, windows[0]);
    // The same three quarters as at 144 dpi above: 384 by 192 becomes 288 by 144.
    EXPECT_EQ(geometry.width, 288);
    EXPECT_EQ(geometry.height, 144);
    testsupport::writeFile(mInstall.standin + "/measured", "");
    EXPECT_EQ(run.wait(), 0) << run.describe();
    // A launcher that looked for the usual picture would have reported it as missing here.
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(hasEvent(mInstall.standin, "closed\ttrue"));
}

} // namespace
} // namespace launchertest
