/*
 * Crashes forked children on purpose and checks, from the parent, the two report files, the lines
 * the child printed and the way it ended. Each child works in a temporary directory, where the
 * filter puts TAG.mdmp with the details and TAG.info with three short lines. When the dump's name
 * can't be used, both files move to names with the process id. After reporting, a child must still
 * die from the signal that hit it, so the parent looks at the wait status as well as at the files.
 */
#include "base/core/system/CrashReport.h"

#include "TestSupport.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testing::HasSubstr;
using testing::MatchesRegex;
using testsupport::TempDir;

namespace {

struct ChildEnd {
    int status = 0;
    pid_t pid = 0;
    std::string output; // the child's standard output
    std::string error;  // and its error stream
};

// Runs body in a forked child whose current directory is dir and whose
// standard streams go to files there; the child installs the crash filter
// under the given tag first.
template <typename Body>
ChildEnd runCrashingChild(const TempDir& dir, const char* tag, Body body)
{
    // The child gets a copy of the parent's memory, so a body may use values captured before the
    // fork, but nothing it changes in memory comes back; results travel through files and the exit
    // status.
    const pid_t pid = fork();
    if (pid == 0) {
        // The directory has to be changed first, because the stream files and the reports are
        // opened by relative names. The exit codes 90 and 91 are ordinary exits, so the tests that
        // expect a signal fail on them.
        if (chdir(dir.path().c_str()) != 0)
            _exit(90);
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        setProcessTag(String(tag));
        installUnhandledExceptionFilter(crashFilter);
        body();
        // Reached only if the body returns, meaning that the expected crash did not happen. _exit
        // keeps the child from running the exit handlers it copied from the test program.
        _exit(91);
    }
    ChildEnd end;
    end.pid = pid;
    // Reading starts only after the child has ended, when its files are complete.
    waitpid(pid, &end.status, 0);
    end.output = testsupport::readFile(dir.file("stdout.txt"));
    end.error = testsupport::readFile(dir.file("stderr.txt"));
    return end;
}

// Returns void because the fatal ASSERT macros need it. Such a failure leaves only this function,
// so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void writeFile(const std::string& path, const char* text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    ::close(fd);
}

// Three lines: the header, the code, the address as 16 lower-case digits.
std::string infoPattern(const char* code)
{
    // MatchesRegex compares the whole text, so a newline after the address would already be a
    // mismatch.
    return std::string("Unhandled Exception\nExceptionCode:") + code + "\nExceptionAddress:0x[0-9a-f]{16}";
}

} // namespace

TEST(CrashReport, SegmentationFaultLeavesBothFiles)
{
    TempDir dir;
    // A page without any access rights makes the write fault at a known address. It is mapped
    // before the fork, so the address is the same in the child and can be compared in the parent.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const ChildEnd end = runCrashingChild(dir, "CRASHTEST", [page] { *static_cast<volatile int*>(page) = 1; });
    munmap(page, 4096);
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);

    const std::string info = testsupport::readFile(dir.file("CRASHTEST.info"));
    EXPECT_THAT(info, MatchesRegex(infoPattern("0xc0000005")));
    // Two newlines make three lines, the last one unterminated; that is why the expected output
    // below adds a newline of its own.
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 2);

    const std::string report = testsupport::readFile(dir.file("CRASHTEST.mdmp"));
    char faultAddress[64];
    std::snprintf(faultAddress, sizeof(faultAddress), "Fault address: 0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(page)));
    EXPECT_THAT(report, HasSubstr("Signal: 11 (SIGSEGV)"));
    EXPECT_THAT(report, HasSubstr(faultAddress));
    EXPECT_THAT(report, HasSubstr("Program tag: CRASHTEST"));
    EXPECT_THAT(report, HasSubstr("\nBacktrace:\n"));
    EXPECT_THAT(report, HasSubstr("\nThreads:\nThread "));
    EXPECT_THAT(report, HasSubstr("\nModules:\n"));
    // The address in the information file is the faulting instruction's.
    const std::string address = info.substr(info.rfind(':') + 1);
    EXPECT_THAT(report, HasSubstr("Exception address: " + address));
    EXPECT_THAT(report, HasSubstr("rip " + address));

    EXPECT_EQ(end.output, "Crash dump created.\n" + info + "\n");
    EXPECT_EQ(end.error, "Crash report written to CRASHTEST.mdmp and CRASHTEST.info\n");
}

