// Helpers of the media tests: clocks that the tests drive, ramp files whose
// every sample tells its frame and channel, jobs that record what ran, and
// a capture of the output stream.
#pragma once

#include "base/core/io/Streams.h"
#include "base/core/tests/TestSupport.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SampleStream.h"
#include "engine/samples/WaveSampleFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace mediatest {

constexpr int64_t BLOCK = 65536;

// Sample c of frame i in a ramp file: exact in float for the file sizes used.
inline float rampValue(int64_t frame, uint32_t channel) { return static_cast<float>(frame * 4 + channel); }

// A 32-bit float file of the ramp.
inline void writeRampFile(const std::string& path, int64_t frames, uint32_t channels)
{
    engine::WaveSampleFile file;
    engine::SampleFileFormat format;
    format.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
    format.channelCount = channels;
    format.sampleRate = 48000;
    file.setFormat(format);
    file.open(base::core::String(path), 0, engine::SampleFile::OPEN_WRITE);
    std::vector<float> interleaved;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(BLOCK, frames - done);
        interleaved.resize(static_cast<size_t>(n * channels));
        for (int64_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(i * channels + c)] = rampValue(done + i, c);
        file.writeInterleaved(interleaved.data(), n);
        done += n;
    }
    file.close();
}

// Makes the listed blocks the only ones that one referrer (without a
// location, replacing the last such referrer) wants, and updates the
// stream's blocks at now: they load, the others go after their grace.
inline void wantBlocks(engine::SampleStream& stream, const std::vector<int32_t>& blocks, int64_t now)
{
    auto record = std::make_unique<engine::ReferrerRecord>();
    record->needed.assign(static_cast<size_t>(stream.getBlockCount()), 0);
    for (int32_t b : blocks)
        record->needed.at(static_cast<size_t>(b)) = 1;
    engine::SampleStream::LockGuard guard(stream);
    stream.removeReferrer(nullptr, false);
    stream.addReferrer(std::move(record));
    stream.markDirty();
    stream.updateBlocks(now);
}

// A clock whose time the test sets; waits return at once (synchronous tests).
class ManualClock : public engine::MediaClock {
public:
    explicit ManualClock(int64_t start = 1000) : mNow(start) {}
    int64_t nowMillis() override { return mNow.load(); }
    bool waitForWakeUp(base::core::Semaphore& wakeUp, int64_t) override { return wakeUp.waitFor(0); }
    void set(int64_t now) { mNow.store(now); }
    void advance(int64_t millis) { mNow.fetch_add(millis); }

private:
    std::atomic<int64_t> mNow;
};

// Drives the media thread pass by pass: every wait for the wake-up holds
// until the test allows one pass (or opens the gate for good), then waits
// on the real semaphore with the time-out asked for. Records the time-outs.
class SteppedClock : public ManualClock {
public:
    using ManualClock::ManualClock;

    bool waitForWakeUp(base::core::Semaphore& wakeUp, int64_t timeoutMillis) override
    {
        bool open;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mTimeouts.push_back(timeoutMillis);
            mGated = true;
            mInWait = true;
            ++mWaitsEntered;
            mChanged.notify_all();
            mChanged.wait(lock, [this] { return mOpen || mPassesAllowed > 0; });
            if (!mOpen)
                --mPassesAllowed;
            mGated = false;
            open = mOpen;
        }
        const bool woken = wakeUp.waitFor(open ? timeoutMillis : 0);
        std::lock_guard<std::mutex> lock(mMutex);
        mInWait = false;
        return woken;
    }

    // Lets the thread make one pass and returns when it waits again.
    void runPass()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mGated && mPassesAllowed == 0; });
        const int64_t entered = mWaitsEntered;
        ++mPassesAllowed;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mWaitsEntered > entered; });
    }

    // Returns once the thread waits for the wake-up (held at the gate, or
    // on the semaphore once the gate is open).
    void awaitWaiting()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mInWait; });
    }

    // From now on waits only on the semaphore (before stopping the thread).
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

    std::vector<int64_t> timeouts()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimeouts;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mGated = false;
    bool mInWait = false;
    bool mOpen = false;
    int64_t mPassesAllowed = 0;
    int64_t mWaitsEntered = 0;
    std::vector<int64_t> mTimeouts;
};

// A job that runs a function and notes its own deletion.
class FunctionJob final : public engine::MediaQueueJob {
public:
    explicit FunctionJob(std::function<void()> body, bool* deleted = nullptr)
        : mBody(std::move(body)), mDeleted(deleted)
    {
    }
    ~FunctionJob() override
    {
        if (mDeleted)
            *mDeleted = true;
    }
    void run() override { mBody(); }

private:
    std::function<void()> mBody;
    bool* mDeleted;
};

// Records the class of every job that the queue runs, in order.
class RunRecorder {
public:
    explicit RunRecorder(engine::MediaQueue& queue) : mQueue(queue) { mQueue.setRunObserver(&record, this); }
    ~RunRecorder() { mQueue.setRunObserver(nullptr, nullptr); }

    // The unqualified class names seen so far, then forgets them.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::exchange(mNames, {});
    }

private:
    static void record(const engine::MediaQueueJob& job, void* context)
    {
        auto* self = static_cast<RunRecorder*>(context);
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mNames.push_back(engine::shortTypeName(typeid(job)));
    }

    engine::MediaQueue& mQueue;
    std::mutex mMutex;
    std::vector<std::string> mNames;
};

// The lines that the process-wide output stream wrote while it lived.
class OutputCapture {
public:
    OutputCapture() { testing::internal::CaptureStdout(); }
    ~OutputCapture()
    {
        if (!mTaken)
            testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> lines()
    {
        base::core::getOutputStream().flush();
        mTaken = true;
        const std::string text = testing::internal::GetCapturedStdout();
        std::vector<std::string> out;
        size_t from = 0;
        for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            out.push_back(text.substr(from, at - from));
        return out;
    }

private:
    bool mTaken = false;
};

// Lines that start with prefix.
inline size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

} // namespace mediatest
