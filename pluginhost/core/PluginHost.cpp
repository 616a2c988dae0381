// Order in the loop: the constructor posts SELECT_HOST_MESSAGE before any
// action can be queued, so the first message selects the host and actions
// queued before run wait for it. quit posts the deselection and the quit
// after the wake-ups of every action queued before it (HostLoop keeps that
// order), so those actions run first.
#include "pluginhost/core/PluginHost.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/Report.h"
#include "base/core/threads/Thread.h"
#include "dpi-hook/DpiHook.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace pluginhost {

namespace {

// Set by each constructor and cleared by a destructor only while it still names that host; the
// release stores pair with the acquire load in getCurrent.
std::atomic<PluginHost*> gCurrentHost{nullptr};
std::atomic<bool> gPluginHostProcess{false};

void logFailure(const char* what, const base::core::String& why)
{
    base::core::report(base::core::String("PluginHost: ") + base::core::String(what) + base::core::String(" failed: ") +
                       why);
}

// Calls f; a throw is logged and swallowed.
template <typename F>
void guarded(const char* what, F&& f)
{
    // Each boundary to plug-in code goes through here. runDeferredCalls also runs from a
    // destructor in withDepth, where an escaping throw would terminate the process, so the
    // catch-all must stay last and complete.
    try {
        f();
    } catch (const base::core::Exception& e) {
        logFailure(what, e.getMessage());
    } catch (const std::exception& e) {
        logFailure(what, base::core::String(e.what()));
    } catch (...) {
        logFailure(what, base::core::String("unknown exception"));
    }
}

} // namespace

PluginHost::PluginHost(bool dpiAware)
    : mInstances(*this), mMainThreadId(std::this_thread::get_id()), mIsDpiAware(dpiAware)
{
    gCurrentHost.store(this, std::memory_order_release);
    // The DPI mode belongs to the calling thread, so the host has to be constructed on the thread
    // that will make the plug-in calls.
    if (dpiAware)
        setThreadToDpiAwareAndInstallCreateThreadTrap();
    else
        setThreadToDpiUnawareAndUninstallCreateThreadTrap();
    // The pointer travels as an integer and handle casts it back; the 0 that quit posts clears the
    // selection instead.
    mLoop.post(SELECT_HOST_MESSAGE, reinterpret_cast<uintptr_t>(this));
}

PluginHost::~PluginHost()
{
    // Joined before anything is torn down, because the owned thread may still be using the members
    // released below.
    if (mOwnedThread) {
        mOwnedThread->join();
        mOwnedThread.reset();
    }
    PluginHost* self = this;
    // Clears the pointer only if it still names this host. With hosts A and then B constructed,
    // destroying A leaves B current.
    gCurrentHost.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    mCreatedContextMenu.reset();
    mDeferredCalls.clear();
    // Each queued pointer carries the one reference that postAction gave up, so an action that is
    // never run still has to have it dropped here.
    while (void* item = mActions.pop())
        static_cast<PluginHostAction*>(item)->decrementRefCount();
    // Instances go before the plug-ins whose createInstance made them.
    mInstances.clear();
    mPlugins.clear();
}

PluginHost* PluginHost::getCurrent() noexcept { return gCurrentHost.load(std::memory_order_acquire); }

bool PluginHost::isPluginHostProcess() noexcept { return gPluginHostProcess.load(std::memory_order_acquire); }

void PluginHost::setPluginHostProcess(bool hostProcess) noexcept
{
    gPluginHostProcess.store(hostProcess, std::memory_order_release);
}

const DpiFunctions& DpiFunctions::library()
{
    // The leading :: is needed: inside this struct the plain names would mean its own
    // function-pointer members, not the library's functions.
    static const DpiFunctions functions{&::supportsDpiAware, &::physicalToLogical, &::logicalToPhysical};
    return functions;
}

int64_t PluginHost::getMonotonicMillis() const
{
    if (mClock)
        return mClock();
    // Nanoseconds are cut down to whole milliseconds: 1,999,999 ns gives 1.
    return static_cast<int64_t>(base::core::currentTimeNanos() / 1000000u);
}

void PluginHost::hideAllEditors()
{
    // The copied list holds a reference to each instance, so a hide call that changes the registry
    // neither disturbs this loop nor frees an instance still to be visited.
    const std::vector<base::core::SmartPtr<PluginInstance>> instances = mInstances.getObjects();
    for (const auto& instance : instances)
        guarded("Hide editor", [&instance] { instance->hideEditorForHost(); });
}

void PluginHost::showAllEditors()
{
    const std::vector<base::core::SmartPtr<PluginInstance>> instances = mInstances.getObjects();
    for (const auto& instance : instances)
        guarded("Show editor", [&instance] { instance->showEditorForHost(); });
}

