// The plug-in host of the test process, its loop on a thread of its own:
// what an in-process provider's instances run on.
#pragma once

#include "base/core/object/Object.h"
#include "pluginhost/core/PluginHost.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zrv::core_test {

class PluginHostThread {
public:
    PluginHostThread(int32_t sampleRate, int32_t blockSize)
    {
        mThread = std::thread([this, sampleRate, blockSize] {
            auto host = base::core::makeRef<pluginhost::PluginHost>(false);
            host->setSampleRate(sampleRate);
            host->setBlockSize(blockSize);
            {
                const std::lock_guard<std::mutex> lock(mMutex);
                mHost = host;
            }
            mReady.notify_all();
            host->run();
        });
        std::unique_lock<std::mutex> lock(mMutex);
        mReady.wait(lock, [this] { return static_cast<bool>(mHost); });
    }
    ~PluginHostThread()
    {
        mHost->quit();
        mThread.join();
    }
    PluginHostThread(const PluginHostThread&) = delete;
    PluginHostThread& operator=(const PluginHostThread&) = delete;

    pluginhost::PluginHost& host() const { return *mHost; }

private:
    std::mutex mMutex;
    std::condition_variable mReady;
    // Held here too: a proxy's shutdown may end the loop before quit is called.
    base::core::SmartPtr<pluginhost::PluginHost> mHost;
    std::thread mThread;
};

} // namespace zrv::core_test
