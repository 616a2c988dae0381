#include "base/core/threads/ThreadPool.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/threads/FloatMode.h"

#include <exception>

namespace base::core {

thread_local int32_t currentWorkerIndex = 0;

ThreadPool::ThreadPool(const String& name, int32_t threadCount, int32_t priority)
    : mName(name), mQueue(ConcurrentQueue::DEFAULT_CAPACITY)
{
    const int32_t count = threadCount < 1 ? 1 : threadCount;
    mThreads.reserve(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
        StringBuilder threadName(mName);
        threadName.append(U'-') << n;
        SmartPtr<ThreadPoolThread> thread(new ThreadPoolThread(this, String(threadName), priority, n - 1));
        mThreads.push_back(thread);
        thread->start();
    }
}

ThreadPool::~ThreadPool()
{
    mStopping.exchange(true);
    mSemaphore.release(static_cast<int32_t>(mThreads.size()));
    for (auto& thread : mThreads)
        thread->join();
    mThreads.clear();
}

bool ThreadPool::runOne()
{
    auto* task = static_cast<Task*>(mQueue.pop());
    if (!task)
        return false;
    bool finished = false;
    try {
        finished = task->run();
    } catch (const Exception& e) {
        // A task that failed keeps the pool's reference: who owns it is unknown.
        report(String("Exception in thread pool task: ") + e.getMessage());
    } catch (const std::exception& e) {
        report(String("Exception in thread pool task: ") + String(e.what()));
    }
    if (finished)
        task->decrementRefCount();
    finishOne();
    return true;
}

ThreadPoolThread::ThreadPoolThread(ThreadPool* pool, const String& name, int32_t priority, int32_t index)
    : Thread(name, priority), mPool(pool), mIndex(index)
{
}

void ThreadPoolThread::run()
{
    const ScopedAudioFloatMode floatMode;
    currentWorkerIndex = mIndex;
    for (;;) {
        mPool->mSemaphore.wait();
        if (mPool->runOne())
            continue;
        if (mPool->mStopping.load())
            break;
    }
}

} // namespace base::core
