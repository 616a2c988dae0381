/*
 * Runs the pipe and shared memory classes against real second processes: a spawned helper for the
 * pipes, forked children and second handles in the test itself for the sections. In the pipe tests
 * that use the helper, the server end is created first, then the helper is started with the same
 * name, and values go out, are flushed and come back doubled until a 0 makes the helper say
 * goodbye. The shared memory tests look at both the object and its file under /dev/shm, because
 * the rules concern who may use a name and when that name disappears. Names carry the process id
 * and a counter, so tests don't meet each other's leftovers.
 */
#include "base/core/ipc/NamedPipe.h"
#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Process.h"

#include "gtest/gtest.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace base::core;

namespace {

// The process id keeps test runs going on at the same time apart, the counter keeps calls within
// one run apart: the second call in process 812 with "echo" gives "echo-812-2". A forked child has
// its own copy of the counter, so a name that both sides need has to be made before the fork.
String uniqueName(const char* stem)
{
    static int counter = 0;
    return String(std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
}

pid_t spawnEcho(const String& name, bool hang)
{
    // The argument array holds bare pointers into n and mode, so both are named locals that live
    // until posix_spawn has returned. A temporary string here would leave a dangling pointer.
    std::string n = name.toStdString();
    std::vector<char*> argv{const_cast<char*>(PIPE_ECHO_HELPER), n.data()};
    std::string mode = "hang";
    if (hang)
        argv.push_back(mode.data());
    // posix_spawn finds the end of the arguments by this null pointer, so it has to be pushed
    // last, after the optional mode.
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, PIPE_ECHO_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// A connected pair whose helper has said goodbye and now hangs.
SmartPtr<NamedPipe> connectToHangingEcho(const char* stem, SmartPtr<NamedServerPipe>& server, pid_t& child)
{
    // The server goes back through a reference so that it lives as long as the caller's pipe. The
    // caller also takes over the child: it won't end by itself and has to be killed before it is
    // waited for.
    const String name = uniqueName(stem);
    // Created before the helper is spawned, so that the name is there when the helper looks for
    // it.
    server = SmartPtr<NamedServerPipe>(new NamedServerPipe(name, true, true));
    child = spawnEcho(name, true);
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    pipe->getOutputStream()->writeInt32(0);
    pipe->getOutputStream()->flush();
    // Reading the goodbye here leaves the stream empty, so a later read by the caller meets
    // silence or a dead peer and not old data. The two escaped bytes are é in UTF-8, which takes
    // the string through a character outside ASCII.
    EXPECT_EQ(pipe->getInputStream()->readString().toStdString(), "bye \xC3\xA9");
    return pipe;
}

// Sends numbers to the helper, expects each doubled, then ends the conversation with 0 and checks
// the helper's exit.
TEST(NamedPipe, TwoProcessEchoWithLittleEndianValues)
{
    const String name = uniqueName("echo");
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    // The path is worked out and checked before the connection is made, because its file is gone
    // once the client has connected.
    const std::string outboundPath = namedPipePath(name + String("-to-client"), false);
    EXPECT_TRUE(std::filesystem::exists(outboundPath));
    const pid_t child = spawnEcho(name, false);
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    EXPECT_FALSE(std::filesystem::exists(outboundPath)); // unlinked once connected
    OutputStream& out = *pipe->getOutputStream();
    AbstractInputStream& in = *pipe->getInputStream();
    EXPECT_EQ(out.getEndianMode(), 1);
    // The -7 is what shows a mismatch in byte order. A helper with the opposite order would read
    // 0xFFFFFFF9 as 0xF9FFFFFF and double it to 0xF3FFFFFE, which comes back as 0xFEFFFFF3 and not
    // as -14. Doubling 1 or 0x01020304 carries nothing from one byte to the next, so those two
    // come back right in either order.
    for (int32_t v : {1, -7, 0x01020304}) {
        out.writeInt32(v);
        // The flush has to come before the read: a value still held in a buffer here would leave
        // both sides waiting for each other.
        out.flush();
        EXPECT_EQ(in.readInt32(), v * 2);
    }
    out.writeInt32(0);
    out.flush();
    EXPECT_EQ(in.readString().toStdString(), "bye \xC3\xA9");
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS means something only for a normal exit, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NamedPipe, ReadAfterTheClientDiedIsABrokenPipe)
{
    SmartPtr<NamedServerPipe> server;
    pid_t child = -1;
    SmartPtr<NamedPipe> pipe = connectToHangingEcho("broken", server, child);
    // Waiting for the killed child before reading makes sure that it has ended and its descriptors
    // are closed, so the read can't run ahead of its death.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    try {
        pipe->getInputStream()->readInt32();
        FAIL();
    } catch (const EOSException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "End of stream: Broken pipe");
    }
}

// No client is ever started, so the wait can end only by its 50 ms limit. Just the start of the
// message is compared; the reason after the colon is left open.
TEST(NamedPipe, WaitingHasABound)
{
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(uniqueName("lonely"), true, false));
    try {
        server->waitForConnection(50);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_TRUE(e.getMessage().startsWith(String("Failed while waiting for outbound host pipe connection: ")));
    }
}

