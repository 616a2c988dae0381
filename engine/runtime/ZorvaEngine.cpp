/*
 * Runs one project document on an audio device. Opening readies the root node and marks the engine
 * running before the device is attached; from then on the blocks count audio frames to pace the
 * user interface's ticks, while the watchdog compares wall-clock time with the last block's. Two
 * process-wide adapters link the document to the current configuration and to the plug-in
 * providers' windows.
 */
#include "engine/runtime/ZorvaEngine.h"

#include "engine/model/core/track/DocumentServices.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/plugin/PluginManager.h"

#include "engine/io/audio/BlockSizes.h"
#include "engine/io/audio/IoDevice.h"

#include "engine/graph/Processable.h"

#include "pluginhost/core/PluginHost.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Clock.h"

#include <mutex>

namespace zrv::core {

namespace {

// 0.015 as a float, widened: 661 frames at 44.1 kHz, 719 (not 720) at 48.
constexpr double kTickSeconds = static_cast<double>(0.015f);

// The document roots' hardware-event rings as the current engine
// configuration's target: the ring registered last is the target, and a
// root going clears it only while it is still its own.
class ConfigurationHardwareEvents final : public HardwareEventTargetRegistry {
public:
    void registerHardwareEventTarget(HardwareControllerEventRing& ring) override
    {
        const std::lock_guard<std::mutex> guard(mLock);
        engine_configuration::EngineConfiguration* configuration = engine_configuration::EngineConfiguration::current();
        // Nothing is recorded then: the members still describe the last registration that took
        // effect.
        if (configuration == nullptr)
            return;
        configuration->setHardwareEventTarget(&ring);
        mConfiguration = configuration;
        mTarget = &ring;
    }
    void unregisterHardwareEventTarget(HardwareControllerEventRing& ring) override
    {
        const std::lock_guard<std::mutex> guard(mLock);
        // If ring A registers and then B, A's leaving stops here and B stays the target.
        if (mTarget != &ring)
            return;
        // The configuration may have been replaced since the registration; the stored pointer is
        // only compared, never followed, so it may be stale.
        if (engine_configuration::EngineConfiguration* configuration =
                engine_configuration::EngineConfiguration::current();
            configuration != nullptr && configuration == mConfiguration)
            configuration->setHardwareEventTarget(nullptr);
        mConfiguration = nullptr;
        mTarget = nullptr;
    }

private:
    std::mutex mLock;
    engine_configuration::EngineConfiguration* mConfiguration = nullptr;
    HardwareControllerEventRing* mTarget = nullptr;
};

// The document's plug-in window operations, to every provider of the
// process's plug-in manager.
class PluginManagerWindows final : public PluginWindowControl {
public:
    void showAllWindows() override { each(&engine::PluginHostProxyProvider::showAllGUIs); }
    void hideAllWindows() override { each(&engine::PluginHostProxyProvider::hideAllGUIs); }
    void applicationActivated() override { each(&engine::PluginHostProxyProvider::activateAppGUI); }
    void applicationDeactivated() override { each(&engine::PluginHostProxyProvider::deactivateAppGUI); }

private:
    static void each(void (engine::PluginHostProxyProvider::*operation)())
    {
        engine::PluginManager::getInstance().forEachProvider(operation);
    }
};

} // namespace

ZorvaEngine::ZorvaEngine(EngineDocument& document, ostrel::core::ObjectManager* objectManager, engine::IoDevice* device,
                         const Services& services)
    : engine::Engine(device, services.mediaQueue),
      mNodeManager(std::make_unique<engine::NodeManager>(objectManager)),
      mDocument(document),
      mPluginHost(services.pluginHost)
{
    // No block runs before open: the commits apply themselves meanwhile.
    mNodeManager->setBlocksStopped(true);
    if (engine::NodeManager::current() == nullptr) {
        engine::NodeManager::setCurrent(mNodeManager.get());
        mNodeManager->beginTransaction();
    }
}

ZorvaEngine::~ZorvaEngine() { mNodeManager.reset(); }

void ZorvaEngine::open()
{
    engine::Engine::open();
    if (mPluginHost != nullptr) {
        const auto rate = static_cast<int32_t>(getSampleRate());
        const int32_t block = getEngineBlockSize();
        pluginhost::PluginHost* host = mPluginHost;
        // The task copies the host pointer and the format instead of capturing this, so it does
        // not need the engine when it runs.
        host->asyncExec([host, rate, block] {
            host->setSampleRate(rate);
            host->setBlockSize(block);
        });
    }
    // Static, so the installed pointers outlive each engine; the registry must be in place before
    // prepareForDevice registers the root's ring.
    static ConfigurationHardwareEvents hardwareEvents;
    setHardwareEventTargetRegistry(&hardwareEvents);
    static PluginManagerWindows pluginWindows;
    setPluginWindowControl(&pluginWindows);
    engine::RootNode* root = mDocument.getRootNode();
    if (root == nullptr)
        root = mDocument.createRootNode();
    // A root built for another device, or with none, gets its channel sums.
    if (auto* document = dynamic_cast<ZorvaDocumentNode*>(root))
        document->prepareForDevice(getDevice());
    setRootNode(root);
    if (root != nullptr)
        root->processable().refreshProcessCallback();
    // Set before the device is attached, so the first block finds the engine running; the fresh
    // time makes the watchdog count from this opening.
    setRunning(true);
    setLastBlockTime(base::core::currentTimeMillis());
    setStallStart(0);
    getDevice()->attachEngine(this);
    setState(engine::kEngineRunning);
    mDocument.engineStarted();
}

engine::RealtimeRenderTask* ZorvaEngine::createRealtimeBounceTask(const engine::RealtimeBounceRequest& request)
{
    return mDocument.createRealtimeBounceTask(request);
}

int32_t ZorvaEngine::internalBlockSize(int32_t deviceBlockSize)
{
    return engine::chooseInternalBlockSize(deviceBlockSize);
}

int64_t* ZorvaEngine::transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING
{
    *cell = mDocument.transportPosition();
    return cell;
}

engine::HostTransportModel* ZorvaEngine::getHostTransportModel() noexcept { return mDocument.getHostTransportModel(); }

void ZorvaEngine::overloadNotice() noexcept VANTOR_NONBLOCKING
{
    // Set, not added to: a further notice starts the 50 blocks afresh.
    if (engine::RootNode* root = getRootNode())
        root->setOverloadCountdown(kOverloadBlocks);
}

void ZorvaEngine::beginBlock() noexcept VANTOR_NONBLOCKING
{
    engine::Engine::beginBlock();
    engine::BlockTimeInfo& time = timeInfo();
    // Decided before the reload below lifts the countdown. While a render runs elsewhere the
    // reload still happens, so that tick is skipped, not postponed.
    time.uiTick = mTickCountdown <= 0 && getState() != engine::kEngineOfflineElsewhere ? 1 : 0;
    // Adding keeps the overshoot. At 48 kHz with steady 256-frame blocks, a tick at 0 leaves 719 -
    // 256 = 463, then 207, then -49; the fourth block ticks and leaves 414, so later ticks come
    // slightly sooner.
    if (mTickCountdown <= 0)
        mTickCountdown += static_cast<int32_t>(time.sampleRate * kTickSeconds);
    ++time.blockCounter;
    // Still the previous block's length: this one is stored after.
    mTickCountdown -= time.frames;
}

void ZorvaEngine::checkStall() { checkStall(base::core::currentTimeMillis()); }

void ZorvaEngine::checkStall(int64_t nowMillis)
{
    // A process held in a debugger gets no blocks either, which says nothing about the device.
    if (!isRunning() || base::core::debuggerAttached.load() || base::core::debugDialogOpen())
        return;
    if (nowMillis - getLastBlockTime() <= kStallMillis)
        return;
    const int64_t stallStart = getStallStart();
    // Zero means no stall noted yet. With the last block at 10000, a check at 15001 only notes the
    // time; checks 15 ms apart then act at 16006, the first more than 1000 later.
    if (stallStart == 0) {
        setStallStart(nowMillis);
        return;
    }
    if (nowMillis - stallStart <= kStallGraceMillis)
        return;
    // Both times start over, so a tolerant device is asked again only after another full wait.
    if (getDevice()->isStallTolerated()) {
        setLastBlockTime(nowMillis);
        setStallStart(0);
        return;
    }
    // With the running flag down, later checks return at once, so the document is told once per
    // stop.
    setState(engine::kEngineIdle);
    setRunning(false);
    mDocument.deviceStoppedResponding();
}

} // namespace zrv::core