template <typename F>
auto PluginHost::withDepth(F&& dispatch)
{
    // A depth above 0 means a handler further up the stack is pumping messages. What it deferred
    // so far has to run before the nested message is handled.
    if (mNestingDepth > 0)
        runDeferredCalls();
    ++mNestingDepth;
    // A destructor does the closing work so that it also happens when dispatch throws, and after
    // its result is computed. The deferred calls run before the depth drops, so a message pumped
    // by one of them still counts as nested. Example: an outer message raises the depth from 0 to
    // 1, a nested one to 2, and each restores its own step.
    struct Leave {
        PluginHost& host;
        ~Leave()
        {
            host.runDeferredCalls();
            --host.mNestingDepth;
        }
    } leave{*this};
    return dispatch();
}

// Takes no lock and wakes nothing. A call deferred outside any dispatch waits until the next
// bracket closes.
void PluginHost::deferCall(std::function<void()> call) { mDeferredCalls.push_back(std::move(call)); }

void PluginHost::runDeferredCalls()
{
    // A batch at a time: calls appended meanwhile go to the next batch of this
    // pass, and a nested pass only sees those.
    while (!mDeferredCalls.empty()) {
        std::vector<std::function<void()>> batch;
        // Emptying the member first lets a running call append without invalidating the iteration.
        // With A and B queued and A appending C, the order is A, B, C; if A also pumps messages,
        // the nested pass runs C before B.
        batch.swap(mDeferredCalls);
        for (auto& call : batch)
            guarded("Deferred call", call);
    }
}

bool PluginHost::postAction(base::core::SmartPtr<PluginHostAction> action)
{
    if (!action)
        return false;
    // The queue holds raw pointers, so the reference is handed over with the pointer; runActions
    // or the destructor gives it back.
    PluginHostAction* raw = action.release();
    if (!mActions.push(raw)) {
        raw->decrementRefCount();
        // fetch_add answers the count before the increment, so only the first refusal is reported
        // while later ones are just counted.
        if (mRefusedActions.fetch_add(1, std::memory_order_relaxed) == 0)
            base::core::report(
                base::core::String("PluginHost::asyncExec - the action queue is full; refusing actions"));
        return false;
    }
    // The push comes before the wake-up, so the loop that this wakes finds the action in the
    // queue.
    mLoop.wake();
    return true;
}

void PluginHost::asyncExec(std::function<void()> action)
{
    // The result is dropped: a caller that must know whether its action was refused uses
    // postAction.
    postAction(base::core::makeRef<LambdaPluginHostAction>(std::move(action)));
}

void PluginHost::runActions()
{
    // Drains the queue completely, including actions pushed while it runs, so a later wake-up may
    // find nothing left to do.
    while (void* item = mActions.pop()) {
        auto* action = static_cast<PluginHostAction*>(item);
        // Declared outside the bracket below, so the action outlives both its run and the deferred
        // calls that follow it. Each action has its own bracket, hence its deferred calls run
        // before the next action starts.
        struct Release {
            PluginHostAction* action;
            ~Release() { action->decrementRefCount(); }
        } release{action};
        withDepth([action] { guarded("Action", [action] { action->run(); }); });
    }
}

void PluginHost::idleInstances()
{
    mAudioReports.drain();
    // A copy: an idle call may destroy instances.
    const std::vector<base::core::SmartPtr<PluginInstance>> instances = mInstances.getObjects();
    for (const auto& instance : instances)
        if (instance->isReady())
            guarded("Idle", [&instance] { instance->idle(); });
}

bool PluginHost::forwardKey(const platform::hostloop::Message& message)
{
    platform::hostloop::KeyEvent key;
    // False sends the message on to normal dispatch, which is also the answer for anything that is
    // not a key event.
    if (!mLoop.getKeyEvent(message, key) || !key.spaceOrCapsLock)
        return false;
    // The parent is looked up at most once per key event, and only when some editor is not itself
    // the target. A key for window 70 with parent 50 matches an instance whose editor is 50.
    bool parentKnown = false;
    uint64_t parentOfTarget = 0;
    for (const auto& instance : mInstances.getObjects()) {
        const PluginWindow* window = instance->getWindow();
        if (window == nullptr || window->getNativeHandle() == 0)
            continue;
        const uint64_t editor = window->getNativeHandle();
        if (key.window != editor) {
            if (!parentKnown) {
                parentOfTarget = mLoop.getParentWindow(key.window);
                parentKnown = true;
            }
            if (parentOfTarget != editor)
                continue;
        }
        // The first matching editor decides. Without a parent to forward to, the key is dispatched
        // normally and no further instance is tried.
        const uint64_t parent = window->getParentHandle();
        if (parent == 0)
            return false;
        mLoop.sendEvent(message, parent);
        return true;
    }
    return false;
}

