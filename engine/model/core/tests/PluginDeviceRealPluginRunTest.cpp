// The plug-in device contents node running a real plug-in in a graph on the
// dummy device: the installed dpf Kars, in the engine's process (a plug-in
// host runs its loop on a thread of the test) and through the host program,
// plays the notes the graph gives it and falls silent after their release;
// a killed host program silences the node while the device goes on calling
// the engine; lsp's limiter asking for a restart goes through the node's
// and the host's handshake to a new context. The graph's root stands in for
// the enclosing device: it activates the node when inactive, runs it, hands
// its output to the device and keeps what it handed; the notes are written by
// the root on the audio thread when the test asks for them.

#include "engine/nodes/devices/PluginDeviceContentsNode.h"

#include "testing/atoms/NodeBench.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"
#include "engine/model/core/tests/PluginHostThread.h"
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/vst2/Vst2Plugin.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <signal.h>
#include <thread>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using zrv::core::PluginDeviceContentsNode;
namespace m = zrv::core::plugin_device_contents_messages;

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;
// How long a host's answer or the graph's blocks may take on a loaded machine.
constexpr std::chrono::seconds kBound{60};

// Keeps the node's reports (model thread); value lists come back freed.
class Owner final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        reports.push_back(kind);
        if (kind == m::kValuesConsumedReport && arguments != nullptr)
            (void)SmartPtr<pluginhost::NotAutomatableParameterValues>::adopt(
                static_cast<pluginhost::NotAutomatableParameterValues*>(arguments->getPointer(0)));
    }
    std::vector<int32_t> reports;
};

// The graph: the node fed by the root's note outport. Each block the root
// writes the asked notes, runs the node, hands its output to the device's
// first pair and keeps the block's peak, the largest peak since the last
// reset and the run of silent blocks.
class PluginRoot final : public audiotest::PlainRoot<PluginRoot> {
public:
    PluginRoot(PluginDeviceContentsNode& node, zrv::preferences::DummyAudioHostApiIoDevice& device)
        : mNode(node), mDevice(device)
    {
        mNode.connectInport(1, &mNotes);
    }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        time->tempo = &mTempo;
        time->playing = 0;
        auto& notes = *static_cast<engine::EventBuffer<engine::NoteEvent>*>(mNotes.buffer());
        if (engine::Arguments* message = mMessage.load(std::memory_order_acquire)) {
            mNode.handleMessage(mMessageId, message);
            mMessage.store(nullptr, std::memory_order_release);
        }
        const int32_t ask = mAsk.exchange(0, std::memory_order_acq_rel);
        if (ask != 0)
            (void)notes.push(engine::NoteEvent(engine::EventTime::fromSampleOffset(0), 0, 60,
                                               ask == 1 ? engine::NoteEvent::NOTE_ON : engine::NoteEvent::NOTE_OFF,
                                               1.0f, 0));
        // As the enclosing device node does before it runs its contents:
        // after a restart the node fades in only once activated again.
        if (!mNode.isActive())
            mNode.activate();
        mNode.process(time);
        mProcessing.store(mNode.isProcessing(), std::memory_order_relaxed);
        if (mNode.isProcessing())
            mProcessingBlocks.fetch_add(1, std::memory_order_relaxed);
        if (mNode.isProcessing() && mNode.fadeGain() == 1.0f)
            mFullGainBlocks.fetch_add(1, std::memory_order_relaxed);
        notes.clear();
        const engine::AudioBuffer& out = *mNode.audioOutport().buffer();
        const int32_t pair[2] = {0, 1};
        mDevice.writeOutputs(out, pair, 2, time->frames, time->hostOffset);
        float peak = 0.0f;
        const int32_t values = out.isConstant() ? 2 : 2 * time->frames;
        for (int32_t i = 0; i < values; ++i)
            peak = std::max(peak, std::fabs(out.samples()[i]));
        if (!std::isfinite(peak))
            mNonFinite.store(true, std::memory_order_relaxed);
        if (peak > mMaxPeak.load(std::memory_order_relaxed))
            mMaxPeak.store(peak, std::memory_order_relaxed);
        mSilentRun.store(peak == 0.0f ? mSilentRun.load(std::memory_order_relaxed) + 1 : 0, std::memory_order_relaxed);
        mBlocks.fetch_add(1, std::memory_order_release);
    }

    // The node's message, handled on the audio thread; true once it was.
    bool message(int32_t id, engine::Arguments* arguments)
    {
        mMessageId = id;
        mMessage.store(arguments, std::memory_order_release);
        return standin::waitFor([&] { return mMessage.load(std::memory_order_acquire) == nullptr; }, kBound);
    }
    void noteOn() { mAsk.store(1, std::memory_order_release); }
    void noteOff() { mAsk.store(2, std::memory_order_release); }
    // The largest peak since the last call.
    float takeMaxPeak() { return mMaxPeak.exchange(0.0f); }
    int64_t silentRun() const { return mSilentRun.load(std::memory_order_relaxed); }
    // Whether the node processed its plug-in in the last block (read off the audio thread).
    bool processing() const { return mProcessing.load(std::memory_order_relaxed); }
    int64_t blocks() const { return mBlocks.load(std::memory_order_acquire); }
    // Blocks so far after which the node processed its plug-in, and those
    // of them at the full fade gain.
    int64_t processingBlocks() const { return mProcessingBlocks.load(std::memory_order_relaxed); }
    int64_t fullGainBlocks() const { return mFullGainBlocks.load(std::memory_order_relaxed); }
    bool nonFinite() const { return mNonFinite.load(); }

