// What the engine program's start-up decides on its own: the command line,
// the plug-in audio area, the start-up log's level names, and the project's
// shared memory with the resolution of helper handles.

#include "engine/nodes/analysis/EngineSharedMemory.h"
#include "engine/runtime/EngineArguments.h"
#include "engine/runtime/EngineProcess.h"

#include "engine/model/tests/ModelTests.h"
#include "engine/runtime/tests/RuntimeTests.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginAudioContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using zrv::core::EngineArguments;
using zrv::core::parseEngineArguments;

EngineArguments parse(std::vector<const char*> argv, bool dpiDefault = true)
{
    argv.insert(argv.begin(), "VantorAudioEngine");
    return parseEngineArguments(static_cast<int>(argv.size()), argv.data(), dpiDefault);
}

struct ArgumentsCase {
    const char* name;
    std::vector<const char*> argv;
    bool dpiDefault;
    int32_t port, connectionId;
    bool dpiAware, render;
    int32_t projectId, sampleRate, blockSize;
};

TEST(EngineArguments, ReadsBothFormsByTheirCount)
{
    const ArgumentsCase cases[] = {
        {"none", {}, true, 1234, -1, true, false, -1, -1, -1},
        {"none, no helper", {}, false, 1234, -1, false, false, -1, -1, -1},
        {"port and id", {"4000", "17"}, true, 4000, 17, true, false, -1, -1, -1},
        {"third not dpi-aware", {"4000", "17", "dpi"}, true, 4000, 17, false, false, -1, -1, -1},
        {"third dpi-aware", {"4000", "17", "dpi-aware"}, true, 4000, 17, true, false, -1, -1, -1},
        {"more are ignored", {"4000", "17", "dpi-aware", "x", "y"}, true, 4000, 17, true, false, -1, -1, -1},
        {"blanks and signs", {" 4000 ", "--5"}, true, 4000, 5, true, false, -1, -1, -1},
        {"six arguments", {"4000", "-1", "dpi-aware", "4", "5", "6"}, true, 4000, -1, true, false, -1, -1, -1},
        {"render, one short",
         {"4000", "--render", "42", "48000", "256", "/opt/h32"},
         true,
         4000,
         0,
         false,
         false,
         -1,
         -1,
         -1},
        {"render",
         {"4000", "--render", "42", "48000", "256", "/opt/h32", "/opt/h64"},
         true,
         4000,
         -1,
         true,
         true,
         42,
         48000,
         256},
        {"eight, other argv[2]",
         {"4000", "7", "dpi-aware", "42", "48000", "256", "/opt/h32"},
         true,
         4000,
         7,
         true,
         false,
         -1,
         -1,
         -1},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "render, one short") {
            // Seven entries with "--render" read as the normal form, whose
            // connection id "--render" is no number.
            EXPECT_THROW(parse(c.argv, c.dpiDefault), base::core::NumberFormatException);
            continue;
        }
        const EngineArguments a = parse(c.argv, c.dpiDefault);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.connectionId, c.connectionId);
        EXPECT_EQ(a.dpiAware, c.dpiAware);
        EXPECT_EQ(a.render, c.render);
        EXPECT_EQ(a.projectId, c.projectId);
        EXPECT_EQ(a.sampleRate, c.sampleRate);
        EXPECT_EQ(a.blockSize, c.blockSize);
    }
    const EngineArguments render = parse({"4000", "--render", "42", "48000", "256", "/opt/h32", "/opt/h64"});
    EXPECT_EQ(render.pluginHost32, String("/opt/h32"));
    EXPECT_EQ(render.pluginHost64, String("/opt/h64"));
}

TEST(EngineArguments, MalformedNumbersRaise)
{
    EXPECT_THROW(parse({"12x"}), base::core::NumberFormatException);
    EXPECT_THROW(parse({"4000", "one"}), base::core::NumberFormatException);
    EXPECT_THROW(parse({"4000", "--render", "42", "fast", "256", "a", "b"}), base::core::NumberFormatException);
}