void PluginHost::handle(const platform::hostloop::Message& message)
{
    using platform::hostloop::MessageKind;
    // Handled ahead of the check for a selected host, since this message is what sets or clears
    // it.
    if (message.kind == MessageKind::Posted && message.id == SELECT_HOST_MESSAGE) {
        mLoopHost = reinterpret_cast<PluginHost*>(message.param);
        return;
    }
    // A wake-up without a selected host leaves the actions queued; other messages are still
    // dispatched, but outside the depth bracket.
    if (mLoopHost == nullptr) {
        if (message.kind != MessageKind::Wake)
            guarded("Dispatch", [&] { mLoop.dispatch(message); });
        return;
    }
    switch (message.kind) {
    // Not bracketed here because runActions brackets each action separately.
    case MessageKind::Wake: runActions(); return;
    case MessageKind::Timer:
        // Other timers fall through to the loop's dispatch, which calls their registered handlers.
        if (message.id == mIdleTimer) {
            withDepth([this] { idleInstances(); });
            return;
        }
        break;
    case MessageKind::Display:
        if (forwardKey(message))
            return;
        break;
    default: break;
    }
    withDepth([&] { guarded("Dispatch", [&] { mLoop.dispatch(message); }); });
}

void PluginHost::run()
{
    mMainThreadId.store(std::this_thread::get_id(), std::memory_order_release);
    // The constructor's selection message serves only the first run, and the quit that ended it
    // cleared the selection.
    if (mRuns++ > 0) {
        // Again after a quit: the loop selects its host itself.
        mLoopHost = this;
        mQuitRequested.store(false, std::memory_order_release);
        // Uses up releases left from the previous run; otherwise a quit on another thread could
        // return before this loop has ended.
        while (mLoopEnd.waitFor(0)) {}
        mLoopEnded.store(false, std::memory_order_release);
    }
    mIdleTimer = mLoop.addTimer(IDLE_INTERVAL_MILLIS, {});
    // Runs on a normal end and when getMessage throws, so threads waiting in quit are released
    // either way. The flag is set before the release, so a quit that arrives later sees it and
    // does not wait.
    struct End {
        PluginHost& host;
        ~End()
        {
            host.mAudioReports.drain();
            host.mLoop.remove(host.mIdleTimer);
            host.mIdleTimer = 0;
            host.mLoopEnded.store(true, std::memory_order_release);
            host.mLoopEnd.release();
        }
    } end{*this};
    platform::hostloop::Message message;
    while (!mQuitPending) {
        // Fetching is bracketed too while a host is selected, so calls deferred since the last
        // message run once it returns.
        const bool got =
            mLoopHost != nullptr ? withDepth([&] { return mLoop.getMessage(message); }) : mLoop.getMessage(message);
        if (!got)
            break;
        handle(message);
    }
    mQuitPending = false;
}

void PluginHost::dispatchPendingMessages()
{
    platform::hostloop::Message message;
    while (!mQuitPending && mLoop.peekMessage(message)) {
        if (message.kind == platform::hostloop::MessageKind::Quit) {
            // Only the outer loop can end the run, so the quit is noted for its loop condition;
            // messages behind it stay unread.
            mQuitPending = true;
            return;
        }
        handle(message);
    }
}

void PluginHost::quit()
{
    mQuitRequested.store(true, std::memory_order_release);
    mLoop.post(SELECT_HOST_MESSAGE, 0);
    mLoop.postQuit();
    // Waiting on the main thread would block the very loop that has to end.
    if (std::this_thread::get_id() == mMainThreadId.load(std::memory_order_acquire))
        return;
    if (!mLoopEnded.load(std::memory_order_acquire)) {
        mLoopEnd.wait();
        // The loop releases once, so each waiter passes the release on: with three threads in
        // quit, the first to wake frees the second, and that one the third.
        mLoopEnd.release(); // for the next waiter
    }
}

base::core::SmartPtr<Plugin> PluginHost::getPlugin(int32_t apiKind, const base::core::String& location)
{
    PluginApi& api = PluginApi::get(apiKind);
    // The cache key is the API object together with the exact location text.
    for (const auto& plugin : mPlugins)
        if (plugin->getApi() == &api && plugin->getLocation() == location)
            return plugin;
    base::core::SmartPtr<Plugin> plugin = api.loadPlugin(*this, location);
    if (!plugin)
        throw PluginException(base::core::String("Could not load plugin ") + location);
    // Cached only after a successful load, so a failed location is tried again on the next
    // request.
    mPlugins.push_back(plugin);
    return plugin;
}