private:
    PluginDeviceContentsNode& mNode;
    zrv::preferences::DummyAudioHostApiIoDevice& mDevice;
    engine::EventOutport mNotes{12, 256};
    double mTempo = 120.0;
    std::atomic<int32_t> mAsk{0};
    int32_t mMessageId = 0;
    std::atomic<engine::Arguments*> mMessage{nullptr};
    std::atomic<float> mMaxPeak{0.0f};
    std::atomic<int64_t> mSilentRun{0};
    std::atomic<int64_t> mBlocks{0};
    std::atomic<bool> mNonFinite{false};
    std::atomic<bool> mProcessing{false};
    std::atomic<int64_t> mProcessingBlocks{0};
    std::atomic<int64_t> mFullGainBlocks{0};
};

// Where the plug-in runs.
struct Where {
    const char* name;
    bool inProcess;
};
void PrintTo(const Where& where, std::ostream* out) { *out << where.name; }

class KarsOnTheDummyDevice : public ::testing::TestWithParam<Where> {
protected:
    static void SetUpTestSuite() { pluginhost::vst2::Vst2PluginApi::install(); }
    virtual const char* plugin() const { return kKars; }

    void SetUp() override
    {
        if (!std::filesystem::exists(plugin()))
            GTEST_SKIP() << plugin() << " is not installed";
        base::core::initPoolAllocator();
        if (GetParam().inProcess) {
            mHost.emplace(kRate, kBlock);
            mProxy = makeRef<pluginhost::LocalPluginHostProxy>(mHost->host());
        } else {
            auto remote = makeRef<pluginhost::RemotePluginHostProxy>();
            remote->setConnectTimeoutMillis(static_cast<int>(kBound.count() * 1000));
            remote->setExitTimeoutMillis(10000);
            remote->startHostProcess(mDeaths, String(VANTOR_PLUGIN_HOST_64), String("group-1"), kRate, kBlock, false,
                                     engine::kIoDeviceDummy, String(""), String(""));
            mRemote = remote.get();
            mProxy = remote;
        }
        auto created = makeRef<standin::RecordingReplyHandler>();
        mInstanceId =
            mProxy->createPluginInstance(0, String(plugin()), String(""), String(""), created, mNotifications);
        ASSERT_TRUE(created->waitForAnswer(kBound));
        ASSERT_TRUE(created->errors().empty()) << created->errors().front();
        const auto& reply = static_cast<const pluginhost::CreatePluginInstanceReply&>(*created->replies().at(0));
        mInstanceId = reply.mInstanceId;
        mState = reply.mState;

        mNode = std::make_unique<PluginDeviceContentsNode>(&mOwner, zrv::core::PluginDeviceContentsSetup{});
        mNode->initialize();
        mNode->handleMessage(m::kAudioContextMessage, attachPack(*reply.mIOState).get());

        mDevice = makeRef<zrv::preferences::DummyAudioHostApiIoDevice>(kRate, kBlock);
        mDevice->setRealTime(true);
        mEngine = std::make_unique<audiotest::TestEngine>(mDevice.get());
        mRoot = new PluginRoot(*mNode, *mDevice);
        mEngine->setRootNode(mRoot);
        mRoot->refreshProcessCallback();
        mEngine->open();
        mEngine->setState(engine::kEngineRunning);
        mDevice->open();
        mDevice->attachEngine(mEngine.get());
        mDevice->start();
        mRunning = true;
    }

