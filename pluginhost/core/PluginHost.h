// The plug-in host's runtime: a message loop on the thread that calls run()
// (the engine program's main thread), woken through an eventfd.
//
// asyncExec queues an action from any thread; the loop runs the actions in
// the order they were queued, one after the other, on its own thread. quit
// ends run() once the actions queued before it have run. An action that
// throws is logged and the loop goes on: a plug-in never ends the engine.
//
// The sample rate and block size slots hold the audio format the plug-ins
// are prepared for; the engine fills them through an action when it opens.
#pragma once

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace pluginhost {

class PluginHost : public base::core::NonCopyable, public base::core::NonMovable {
public:
    // Throws base::core::IOException when no wake-up descriptor can be made.
    PluginHost();
    // Actions never run are dropped with the host.
    ~PluginHost();

    // Runs the loop on the calling thread until quit. One thread at a time.
    void run();
    // Ends the loop after the actions queued so far; a quit before run makes
    // the next run return once it has run them. Any thread.
    void quit();
    // Queues an action for the loop's thread. Any thread.
    void asyncExec(std::function<void()> action);

    // Loop thread (any thread may read).
    int32_t getSampleRate() const noexcept { return mSampleRate.load(std::memory_order_acquire); }
    void setSampleRate(int32_t rate) noexcept { mSampleRate.store(rate, std::memory_order_release); }
    int32_t getBlockSize() const noexcept { return mBlockSize.load(std::memory_order_acquire); }
    void setBlockSize(int32_t frames) noexcept { mBlockSize.store(frames, std::memory_order_release); }

private:
    void wake();
    // Runs what is queued; false once a quit was taken.
    bool runQueued();

    int mWakeFd = -1;
    std::mutex mMutex;
    // An empty action marks a quit.
    std::deque<std::function<void()>> mQueue;
    std::atomic<int32_t> mSampleRate{0};
    std::atomic<int32_t> mBlockSize{0};
};

} // namespace pluginhost
