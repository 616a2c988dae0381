// Ownership: the manager holds its providers; a remote provider holds its
// death manager, which points back at it without holding it (the provider
// detaches it when it goes, on the model thread, the only thread that
// follows that pointer) and is held by the provider's proxy and by the
// ProxyDiedActions on their way.
#include "engine/plugin/PluginManager.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "ostrel/core/manager/ObjectManager.h"
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginHost.h"

#include <vector>

namespace engine {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostProxy;

// ---- one proxy for many devices

SmartPtr<PluginHostProxy> MultiDevicePluginHostProxyProvider::acquireProxy(PluginHostProxyClient& device)
{
    // If createProxy throws, mProxy stays null and the device is not yet inserted, so the next
    // call starts afresh.
    if (!mProxy)
        mProxy = createProxy();
    // A set, so a device that acquires twice is counted once and a single release removes it.
    mDevices.insert(&device);
    return mProxy;
}

void MultiDevicePluginHostProxyProvider::releaseProxy(PluginHostProxyClient& device)
{
    mDevices.erase(&device);
    // With devices A and B, releasing A leaves one entry and the proxy runs on; releasing B
    // empties the set and shuts it down. A provider that keeps its proxy skips this and needs an
    // explicit shutdownProxy.
    if (mDevices.empty() && !keepProxyWhenUnused())
        shutdownProxy();
}

void MultiDevicePluginHostProxyProvider::shutdownProxy()
{
    if (!mProxy)
        return;
    // Held until the end: onProxyReleased may let this provider go.
    const SmartPtr<MultiDevicePluginHostProxyProvider> self(this);
    // The member is emptied before the shutdown, so a call that comes back into this provider
    // meanwhile finds no proxy and does not shut it down twice. The local reference keeps the
    // proxy alive until the end.
    const SmartPtr<PluginHostProxy> proxy = std::move(mProxy);
    proxy->shutdown();
    onProxyReleased();
}

void MultiDevicePluginHostProxyProvider::showAllGUIs()
{
    if (mProxy)
        mProxy->showAllGUIs();
}

void MultiDevicePluginHostProxyProvider::hideAllGUIs()
{
    if (mProxy)
        mProxy->hideAllGUIs();
}

void MultiDevicePluginHostProxyProvider::activateAppGUI()
{
    if (mProxy)
        mProxy->activateAppGUI();
}

void MultiDevicePluginHostProxyProvider::deactivateAppGUI()
{
    if (mProxy)
        mProxy->deactivateAppGUI();
}

void MultiDevicePluginHostProxyProvider::proxyDied(PluginHostProxy& deadProxy)
{
    // Compares identity, which also covers an idle provider and a late report: if proxy P1 was
    // replaced by P2, a report about P1 must not reset the devices of P2.
    if (mProxy.get() != &deadProxy)
        return;
    const SmartPtr<MultiDevicePluginHostProxyProvider> self(this);
    // Copied, not moved: getProxy still gives the dead proxy while the devices react, and the
    // reference keeps deadProxy valid even if one of them makes the provider let it go.
    const SmartPtr<PluginHostProxy> proxy = mProxy;
    // A device's reaction may release it from this provider: work on a copy.
    const std::vector<PluginHostProxyClient*> devices(mDevices.begin(), mDevices.end());
    for (PluginHostProxyClient* device : devices)
        device->pluginHostDied(deadProxy);
    // Clears devices that did not release themselves, so that none is left counted when a new
    // proxy is made.
    mDevices.clear();
    mProxy.reset();
    onProxyReleased();
}

// ---- in process

SmartPtr<PluginHostProxy> LocalPluginHostProxyProvider::createProxy()
{
    pluginhost::PluginHost* host = pluginhost::PluginHost::getCurrent();
    if (host == nullptr)
        throw IOException("No plug-in host runs in the engine process");
    return base::core::makeRef<pluginhost::LocalPluginHostProxy>(*host);
}

// ---- host processes

void RemotePluginHostProxyProviderManager::hostDied(pluginhost::RemotePluginHostProxy& proxy, const String&,
                                                    bool onModelThread)
{
    // mProvider may be followed on the model thread only, so the other branch does not even test
    // it and leaves that to the action.
    if (onModelThread) {
        if (mProvider != nullptr)
            mProvider->proxyDied(proxy);
        return;
    }
    // The action takes its own references to this manager and the proxy, so both outlive the wait
    // in the queue even if the provider goes first.
    mPluginManager->postToEngine(std::make_unique<ProxyDiedAction>(SmartPtr<RemotePluginHostProxyProviderManager>(this),
                                                                   SmartPtr<PluginHostProxy>(&proxy)));
}

void ProxyDiedAction::execute(ostrel::core::ObjectManager*)
{
    // Asked when the action runs, not when it was posted: the provider may have gone meanwhile,
    // which gives null, or may have a new proxy, which proxyDied tells apart by address.
    if (RemotePluginHostProxyProvider* provider = mManager->getProvider())
        provider->proxyDied(*mProxy);
}

RemotePluginHostProxyProvider::RemotePluginHostProxyProvider(PluginManager& pluginManager, int32_t is64Bit,
                                                             bool dpiAware, const String& sandboxGroupName)
    : mIs64Bit(is64Bit),
      mManager(base::core::makeRef<RemotePluginHostProxyProviderManager>(*this, pluginManager)),
      mIsDpiAware(dpiAware),
      mSandboxGroupName(sandboxGroupName),
      mPluginManager(&pluginManager)
{
}

// Actions still queued keep the manager alive; after this they get null from getProvider and do
// nothing.
RemotePluginHostProxyProvider::~RemotePluginHostProxyProvider() { mManager->detachProvider(); }

SmartPtr<PluginHostProxy> RemotePluginHostProxyProvider::createProxy()
{
    String executable;
    if (mIs64Bit == 0)
        executable = mPluginManager->getExecutable32();
    else if (mIs64Bit == 1)
        executable = mPluginManager->getExecutable64();
    else
        BASE_ILLEGAL_STATE("Unknow plugin host type");
    if (executable.isEmpty())
        throw IOException(String("No plug-in host program is set for ") + (mIs64Bit ? "64" : "32") + "-bit plug-ins");
    // Read anew for each host process, so a host started after a change of rate or device gets the
    // current values. If no engine runs, the exception leaves here before any process is started.
    const PluginManager::EngineValues values = mPluginManager->getEngineValues();
    pluginhost::PluginHostDebugSwitches switches;
    // Relaxed loads are enough: each switch stands alone and no other data is read on the strength
    // of it.
    switches.trace = zrv::engine_configuration::settings::shouldTraceInPluginHost.load(std::memory_order_relaxed);
    switches.debug = zrv::engine_configuration::settings::shouldDebugPluginHost.load(std::memory_order_relaxed);
    const auto proxy = base::core::makeRef<pluginhost::RemotePluginHostProxy>();
    // Passing mManager is what connects the new proxy to hostDied, and through it to this
    // provider's proxyDied.
    proxy->startHostProcess(mManager, executable, mSandboxGroupName, values.sampleRate, values.blockSize, mIsDpiAware,
                            values.audioDeviceKind, values.audioDeviceText1, values.audioDeviceText2, switches);
    return proxy;
}

void RemotePluginHostProxyProvider::onProxyReleased()
{
    // Builds the key from the same three values getRemoteProvider used, so it finds this
    // provider's own entry. The map's reference may be the last but one: the callers in the base
    // class hold the provider through their local self until they return.
    mPluginManager->removeRemoteProvider(makeRemoteProviderKey(mIs64Bit, mIsDpiAware, mSandboxGroupName));
}

String makeRemoteProviderKey(int32_t is64Bit, bool dpiAware, const String& sandboxGroupName)
{
    String key = sandboxGroupName;
    // The order of the suffixes is part of the key. For group g, 32-bit and DPI aware, the key
    // grows from g to g-32 to g-32-dpi-aware; for 64-bit without DPI awareness it stays g.
    if (is64Bit != 1)
        key = key + "-32";
    if (dpiAware)
        key = key + "-dpi-aware";
    return key;
}

// ---- the manager

PluginManager& PluginManager::getInstance()
{
    static PluginManager manager;
    return manager;
}

namespace {

PluginManager::EngineValues currentEngineValues()
{
    Engine* engine = Engine::current();
    if (engine == nullptr)
        throw IOException("No engine runs to start a plug-in host process for");
    PluginManager::EngineValues values;
    values.sampleRate = static_cast<int32_t>(engine->getSampleRate());
    values.blockSize = engine->getEngineBlockSize();
    // Without a device the kind stays 0 and both texts stay empty, and the host process is still
    // started with these.
    if (IoDevice* device = engine->getDevice()) {
        values.audioDeviceKind = device->getKind();
        values.audioDeviceText1 = device->getIdentifier();
        values.audioDeviceText2 = device->getName();
    }
    return values;
}

} // namespace

// An empty function tests false and is replaced by currentEngineValues; a caller with a source of
// its own needs no running engine.
PluginManager::PluginManager(EngineValuesSource engineValues)
    : mLocalProvider(base::core::makeRef<LocalPluginHostProxyProvider>()),
      mEngineValues(engineValues ? std::move(engineValues) : EngineValuesSource(currentEngineValues))
{
    // With at most one entry per bucket and at least eight buckets, the map takes eight providers
    // before it has to rehash.
    mRemoteProviders.max_load_factor(1.0f);
    mRemoteProviders.rehash(8);
}

PluginManager::~PluginManager() = default;

void PluginManager::setExecutables(const String& executable32, const String& executable64)
{
    // Read by createProxy at each start, so a change affects later host processes and leaves
    // running ones alone.
    mExecutable32 = executable32;
    mExecutable64 = executable64;
}

SmartPtr<RemotePluginHostProxyProvider> PluginManager::getRemoteProvider(int32_t is64Bit, bool dpiAware,
                                                                         const String& sandboxGroupName)
{
    // Operator[] adds an empty slot for a new key; the reference lets the provider be stored
    // without a second lookup.
    SmartPtr<RemotePluginHostProxyProvider>& slot =
        mRemoteProviders[makeRemoteProviderKey(is64Bit, dpiAware, sandboxGroupName).toStdString()];
    if (!slot)
        slot = base::core::makeRef<RemotePluginHostProxyProvider>(*this, is64Bit, dpiAware, sandboxGroupName);
    return slot;
}

RemotePluginHostProxyProvider* PluginManager::findRemoteProvider(const String& key) const
{
    const auto found = mRemoteProviders.find(key.toStdString());
    // The pointer is borrowed: it holds no reference, so it must not be kept across a call that
    // may remove the provider.
    return found != mRemoteProviders.end() ? found->second.get() : nullptr;
}

void PluginManager::removeRemoteProvider(const String& key)
{
    // Takes over the reference so that the provider, if this was the last one, is destroyed only
    // after erase has finished with the map. A key that is already gone is simply ignored.
    SmartPtr<RemotePluginHostProxyProvider> removed;
    const auto found = mRemoteProviders.find(key.toStdString());
    if (found == mRemoteProviders.end())
        return;
    removed = std::move(found->second);
    mRemoteProviders.erase(found);
}

void PluginManager::forEachProvider(void (PluginHostProxyProvider::*operation)())
{
    const SmartPtr<LocalPluginHostProxyProvider> local = mLocalProvider;
    (local.get()->*operation)();
    // Filled after the local operation has returned, so it sees the map as that call left it. The
    // copied references also keep each provider alive while its own operation removes it from the
    // map.
    std::vector<SmartPtr<RemotePluginHostProxyProvider>> remotes;
    remotes.reserve(mRemoteProviders.size());
    for (const auto& [key, provider] : mRemoteProviders)
        remotes.push_back(provider);
    for (const auto& provider : remotes)
        (provider.get()->*operation)();
}

void PluginManager::setEngineObjectManager(ostrel::core::ObjectManager* manager)
{
    // Pairs with the lock in postToEngine, so another thread gets either the old manager or the
    // new one. Passing null makes later posts return false.
    const std::lock_guard<std::mutex> lock(mEngineMutex);
    mEngineObjectManager.reset(manager);
}

bool PluginManager::postToEngine(std::unique_ptr<ostrel::core::ObjectManagerAction> action)
{
    SmartPtr<ostrel::core::ObjectManager> manager;
    {
        const std::lock_guard<std::mutex> lock(mEngineMutex);
        // Copies the reference under the lock and posts after releasing it: the manager stays
        // alive if the model thread replaces it meanwhile, and mEngineMutex is not held during
        // post.
        manager = mEngineObjectManager;
    }
    if (!manager)
        return false;
    manager->post(std::move(action));
    return true;
}

PluginManager::EngineValues PluginManager::getEngineValues() const { return mEngineValues(); }

} // namespace engine
