// The node of a root generic module: it runs a device's whole atom graph
// once per block.
//
// Graph. Container 3 is the execution list: the nodes of the model's
// components_to_execute, in order. Each component's settings node holds its
// inport connections (ComponentSettingsNode); at the first block after a
// rewire request (message 0, a list edit, new processors of an atom) the
// node wires every inport from them (connectGraph, rules in GraphWiring.h)
// and rebuilds its step list: a flat array of the components' cached
// callbacks, each converter right after its source, with a parallel bit per
// step (an atom of more than one voice and processor).
//
// What wiring allocates is built on the model thread: converters and
// constant outports travel in the rewire message's WiringStock (a pointer
// swap), the node keeps the ones its connections use, matched by key, and
// what it lets go waits in a retired stock that the next rewire message
// carries back to the model thread. The step list, the parallel bits, the
// held converters and constants and the voice table have their room made at
// construction: a block never allocates.
//
// Processing strategies: "straight" runs the steps in order; "parallel_voices"
// runs each run of consecutive parallel steps as one section over the
// engine's "audio" pool, voice by voice (at most kMaxSections per block, and
// only with two or more voices allocated; the audio thread runs a share
// itself and waits on one semaphore); "parallel_components" runs as
// "straight".
//
// Sleep (canSleep): unless a node inside asked for continuous processing,
// with no note output, no active input and no voice allocated, an output that stays within the threshold for the timeout puts
// the module to sleep (deactivated, callback empty) until something wakes it.
//
// Messages: 0 rewire (optionally a RewireArguments pack), 1 wake, 2
// threshold (Double dB), 3 timeout (Double s), 6 strategy (Int32); 4 and 5
// only DeviceContentsNode; any other id ends the process ("Illegal state: bad
// message id").
//
// Threads: messages, child edits and processing on the audio thread;
// processVoice also on pool workers during a section; construction and
// build (initialize, attachSettingsNode) on the model thread.
#pragma once

#include "engine/nodes/devices/GenericModuleNode.h"
#include "engine/nodes/devices/GraphWiring.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

// An outport without a buffer of its own that forwards to another (the
// module's note proxies; ProxyAudioOutport for audio).
class ProxyOutport final : public engine::Outport {
public:
    void setForward(engine::Outport* target) noexcept VANTOR_NONBLOCKING { mForward = target; }
};

// Message 0's pack: the stock the model built and room for what the node
// retired; after the swap it carries the node's old stock and retired parts
// back to the model thread.
class RewireArguments final : public engine::Arguments {
public:
    RewireArguments(std::unique_ptr<wiring::WiringStock> stock, std::unique_ptr<wiring::WiringStock> retiredRoom);
    std::unique_ptr<wiring::WiringStock> stock;
    std::unique_ptr<wiring::WiringStock> retired;
};

class alignas(64) RootGenericModuleNode : public GenericModuleNode, public AtomModule, public VoiceStateTable::Owner {
public:
    static constexpr uint32_t kExecutionList = 3;
    static constexpr uint32_t kStepRoom = 512;
    static constexpr uint32_t kHeldRoom = 512;
    static constexpr int32_t kMaxSections = 8;
    static constexpr int32_t kMaxWorkers = 128;
    static constexpr float kSleepOff = 1e-8f;

    static constexpr int32_t kRewireMessage = 0;
    static constexpr int32_t kWakeMessage = 1;
    static constexpr int32_t kThresholdMessage = 2;
    static constexpr int32_t kTimeoutMessage = 3;
    static constexpr int32_t kTrueMonoMessage = 4;
    static constexpr int32_t kAllocatedVoicesMessage = 5;
    static constexpr int32_t kStrategyMessage = 6;

    enum Strategy : int32_t { kStraight = 0, kParallelVoices = 1, kParallelComponents = 2 };
    enum SleepState : int32_t { kAsleep = 0, kAwake = 1, kCountingDown = 2 };

    // Awake, the step list dirty, one voice, the defaults (-96 dB, 0.05 s).
    // Model thread.
    explicit RootGenericModuleNode(engine::NodeOwner* module);
    // Lets go of the section tasks: one a pool worker still holds goes with
    // the worker's reference.
    ~RootGenericModuleNode() override;

    // --- ports: outports 0 audio and 1 notes, inports 0 audio and 1 notes --
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;

    // --- building (model thread) ------------------------------------------
    // The component steps, containers 0-3 from the model, sleep settings,
    // the proxies.
    void initialize() override;
    // The base and the children's settings, then the step list; wakes when
    // sleeping is off or does not apply.
    void attachSettingsNode() override;
    void updateVoiceCount() override;
    // Stores the count and resizes the voice table (freeing every voice).
    void setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING override;

