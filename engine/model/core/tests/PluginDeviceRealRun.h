// What the real-plug-in runs of the plug-in device contents node share: a
// graph on the dummy device whose root feeds the node (notes the test asks
// for, an optional sine at its audio input), runs it, hands its outport 0 to
// the device and keeps peaks the test thread reads; and the fixture that
// loads an installed plug-in in the engine's process (a plug-in host runs
// its loop on a thread of the test) or through the host program, attaches
// its context to the node and starts the device.
#pragma once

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
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <vector>

namespace zrv::core_test::real_run {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using zrv::core::PluginDeviceContentsNode;
namespace m = zrv::core::plugin_device_contents_messages;

inline constexpr int32_t kRate = 48000;
inline constexpr int32_t kBlock = 256;
// How long a host's answer or the graph's blocks may take on a loaded machine.
inline constexpr std::chrono::seconds kBound{60};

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

// The largest magnitude of a block's samples (NaN when one is not finite).
inline float peakOf(const engine::AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const int32_t values =
        buffer.isConstant() ? static_cast<int32_t>(buffer.channels) : static_cast<int32_t>(buffer.channels) * frames;
    float peak = 0.0f;
    for (int32_t i = 0; i < values; ++i) {
        const float v = std::fabs(buffer.samples()[i]);
        if (!std::isfinite(v))
            return v;
        peak = std::max(peak, v);
    }
    return peak;
}

// The largest peak since the last take, written on the audio thread.
class PeakMeter {
public:
    void add(float peak) noexcept VANTOR_NONBLOCKING
    {
        if (!std::isfinite(peak))
            mNonFinite.store(true, std::memory_order_relaxed);
        else if (peak > mMax.load(std::memory_order_relaxed))
            mMax.store(peak, std::memory_order_relaxed);
    }
    float take() { return mMax.exchange(0.0f); }
    bool nonFinite() const { return mNonFinite.load(); }

private:
    std::atomic<float> mMax{0.0f};
    std::atomic<bool> mNonFinite{false};
};

// The graph: the node fed by the root's note outport and, once asked, by
// a stereo sine at its audio input. Each block the root writes the asked
// notes, runs the node, hands its outport 0 to the device's first pair and
// keeps the block's peak, the largest peak since the last take, the run of
// silent blocks, and the peaks of the ports the test probes.
class PluginRoot final : public audiotest::PlainRoot<PluginRoot> {
public:
    static constexpr int32_t kProbes = 4;

    PluginRoot(PluginDeviceContentsNode& node, zrv::preferences::DummyAudioHostApiIoDevice& device)
        : mNode(node), mDevice(device)
    {
        mNode.connectInport(1, &mNotes);
    }

