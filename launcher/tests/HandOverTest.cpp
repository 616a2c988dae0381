#include "launcher/HandOver.h"

#include "launcher/tests/LauncherTestSupport.h"
#include "testing/handshake/PeerServer.h"
#include "testing/instance/RunningInstance.h"

#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace launcher {
namespace {

using base::core::LocalFileSystem;
using base::core::String;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

String virtualPath(const std::string& folder) { return LocalFileSystem::fromNativePath(String(folder)); }

ArgumentList list(const std::vector<std::string>& texts)
{
    ArgumentList out;
    for (const std::string& t : texts)
        out.emplace_back(t);
    return out;
}

struct PortCase {
    std::vector<uint8_t> bytes;
    int32_t port;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.bytes.size() << " bytes, port " << c.port; }

class ServerPortFiles : public ::testing::TestWithParam<PortCase> {};

TEST_P(ServerPortFiles, HoldOneBigEndianInt32AndAnythingAfterIt)
{
    const testsupport::TempDir folder;
    standin::writeServerPortFile(folder.path(), GetParam().bytes);
    EXPECT_EQ(readServerPort(virtualPath(folder.path())), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(HandOver, ServerPortFiles,
                         ::testing::Values(PortCase{{0x00, 0x00, 0x1F, 0x90}, 8080},
                                           PortCase{{0x00, 0x00, 0x1F, 0x90, 0xFF, 0x0A}, 8080},
                                           PortCase{{0x00, 0x00, 0xFF, 0xFF}, 65535},
                                           PortCase{{0xFF, 0xFF, 0xFF, 0xFF}, -1}));

TEST(HandOver, AMissingOrShortPortFileIsAnIOException)
{
    const testsupport::TempDir folder;
    EXPECT_THROW(readServerPort(virtualPath(folder.path())), base::core::IOException);
    standin::writeServerPortFile(folder.path(), {0x00, 0x00, 0x1F});
    EXPECT_THROW(readServerPort(virtualPath(folder.path())), base::core::IOException);
}

// A running instance whose port file sits in a folder of its own; the
// standard streams are captured around each hand-over.
class RunningInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { mInstance.writePortFile(mFolder.path()); }

    // Answers what the hand-over wrote to the standard output.
    std::string handOver(const std::vector<std::string>& arguments)
    {
        ::testing::internal::CaptureStdout();
        forwardToRunningInstance(virtualPath(mFolder.path()), list(arguments));
        return ::testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> onlySession()
    {
        EXPECT_TRUE(mInstance.waitForSessions(1, 10000));
        const auto sessions = mInstance.sessions();
        return sessions.empty() ? std::vector<std::string>{} : sessions.front();
    }

    testsupport::TempDir mFolder;
    standin::RunningInstance mInstance;
};

TEST_F(RunningInstanceTest, NoArgumentsBringTheInstanceToTheFront)
{
    EXPECT_EQ(handOver({}), "");
    EXPECT_THAT(onlySession(), ElementsAre("bring-to-front"));
    const auto requests = mInstance.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, 2);
    EXPECT_EQ(requests[0].first, "simple-command");
    EXPECT_EQ(requests[0].second, "simple-command");
}

TEST_F(RunningInstanceTest, EveryArgumentIsOpenedInOrderOptionsIncluded)
{
    EXPECT_EQ(handOver({"a.ext", "--headless", "/songs/B\xC3\xA4r \xF0\x9F\x8E\xB9.ext"}), "");
    EXPECT_THAT(onlySession(),
                ElementsAre("open a.ext", "open --headless", "open /songs/B\xC3\xA4r \xF0\x9F\x8E\xB9.ext"));
}

TEST_F(RunningInstanceTest, ArgumentsWithLineBreaksAreSkippedAndCannotInjectCommands)
{
    const std::string out = handOver({"a.ext", "x\nbring-to-front", "y\rz", "b.ext"});
    EXPECT_THAT(onlySession(), ElementsAre("open a.ext", "open b.ext"));
    EXPECT_EQ(out, "Not handing over an argument that holds a line break\n"
                   "Not handing over an argument that holds a line break\n");
}

TEST(HandOver, AStalePortIsReportedOnStandardOutputOnly)
{
    const testsupport::TempDir folder;
    standin::writeServerPortFile(folder.path(), launchertest::portFileBytes(launchertest::unusedLoopbackPort()));

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    forwardToRunningInstance(virtualPath(folder.path()), list({"a.ext"}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not open socket to existing application\n");
}

TEST(HandOver, ARefusedServiceIsAConnectionFailure)
{
    standin::PeerServer refusing([](const standin::HandshakeRequest&) { return std::string("busy"); });
    const testsupport::TempDir folder;
    standin::writeServerPortFile(folder.path(), launchertest::portFileBytes(refusing.port()));
    ::testing::internal::CaptureStdout();
    forwardToRunningInstance(virtualPath(folder.path()), {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not open socket to existing application\n");
    EXPECT_EQ(refusing.requests().size(), 1u);
}

TEST(HandOver, NoPortFileOrNoPortInItIsReportedOnStandardOutput)
{
    const std::vector<std::vector<uint8_t>> files{{}, {0, 0, 0, 0}, {0, 1, 0x11, 0x70}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& bytes : files) {
        const testsupport::TempDir folder;
        if (!bytes.empty())
            standin::writeServerPortFile(folder.path(), bytes);
        ::testing::internal::CaptureStdout();
        forwardToRunningInstance(virtualPath(folder.path()), {});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not determine port that server is running on\n")
            << bytes.size();
    }
}

// Takes a number of lines, then fails every write.
class FailingStream final : public base::core::OutputStream {
public:
    explicit FailingStream(int goodLines) : mGoodLines(goodLines) {}
    void write(const void* data, size_t byteCount) override
    {
        if (mGoodLines <= 0)
            throw base::core::IOException("Broken pipe");
        text.append(static_cast<const char*>(data), byteCount);
        if (text.back() == '\n')
            --mGoodLines;
    }
    std::string text;

private:
    int mGoodLines;
};

TEST(HandOver, AFailedWriteShowsABoxAndStopsTheRemainingLines)
{
    const testsupport::ScopedEnv test("VANTOR_LAUNCHER_TEST", "1");
    FailingStream stream(1);
    ::testing::internal::CaptureStderr();
    sendOpenCommands(stream, list({"a.ext", "b.ext", "c.ext"}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vantor Studio: Error asking Vantor Studio to open file\n");
    EXPECT_EQ(stream.text, "open a.ext\n");

    FailingStream front(0);
    ::testing::internal::CaptureStderr();
    sendBringToFront(front);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Error asking Vantor Studio to bring it's window to the front"));
}

} // namespace
} // namespace launcher
