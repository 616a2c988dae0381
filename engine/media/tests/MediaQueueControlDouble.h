// A stand-in for the media queue in tests of its controller (the engine):
// records what was asked of it and runs nothing.
#pragma once

#include "engine/media/MediaQueue.h"

#include <atomic>
#include <cstdint>

namespace mediatest {

class MediaQueueControlDouble final : public engine::MediaQueueControl {
public:
    void startThread() override
    {
        if (!mRunning.exchange(true))
            mStarts.fetch_add(1);
    }
    void stopThread() override
    {
        if (mRunning.exchange(false))
            mStops.fetch_add(1);
    }
    bool isRunning() const noexcept override { return mRunning.load(); }
    void releaseWakeUp() noexcept VANTOR_NONBLOCKING override
    {
        // As the queue: a wake-up without a thread is nothing.
        if (mRunning.load(std::memory_order_relaxed))
            mWakeUps.fetch_add(1, std::memory_order_relaxed);
    }

    // Threads started and stopped, and wake-ups released while running.
    int64_t starts() const noexcept { return mStarts.load(); }
    int64_t stops() const noexcept { return mStops.load(); }
    int64_t wakeUps() const noexcept { return mWakeUps.load(); }

private:
    std::atomic<bool> mRunning{false};
    std::atomic<int64_t> mStarts{0};
    std::atomic<int64_t> mStops{0};
    std::atomic<int64_t> mWakeUps{0};
};

} // namespace mediatest