TEST(EngineProcess, PluginAudioAreaIsSizedPerProcessorAndNamedPerProcess)
{
    EXPECT_EQ(zrv::core::pluginAudioAreaSize(8), 8639375u);
    EXPECT_EQ(zrv::core::pluginAudioAreaSize(1), 1079935u);
    EXPECT_EQ(zrv::core::pluginAudioAreaSize(0), 1079935u);
    EXPECT_EQ(zrv::core::pluginAudioAreaName(4711), "vantor-plugin-audio-4711");
    EXPECT_NE(zrv::core::pluginAudioAreaName(4711), zrv::core::pluginAudioAreaName(4712));
}

TEST(EngineProcess, PluginAudioAreaIsPrivateAndZeroed)
{
    zrv::core::createPluginAudioArea(2);
    const zrv::core::PluginAudioArea area = zrv::core::pluginAudioArea();
    ASSERT_NE(area.base, nullptr);
    EXPECT_EQ(area.processorCount, 2);
    ASSERT_EQ(zrv::core::pluginAudioMemory()->getSize(), zrv::core::pluginAudioAreaSize(2));
    const auto* bytes = static_cast<const unsigned char*>(area.base);
    size_t nonZero = 0;
    for (uint64_t i = 0; i < zrv::core::pluginAudioMemory()->getSize(); ++i)
        nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    const std::string name = "/" + zrv::core::pluginAudioAreaName(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The plug-in audio contexts bind into this area.
    EXPECT_EQ(pluginhost::getPluginAudioMemory().view, area.base);
    EXPECT_EQ(pluginhost::getPluginAudioMemory().blockCount, 2);
    zrv::core::releasePluginAudioArea();
    EXPECT_EQ(pluginhost::getPluginAudioMemory().view, nullptr);
    EXPECT_LT(::shm_open(name.c_str(), O_RDONLY, 0), 0) << "the name goes with the area";
}

TEST(EngineProcess, ASectionOfAnotherUserStopsTheArea)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a section that another user owns";
    const std::string name = "/" + zrv::core::pluginAudioAreaName(::getpid());
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    EXPECT_THROW(zrv::core::createPluginAudioArea(1), base::core::IOException);
    EXPECT_EQ(zrv::core::pluginAudioMemory(), nullptr);
    ::shm_unlink(name.c_str());
}

TEST(EngineProcess, InstructionSetNames)
{
    const std::pair<int32_t, const char*> names[] = {{-1, "Insufficient"},
                                                     {0, "SSE2 (Insufficient)"},
                                                     {1, "SSE3"},
                                                     {2, "SSSE3"},
                                                     {3, "SSE4.1"},
                                                     {4, "SSE4.2"},
                                                     {5, "AVX"},
                                                     {6, "Unknown (Insufficient)"},
                                                     {-2, "Unknown (Insufficient)"}};
    for (const auto& [level, name] : names)
        EXPECT_STREQ(zrv::core::instructionSetName(level), name) << level;
}

// The project's shared memory is set from the document's login data; its
// records are tested with the analysis nodes.
class ProjectSharedMemory : public ::testing::Test {
protected:
    void SetUp() override { runtimetests::engineModel(); }
    void TearDown() override { zrv::core::clearEngineSharedMemory(); }
    std::string mName = "vantor-test-project-" + std::to_string(::getpid());
};

TEST_F(ProjectSharedMemory, NamesWithInnerSlashesMapNothing)
{
    testing::internal::CaptureStderr();
    zrv::core::setEngineSharedMemory(String("/dev/" + mName), 16, 32);
    EXPECT_EQ(zrv::core::engineSharedMemory(), nullptr);
    EXPECT_EQ(modeltests::lineCount(testing::internal::GetCapturedStderr()), 1u);
    zrv::core::setEngineSharedMemory(String(), 16, 32);
    EXPECT_EQ(zrv::core::engineSharedMemory(), nullptr);
    zrv::core::setEngineSharedMemory(String(mName), 0, 32);
    EXPECT_EQ(zrv::core::engineSharedMemory(), nullptr);
}

} // namespace
