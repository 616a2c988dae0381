// What the tests of the background stretch engine and the kit-backed worker
// share: a host of their own (block size, rate, offline flag, a deadline
// pool), a gate that render jobs pass through, a stereo ramp sample on a
// synchronous media queue, and block records.
#pragma once

#include "engine/media/timestretch/TimeStretchHost.h"

#include "base/core/tests/TestSupport.h"
#include "base/core/text/String.h"
#include "base/core/threads/DeadlineThreadPool.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SampleStream.h"
#include "engine/media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace stretchtest {

class TestHost final : public zrv::core::TimeStretchHost {
public:
    explicit TestHost(int32_t block = 128, int32_t rate = 48000, bool withPool = true) : mBlock(block), mRate(rate)
    {
        if (withPool)
            mPool = std::make_unique<base::core::DeadlineThreadPool>(base::core::String("Stretch Test"), 2);
    }
    int32_t blockSize() const noexcept VANTOR_NONBLOCKING override { return mBlock; }
    int32_t sampleRate() const noexcept VANTOR_NONBLOCKING override { return mRate; }
    bool renderingOffline() const noexcept VANTOR_NONBLOCKING override
    {
        return offline.load(std::memory_order_acquire);
    }
    base::core::DeadlineThreadPool* taskPool() const noexcept VANTOR_NONBLOCKING override { return mPool.get(); }

    std::atomic<bool> offline{false};

private:
    int32_t mBlock;
    int32_t mRate;
    std::unique_ptr<base::core::DeadlineThreadPool> mPool;
};

// Render jobs call pass() first: it counts them and holds them while the
// gate is closed.
class Gate {
public:
    static void pass(void* context) { static_cast<Gate*>(context)->enter(); }

    void close()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = false;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    // Waits until `count` render jobs have entered (at most 10 s).
    bool waitForEntered(int64_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mEntered >= count; });
    }
    int64_t entered()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntered;
    }

private:
    void enter()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mEntered;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mOpen; });
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    int64_t mEntered = 0;
};

// Polls until done() holds (at most 10 s).
inline bool eventually(const std::function<bool()>& done)
{
    for (int32_t i = 0; i < 10000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A stereo 48 kHz ramp file of `frames` frames as a stream on a queue
// without a thread (its jobs run at once), every block loaded on demand.
class RampSample {
public:
    explicit RampSample(int64_t frames = 3 * mediatest::BLOCK) : queue(clock)
    {
        const std::string path = dir.file("ramp.wav");
        mediatest::writeRampFile(path, frames, 2);
        stream.reset(new engine::SampleStream(queue, nullptr));
        stream->open(base::core::String(path.c_str()), 0);
    }

    testsupport::TempDir dir;
    mediatest::ManualClock clock;
    engine::MediaQueue queue;
    base::core::SmartPtr<engine::SampleStream> stream;
};

// A block record of `frames` frames at 48 kHz, transport stopped, at a
// tempo of 120 (2 beats per second).
inline engine::BlockTimeInfo blockOf(int32_t frames, int64_t counter)
{
    engine::BlockTimeInfo block;
    block.clear();
    block.frames = frames;
    block.sampleRate = 48000.0;
    block.sampleRateReciprocal = 1.0 / 48000.0;
    block.blockCounter = counter;
    block.beatsPerSample = static_cast<int64_t>(2.0 / 48000.0 * 0x1p32);
    return block;
}

} // namespace stretchtest
