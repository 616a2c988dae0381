// The pieces of the plug-in device contents node's runs with real plug-ins
// on a running device (the dummy device, JACK): the installed plug-in
// loaded in the engine's process (a plug-in host runs its loop on a thread
// of the test) or through the host program, a node attached to its context,
// and the graph's root, which stands in for the enclosing device: it
// activates the node when inactive, runs it on the device's thread, hands
// its output to the device and keeps what it handed. Notes, the node's
// messages and the sources' levels are set by the test and taken up by the
// root on the audio thread.
#pragma once

#include "engine/nodes/devices/PluginDeviceContentsNode.h"

#include "testing/atoms/NodeBench.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/IoDevice.h"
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
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zrv::core_test {

namespace plugin_run {

namespace m = zrv::core::plugin_device_contents_messages;

inline constexpr int32_t kRate = 48000;
inline constexpr int32_t kBlock = 256;
// How long a host's answer or the graph's blocks may take on a loaded machine.
inline constexpr std::chrono::seconds kBound{60};

// Where the plug-in runs.
struct Where {
    const char* name;
    bool inProcess;
};
inline void PrintTo(const Where& where, std::ostream* out) { *out << where.name; }
inline std::string whereName(const ::testing::TestParamInfo<Where>& where) { return where.param.name; }

// Keeps the node's reports (model thread); value lists come back freed.
class Owner final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        reports.push_back(kind);
        if (kind == m::kValuesConsumedReport && arguments != nullptr)
            (void)base::core::SmartPtr<pluginhost::NotAutomatableParameterValues>::adopt(
                static_cast<pluginhost::NotAutomatableParameterValues*>(arguments->getPointer(0)));
    }
    std::vector<int32_t> reports;
};

// A stereo sine on outport 0 at the level the test sets (0: constant
// silence), its phase running on across blocks.
class alignas(64) SineNode final : public engine::EngineNode {
public:
    explicit SineNode(double frequency) : mStep(2.0 * std::numbers::pi * frequency / kRate) {}

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOut : nullptr;
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&SineNode::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        engine::AudioBuffer& out = *mOut.buffer();
        const float level = mLevel.load(std::memory_order_relaxed);
        if (level == 0.0f) {
            const float silent[2] = {0.0f, 0.0f};
            engine::AudioBuffer::setConstantFrame(out, silent);
            return;
        }
        out.mode = 2;
        float* samples = out.samples();
        for (int32_t f = 0; f < time->frames; ++f) {
            const float value = level * static_cast<float>(std::sin(mPhase));
            mPhase = std::fmod(mPhase + mStep, 2.0 * std::numbers::pi);
            samples[2 * f] = value;
            samples[2 * f + 1] = value;
        }
    }
    void setLevel(float level) { mLevel.store(level, std::memory_order_relaxed); }

private:
    engine::AudioOutport mOut{1024, 2};
    const double mStep;
    double mPhase = 0.0;
    std::atomic<float> mLevel{0.0f};
};

// The largest absolute sample of a block's stereo buffer (a constant one
// holds one frame); NaN when a sample is not finite.
inline float peakOf(const engine::AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    float peak = 0.0f;
    const int32_t values = buffer.isConstant() ? 2 : 2 * std::clamp(frames, 0, kBlock);
    for (int32_t i = 0; i < values; ++i) {
        const float v = std::fabs(buffer.samples()[i]);
        if (!std::isfinite(v))
            return std::numeric_limits<float>::quiet_NaN();
        peak = std::max(peak, v);
    }
    return peak;
}

// Block peaks written on the audio thread: the largest since the last take,
// and whether one was not finite.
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

// The graph: the node fed by the root's note outport (and, when set, an
// audio source the root runs first). Each block the root takes the test's
// message and notes, runs the node, hands its outport 0 to the device's
// first pair and keeps the block's peak, the largest peak since the last
// take, the run of silent blocks and the peaks of the ports the test probes.
class PluginRoot final : public audiotest::PlainRoot<PluginRoot> {
public:
    static constexpr int32_t kProbes = 4;

