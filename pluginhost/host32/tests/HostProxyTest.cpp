// The engine's remote proxy against the real host programs (the 64-bit one,
// and the 32-bit one where its tree is built): a VST 2 fixture created and
// processed through the worker pipes, Ping in step with the asynchronous
// frames, the exit codes of Shutdown and of a bad request, bad worker
// commands refused, and a worker pipe closed under the host.
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/RemotePluginAudioContext.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"
#include "testing/process/ChildProgram.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::RemotePluginHostProxy;

struct Program {
    const char* name;
    const char* path;
    const char* fixture;
    // The same plug-in built for this process.
    const char* reference;
};

std::vector<Program> programs()
{
    std::vector<Program> list{{"host64", VANTOR_PLUGIN_HOST_64, VST2_FIXTURE_MDA, VST2_FIXTURE_MDA}};
#ifdef VANTOR_PLUGIN_HOST_32
    list.push_back({"host32", VANTOR_PLUGIN_HOST_32, VST2_FIXTURE_PLAIN32, VST2_FIXTURE_MAIN_ONLY});
#endif
    return list;
}

constexpr int kBlocks = 100;
constexpr int kFrames = 256;

// kBlocks blocks through a started context bound to block P: each block's
// status and output channels.
struct Rendered {
    std::vector<int32_t> statuses;
    std::vector<std::vector<float>> outputs;
};

Rendered render(pluginhost::PluginAudioContext& context, int32_t block)
{
    Rendered rendered;
    EXPECT_TRUE(context.beginProcessing(block));
    context.startProcessing();
    context.endProcessing();
    for (int b = 0; b < kBlocks; ++b) {
        EXPECT_TRUE(context.beginProcessing(block));
        for (size_t c = 0; c < context.mInputs.size(); ++c)
            for (int i = 0; i < kFrames; ++i)
                context.mInputs[c][i] = static_cast<float>((b * 1000 + i) % 777) * (c == 0 ? 1e-3f : -1e-3f);
        for (float* out : context.mOutputs)
            std::fill(out, out + kFrames, 0.0f);
        rendered.statuses.push_back(context.process(kFrames, true, false));
        for (float* out : context.mOutputs)
            rendered.outputs.emplace_back(out, out + kFrames);
        context.endProcessing();
    }
    EXPECT_TRUE(context.beginProcessing(block));
    context.stopProcessing();
    context.endProcessing();
    return rendered;
}

// The plug-in run inside this process, on block 1.
Rendered renderInProcess(const char* location)
{
    auto host = makeRef<pluginhost::PluginHost>(false);
    host->setSampleRate(48000);
    host->setBlockSize(kFrames);
    auto proxy = makeRef<pluginhost::LocalPluginHostProxy>(*host);
    auto instance = host->createPluginInstance(1, 0, String(location), String());
    instance->setHandler(SmartPtr<pluginhost::PluginHostProxyHandler>(host->getHandler()));
    instance->refreshIOState();
    Rendered rendered = render(*instance->getAudioContext(), 1);
    host->removePluginInstance(1);
    pluginhost::runDestroySequence(*host, *instance);
    return rendered;
}

