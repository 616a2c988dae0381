// Host-side doubles of the plug-in device tests: a host proxy that records
// every request with its reply handler and makes counting audio contexts,
// and a provider handing it out (or failing).
#pragma once

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/plugin/PluginManager.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequests.h"

#include "base/core/object/Exception.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zrv::core_test::plugin_doubles {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostAsyncReplyHandler;
using pluginhost::PluginHostRequest;

// Polls done() for up to five seconds.
template <typename F>
bool waitUntil(F done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// An audio context whose plug-in does nothing but count the calls.
class CountingAudioContext final : public pluginhost::PluginAudioContext {
public:
    explicit CountingAudioContext(const pluginhost::PluginIOState& io) : PluginAudioContext(1024, io) {}
    void startProcessing() override { ++starts; }
    int32_t process(int32_t, bool, bool) override
    {
        ++processes;
        return 0;
    }
    void stopProcessing() override { ++stops; }
    int32_t starts = 0;
    int32_t processes = 0;
    int32_t stops = 0;
};

// Records every request with its reply handler.
class RecordingProxy final : public pluginhost::PluginHostProxy {
public:
    struct Sent {
        int32_t type;
        SmartPtr<PluginHostRequest> request;
        SmartPtr<PluginHostAsyncReplyHandler> handler;
    };

    void forgetPluginInstance(int32_t) override {}
    SmartPtr<pluginhost::PluginAudioContext> createAudioContext(int32_t, pluginhost::PluginIOState& io) override
    {
        return makeRef<CountingAudioContext>(io);
    }
    SmartPtr<pluginhost::PluginHostReply> sendRequest(SmartPtr<PluginHostRequest> request,
                                                      SmartPtr<PluginHostAsyncReplyHandler> handler) override
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mSent.push_back({request->getType(), request, handler});
        return {};
    }
    std::vector<Sent> sent() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mSent;
    }
    // Lets the handlers go (they hold their contents).
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mSent.clear();
    }
    std::vector<int32_t> types() const
    {
        std::vector<int32_t> found;
        for (const Sent& s : sent())
            found.push_back(s.type);
        return found;
    }
    // The last request of the type, once sent.
    Sent waitFor(int32_t type) const
    {
        Sent found{-1, {}, {}};
        waitUntil([&] {
            for (const Sent& s : sent())
                if (s.type == type)
                    found = s;
            return found.type == type;
        });
        return found;
    }

private:
    mutable std::mutex mMutex;
    std::vector<Sent> mSent;
};

class TestProvider final : public engine::MultiDevicePluginHostProxyProvider {
public:
    SmartPtr<pluginhost::PluginHostProxy> createProxy() override
    {
        if (!failure.empty())
            throw base::core::IOException(String(failure));
        return proxy;
    }
    SmartPtr<RecordingProxy> proxy = makeRef<RecordingProxy>();
    std::string failure;
};

} // namespace zrv::core_test::plugin_doubles