    PluginRoot(zrv::core::PluginDeviceContentsNode& node, engine::IoDevice& device, SineNode* source = nullptr)
        : mNode(node), mDevice(device), mSource(source)
    {
        mNode.connectInport(1, &mNotes);
        if (mSource != nullptr) {
            mSource->refreshProcessCallback();
            mNode.connectInport(0, mSource->getOutport(0));
        }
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
        if (mSource != nullptr)
            engine::ProcessCallback::invoke(mSource->processCallback(), time);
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
        // Outport 0: the output fx slot's when the node has one.
        const auto* out = static_cast<const engine::AudioBuffer*>(mNode.getOutport(0)->resolveBuffer());
        const int32_t pair[2] = {0, 1};
        mDevice.writeOutputs(*out, pair, 2, time->frames, time->hostOffset);
        const float peak = peakOf(*out, time->frames);
        mOutput.add(peak);
        mSilentRun.store(peak == 0.0f ? mSilentRun.load(std::memory_order_relaxed) + 1 : 0, std::memory_order_relaxed);
        for (size_t p = 0; p < mProbed.size(); ++p)
            if (const engine::Outport* port = mProbed[p].load(std::memory_order_acquire))
                if (const auto* probed = static_cast<const engine::AudioBuffer*>(port->resolveBuffer()))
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
    // From the next block on, port's peaks go to probe index.
    void probe(int32_t index, const engine::Outport* port)
    {
        mProbed[static_cast<size_t>(index)].store(port, std::memory_order_release);
    }
    // The largest peak of probe index since the last call.
    float takeProbePeak(int32_t index) { return mProbes[static_cast<size_t>(index)].take(); }
    int64_t silentRun() const { return mSilentRun.load(std::memory_order_relaxed); }
    // Whether the node processed its plug-in in the last block (read off the audio thread).
    bool processing() const { return mProcessing.load(std::memory_order_relaxed); }
    int64_t blocks() const { return mBlocks.load(std::memory_order_acquire); }
    // Blocks so far after which the node processed its plug-in, and those
    // of them at the full fade gain.
    int64_t processingBlocks() const { return mProcessingBlocks.load(std::memory_order_relaxed); }
    int64_t fullGainBlocks() const { return mFullGainBlocks.load(std::memory_order_relaxed); }
    bool nonFinite() const { return mOutput.nonFinite(); }

    // True once the device ran n more blocks.
    bool runBlocks(int64_t n) const
    {
        const int64_t until = blocks() + n;
        return standin::waitFor([&] { return blocks() >= until; }, kBound);
    }
    // True once a block carried sound.
    bool waitForSound()
    {
        return standin::waitFor([&] { return takeMaxPeak() > 1e-3f; }, kBound);
    }
    // True once n blocks in a row were silent.
    bool waitForSilence(int64_t n) const
    {
        return standin::waitFor([&] { return silentRun() >= n; }, kBound);
    }

private:
    zrv::core::PluginDeviceContentsNode& mNode;
    engine::IoDevice& mDevice;
    SineNode* mSource;
    engine::EventOutport mNotes{12, 256};
    double mTempo = 120.0;
    std::atomic<int32_t> mAsk{0};
    int32_t mMessageId = 0;
    std::atomic<engine::Arguments*> mMessage{nullptr};
    PeakMeter mOutput;
    std::array<std::atomic<const engine::Outport*>, kProbes> mProbed{};
    std::array<PeakMeter, kProbes> mProbes;
    std::atomic<int64_t> mSilentRun{0};
    std::atomic<int64_t> mBlocks{0};
    std::atomic<int64_t> mProcessingBlocks{0};
    std::atomic<int64_t> mFullGainBlocks{0};
    std::atomic<bool> mProcessing{false};
};

// An instance of the installed plug-in, in this process or in the host
// program, and the node attached to a context of its layout. Test thread.
class PluginInstanceRig {
protected:
    // Loads the plug-in and makes the node; prepare, when given, runs on
    // the initialised node before its context is attached. Call it inside
    // ASSERT_NO_FATAL_FAILURE.
    void loadPlugin(const char* plugin, bool inProcess,
                    const std::function<void(zrv::core::PluginDeviceContentsNode&)>& prepare = {})
    {
        pluginhost::vst2::Vst2PluginApi::install();
        base::core::initPoolAllocator();
        if (inProcess) {
            mHost.emplace(kRate, kBlock);
            mProxy = base::core::makeRef<pluginhost::LocalPluginHostProxy>(mHost->host());
        } else {
            auto remote = base::core::makeRef<pluginhost::RemotePluginHostProxy>();
            remote->setConnectTimeoutMillis(static_cast<int>(kBound.count() * 1000));
            remote->setExitTimeoutMillis(10000);
            remote->startHostProcess(mDeaths, base::core::String(VANTOR_PLUGIN_HOST_64), base::core::String("group-1"),
                                     kRate, kBlock, false, engine::kIoDeviceDummy, base::core::String(""),
                                     base::core::String(""));
            mRemote = remote.get();
            mProxy = remote;
        }
        auto created = base::core::makeRef<standin::RecordingReplyHandler>();
        mInstanceId = mProxy->createPluginInstance(0, base::core::String(plugin), base::core::String(""),
                                                   base::core::String(""), created, mNotifications);
        ASSERT_TRUE(created->waitForAnswer(kBound));
        ASSERT_TRUE(created->errors().empty()) << created->errors().front();
        const auto& reply = static_cast<const pluginhost::CreatePluginInstanceReply&>(*created->replies().at(0));
        mInstanceId = reply.mInstanceId;
        mState = reply.mState;
        mIOState = reply.mIOState;

        mNode = std::make_unique<zrv::core::PluginDeviceContentsNode>(&mOwner, zrv::core::PluginDeviceContentsSetup{});
        mNode->initialize();
        if (prepare)
            prepare(*mNode);
        mNode->handleMessage(m::kAudioContextMessage, attachPack(*reply.mIOState).get());
    }