    void TearDown() override
    {
        if (mRunning) {
            mDevice->stop();
            mDevice->attachEngine(nullptr);
            mDevice->close();
        }
        mEngine.reset();
        mNode.reset();
        mBench.manager().drainOnModelThread();
        // Unanswered; the host runs it before its loop or process ends.
        if (mProxy && mInstanceId > 0 && (mRemote == nullptr || mDeaths->deaths().empty()))
            mProxy->destroyPluginInstance(mInstanceId);
        if (mRemote != nullptr)
            mRemote->shutdown();
        mProxy.reset();
        mHost.reset();
    }

    // Message 0: the proxy and a new context of the layout.
    engine::ArgumentsPtr attachPack(pluginhost::PluginIOState& io) const
    {
        engine::ArgumentsPtr attach = engine::Arguments::makePointer(SmartPtr(mProxy).release());
        attach->addPointer(mProxy->createAudioContext(mInstanceId, io).release());
        attach->addBool(io.mHasNoteOutput);
        return attach;
    }
    // True once the node reported kind to the model thread.
    bool waitForReport(int32_t kind)
    {
        return standin::waitFor(
            [&] {
                mBench.manager().drainOnModelThread();
                return std::find(mOwner.reports.begin(), mOwner.reports.end(), kind) != mOwner.reports.end();
            },
            kBound);
    }
    // True once the host sent a notification of the type.
    bool waitForNotification(int32_t type) const
    {
        return standin::waitFor(
            [&] {
                for (const auto& batch : mNotifications->batches())
                    for (const auto& notification : batch->mNotifications)
                        if (notification->getType() == type)
                            return true;
                return false;
            },
            kBound);
    }

    // True once the device ran n more blocks.
    bool runBlocks(int64_t n) const
    {
        const int64_t until = mRoot->blocks() + n;
        return standin::waitFor([&] { return mRoot->blocks() >= until; }, kBound);
    }
    // True once a block carried sound.
    bool waitForSound() const
    {
        return standin::waitFor([&] { return mRoot->takeMaxPeak() > 1e-3f; }, kBound);
    }
    // True once n blocks in a row were silent.
    bool waitForSilence(int64_t n) const
    {
        return standin::waitFor([&] { return mRoot->silentRun() >= n; }, kBound);
    }

    // This process's plug-in audio memory, which a host process maps.
    standin::FakePluginHostRun mAudio{4};
    atom_bench::NodeBench mBench{kBlock, kRate};
    Owner mOwner;
    SmartPtr<standin::RecordingNotificationsHandler> mNotifications = makeRef<standin::RecordingNotificationsHandler>();
    SmartPtr<pluginhost::PluginInstanceState> mState;
    SmartPtr<standin::RecordingDeathManager> mDeaths = makeRef<standin::RecordingDeathManager>();
    std::optional<zrv::core_test::PluginHostThread> mHost;
    SmartPtr<pluginhost::PluginHostProxy> mProxy;
    pluginhost::RemotePluginHostProxy* mRemote = nullptr;
    int32_t mInstanceId = -1;
    std::unique_ptr<PluginDeviceContentsNode> mNode;
    SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> mDevice;
    std::unique_ptr<audiotest::TestEngine> mEngine;
    PluginRoot* mRoot = nullptr; // the engine's
    bool mRunning = false;
};

TEST_P(KarsOnTheDummyDevice, ANoteFromTheGraphSoundsAtTheDeviceAndItsReleaseEndsInSilence)
{
    // Before any note the synth is silent.
    ASSERT_TRUE(runBlocks(20));
    ASSERT_TRUE(waitForSilence(20));
    EXPECT_EQ(mRoot->takeMaxPeak(), 0.0f);

    mRoot->noteOn();
    ASSERT_TRUE(waitForSound()) << "no sound after the note on";
    mRoot->noteOff();
    // The release and its tail end below the silence threshold.
    ASSERT_TRUE(waitForSilence(200)) << "still sounding after the release";
    EXPECT_FALSE(mRoot->nonFinite());

    // A second note sounds again: the node kept processing.
    mRoot->noteOn();
    EXPECT_TRUE(waitForSound()) << "no sound after the second note on";
    mRoot->noteOff();
}