TEST(NamedPipe, BoundedReadsTimeOutAndDisconnectEndsABlockedRead)
{
    SmartPtr<NamedServerPipe> server;
    pid_t child = -1;
    SmartPtr<NamedPipe> pipe = connectToHangingEcho("quiet", server, child);
    // The helper now says nothing.
    pipe->setReadTimeout(50);
    // The steady clock isn't moved by changes of the system time. Two seconds is a generous
    // ceiling for a 50 ms limit, so a busy machine doesn't fail the test.
    const auto begin = std::chrono::steady_clock::now();
    try {
        pipe->getInputStream()->readInt32();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Timed out reading from named pipe");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));

    // Zero takes the limit away. With 50 ms still set, the timeout could fire before the
    // disconnect, which also comes after about 50 ms, and the read would end for the wrong reason.
    pipe->setReadTimeout(0);
    std::thread disconnecting([&] {
        // Gives the main thread time to get into the read, so that the disconnect meets a read
        // that is already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pipe->disconnect();
    });
    EXPECT_THROW(pipe->getInputStream()->readInt32(), EOSException);
    // Joined before the pipe is used again, so the write below runs after the disconnect has
    // finished.
    disconnecting.join();
    // Write and flush share one block because the failure may show up only when the bytes are
    // really sent.
    EXPECT_THROW(
        {
            pipe->getOutputStream()->writeInt32(1);
            pipe->getOutputStream()->flush();
        },
        IOException);
    // The helper hangs even after the disconnect; without the kill, waitpid would block.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A client that isn't the expected process is turned away without using up the wait. The stranger
// connects before the helper is even spawned, so the server meets it first.
TEST(NamedPipe, OnlyTheExpectedProcessIsAccepted)
{
    const String name = uniqueName("expected");
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    // This process connects first: refused, and the wait goes on.
    const int stranger = NamedPipe::openClientEnd(name, true);
    const pid_t child = spawnEcho(name, false);
    // The first member is the process id to accept. The null second member means that no
    // ChildProcess is watched for an early end.
    const NamedPipeClient client{child, nullptr};
    SmartPtr<NamedPipe> pipe = server->waitForConnection(NamedServerPipe::CONNECT_TIMEOUT_MS, &client);
    pipe->getOutputStream()->writeInt32(21);
    pipe->getOutputStream()->flush();
    // A doubled 21 proves that the accepted peer is the helper, as the stranger never answers.
    EXPECT_EQ(pipe->getInputStream()->readInt32(), 42);
    char byte = 0;
    // recv gives 0 when the other side has closed the connection. Had the server kept the refused
    // socket open, this call would block.
    EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0); // closed by the server
    ::close(stranger);
    pipe->getOutputStream()->writeInt32(0);
    pipe->getOutputStream()->flush();
    EXPECT_EQ(pipe->getInputStream()->readString().toStdString(), "bye \xC3\xA9");
    waitpid(child, nullptr, 0);
}

// The client is a program that exits without connecting. The server has to notice that end and
// give up, where it would otherwise sit out its whole timeout.
TEST(NamedPipe, AWatchedClientThatEndsFailsTheWaitAtOnce)
{
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(uniqueName("ended"), true, true));
    const SmartPtr<ChildProcess> process(new ChildProcess());
    process->launch({String("/bin/true")});
    // Besides the id, the wait gets the ChildProcess itself, through which it can learn that the
    // client has ended. The pointer is a plain one, so process has to outlive the wait.
    const NamedPipeClient client{process->getProcessId(), process.get()};
    const auto begin = std::chrono::steady_clock::now();
    try {
        server->waitForConnection(NamedServerPipe::CONNECT_TIMEOUT_MS, &client);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_TRUE(e.getMessage().endsWith(String("the client process ended"))) << e.getMessage().toStdString();
    }
    // Tells an early end from a timeout only as long as CONNECT_TIMEOUT_MS is longer than these 3
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    // The wait on the server must not use up the exit code: it can still be asked for afterwards.
    EXPECT_EQ(process->waitForExit(), 0);
}

