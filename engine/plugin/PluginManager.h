// Who hands plug-in devices their host proxies.
//
// A device never makes a proxy: it asks a provider, which makes one proxy on
// first need, hands the same proxy to every device that asks, remembers its
// devices and resets them all when the host behind the proxy dies. The
// in-process provider keeps its proxy until the engine's shutdown lets it
// go (before exit: the proxy holds the process's host and its instances); a remote
// provider (one per bitness, DPI mode and sandbox group, each running one
// plug-in host process) shuts its host down when its last device leaves and
// then leaves the plug-in manager, so the next device of its group gets a
// new provider and a new host.
//
// Threads: providers and the manager are used on the model thread only.
// A host death reported on the reply thread or an audio thread reaches the
// model thread as a ProxyDiedAction posted to the object manager of the
// running engine's document (without one, the report is dropped); a death
// reported on the model thread itself is handled inside the failing call.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/RemotePluginHostProxy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace ostrel::core {
class ObjectManager;
} // namespace ostrel::core

namespace engine {

class PluginManager;

// A device as its provider knows it.
class PluginHostProxyClient {
public:
    // Model thread: the host behind the device's proxy died; the device
    // drops its proxy, provider, instances and audio context and tells the
    // user interface (unless it is detached).
    virtual void pluginHostDied(pluginhost::PluginHostProxy& deadProxy) = 0;

protected:
    ~PluginHostProxyClient() = default;
};

class PluginHostProxyProvider : public base::core::Object {
public:
    // The provider's proxy, made on first need (the exception of making it
    // passes to the caller, and the provider stays idle); the device is
    // remembered.
    virtual base::core::SmartPtr<pluginhost::PluginHostProxy> acquireProxy(PluginHostProxyClient& device) = 0;
    // Forgets the device; the last one gone shuts the proxy down unless
    // keepProxyWhenUnused.
    virtual void releaseProxy(PluginHostProxyClient& device) = 0;
    // Shuts the proxy down and lets it go.
    virtual void shutdownProxy() = 0;
    virtual void showAllGUIs() = 0;
    virtual void hideAllGUIs() = 0;
    virtual void activateAppGUI() = 0;
    virtual void deactivateAppGUI() = 0;
    // The host of the proxy died: every device is reset and the proxy let
    // go. A report about a proxy other than the current one is ignored.
    virtual void proxyDied(pluginhost::PluginHostProxy& deadProxy) = 0;
    virtual bool keepProxyWhenUnused() const = 0;
    virtual base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() = 0;
    // After the proxy was let go.
    virtual void onProxyReleased() = 0;
};

class MultiDevicePluginHostProxyProvider : public PluginHostProxyProvider {
public:
    base::core::SmartPtr<pluginhost::PluginHostProxy> acquireProxy(PluginHostProxyClient& device) override;
    void releaseProxy(PluginHostProxyClient& device) override;
    void shutdownProxy() override;
    void showAllGUIs() override;
    void hideAllGUIs() override;
    void activateAppGUI() override;
    void deactivateAppGUI() override;
    void proxyDied(pluginhost::PluginHostProxy& deadProxy) override;
    bool keepProxyWhenUnused() const override { return false; }
    void onProxyReleased() override {}

    // Null while idle.
    pluginhost::PluginHostProxy* getProxy() const { return mProxy.get(); }
    size_t getDeviceCount() const { return mDevices.size(); }

protected:
    base::core::SmartPtr<pluginhost::PluginHostProxy> mProxy;
    // Ordered by address; the devices are not owned.
    std::set<PluginHostProxyClient*> mDevices;
};

// Plug-ins inside the engine process: a LocalPluginHostProxy on the
// process's PluginHost, kept until shutdownProxy (the engine's shutdown).
class LocalPluginHostProxyProvider final : public MultiDevicePluginHostProxyProvider {
public:
    bool keepProxyWhenUnused() const override { return true; }
    // IOException when the process runs no PluginHost.
    base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() override;
};

class RemotePluginHostProxyProvider;

// How the remote proxy of one provider reports its host's death.
class RemotePluginHostProxyProviderManager final : public pluginhost::RemotePluginHostProxyManager {
public:
    RemotePluginHostProxyProviderManager(RemotePluginHostProxyProvider& provider, PluginManager& pluginManager)
        : mProvider(&provider), mPluginManager(&pluginManager)
    {
    }

    // On the model thread the provider's proxyDied at once; elsewhere a
    // ProxyDiedAction posted to the running engine's document, or nothing
    // without one.
    void hostDied(pluginhost::RemotePluginHostProxy& proxy, const base::core::String& message,
                  bool onModelThread) override;