// Standard output and error of the hosts started while it lives go to one
// file.
class CapturedOutput {
public:
    CapturedOutput()
    {
        char path[] = "/tmp/vantor-host-output-XXXXXX";
        const int fd = ::mkstemp(path);
        mPath = path;
        ::fflush(nullptr);
        mSavedOut = ::dup(1);
        mSavedErr = ::dup(2);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Back to the test's own streams once the host is started.
    void restore()
    {
        if (mSavedOut < 0)
            return;
        ::fflush(nullptr);
        ::dup2(mSavedOut, 1);
        ::dup2(mSavedErr, 2);
        ::close(mSavedOut);
        ::close(mSavedErr);
        mSavedOut = mSavedErr = -1;
    }
    ~CapturedOutput()
    {
        restore();
        ::unlink(mPath.c_str());
    }
    std::string text() const { return standin::readText(mPath); }
    bool waitFor(const std::string& part) const
    {
        return standin::waitFor([&] { return text().find(part) != std::string::npos; });
    }

private:
    std::string mPath;
    int mSavedOut = -1;
    int mSavedErr = -1;
};

// A request the host does not know.
class UnknownRequest final : public pluginhost::PluginHostRequest {
public:
    int32_t getType() const override { return 23; }
    void execute(pluginhost::PluginHost&) override {}
};

class HostProxyTest : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        pluginhost::vst2::Vst2PluginApi::install();
        run = std::make_unique<standin::FakePluginHostRun>(2);
    }
    // A sanitizer report of the host does not change its exit code (it ends
    // with _exit): its output is searched instead.
    void TearDown() override
    {
        const std::string text = output.text();
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }

    SmartPtr<RemotePluginHostProxy> start(bool trace = false)
    {
        auto proxy = makeRef<RemotePluginHostProxy>();
        proxy->setLog(log.sink());
        proxy->setExitTimeoutMillis(5000);
        {
            proxy->startHostProcess(deaths, String(GetParam().path), String("group"), 48000, 256, false, 8,
                                    String("device-id"), String("Device Name"), {trace, false});
            output.restore();
        }
        return proxy;
    }

    // The created instance's id and IO state.
    int32_t create(RemotePluginHostProxy& proxy, SmartPtr<pluginhost::PluginIOState>& io)
    {
        auto handler = makeRef<standin::RecordingReplyHandler>();
        const int32_t id = proxy.createPluginInstance(0, String(GetParam().fixture), String(), String(), handler,
                                                      makeRef<standin::RecordingNotificationsHandler>());
        EXPECT_TRUE(handler->waitForAnswer());
        EXPECT_EQ(handler->errors(), std::vector<std::string>{});
        if (handler->replies().empty())
            return -1;
        auto* reply = dynamic_cast<pluginhost::CreatePluginInstanceReply*>(handler->replies()[0].get());
        EXPECT_NE(reply, nullptr);
        if (reply == nullptr)
            return -1;
        io = reply->mIOState;
        return id;
    }

    std::unique_ptr<standin::FakePluginHostRun> run;
    CapturedOutput output;
    standin::LogRecorder log;
    SmartPtr<standin::RecordingDeathManager> deaths = makeRef<standin::RecordingDeathManager>();
};

TEST_P(HostProxyTest, ProcessesBlocksPingsAndShutsDownWithExitCodeZero)
{
    auto proxy = start(true);
    SmartPtr<pluginhost::PluginIOState> io;
    const int32_t id = create(*proxy, io);
    ASSERT_GT(id, 0);
    // Ping after the asynchronous frames: the main pipe is in step.
    proxy->ping();
    auto context = proxy->createAudioContext(id, *io);
    const Rendered remote = render(*context, 0);
    const Rendered local = renderInProcess(GetParam().reference);
    EXPECT_EQ(remote.statuses, local.statuses);
    ASSERT_EQ(remote.outputs.size(), local.outputs.size());
    EXPECT_TRUE(remote.outputs == local.outputs);
    // Not silence: the fixture passes its input on.
    EXPECT_NE(remote.outputs[0][5], 0.0f);
    proxy->destroyPluginInstance(id);
    proxy->ping();
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0")) << output.text();
    const std::string text = output.text();
    EXPECT_NE(text.find("PluginHost: Starting new audio thread for processing plugin 0"), std::string::npos) << text;
    EXPECT_NE(text.find("PluginHost: >>>> "), std::string::npos) << text;
    EXPECT_NE(text.find("PluginHost: Exiting due to shutdown"), std::string::npos) << text;
    EXPECT_NE(text.find("PluginHost: exiting with code 0"), std::string::npos) << text;
    EXPECT_TRUE(deaths->deaths().empty());
}

TEST_P(HostProxyTest, UnknownRequestTypeEndsTheHostWithExitCodeOne)
{
    auto proxy = start();
    proxy->sendRequest(makeRef<UnknownRequest>(), {});
    ASSERT_TRUE(output.waitFor("PluginHost: exiting with code 1"));
    EXPECT_NE(output.text().find("PluginHost: Client died: Error reading requests: Unknown request type 23"),
              std::string::npos)
        << output.text();
    EXPECT_EQ(output.text().find("PluginHost: >>>> "), std::string::npos) << "no trace without the option";
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 1")) << output.text();
}