    // After the device stopped calling the node: the node, the instance and
    // the host go.
    void releasePlugin()
    {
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
        engine::ArgumentsPtr attach = engine::Arguments::makePointer(base::core::SmartPtr(mProxy).release());
        attach->addPointer(mProxy->createAudioContext(mInstanceId, io).release());
        attach->addBool(io.mHasNoteOutput);
        return attach;
    }
    // Messages 1 and 2 as the contents send them: the first two channels of
    // the first and the second input bus (-1 where there is none).
    void sendInputChannels()
    {
        const auto channel = [&](size_t bus, size_t index) {
            if (bus >= mIOState->mInputBuses.size() || index >= mIOState->mInputBuses[bus]->mChannels.size())
                return -1;
            return mIOState->mInputBuses[bus]->mChannels[index];
        };
        mNode->handleMessage(m::kMainInputChannelsMessage,
                             engine::Arguments::makeIntPair(channel(0, 0), channel(0, 1)).get());
        mNode->handleMessage(m::kSidechainChannelsMessage,
                             engine::Arguments::makeIntPair(channel(1, 0), channel(1, 1)).get());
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

    // This process's plug-in audio memory, which a host process maps.
    standin::FakePluginHostRun mAudio{4};
    atom_bench::NodeBench mBench{kBlock, kRate};
    Owner mOwner;
    base::core::SmartPtr<standin::RecordingNotificationsHandler> mNotifications =
        base::core::makeRef<standin::RecordingNotificationsHandler>();
    base::core::SmartPtr<pluginhost::PluginInstanceState> mState;
    base::core::SmartPtr<pluginhost::PluginIOState> mIOState;
    base::core::SmartPtr<standin::RecordingDeathManager> mDeaths =
        base::core::makeRef<standin::RecordingDeathManager>();
    std::optional<PluginHostThread> mHost;
    base::core::SmartPtr<pluginhost::PluginHostProxy> mProxy;
    pluginhost::RemotePluginHostProxy* mRemote = nullptr;
    int32_t mInstanceId = -1;
    std::unique_ptr<zrv::core::PluginDeviceContentsNode> mNode;
};

// The real-time dummy device calling a test engine whose root runs the
// node (and the source, when given). Test thread.
class DummyDeviceRig {
protected:
    void startDummyDevice(zrv::core::PluginDeviceContentsNode& node, SineNode* source = nullptr)
    {
        mDevice = base::core::makeRef<zrv::preferences::DummyAudioHostApiIoDevice>(kRate, kBlock);
        mDevice->setRealTime(true);
        mEngine = std::make_unique<audiotest::TestEngine>(mDevice.get());
        mRoot = new PluginRoot(node, *mDevice, source);
        mEngine->setRootNode(mRoot);
        mRoot->refreshProcessCallback();
        mEngine->open();
        mEngine->setState(engine::kEngineRunning);
        mDevice->open();
        mDevice->attachEngine(mEngine.get());
        mDevice->start();
        mRunning = true;
    }
    // The device stops calling the engine, and the engine goes.
    void stopDummyDevice()
    {
        if (mRunning) {
            mDevice->stop();
            mDevice->attachEngine(nullptr);
            mDevice->close();
            mRunning = false;
        }
        mEngine.reset();
    }

    base::core::SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> mDevice;
    std::unique_ptr<audiotest::TestEngine> mEngine;
    PluginRoot* mRoot = nullptr; // the engine's
    bool mRunning = false;
};

} // namespace plugin_run

} // namespace zrv::core_test