// Killing the host program while the note sounds: the node falls silent and
// the device goes on calling the engine.
class KilledHostOnTheDummyDevice : public KarsOnTheDummyDevice {};

TEST_P(KilledHostOnTheDummyDevice, AKilledHostSilencesTheNodeWhileTheDeviceGoesOn)
{
    ASSERT_NE(mRemote, nullptr);
    mRoot->noteOn();
    ASSERT_TRUE(waitForSound()) << "no sound after the note on";
    const pid_t pid = mRemote->getHostProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(mDeaths->waitForDeath(kBound)) << "the proxy saw no death";
    // Silence from the node, block after block, the note still held.
    ASSERT_TRUE(waitForSilence(200)) << "the node still sounds after the host died";
    const int64_t silentBefore = mRoot->silentRun();
    ASSERT_TRUE(runBlocks(200)) << "the device stopped calling the engine";
    EXPECT_GE(mRoot->silentRun(), silentBefore + 200);
    EXPECT_TRUE(mDevice->isThreadRunning());
    EXPECT_EQ(mEngine->getState(), engine::kEngineRunning);
}

// lsp's limiter reporting its look-ahead once it processes: the host asks
// for a restart; the node, told to prepare (message 11), fades out, stops
// and answers 12; the host's answer to ReadyToRestartProcessing carries the
// instance's definitions again, and a context of them starts the plug-in's
// processing anew.
class LimiterRestart : public KarsOnTheDummyDevice {
protected:
    const char* plugin() const override { return "/usr/lib/vst/lsp-plugins/limiter-mono.so"; }
};

TEST_P(LimiterRestart, ALatencyChangeRestartsTheProcessingThroughTheNode)
{
    ASSERT_TRUE(runBlocks(20));
    ASSERT_TRUE(mRoot->processing());
    ASSERT_TRUE(waitForNotification(pluginhost::RequestRestartProcessingNotification::TYPE));

    const engine::ArgumentsPtr prepare = engine::Arguments::makeInt(0); // no arguments; the slot needs a pack
    ASSERT_TRUE(mRoot->message(m::kPrepareRestartMessage, prepare.get()));
    ASSERT_TRUE(waitForReport(m::kReadyToRestartReport)) << "the node never answered 11 with 12";
    EXPECT_TRUE(standin::waitFor([&] { return !mRoot->processing(); }, kBound)) << "still processing after 12";

    auto ready = makeRef<standin::RecordingReplyHandler>();
    mProxy->readyToRestartProcessing(mInstanceId, ready);
    ASSERT_TRUE(ready->waitForAnswer(kBound));
    ASSERT_TRUE(ready->errors().empty()) << ready->errors().front();
    const auto& restarted = static_cast<const pluginhost::ReadyToRestartProcessingReply&>(*ready->replies().at(0));
    ASSERT_NE(restarted.mIOState, nullptr) << "the definitions again";

    // Counted from here on: the plug-in processes again and fades back in
    // to the full gain (auto-suspend may stop it later, once silent).
    const int64_t processed = mRoot->processingBlocks();
    const int64_t full = mRoot->fullGainBlocks();
    const engine::ArgumentsPtr attach = attachPack(*restarted.mIOState);
    ASSERT_TRUE(mRoot->message(m::kAudioContextMessage, attach.get()));
    EXPECT_TRUE(standin::waitFor([&] { return mRoot->processingBlocks() > processed; }, kBound))
        << "not processing again";
    EXPECT_TRUE(standin::waitFor([&] { return mRoot->fullGainBlocks() > full; }, kBound)) << "never faded back in";
}

std::string whereName(const ::testing::TestParamInfo<Where>& where) { return where.param.name; }

INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, KarsOnTheDummyDevice,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);
// Through the host program: in the engine's process the limiter's library
// leaves allocations of its own behind, which the leak check reports.
INSTANTIATE_TEST_SUITE_P(OutOfProcess, LimiterRestart, ::testing::Values(Where{"HostProgram", false}), whereName);
INSTANTIATE_TEST_SUITE_P(OutOfProcess, KilledHostOnTheDummyDevice, ::testing::Values(Where{"HostProgram", false}),
                         whereName);

} // namespace