TEST_P(HostProxyTest, BadWorkerCommandsAnswerZeroAndTheWorkerGoesOn)
{
    auto proxy = start();
    SmartPtr<pluginhost::PluginIOState> io;
    const int32_t id = create(*proxy, io);
    ASSERT_GT(id, 0);
    auto context = proxy->createAudioContext(id, *io);
    ASSERT_TRUE(context->beginProcessing(0));
    context->startProcessing();
    context->endProcessing();
    ASSERT_EQ(proxy->getWorkerCount(), 1);
    ASSERT_TRUE(proxy->tryClaimWorker(0));
    pluginhost::PluginAudioThreadProxy& worker = proxy->getWorker(0);
    struct Case {
        const char* what;
        int32_t block;
        int32_t instance;
        int32_t frames;
    };
    const Case cases[] = {
        {"block beyond the workers", 2, id, 64},     {"negative block", -1, id, 64},
        {"unknown instance", 0, id + 7, 64},         {"frames above the shared buffers", 0, id, 4096},
        {"frames above the block size", 0, id, 512}, {"negative frames", 0, id, -5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worker.sendProcess(c.block, c.instance, c.frames, true, false), 0) << c.what;
    // Counts beyond the lists' capacity.
    auto* block = static_cast<uint8_t*>(pluginhost::getPluginAudioMemory().view);
    auto* events = reinterpret_cast<int32_t*>(block + pluginhost::audio_layout::INPUT_EVENT_COUNT);
    *events = 257;
    EXPECT_EQ(worker.sendProcess(0, id, 64, true, false), 0) << "event count";
    *events = 0;
    auto* changes = reinterpret_cast<int32_t*>(block + pluginhost::audio_layout::PARAMETER_CHANGE_COUNT);
    *changes = 65537;
    EXPECT_EQ(worker.sendProcess(0, id, 64, true, false), 0) << "parameter change count";
    *changes = 0;
    proxy->releaseWorker(0);
    ASSERT_TRUE(context->beginProcessing(0));
    EXPECT_EQ(context->process(64, true, false), 1) << "a good command after the bad ones";
    context->stopProcessing();
    context->endProcessing();
    EXPECT_TRUE(deaths->deaths().empty());
    proxy->ping();
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0")) << output.text();
    EXPECT_NE(output.text().find("PluginHost: Refused worker command 2"), std::string::npos) << output.text();
}

TEST_P(HostProxyTest, ClosedWorkerPipeEndsThatAudioThreadAlone)
{
    auto proxy = start();
    SmartPtr<pluginhost::PluginIOState> io;
    ASSERT_GT(create(*proxy, io), 0);
    ASSERT_EQ(proxy->getWorkerCount(), 1);
    proxy->getWorker(0).disconnect();
    ASSERT_TRUE(output.waitFor("Lost connection on audio thread: ")) << output.text();
    // The process lives on.
    proxy->ping();
    EXPECT_TRUE(deaths->deaths().empty());
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0")) << output.text();
}

TEST_P(HostProxyTest, AudioThreadsFollowTheEnginesCountingRule)
{
    auto proxy = start();
    SmartPtr<pluginhost::PluginIOState> io;
    const int32_t first = create(*proxy, io);
    ASSERT_GT(first, 0);
    ASSERT_GT(create(*proxy, io), 0);
    ASSERT_GT(create(*proxy, io), 0);
    // Two workers: the third instance starts no thread.
    EXPECT_EQ(proxy->getWorkerCount(), 2);
    proxy->destroyPluginInstance(first);
    ASSERT_GT(create(*proxy, io), 0);
    EXPECT_EQ(proxy->getWorkerCount(), 2);
    proxy->ping();
    const std::string text = output.text();
    EXPECT_NE(text.find("processing plugin 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("processing plugin 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("processing plugin 2"), std::string::npos) << text;
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0")) << output.text();
}

TEST_P(HostProxyTest, ShutdownThatTheBusyMainThreadCannotRunEndsWithExitCodeOne)
{
    if (std::string(GetParam().name) != "host64")
        GTEST_SKIP() << "the fixture that hangs is built for this processor alone";
    auto proxy = start();
    auto handler = makeRef<standin::RecordingReplyHandler>();
    proxy->createPluginInstance(0, String(VST2_FIXTURE_HANG_ON_MAIN_THREAD), String(), String(), handler, {});
    ASSERT_TRUE(handler->waitForAnswer());
    // The plug-in hangs the main thread at its first idle call (every 40 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 1")) << output.text();
    EXPECT_NE(output.text().find("PluginHost: Did not shutdown cleanly within 2 seconds - exiting..."),
              std::string::npos)
        << output.text();
}

INSTANTIATE_TEST_SUITE_P(Programs, HostProxyTest, ::testing::ValuesIn(programs()),
                         [](const auto& program) { return std::string(program.param.name); });

} // namespace
