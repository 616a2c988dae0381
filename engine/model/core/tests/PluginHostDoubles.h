// Host-side doubles of the plug-in device tests: a host proxy that records
// every request with its reply handler, a provider handing it out (or
// failing), and a stand-in for the contents' node that records what it gets
// and answers 11 with 12, 13 with 14 and 15 with 16, as the real node will.
#pragma once

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/nodes/devices/PluginDeviceContentsMessages.h"
#include "engine/nodes/values/PluginDeviceParameterAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/plugin/PluginManager.h"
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

// Records every request with its reply handler.
class RecordingProxy final : public pluginhost::PluginHostProxy {
public:
    struct Sent {
        int32_t type;
        SmartPtr<PluginHostRequest> request;
        SmartPtr<PluginHostAsyncReplyHandler> handler;
    };

    void forgetPluginInstance(int32_t) override {}
    SmartPtr<pluginhost::PluginAudioContext> createAudioContext(int32_t, pluginhost::PluginIOState&) override
    {
        return {};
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

// Records what reaches the contents' node; answers the handshakes.
class alignas(64) RecordingContentsNode final : public zrv::core::EngineObjectNode,
                                                public zrv::core::PluginParameterChangeSink {
public:
    struct Received {
        int32_t id;
        int32_t count;
        int64_t first;
        int64_t second;
    };
    struct Change {
        int32_t index;
        float value;
        bool noEcho;
        bool operator==(const Change&) const = default;
    };

    explicit RecordingContentsNode(engine::NodeOwner* owner) : EngineObjectNode(owner)
    {
        received.reserve(64);
        changes.reserve(64);
        values.reserve(64);
        proxies.reserve(16);
        parameters.reserve(16);
        contexts.reserve(16);
    }
    // Owns its children's nodes, as a container node does.
    ~RecordingContentsNode() override
    {
        for (zrv::core::PluginDeviceParameterAtomNode* parameter : parameters)
            delete parameter;
        for (void* p : proxies)
            (void)SmartPtr<pluginhost::PluginHostProxy>::adopt(static_cast<pluginhost::PluginHostProxy*>(p));
        for (void* c : contexts)
            (void)SmartPtr<pluginhost::PluginAudioContext>::adopt(static_cast<pluginhost::PluginAudioContext*>(c));
    }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept override
    {
        namespace m = zrv::core::plugin_device_contents_messages;
        const int32_t count = arguments != nullptr ? arguments->getCount() : 0;
        received.push_back({id, count, count > 0 ? arguments->getValue(0) : 0, count > 1 ? arguments->getValue(1) : 0});
        switch (id) {
        case m::kAudioContextMessage:
            proxies.push_back(arguments->getPointer(0));
            contexts.push_back(arguments->getPointer(1));
            break;
        case m::kPrepareRestartMessage: postToModel(m::kReadyToRestartReport, nullptr); break;
        case m::kUnloadMessage:
            postToModel(m::kReleasedReport, engine::Arguments::makeInt(arguments->getInt(0)));
            break;
        case m::kNotAutomatableValuesMessage: {
            auto* list = static_cast<pluginhost::NotAutomatableParameterValues*>(arguments->getPointer(0));
            ++valueLists;
            for (const auto& value : list->mValues)
                if (values.size() < values.capacity())
                    values.push_back(value);
            postToModel(m::kValuesConsumedReport, engine::Arguments::makePointer(list));
            break;
        }
        default: break;
        }
    }
    void addChild(uint32_t container, engine::EngineNode* child, uint32_t) noexcept override
    {
        if (auto* parameter = dynamic_cast<zrv::core::PluginDeviceParameterAtomNode*>(child);
            parameter != nullptr && container == zrv::core::plugin_device_contents_messages::kParameterContainer) {
            parameter->setDeviceNode(this);
            parameters.push_back(parameter);
        }
    }
    void queueParameterChange(int32_t index, float value, bool noEcho) noexcept override
    {
        changes.push_back({index, value, noEcho});
    }
    std::vector<int32_t> ids() const
    {
        std::vector<int32_t> found;
        for (const Received& r : received)
            found.push_back(r.id);
        return found;
    }

    std::vector<Received> received;
    std::vector<Change> changes;
    std::vector<zrv::core::PluginDeviceParameterAtomNode*> parameters;
    // The lists that came, and their values in order (room made first).
    int32_t valueLists = 0;
    std::vector<pluginhost::NotAutomatableParameterValues::Value> values;
    std::vector<void*> proxies;
    std::vector<void*> contexts;
};

inline engine::EngineNodePtr makeRecordingNode(zrv::core::PluginDeviceContents& contents)
{
    return std::make_unique<RecordingContentsNode>(&contents);
}

} // namespace zrv::core_test::plugin_doubles