    // Before the device starts: a sine of the amplitude and frequency at
    // the node's audio input.
    void feedSine(float amplitude, double hz)
    {
        mAmplitude = amplitude;
        mPhaseStep = 2.0 * std::numbers::pi * hz / kRate;
        mNode.connectInport(0, &mInput);
    }
    // Before the device starts: port's peaks go to probe(index).
    void probe(int32_t index, const engine::Outport* port) { mProbed[static_cast<size_t>(index)] = port; }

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
        writeSine(time->frames);
        mNode.process(time);
        mProcessing.store(mNode.isProcessing(), std::memory_order_relaxed);
        notes.clear();
        const auto* out = static_cast<const engine::AudioBuffer*>(mNode.getOutport(0)->resolveBuffer());
        const int32_t pair[2] = {0, 1};
        mDevice.writeOutputs(*out, pair, 2, time->frames, time->hostOffset);
        const float peak = peakOf(*out, time->frames);
        mOutput.add(peak);
        mSilentRun.store(peak == 0.0f ? mSilentRun.load(std::memory_order_relaxed) + 1 : 0, std::memory_order_relaxed);
        for (size_t p = 0; p < mProbed.size(); ++p)
            if (mProbed[p] != nullptr)
                if (const auto* probed = static_cast<const engine::AudioBuffer*>(mProbed[p]->resolveBuffer()))
                    mProbes[p].add(peakOf(*probed, time->frames));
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
    // The largest peak of outport 0 since the last call.
    float takeMaxPeak() { return mOutput.take(); }
    // The largest peak of probe index since the last call.
    float takeProbePeak(int32_t index) { return mProbes[static_cast<size_t>(index)].take(); }
    int64_t silentRun() const { return mSilentRun.load(std::memory_order_relaxed); }
    // Whether the node processed its plug-in in the last block (read off the audio thread).
    bool processing() const { return mProcessing.load(std::memory_order_relaxed); }
    int64_t blocks() const { return mBlocks.load(std::memory_order_acquire); }
    bool nonFinite() const { return mOutput.nonFinite(); }

private:
    void writeSine(int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        if (!(mAmplitude > 0.0f))
            return;
        engine::AudioBuffer& in = *mInput.buffer();
        const int32_t n = std::clamp(frames, 0, kBlock);
        for (int32_t i = 0; i < n; ++i) {
            const float v = mAmplitude * static_cast<float>(std::sin(mPhase));
            in.samples()[2 * i] = v;
            in.samples()[2 * i + 1] = v;
            mPhase = std::fmod(mPhase + mPhaseStep, 2.0 * std::numbers::pi);
        }
        in.mode = 2;
    }

    PluginDeviceContentsNode& mNode;
    zrv::preferences::DummyAudioHostApiIoDevice& mDevice;
    engine::EventOutport mNotes{12, 256};
    engine::AudioOutport mInput{kBlock, 2};
    float mAmplitude = 0.0f;
    double mPhase = 0.0;
    double mPhaseStep = 0.0;
    double mTempo = 120.0;
    std::atomic<int32_t> mAsk{0};
    int32_t mMessageId = 0;
    std::atomic<engine::Arguments*> mMessage{nullptr};
    PeakMeter mOutput;
    std::array<const engine::Outport*, kProbes> mProbed{};
    std::array<PeakMeter, kProbes> mProbes;
    std::atomic<int64_t> mSilentRun{0};
    std::atomic<int64_t> mBlocks{0};
    std::atomic<bool> mProcessing{false};
};

// Where the plug-in runs.
struct Where {
    const char* name;
    bool inProcess;
};
inline void PrintTo(const Where& where, std::ostream* out) { *out << where.name; }
inline std::string whereName(const ::testing::TestParamInfo<Where>& where) { return where.param.name; }

// The plug-in of plugin() loaded where the parameter says, its context on a
// new node, the node in the graph on the running dummy device. prepare runs
// on the initialised node before the context is attached, graph before the
// device starts, graphStopped once it stopped, before the node goes.
class RealPluginOnTheDummyDevice : public ::testing::TestWithParam<Where> {
protected:
    static void SetUpTestSuite() { pluginhost::vst2::Vst2PluginApi::install(); }
    virtual const char* plugin() const = 0;
    virtual void prepare(PluginDeviceContentsNode&) {}
    virtual void graph(PluginRoot&) {}
    // After the device stopped, before the node goes.
    virtual void graphStopped() {}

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
        mIO = reply.mIOState;

        mNode = std::make_unique<PluginDeviceContentsNode>(&mOwner, zrv::core::PluginDeviceContentsSetup{});
        mNode->initialize();
        prepare(*mNode);
        mNode->handleMessage(m::kAudioContextMessage, attachPack(*reply.mIOState).get());

        mDevice = makeRef<zrv::preferences::DummyAudioHostApiIoDevice>(kRate, kBlock);
        mDevice->setRealTime(true);
        mEngine = std::make_unique<audiotest::TestEngine>(mDevice.get());
        mRoot = new PluginRoot(*mNode, *mDevice);
        graph(*mRoot);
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
        graphStopped();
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
    SmartPtr<pluginhost::PluginIOState> mIO; // the layout the instance was made with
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

} // namespace zrv::core_test::real_run
