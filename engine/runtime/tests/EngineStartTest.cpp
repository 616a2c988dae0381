// What the engine program's start-up decides on its own: the command line,
// the plug-in audio area, the start-up log's level names, and the project's
// shared memory with the resolution of helper handles.

#include "engine/model/core/analysis/EngineSharedMemory.h"
#include "engine/runtime/EngineArguments.h"
#include "engine/runtime/EngineProcess.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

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

// The user interface's side of a chunked area: chunk i of the client's
// layout (element size 16, 32 elements at first: chunk 0 and 1 of 512
// bytes, chunk 2 of 1024).
class ProjectSharedMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtimetests::engineModel();
        mName = "vantor-test-project-" + std::to_string(::getpid());
        for (int i = 0; i < 3; ++i)
            mChunks.push_back(
                base::core::SharedMemory::create(String(mName + "-" + std::to_string(i)), i == 2 ? 1024 : 512));
    }
    void TearDown() override
    {
        zrv::core::clearEngineSharedMemory();
        mChunks.clear();
    }

    SmartPtr<zrv::core::EngineSharedMemoryHelper> helper(int32_t handle)
    {
        auto made = modeltests::makeAs<zrv::core::EngineSharedMemoryHelper>(
            zrv::core::ZorvaCoreModule::instance()->getEngineSharedMemoryHelperClass());
        made->setSharedMemoryIdRaw(handle);
        return made;
    }

    std::string mName;
    std::vector<SmartPtr<base::core::SharedMemory>> mChunks;
};

TEST_F(ProjectSharedMemory, HandlesResolveOnlyToRecordsThatFit)
{
    zrv::core::setEngineSharedMemory(String("/" + mName), 16, 32);
    ASSERT_NE(zrv::core::engineSharedMemory(), nullptr) << "a leading slash is allowed";
    // The engine maps the chunks itself: an address is checked by what is
    // written through it, read in the user interface's view.
    auto* chunk2 = static_cast<unsigned char*>(mChunks[2]->getView());
    auto* record = static_cast<unsigned char*>(zrv::core::resolveSharedMemoryHandle((2 << 24) | 0x100, 16));
    ASSERT_NE(record, nullptr);
    record[0] = 0x5A;
    EXPECT_EQ(chunk2[0x108], 0x5A);
    auto* last = static_cast<unsigned char*>(zrv::core::resolveSharedMemoryHandle((2 << 24) | (1024 - 8 - 16), 16));
    ASSERT_NE(last, nullptr);
    last[15] = 0xA5;
    EXPECT_EQ(chunk2[1023], 0xA5);
    const struct {
        const char* name;
        int32_t handle;
        uint32_t bytes;
    } refused[] = {
        {"none", -1, 4},
        {"record one byte too long", (2 << 24) | (1024 - 8 - 16), 17},
        {"offset beyond the chunk", (1 << 24) | 0xFFFFFF, 4},
        {"chunk that does not exist", (3 << 24) | 0x10, 4},
        {"chunk 255", static_cast<int32_t>(0xFF000010u), 4},
    };
    for (const auto& r : refused)
        EXPECT_EQ(zrv::core::resolveSharedMemoryHandle(r.handle, r.bytes), nullptr) << r.name;
}

TEST_F(ProjectSharedMemory, AHelperCachesItsAddressAndRefusesOnce)
{
    zrv::core::setEngineSharedMemory(String(mName), 16, 32);
    SmartPtr<zrv::core::EngineSharedMemoryHelper> good = helper((2 << 24) | 0x100);
    auto* address = static_cast<unsigned char*>(zrv::core::resolveAddress(*good, 16));
    ASSERT_NE(address, nullptr);
    address[0] = 0x3C;
    EXPECT_EQ(static_cast<unsigned char*>(mChunks[2]->getView())[0x108], 0x3C);
    zrv::core::clearEngineSharedMemory();
    EXPECT_EQ(zrv::core::resolveAddress(*good, 16), address) << "cached";

    zrv::core::setEngineSharedMemory(String(mName), 16, 32);
    SmartPtr<zrv::core::EngineSharedMemoryHelper> bad = helper((2 << 24) | 1020);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zrv::core::resolveAddress(*bad, 16), nullptr);
    EXPECT_EQ(zrv::core::resolveAddress(*bad, 16), nullptr);
    EXPECT_EQ(modeltests::lineCount(testing::internal::GetCapturedStderr()), 1u) << "logged once";
    SmartPtr<zrv::core::EngineSharedMemoryHelper> none = helper(-1);
    EXPECT_EQ(zrv::core::resolveAddress(*none, 16), nullptr);
    EXPECT_FALSE(none->wasRefused());
}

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