TEST(NamedPipe, NamesWithSlashesBecomeDirectoriesAndUnsafeNamesAreRefused)
{
    // With true the directories in the name are made as well, which is why the parent's
    // permissions can be read next. The refusals below pass false and so ask for the path alone.
    const std::string path = namedPipePath(String("vantor/engine/plugin1-2/worker0-to-client"), true);
    EXPECT_NE(path.find("/vantor/engine/plugin1-2/worker0-to-client"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(path).parent_path()).permissions() &
                  std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    // A step upwards, an absolute path and an empty name are each refused with an exception, so a
    // name can't lead out of the pipe directory.
    for (const char* bad : {"../escape", "/absolute", ""})
        EXPECT_THROW(namedPipePath(String(bad), false), IOException) << bad;
    // Every character is allowed here, so it is the length that is refused: Linux has 108 bytes
    // for the path of a Unix socket.
    EXPECT_THROW(namedPipePath(String(std::string(200, 'x')), false), IOException);
}

// A section left by a process that was killed is cleared and taken over by
// the next creator, which removes it at its end; a section held by a live
// process is shared instead; another user's would be refused.
TEST(SharedMemory, AStaleSectionIsClearedAndTakenOver)
{
    // Made before the fork, so parent and child use the same name.
    const String name = uniqueName("vantor-shm-stale");
    const std::string file = "/dev/shm/" + name.toStdString();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL lets no destructor run, so this section's name stays behind in /dev/shm.
        SmartPtr<SharedMemory> left = SharedMemory::create(name, 4096);
        std::memcpy(left->getView(), "old contents", 13);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child died by the signal; after a normal exit the section might have been
    // cleaned up and the test would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        // Twice the size of the section left behind, so the file size below shows that the old
        // 4096 bytes weren't simply reused, and the zero first byte shows that "old contents" is
        // gone.
        SmartPtr<SharedMemory> created = SharedMemory::create(name, 8192);
        EXPECT_EQ(static_cast<const char*>(created->getView())[0], 0);
        EXPECT_EQ(std::filesystem::file_size(file), 8192u);
        std::memcpy(created->getView(), "new", 4);
        // While it lives, a second creator shares it.
        SmartPtr<SharedMemory> shared = SharedMemory::create(name, 4096);
        // Joining a live section must not clear it. The smaller request of 4096 fits into the 8192
        // that exist.
        EXPECT_STREQ(static_cast<const char*>(shared->getView()), "new");
        try {
            // 16384 is more than the 8192 in use. A live section isn't resized under its holder,
            // so the request fails.
            SharedMemory::create(name, 16384);
            FAIL();
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Could not create shared memory with name \"" + name.toStdString() +
                                                        "\" and size of 16384: it is in use and smaller");
        }
    }
    // Both handles went at the end of the block, and the name went with them.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SharedMemory, CreateOpenAndCleanUp)
{
    const String name = uniqueName("vantor-shm-test");
    const std::string file = "/dev/shm/" + name.toStdString();
    {
        SmartPtr<SharedMemory> created = SharedMemory::create(name, 4096);
        std::memcpy(created->getView(), "meters", 7);
        SmartPtr<SharedMemory> opened = SharedMemory::open(name, 4096);
        EXPECT_TRUE(opened->wasOpened());
        EXPECT_STREQ(static_cast<const char*>(opened->getView()), "meters");
        // A second creator of the same name shares the section.
        SmartPtr<SharedMemory> again = SharedMemory::create(name, 1024);
        EXPECT_STREQ(static_cast<const char*>(again->getView()), "meters");
        EXPECT_TRUE(std::filesystem::exists(file));
        try {
            // The section has 4096 bytes, so opening it with 8192 is refused, with a message that
            // differs from the one for creating.
            SharedMemory::open(name, 8192);
            FAIL();
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(),
                      "Could not open shared memory with name \"" + name.toStdString() + "\" and size of 8192");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_THROW(SharedMemory::open(name, 16), IOException);
    // The 64-bit one is needed because shifting a 32-bit int by 32 is undefined. The size asked
    // for is 4294967296 bytes, one more than 32 bits can hold.
    EXPECT_THROW(SharedMemory::create(name, uint64_t{1} << 32), IOException);
}

TEST(SharedMemory, RemovingAStaleNameLetsANewCreatorMakeAFreshSection)
{
    const String name = uniqueName("vantor-shm-stale");
    SmartPtr<SharedMemory> stale = SharedMemory::create(name, 4096);
    std::memcpy(stale->getView(), "old", 4);
    // The first call takes the name away and says so; the second finds nothing and answers false
    // without throwing.
    EXPECT_TRUE(SharedMemory::remove(name));
    EXPECT_FALSE(SharedMemory::remove(name));
    SmartPtr<SharedMemory> fresh = SharedMemory::create(name, 4096);
    EXPECT_EQ(static_cast<const char*>(fresh->getView())[0], 0);
    // Removing the name doesn't touch memory that is still mapped: the old handle keeps "old"
    // while the new section under the same name starts with zeros.
    EXPECT_STREQ(static_cast<const char*>(stale->getView()), "old");
    // The stale handle is still alive here, so the failing open shows that the name belonged to
    // the fresh section alone.
    fresh = nullptr;
    // The fresh creator took the name and let it go again.
    EXPECT_THROW(SharedMemory::open(name, 16), IOException);
    // A name that leads upwards gives false here, where namedPipePath throws.
    EXPECT_FALSE(SharedMemory::remove(String("../x")));
}

namespace {

// Made by a child that is then killed: the name stays, nobody holds it.
void leaveSectionOfKilledProcess(const String& name)
{
    // The function returns void because ASSERT macros need that. A failed one leaves just this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SmartPtr<SharedMemory> left = SharedMemory::create(name, 4096);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

// Only the names with the prefix that nobody holds go: not a live creator's,
// nor one that a process still holds open after its creator was killed, nor
// a link, nor a name without the prefix. Pids play no part.
TEST(SharedMemory, RemoveStaleTakesOnlyTheNamesNobodyHolds)
{
    // The closing dash ends the number: without it, a prefix ending in 3 would also match names
    // that go on with 31.
    const std::string prefix = uniqueName("vantor-shm-sweep").toStdString() + "-";
    const auto file = [&](const char* leaf) { return "/dev/shm/" + prefix + leaf; };
    const auto named = [&](const char* leaf) { return String(prefix + leaf); };
    ASSERT_NO_FATAL_FAILURE(leaveSectionOfKilledProcess(named("left")));
    ASSERT_NO_FATAL_FAILURE(leaveSectionOfKilledProcess(named("opened")));
    // Opened after its creator was killed, so this handle alone keeps the name from counting as
    // stale.
    const SmartPtr<SharedMemory> opened = SharedMemory::open(named("opened"), 4096);
    const SmartPtr<SharedMemory> live = SharedMemory::create(named("live"), 4096);
    const String other = uniqueName("vantor-shm-other");
    ASSERT_NO_FATAL_FAILURE(leaveSectionOfKilledProcess(other));
    ASSERT_EQ(::symlink(file("left").c_str(), file("link").c_str()), 0);

    // Of the five names, "left" is the one that is removed and counted. "opened" and "live" are
    // held, "link" is a link and other lacks the prefix.
    EXPECT_EQ(SharedMemory::removeStale(String(prefix)), 1);
    EXPECT_FALSE(std::filesystem::exists(file("left")));
    EXPECT_TRUE(std::filesystem::exists(file("opened")));
    EXPECT_TRUE(std::filesystem::exists(file("live")));
    // exists would follow the link to "left", which is gone by now, and answer false. is_symlink
    // looks at the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(file("link")));
    EXPECT_TRUE(std::filesystem::exists(SharedMemory::systemPath(other)));
    EXPECT_EQ(SharedMemory::removeStale(String(prefix)), 0);
    EXPECT_EQ(SharedMemory::removeStale(String("")), 0) << "an empty prefix names nothing";
    EXPECT_EQ(SharedMemory::removeStale(String("../")), 0);

    // The live creator still owns its name: a new creator shares it.
    std::memcpy(live->getView(), "live", 5);
    EXPECT_STREQ(static_cast<const char*>(SharedMemory::create(named("live"), 4096)->getView()), "live");
    // The sweep spared these names and no living creator will take them away, so the test removes
    // them itself.
    std::filesystem::remove(file("link"));
    SharedMemory::remove(named("opened"));
    SharedMemory::remove(other);
}

TEST(SharedMemoryClient, ChunksDoubleAndMapOnFirstUse)
{
    const String area = uniqueName("vantor-chunks");
    // Chunks are found by the area name plus a dash and the index. 1 and 2 are left out on
    // purpose, to show that a gap doesn't hinder chunk 3.
    SmartPtr<SharedMemory> chunk3 = SharedMemory::create(area + String("-3"), 16384);
    SmartPtr<SharedMemory> chunk0 = SharedMemory::create(area + String("-0"), 4096);
    // 4 times 1024 gives chunk 0 its 4096 bytes. Chunk 1 has the same size and the doubling starts
    // after it, so chunk 3 has 4096 * 2 * 2 = 16384.
    SmartPtr<SharedMemoryClient> client(new SharedMemoryClient(area, 4, 1024));
    SmartPtr<SharedMemoryChunk> c3 = client->getChunk(3);
    EXPECT_EQ(c3->getSize(), 16384u);
    EXPECT_EQ(c3->getIndex(), 3);
    EXPECT_FALSE(client->isMapped(1));
    EXPECT_FALSE(client->isMapped(2));
    // A second request returns the same object, not a new mapping.
    EXPECT_EQ(client->getChunk(3), c3);
    EXPECT_EQ(client->getChunk(0)->getSize(), 4096u);
    // The size comes from arithmetic alone, so it can be asked for a chunk that nobody has
    // created.
    EXPECT_EQ(client->chunkBytes(1), 4096u);
    EXPECT_THROW(client->getChunk(1), IOException); // nobody created it
    EXPECT_THROW(client->getChunk(-1), IOException);
    // Chunk 0 would already have 2^60 bytes, and doubling up to chunk 30 gives 2^89, far beyond 64
    // bits. The request has to end in an exception.
    SmartPtr<SharedMemoryClient> huge(new SharedMemoryClient(area, 1 << 30, 1 << 30));
    EXPECT_THROW(huge->getChunk(30), IOException);
}

} // namespace