    // Model thread. Null once the provider is gone.
    RemotePluginHostProxyProvider* getProvider() const { return mProvider; }
    void detachProvider() { mProvider = nullptr; }

private:
    RemotePluginHostProxyProvider* mProvider;
    PluginManager* mPluginManager;
};

// Runs the provider's proxyDied on the model thread (when the provider is
// still there).
class ProxyDiedAction final : public ostrel::core::ObjectManagerAction {
public:
    ProxyDiedAction(base::core::SmartPtr<RemotePluginHostProxyProviderManager> manager,
                    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy)
        : mManager(std::move(manager)), mProxy(std::move(proxy))
    {
    }
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    base::core::SmartPtr<RemotePluginHostProxyProviderManager> mManager;
    // Held, so that no later proxy can take its address meanwhile.
    base::core::SmartPtr<pluginhost::PluginHostProxy> mProxy;
};

class RemotePluginHostProxyProvider final : public MultiDevicePluginHostProxyProvider {
public:
    RemotePluginHostProxyProvider(PluginManager& pluginManager, int32_t is64Bit, bool dpiAware,
                                  const base::core::String& sandboxGroupName);
    ~RemotePluginHostProxyProvider() override;

    // A new host process for this provider's group (RemotePluginHostProxy).
    // IOException when no host program is set for the bitness, no engine
    // runs, or the host does not start.
    base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() override;
    // The plug-in manager forgets this provider.
    void onProxyReleased() override;

    int32_t is64Bit() const { return mIs64Bit; }
    bool isDpiAware() const { return mIsDpiAware; }
    const base::core::String& getSandboxGroupName() const { return mSandboxGroupName; }
    RemotePluginHostProxyProviderManager& getManager() const { return *mManager; }

private:
    int32_t mIs64Bit;
    base::core::SmartPtr<RemotePluginHostProxyProviderManager> mManager;
    bool mIsDpiAware;
    base::core::String mSandboxGroupName;
    PluginManager* mPluginManager;
};

// The group name, "-32" unless is64Bit is 1, then "-dpi-aware" when
// dpiAware: g, g-32, g-32-dpi-aware.
base::core::String makeRemoteProviderKey(int32_t is64Bit, bool dpiAware, const base::core::String& sandboxGroupName);

class PluginManager {
public:
    // What a new host process is told of the running engine.
    struct EngineValues {
        int32_t sampleRate = 0;
        int32_t blockSize = 0;
        int32_t audioDeviceKind = 0;
        base::core::String audioDeviceText1;
        base::core::String audioDeviceText2;
    };
    // Model thread. IOException when no engine runs.
    using EngineValuesSource = std::function<EngineValues()>;

    // The process's manager, made on first use.
    static PluginManager& getInstance();

    // Without a source the values come from the current engine (its rate
    // truncated, its block size, its device's kind, identifier and name).
    explicit PluginManager(EngineValuesSource engineValues = {});
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // The host programs, set whenever an engine is made for a project.
    void setExecutables(const base::core::String& executable32, const base::core::String& executable64);
    const base::core::String& getExecutable32() const { return mExecutable32; }
    const base::core::String& getExecutable64() const { return mExecutable64; }

    LocalPluginHostProxyProvider& getLocalProvider() const { return *mLocalProvider; }
    // The provider of the key, made on first use.
    base::core::SmartPtr<RemotePluginHostProxyProvider> getRemoteProvider(int32_t is64Bit, bool dpiAware,
                                                                          const base::core::String& sandboxGroupName);
    // Null when the key has none.
    RemotePluginHostProxyProvider* findRemoteProvider(const base::core::String& key) const;
    size_t getRemoteProviderCount() const { return mRemoteProviders.size(); }
    // Drops the map's reference of the key's provider.
    void removeRemoteProvider(const base::core::String& key);
    // The operation on the local provider first, then on every remote one
    // (over a copy of the map: an operation may remove its provider).
    void forEachProvider(void (PluginHostProxyProvider::*operation)());

    // The object manager of the running engine's document; null while none
    // runs. Model thread sets; any thread posts.
    void setEngineObjectManager(ostrel::core::ObjectManager* manager);
    // Posts to that manager; false (the action dropped) without one.
    bool postToEngine(std::unique_ptr<ostrel::core::ObjectManagerAction> action);

    EngineValues getEngineValues() const;

private:
    base::core::String mExecutable32;
    base::core::String mExecutable64;
    base::core::SmartPtr<LocalPluginHostProxyProvider> mLocalProvider;
    std::unordered_map<std::string, base::core::SmartPtr<RemotePluginHostProxyProvider>> mRemoteProviders;
    EngineValuesSource mEngineValues;
    std::mutex mEngineMutex;
    base::core::SmartPtr<ostrel::core::ObjectManager> mEngineObjectManager;
};

} // namespace engine