    // --- audio thread -----------------------------------------------------
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                          uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    // VoiceStateTable::Owner: to every component of the execution list.
    void startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    void stopVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    // AtomModule.
    bool isVoiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING override;
    void atomProcessorsInstalled(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING override;
    VoiceStateTable* getVoiceStateTable() noexcept VANTOR_NONBLOCKING override { return &mVoices; }
    // Marks the module as continuously processing (it never sleeps again),
    // wakes or activates it, refreshes its callback and passes the request
    // to its own parent.
    void requestContinuousProcessing() noexcept VANTOR_NONBLOCKING override;
    bool isContinuouslyProcessing() const noexcept VANTOR_NONBLOCKING { return mContinuous; }

    // Leaves the sleep state (activating and refreshing), then tells the
    // parent when it is a root module too.
    void wake() noexcept VANTOR_NONBLOCKING;
    // index 0 audio, 1 notes; wakes when either flag is then set.
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override;
    // Every component's reset.
    void reset() noexcept VANTOR_NONBLOCKING override;
    // A rewire at the next block.
    void markStepListDirty() noexcept VANTOR_NONBLOCKING;

    // The process callback: one block of the whole graph.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Voice k of the running section (the k-th allocated voice) through the
    // section's steps. Audio thread and pool workers.
    void processVoice(int32_t k) noexcept VANTOR_NONBLOCKING;

    bool isTrueMono() const noexcept VANTOR_NONBLOCKING override;
    virtual bool canSleep() const noexcept VANTOR_NONBLOCKING = 0;

    // --- state, for the owner and tests -------------------------------------
    VoiceStateTable& voices() noexcept VANTOR_NONBLOCKING { return mVoices; }
    int32_t getSleepState() const noexcept VANTOR_NONBLOCKING { return mSleepState; }
    int32_t getCountdown() const noexcept VANTOR_NONBLOCKING { return mCountdown; }
    float getThreshold() const noexcept VANTOR_NONBLOCKING { return mThreshold; }
    int32_t getTimeoutSamples() const noexcept VANTOR_NONBLOCKING { return mTimeoutSamples; }
    int32_t getStrategy() const noexcept VANTOR_NONBLOCKING { return mStrategy; }
    uint32_t getStepCount() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mSteps.size()); }
    bool isParallelStep(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mParallel[index] != 0; }
    const engine::ProcessCallback& getStep(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mSteps[index]; }
    uint32_t getConverterCount() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mConverters.size()); }
    const engine::OutportConverter* getConverter(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return mConverters[index].converter.get();
    }
    uint32_t getConstantCount() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mConstants.size()); }
    // Sections that ran on the pool / on the audio thread alone for want of
    // room in the current block, since construction.
    uint64_t getPoolSections() const noexcept VANTOR_NONBLOCKING { return mPoolSections; }
    uint64_t getInlineSections() const noexcept VANTOR_NONBLOCKING { return mInlineSections; }
    // The facts of inport `inport` of a component of the execution list, as
    // the wiring reads them from the nodes. A source the module does not
    // execute counts as none: its node may be gone, and its outports are
    // never computed here.
    wiring::InportFacts inportFacts(engine::EngineNode& node, uint32_t inport) const noexcept VANTOR_NONBLOCKING;
    // The pool of parallel sections; default the current engine's "audio"
    // pool. Model thread, before the node runs.
    void setWorkerPool(base::core::ThreadPool* pool) noexcept { mPool = pool; }
    // The sample rate the timeout is counted in; default the current
    // engine's (48 kHz without one).
    void setSampleRate(double rate) noexcept VANTOR_NONBLOCKING { mSampleRate = rate; }
    void setThresholdDecibels(double decibels) noexcept VANTOR_NONBLOCKING;
    void setTimeoutSeconds(double seconds) noexcept VANTOR_NONBLOCKING;

protected:
    // Message 4 and 5 for DeviceContentsNode; here they end the process.
    virtual bool handleDeviceMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;

