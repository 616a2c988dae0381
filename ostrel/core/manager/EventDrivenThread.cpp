// Order of posting: a poster that finds the overflow flag clear pushes onto
// the ring; one that finds it set, or finds the ring full, appends to the
// overflow list and sets the flag under the overflow mutex. The loop takes
// from the ring first and from the list only when the ring is empty; it
// clears the flag when it takes the list's last runnable. While the flag is
// set nothing new enters the ring, so everything in the ring is older than
// everything in the list.
#include "ostrel/core/manager/EventDrivenThread.h"

#include "ostrel/core/manager/DefaultObjectManager.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace ostrel::core {

using base::core::MutexLock;
using base::core::String;

namespace {

// An exception that is not one of ours, as onCrash takes it.
class ForeignException final : public base::core::Exception {
public:
    explicit ForeignException(const String& message) : Exception(message) {}
    ForeignException(const ForeignException&) = default;
    BASE_EXCEPTION_CLONE(ForeignException)
};

} // namespace

EventDrivenThread::EventDrivenThread(const char* name, int32_t priorityKind, int32_t queueCapacity)
    : mQueue(queueCapacity),
      mThread(new base::core::GenericThread(&EventDrivenThread::threadMain, this, name, priorityKind))
{
}

EventDrivenThread::~EventDrivenThread()
{
    quit();
    mThread = nullptr;
    // Deleting a runnable may release a manager, which unregisters itself.
    discardPending();
    const MutexLock lock(mMutex);
    for (DefaultObjectManager* manager : mManagers)
        manager->forgetThread(this);
    mManagers.clear();
}

void EventDrivenThread::threadMain(void* self) { static_cast<EventDrivenThread*>(self)->run(); }

void EventDrivenThread::attachToCurrentThread()
{
    mThreadId.store(base::core::currentThreadId(), std::memory_order_release);
}

bool EventDrivenThread::isOnThread() const
{
    if (mThread && mThread->isCurrentThread())
        return true;
    const uint32_t attached = mThreadId.load(std::memory_order_acquire);
    return attached != 0 && attached == base::core::currentThreadId();
}

// ---- posting --------------------------------------------------------------

void EventDrivenThread::post(std::unique_ptr<Runnable> runnable)
{
    if (!runnable)
        return;
    // From here on the queue or the overflow list owns it.
    if (!mOverflowing.load(std::memory_order_acquire) && mQueue.push(runnable.get())) {
        (void)runnable.release();
        mSemaphore.release();
        return;
    }
    bool first;
    {
        const MutexLock lock(mOverflowMutex);
        first = mOverflow.empty();
        mOverflow.push_back(runnable.release());
        mOverflowing.store(true, std::memory_order_release);
    }
    mOverflowCount.fetch_add(1, std::memory_order_relaxed);
    mSemaphore.release();
    if (first)
        base::core::report(String("EventDrivenThread queue full: runnables wait on the overflow list"));
}

Runnable* EventDrivenThread::takeNext()
{
    if (void* item = mQueue.pop())
        return static_cast<Runnable*>(item);
    if (!mOverflowing.load(std::memory_order_acquire))
        return nullptr;
    const MutexLock lock(mOverflowMutex);
    if (mOverflow.empty())
        return nullptr;
    Runnable* runnable = mOverflow.front();
    mOverflow.pop_front();
    if (mOverflow.empty())
        mOverflowing.store(false, std::memory_order_release);
    return runnable;
}

// ---- the loop -------------------------------------------------------------

void EventDrivenThread::run()
{
    mLastPeriodTime = mClock();
    while (!mQuit.load(std::memory_order_acquire))
        processEvents();
}

void EventDrivenThread::step(int64_t maxWaitMillis)
{
    while (Runnable* runnable = takeNext())
        runOne(runnable);
    if (mQuit.load(std::memory_order_acquire))
        return;
    const bool bounded = maxWaitMillis >= 0;
    if (mPeriod <= 0.0) {
        if (bounded)
            mSemaphore.waitFor(maxWaitMillis);
        else
            mSemaphore.wait();
        return;
    }
    // Unsigned: a clock that went back counts as a period long passed.
    const uint64_t elapsed = static_cast<uint64_t>(mClock() - mLastPeriodTime);
    const double remaining = mPeriod - static_cast<double>(elapsed) / 1000.0;
    if (remaining > 0.0) {
        const auto periodWait = static_cast<int64_t>(remaining * 1000.0);
        if (bounded && maxWaitMillis < periodWait) {
            mSemaphore.waitFor(maxWaitMillis);
            return;
        }
        if (mSemaphore.waitFor(periodWait))
            return; // something was posted
    }
    mLastPeriodTime = mClock();
    onPeriod();
}

void EventDrivenThread::runOne(Runnable* runnable)
{
    const std::unique_ptr<Runnable> owned(runnable);
    try {
        owned->run();
    } catch (...) {
        reportCurrentException();
    }
}

void EventDrivenThread::reportCurrentException()
{
    try {
        throw;
    } catch (const base::core::Exception& e) {
        onCrash(e);
    } catch (const base::core::AssertionFailedException& e) {
        onCrash(ForeignException(e.getText()));
    } catch (const std::exception& e) {
        onCrash(ForeignException(String(e.what())));
    } catch (...) {
        onCrash(ForeignException(String("unknown exception")));
    }
}

void EventDrivenThread::onCrash(const base::core::Exception& exception)
{
    base::core::report(String("EventDrivenThread crashed: ") + exception.getMessage());
}

void EventDrivenThread::onPeriod()
{
    const MutexLock lock(mMutex);
    for (size_t i = 0; i < mManagers.size(); ++i) {
        try {
            mManagers[i]->onThreadPeriod();
        } catch (...) {
            reportCurrentException();
        }
    }
}

// ---- managers and quitting ------------------------------------------------

void EventDrivenThread::addObjectManager(DefaultObjectManager* manager)
{
    const MutexLock lock(mMutex);
    mManagers.push_back(manager);
}

void EventDrivenThread::removeObjectManager(DefaultObjectManager* manager)
{
    const MutexLock lock(mMutex);
    const auto it = std::find(mManagers.begin(), mManagers.end(), manager);
    if (it != mManagers.end())
        mManagers.erase(it);
}

void EventDrivenThread::discardPending()
{
    while (Runnable* runnable = takeNext())
        delete runnable;
}

void EventDrivenThread::quit()
{
    if (isOnThread()) {
        mQuit.store(true, std::memory_order_release);
        return;
    }
    if (!mQuit.load(std::memory_order_acquire))
        post(std::make_unique<QuitRunnable>(this));
    if (mThread)
        mThread->join();
}

} // namespace ostrel::core