TEST(CrashReport, SignalsAndTheirCodes)
{
    const std::pair<int, const char*> cases[] = {
        {SIGBUS, "0xc0000005"}, {SIGILL, "0xc000001d"}, {SIGFPE, "0xc0000094"}, {SIGABRT, "0xc0000409"}};
    // The report must not swallow the signal: the wait status still names the one that was raised.
    // The number in the file is also compared with the mapping function, called directly in the
    // parent.
    for (auto [signalNumber, code] : cases) {
        TempDir dir;
        const ChildEnd end = runCrashingChild(dir, "SIG", [s = signalNumber] { raise(s); });
        ASSERT_TRUE(WIFSIGNALED(end.status)) << signalNumber;
        EXPECT_EQ(WTERMSIG(end.status), signalNumber);
        EXPECT_THAT(testsupport::readFile(dir.file("SIG.info")), MatchesRegex(infoPattern(code))) << signalNumber;
        EXPECT_EQ(exceptionCodeForSignal(signalNumber), std::stoul(code, nullptr, 16));
    }
}

// An empty tag leaves just the extensions, so the files are named .mdmp and .info.
TEST(CrashReport, NoTagGivesDotFiles)
{
    TempDir dir;
    const ChildEnd end = runCrashingChild(dir, "", [] { raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_TRUE(testsupport::fileExists(dir.file(".mdmp")));
    EXPECT_THAT(testsupport::readFile(dir.file(".info")), MatchesRegex(infoPattern("0xc0000005")));
}

// An uncaught exception ends in SIGABRT too, but the report carries its own code, 0xe06d7363, not
// the 0xc0000409 of a plain abort. The description quotes the exception's text, for a standard
// exception as well as for the library's IOException.
TEST(CrashReport, UncaughtExceptionIsReported)
{
    TempDir dir;
    // Thrown on a thread of its own: nothing catches it there.
    const ChildEnd end =
        runCrashingChild(dir, "TERM", [] { std::thread([] { throw std::runtime_error("the reason"); }).join(); });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
    EXPECT_THAT(testsupport::readFile(dir.file("TERM.info")), MatchesRegex(infoPattern("0xe06d7363")));
    EXPECT_THAT(testsupport::readFile(dir.file("TERM.mdmp")), HasSubstr("Description: Uncaught exception: the reason"));

    TempDir dir2;
    runCrashingChild(dir2, "TERM", [] { std::thread([] { throw IOException("lost the file"); }).join(); });
    EXPECT_THAT(testsupport::readFile(dir2.file("TERM.mdmp")), HasSubstr("Uncaught exception: lost the file"));
}

// The tag names a folder that doesn't exist, so the name with the process id fails just like the
// plain one. Standard output stays empty, as no dump was created, and the original signal still
// ends the child.
TEST(CrashReport, UnwritableDirectoryWritesNoFileAndSaysSo)
{
    TempDir dir;
    const ChildEnd end = runCrashingChild(dir, "missing-dir/TAG", [] { raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    EXPECT_EQ(end.output, "");
    EXPECT_EQ(end.error, "No crash report: neither missing-dir/TAG.mdmp nor missing-dir/TAG-" +
                             std::to_string(end.pid) + ".mdmp could be created\n");
}

// A link or a folder at TAG.mdmp: the report and its information go to the
// names with the process id, the link's target is untouched, and the lines
// say where they went.
TEST(CrashReport, ATakenDumpNameMovesBothFilesToTheProcessIdNames)
{
    const struct {
        const char* name;
        std::function<void(const TempDir&)> take;
    } cases[] = {
        {"a link", [](const TempDir& dir) { ASSERT_EQ(::symlink("victim", dir.file("TAKEN.mdmp").c_str()), 0); }},
        {"a folder", [](const TempDir& dir) { ASSERT_EQ(::mkdir(dir.file("TAKEN.mdmp").c_str(), 0700), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(writeFile(dir.file("victim"), "keep"));
        // The .info name is not blocked, yet this older file must survive: information follows its
        // dump to the new name, so the two files of one crash always carry matching names.
        ASSERT_NO_FATAL_FAILURE(writeFile(dir.file("TAKEN.info"), "an older run's"));
        ASSERT_NO_FATAL_FAILURE(c.take(dir));
        const ChildEnd end = runCrashingChild(dir, "TAKEN", [] { raise(SIGSEGV); });
        ASSERT_TRUE(WIFSIGNALED(end.status));
        EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
        const std::string tagged = "TAKEN-" + std::to_string(end.pid);
        EXPECT_EQ(testsupport::readFile(dir.file("victim")), "keep");
        EXPECT_EQ(testsupport::readFile(dir.file("TAKEN.info")), "an older run's");
        EXPECT_THAT(testsupport::readFile(dir.file(tagged + ".mdmp")), HasSubstr("Program tag: TAKEN"));
        const std::string info = testsupport::readFile(dir.file(tagged + ".info"));
        EXPECT_THAT(info, MatchesRegex(infoPattern("0xc0000005")));
        EXPECT_EQ(end.output, "Crash dump created.\n" + info + "\n");
        EXPECT_EQ(end.error, "Crash report written to " + tagged + ".mdmp and " + tagged + ".info\n");
    }
}

// The file named for removal goes before the report is written; with the
// name cleared again nothing is removed.
TEST(CrashReport, TheFileNamedForRemovalGoesFirst)
{
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "named");
        TempDir dir;
        const std::string leftover = dir.file("leftover");
        ASSERT_NO_FATAL_FAILURE(writeFile(leftover, "section"));
        const ChildEnd end = runCrashingChild(dir, "REMOVE", [&] {
            setFileRemovedOnCrash(leftover);
            // Runs in the second round only and takes the name back before the crash, so the
            // leftover file survives exactly when cleared is true.
            if (cleared)
                setFileRemovedOnCrash(std::string());
            raise(SIGSEGV);
        });
        ASSERT_TRUE(WIFSIGNALED(end.status));
        EXPECT_EQ(testsupport::fileExists(leftover), cleared);
        EXPECT_TRUE(testsupport::fileExists(dir.file("REMOVE.info")));
    }
}

// Calls the filter directly, with no signal involved. The answer reaches the parent as the exit
// status, 0 when the filter returned 1, and the address 0x1234 is padded to sixteen digits.
TEST(CrashReport, FilterAnswersOneAndNamesBothFiles)
{
    TempDir dir;
    const ChildEnd end = runCrashingChild(dir, "DIRECT", [] {
        ExceptionPointers p;
        p.exceptionCode = 0xc0000005;
        p.exceptionAddress = 0x1234;
        _exit(crashReportFilter(&p) == 1 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 0);
    EXPECT_EQ(testsupport::readFile(dir.file("DIRECT.info")),
              "Unhandled Exception\nExceptionCode:0xc0000005\nExceptionAddress:0x0000000000001234");
}

// The reports are the owner's alone, also over an older report of another
// mode, and a link planted at a report's name is not followed.
TEST(CrashReport, ReportsAreOwnerOnlyAndFollowNoLink)
{
    TempDir dir;
    const std::string victim = dir.file("victim");
    {
        const int fd = ::open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(::write(fd, "keep", 4), 4);
        ::close(fd);
    }
    // The link sits at the .info name and an ordinary older file at the .mdmp name. The dump is
    // therefore still written under its plain name, and only the information file is given up, as
    // the last line checks.
    ASSERT_EQ(::symlink(victim.c_str(), dir.file("LINKED.info").c_str()), 0);
    // Created with wider rights than the 0600 checked below, which shows that an older file's mode
    // doesn't carry over to the new report.
    const int old = ::open(dir.file("LINKED.mdmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::close(old);
    const ChildEnd end = runCrashingChild(dir, "LINKED", [] {
        ExceptionPointers p;
        p.exceptionCode = 0xc0000005;
        p.exceptionAddress = 0x1234;
        crashReportFilter(&p);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(testsupport::readFile(victim), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("LINKED.mdmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(testsupport::readFile(dir.file("LINKED.mdmp")), HasSubstr("Program tag: LINKED"));
    // lstat looks at the name itself, so this shows that the link is still in place and was not
    // replaced by a file.
    ASSERT_EQ(::lstat(dir.file("LINKED.info").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(end.error, "Crash report written to LINKED.mdmp; no LINKED.info could be created\n");
}

namespace {
// Depth counts up from 0 and never equals -1, but since the value is volatile the compiler must
// read it and can't conclude that the recursion has no end.
volatile int gNeverDepth = -1;

// Uses up the stack for certain: the volatile buffer takes 512 bytes in each frame, and reading it
// after the inner call returns keeps that call from becoming a jump that reuses the frame.
int recurse(int depth, volatile char* previous)
{
    volatile char frame[512];
    frame[0] = previous ? previous[0] : 1;
    if (depth == gNeverDepth)
        return 0;
    return recurse(depth + 1, frame) + frame[1];
}
} // namespace

// Once the stack is used up, a signal handler has no room on it and needs a stack of its own.
// Alternate stacks belong to one thread, so the second half calls enableCrashReportStackForThread
// on the new thread before the recursion starts; on the main thread, installing the filter is
// enough.
TEST(CrashReport, StackOverflowIsReportedOnTheAlternateStack)
{
    TempDir dir;
    const ChildEnd end = runCrashingChild(dir, "OVERFLOW", [] { recurse(0, nullptr); });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    EXPECT_THAT(testsupport::readFile(dir.file("OVERFLOW.info")), MatchesRegex(infoPattern("0xc0000005")));

    TempDir dir2;
    const ChildEnd onThread = runCrashingChild(dir2, "OVERFLOW", [] {
        std::thread([] {
            enableCrashReportStackForThread();
            recurse(0, nullptr);
        }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(onThread.status));
    EXPECT_EQ(WTERMSIG(onThread.status), SIGSEGV);
    EXPECT_THAT(testsupport::readFile(dir2.file("OVERFLOW.info")), MatchesRegex(infoPattern("0xc0000005")));
}