private:
    void connectGraph() noexcept VANTOR_NONBLOCKING;
    void connectInportOf(engine::EngineNode& node, uint32_t inport, const wiring::VoiceFeed& feed,
                         const wiring::InportFacts& facts) noexcept VANTOR_NONBLOCKING;
    engine::Outport* resolveSource(const wiring::InportFacts& facts, engine::EngineNode& source,
                                   uint32_t sourceVoice) noexcept VANTOR_NONBLOCKING;
    engine::Outport* takeConstant(const wiring::ConstantKey& key) noexcept VANTOR_NONBLOCKING;
    void retireUnused() noexcept VANTOR_NONBLOCKING;
    void findProxies() noexcept VANTOR_NONBLOCKING;
    void pointOutputProxies() noexcept VANTOR_NONBLOCKING;
    // After an edit of the proxy port lists.
    void proxiesChanged() noexcept VANTOR_NONBLOCKING;
    void rebuildStepList() noexcept VANTOR_NONBLOCKING;
    void pushStep(const engine::ProcessCallback& callback, engine::EngineNode* node,
                  bool parallel) noexcept VANTOR_NONBLOCKING;
    bool hasRecord(const engine::EngineNode* node) const noexcept VANTOR_NONBLOCKING;
    bool anyPolyphonic() const noexcept VANTOR_NONBLOCKING;
    void runStraight(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void runParallelVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void runSection(uint32_t first, int32_t taskIndex) noexcept VANTOR_NONBLOCKING;
    void detectSleep(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    bool outputIsSilent(int32_t frames) const noexcept VANTOR_NONBLOCKING;
    base::core::ThreadPool* workerPool() const noexcept VANTOR_NONBLOCKING;
    void runVoiceTask(int32_t k) noexcept VANTOR_NONBLOCKING { processVoice(k); }

    using VoiceFor = base::core::ThreadPool::ParallelFor<RootGenericModuleNode, &RootGenericModuleNode::runVoiceTask>;
    // A section's task: counts the runs the pool still owes, so that the
    // node never resets a task a late worker still holds. Reference counted:
    // the node holds one reference, the pool one per queued run, so a task
    // outlives a node that goes while a late worker holds it.
    class SectionTask final : public VoiceFor {
    public:
        SectionTask(RootGenericModuleNode* node, base::core::Semaphore* done) : VoiceFor(node, 0, done) {}
        bool run() override;
        std::atomic<int32_t> owed{0};
    };

    NodeChildContainerBase mExecution;
    // What the proxies read when nothing feeds them: a constant silent
    // stereo buffer of the node's own.
    engine::AudioOutport mSilence{1, 2};
    engine::ProxyAudioOutport mAudioInputProxy;
    engine::ProxyAudioOutport mAudioOutputProxy;
    ProxyOutport mNoteInputProxy;
    ProxyOutport mNoteOutputProxy;
    engine::Outport* mAudioInput = nullptr;
    engine::Outport* mNoteInput = nullptr;
    engine::EngineNode* mAudioProxyIn = nullptr;
    engine::EngineNode* mNoteProxyIn = nullptr;
    engine::EngineNode* mAudioProxyOut = nullptr;
    engine::EngineNode* mNoteProxyOut = nullptr;

    std::vector<engine::ProcessCallback> mSteps;
    std::vector<engine::EngineNode*> mStepNodes;
    std::vector<uint8_t> mParallel;
    std::vector<wiring::ConverterEntry> mConverters;
    std::vector<wiring::ConstantEntry> mConstants;
    std::unique_ptr<wiring::WiringStock> mStock;
    std::unique_ptr<wiring::WiringStock> mRetired;
    VoiceStateTable mVoices;
    // The processors' report ring, made on the model thread with the node.
    base::core::ReportRing& mReports;

    base::core::Semaphore mSectionDone;
    base::core::SmartPtr<SectionTask> mTasks[kMaxSections];
    base::core::ThreadPool* mPool = nullptr;

    bool mRewirePending = false;
    bool mStepListDirty = true;
    bool mAudioInputActive = false;
    bool mNoteInputActive = false;
    bool mWiringReported = false;
    bool mContinuous = false;
    int32_t mSleepState = kAwake;
    int32_t mCountdown = 0;
    float mThreshold;
    int32_t mTimeoutSamples = 0;
    double mTimeoutSeconds = 0.05;
    double mSampleRate = 0.0;
    int32_t mStrategy = kStraight;
    engine::BlockTimeInfo* mTime = nullptr;
    uint32_t mSectionFirstStep = 0;
    int32_t mNextTask = 0;
    uint64_t mPoolSections = 0;
    uint64_t mInlineSections = 0;
};

// The root module node of a native device's device_contents.
class alignas(64) DeviceContentsNode final : public RootGenericModuleNode {
public:
    // true_mono from the model.
    explicit DeviceContentsNode(engine::NodeOwner* contents);

    bool isTrueMono() const noexcept VANTOR_NONBLOCKING override { return mTrueMono; }
    bool canSleep() const noexcept VANTOR_NONBLOCKING override { return true; }

protected:
    // 4: true_mono; 5: the voice count and a fresh voice table.
    bool handleDeviceMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

private:
    bool mTrueMono = true;
};

} // namespace zrv::core