base::core::SmartPtr<PluginInstance> PluginHost::createPluginInstance(int32_t instanceId, int32_t apiKind,
                                                                      const base::core::String& location,
                                                                      const base::core::String& pluginId)
{
    PluginObjectRegistry<PluginInstance>::checkId(instanceId);
    if (mInstances.get(instanceId))
        throw PluginException(base::core::String("instance id ") + base::core::String::valueOf(instanceId) +
                              base::core::String(" is already in use"));
    // A failure further down leaves the plug-in itself cached, although no instance is registered.
    const base::core::SmartPtr<Plugin> plugin = getPlugin(apiKind, location);
    base::core::SmartPtr<PluginInstance> instance = plugin->createInstance(instanceId, pluginId);
    if (!instance)
        throw PluginException(base::core::String("Could not create plugin instance"));
    instance->open();
    // Registered only once open, so neither the idle pass nor a lookup from another thread meets a
    // half-opened instance.
    mInstances.add(instanceId, instance);
    return instance;
}

base::core::SmartPtr<PluginInstance> PluginHost::removePluginInstance(int32_t instanceId)
{
    return mInstances.remove(instanceId);
}

void PluginHost::setHostInfo(int32_t kind, const base::core::String& text1, const base::core::String& text2)
{
    mAudioDeviceKind = kind;
    mAudioDeviceText1 = text1;
    mAudioDeviceText2 = text2;
}

void PluginHost::setOwnedThread(base::core::SmartPtr<base::core::Thread> thread) { mOwnedThread = std::move(thread); }

base::core::SmartPtr<ContextMenuInfo> PluginHost::takeCreatedContextMenu()
{
    const std::lock_guard<std::mutex> lock(mContextMenuLock);
    return std::exchange(mCreatedContextMenu, nullptr);
}

void PluginHost::setCreatedContextMenu(int32_t instanceId, base::core::SmartPtr<ContextMenuInfo> menu)
{
    // A null pointer in the slot means "nothing stored", so a null menu is replaced by an empty
    // one and the waiter gets an answer instead of a timeout.
    if (!menu)
        menu = base::core::makeRef<ContextMenuInfo>();
    // Declared before the lock and therefore destroyed after it, so the replaced menu is released
    // outside the mutex. Nothing here releases mContextMenuReady; without that release a blocked
    // waiter finds the menu only when its time runs out.
    base::core::SmartPtr<ContextMenuInfo> previous;
    const std::lock_guard<std::mutex> lock(mContextMenuLock);
    previous = std::exchange(mCreatedContextMenu, std::move(menu));
    mCreatedContextMenuInstance = instanceId;
}

base::core::SmartPtr<ContextMenuInfo> PluginHost::waitForCreatedContextMenu(int32_t instanceId, int64_t timeoutMillis)
{
    // The slot is what counts; the semaphore only wakes the check, so
    // releases of earlier hand-overs are drained first and the slot is
    // checked again after every wake-up.
    while (mContextMenuReady.tryWait()) {}
    // A negative timeout counts as 0: the slot is still checked, but nothing is waited for.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, timeoutMillis));
    for (;;) {
        // Lives outside the locked block so that the dropped menu is reported and released without
        // holding the mutex.
        base::core::SmartPtr<ContextMenuInfo> stale;
        int32_t staleInstance = 0;
        {
            const std::lock_guard<std::mutex> lock(mContextMenuLock);
            if (mCreatedContextMenu) {
                if (mCreatedContextMenuInstance == instanceId)
                    return std::exchange(mCreatedContextMenu, nullptr);
                stale = std::exchange(mCreatedContextMenu, nullptr);
                staleInstance = mCreatedContextMenuInstance;
            }
        }
        if (stale)
            base::core::report(base::core::String("PluginHost: Dropping a context menu created for instance ") +
                               base::core::String::valueOf(staleInstance) + base::core::String(" while instance ") +
                               base::core::String::valueOf(instanceId) + base::core::String(" waits for one"));
        // Rounded up, so 0.4 ms left waits 1 ms rather than ending the wait early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !mContextMenuReady.waitFor(left)) {
            // One last look: a menu stored just as the time ran out.
            const std::lock_guard<std::mutex> lock(mContextMenuLock);
            // Here a menu for another instance is left in the slot, unlike in the check above.
            if (mCreatedContextMenu && mCreatedContextMenuInstance == instanceId)
                return std::exchange(mCreatedContextMenu, nullptr);
            return {};
        }
    }
}

void PluginHost::setTraceOutput(base::core::SmartPtr<base::core::OutputStream> output)
{
    const std::lock_guard<std::mutex> lock(mTraceLock);
    // Setting null brings back standard output, which trace opens again on the next line.
    mTraceOutput = std::move(output);
}

void PluginHost::trace(const base::core::String& line)
{
    // Checked before the lock, so tracing that is off costs one relaxed atomic read.
    if (!isTracing())
        return;
    const std::lock_guard<std::mutex> lock(mTraceLock);
    if (!mTraceOutput)
        mTraceOutput = base::core::makeRef<base::core::StdOutputStream>(1, false);
    mTraceOutput->println(line);
}

} // namespace pluginhost
