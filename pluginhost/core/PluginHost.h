// The object that hosts plug-ins in one process: the plug-in cache, the
// instance registry and the main thread on which every plug-in call that
// needs the user-interface thread is made.
//
// The thread that constructs the host (or later calls run) is its main
// thread and runs the loop; every other thread hands work to it with
// asyncExec or postAction (lock-free: one queue push and one wake-up). The
// loop (run):
//   - selects its host with the first message, which the constructor posts,
//     and drops the selection when quit asks; without a selected host it
//     runs no actions, idles nothing and forwards no keys;
//   - runs the queued actions in queue order at each wake-up;
//   - calls idle on every ready instance, in creation order, every 40 ms;
//   - re-sends a space-bar key event, or any key event while Caps Lock is
//     on, that is meant for an editor window or a direct child of it
//     unchanged to the editor's parent window (the user interface's window),
//     so the user interface keeps its transport keys; the first instance
//     whose editor matches wins;
//   - dispatches everything else: registered timers and descriptors, and X
//     events to the display handler.
// Nesting depth: each dispatch on the main thread is bracketed; before it,
// when a dispatch is already under way (a plug-in re-entered the loop
// through dispatchPendingMessages), the deferred calls run first; after it
// the deferred calls run. Deferred calls thus run after the message that
// queued them, and at the start of any message that a nested loop dispatches.
//
// An action, deferred call or handler that throws is reported
// (base::core::report) and the loop goes on: a plug-in never ends the engine.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Semaphore.h"
#include "dpi-hook/DpiHook.h"
#include "platform/hostloop/HostLoop.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginHostAction.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginObjectRegistry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace base::core {
class OutputStream;
class Thread;
} // namespace base::core

namespace pluginhost {

class ContextMenuInfo;
class PluginHostProxyHandler;

// The DPI helper's calls as the host uses them: the library's by default,
// a test's own where the conversions must happen.
struct DpiFunctions {
    bool (*supportsDpiAware)();
    bool (*physicalToLogical)(DpiWindowHandle window, int32_t& x, int32_t& y);
    bool (*logicalToPhysical)(DpiWindowHandle window, int32_t& x, int32_t& y);

    static const DpiFunctions& library();
};

class PluginHost : public base::core::Object {
public:
    static constexpr int32_t ACTION_QUEUE_CAPACITY = 16384;
    static constexpr int32_t IDLE_INTERVAL_MILLIS = 40;
    // The posted message that selects the loop's host (parameter: the host, or 0).
    static constexpr uint32_t SELECT_HOST_MESSAGE = 0x8009;
    static constexpr int32_t AUDIO_DEVICE_KIND_UNSET = 9;

    // On the future main thread. dpiAware switches the thread's DPI mode
    // through the DPI helper. Throws base::core::IOException when the loop's
    // descriptors cannot be made.
    explicit PluginHost(bool dpiAware = false);
    // Actions never run are dropped; deferred calls are dropped uncalled;
    // instances are released in creation order, then the cached plug-ins.
    ~PluginHost() override;

    // The host of the process: the one constructed last and not yet destroyed.
    static PluginHost* getCurrent() noexcept;
    // Whether this process is a plug-in host process (the host program sets
    // it at start) rather than the engine. The debug actions that crash or
    // hang act only there. Any thread.
    static bool isPluginHostProcess() noexcept;
    static void setPluginHostProcess(bool hostProcess) noexcept;

    // Any thread. Whether the caller is on the host's main thread.
    bool isMainThread() const noexcept
    {
        return std::this_thread::get_id() == mMainThreadId.load(std::memory_order_acquire);
    }

    // Runs the loop on the calling thread, which becomes the main thread,
    // until quit. Throws base::core::IOException when poll() fails.
    void run();
    // Ends the loop after what is queued before it. On the main thread it
    // returns at once; on another thread once the loop has ended. Any thread.
    void quit();
    // Queues an action for the main thread. Any thread.
    void asyncExec(std::function<void()> action);
    // The same for an action object; false when the queue is full (the action
    // is refused, counted and the first refusal logged). Any thread.
    bool postAction(base::core::SmartPtr<PluginHostAction> action);
    // Actions refused because the queue was full. Any thread.
    int64_t getRefusedActionCount() const noexcept { return mRefusedActions.load(std::memory_order_relaxed); }

    // Main thread. Dispatches what is pending now, with the depth rule, for
    // a plug-in that runs a loop of its own inside a call of the host. A
    // quit met here ends the outer loop once it regains control.
    void dispatchPendingMessages();
    // Main thread. Appends a call for the next message boundary.
    void deferCall(std::function<void()> call);
    // Main thread. Runs the deferred calls in order, those appended meanwhile
    // included, and clears them.
    void runDeferredCalls();
    int32_t getNestingDepth() const { return mNestingDepth; }

    // Main thread. The cached plug-in of the API kind and location, loaded
    // and cached when it is not there yet. Throws PluginException for an
    // unknown kind, and whatever the API's loader throws.
    base::core::SmartPtr<Plugin> getPlugin(int32_t apiKind, const base::core::String& location);
    // Main thread. Loads (or reuses) the plug-in, creates and opens the
    // instance and registers it under instanceId. Throws PluginException for
    // an id outside 1 ... 2^20 or in use (before anything is loaded), and
    // what loading, creating or opening throws (nothing is registered then).
    base::core::SmartPtr<PluginInstance> createPluginInstance(int32_t instanceId, int32_t apiKind,
                                                              const base::core::String& location,
                                                              const base::core::String& pluginId);
    // Main thread. Unregisters the instance and answers it (null when none).
    base::core::SmartPtr<PluginInstance> removePluginInstance(int32_t instanceId);
    // Any thread. The registered instance of the id, or null.
    base::core::SmartPtr<PluginInstance> getPluginInstance(int32_t instanceId) const
    {
        return mInstances.get(instanceId);
    }
    const PluginObjectRegistry<PluginInstance>& getInstances() const { return mInstances; }
    const std::vector<base::core::SmartPtr<Plugin>>& getPlugins() const { return mPlugins; }

    // Main thread. The audio device of the engine, as the engine tells it.
    void setHostInfo(int32_t kind, const base::core::String& text1, const base::core::String& text2);
    int32_t getAudioDeviceKind() const { return mAudioDeviceKind; }
    const base::core::String& getAudioDeviceText1() const { return mAudioDeviceText1; }
    const base::core::String& getAudioDeviceText2() const { return mAudioDeviceText2; }

    // Written on the main thread; any thread may read.
    int32_t getSampleRate() const noexcept { return mSampleRate.load(std::memory_order_acquire); }
    void setSampleRate(int32_t rate) noexcept { mSampleRate.store(rate, std::memory_order_release); }
    int32_t getBlockSize() const noexcept { return mBlockSize.load(std::memory_order_acquire); }
    void setBlockSize(int32_t frames) noexcept { mBlockSize.store(frames, std::memory_order_release); }

    // Any thread.
    bool isTracing() const noexcept { return mIsTracing.load(std::memory_order_relaxed); }
    void setTracing(bool tracing) noexcept { mIsTracing.store(tracing, std::memory_order_relaxed); }
    bool isDpiAware() const { return mIsDpiAware; }
    // Main thread. The DPI helper's calls, and whether coordinates are
    // converted: when the helper supports per-thread awareness and the host
    // was not started DPI aware.
    const DpiFunctions& getDpiFunctions() const { return *mDpi; }
    void setDpiFunctions(const DpiFunctions& functions) { mDpi = &functions; }
    bool convertsDpi() const { return !mIsDpiAware && mDpi->supportsDpiAware(); }
    // Main thread. Monotonic milliseconds (the clock a test sets, else the
    // system's monotonic clock).
    int64_t getMonotonicMillis() const;
    void setMonotonicClock(std::function<int64_t()> clock) { mClock = std::move(clock); }

    // Main thread. Hides every open editor not hidden already, marking it
    // hidden by the host; shows those again.
    void hideAllEditors();
    void showAllEditors();
    bool isQuitRequested() const noexcept { return mQuitRequested.load(std::memory_order_acquire); }

    // The handler of the proxy that drives this host (not owned); set by the
    // in-process proxy when it is made.
    PluginHostProxyHandler* getHandler() const { return mHandler; }
    void setHandler(PluginHostProxyHandler* handler) { mHandler = handler; }

    // A thread the host owns, joined when the host is destroyed.
    void setOwnedThread(base::core::SmartPtr<base::core::Thread> thread);

    // The context menu the engine created last, with the instance it is for,
    // handed over through mContextMenuReady. Any thread.
    static constexpr int64_t CONTEXT_MENU_TIMEOUT_MILLIS = 2000;
    base::core::Semaphore& getContextMenuReady() { return mContextMenuReady; }
    // Stores the menu, releasing the one stored before.
    void setCreatedContextMenu(int32_t instanceId, base::core::SmartPtr<ContextMenuInfo> menu);
    // Takes the stored menu out (null when none), whatever its instance.
    base::core::SmartPtr<ContextMenuInfo> takeCreatedContextMenu();
    // Main thread, after the instance sent its CreateParameterContextMenu
    // notification. Takes a menu for the instance stored meanwhile, or waits
    // at most timeoutMillis for one; a menu for another instance is dropped,
    // and releases left over from earlier hand-overs only wake the check.
    // Null when none came in time.
    base::core::SmartPtr<ContextMenuInfo>
    waitForCreatedContextMenu(int32_t instanceId, int64_t timeoutMillis = CONTEXT_MENU_TIMEOUT_MILLIS);

    // Audio threads: a line for the error stream, through a ring that the
    // main thread drains at every idle tick and when the loop ends.
    void reportFromAudioThread(std::string_view line) VANTOR_NONBLOCKING { mAudioReports.enqueue(line); }
    // Main thread (or a test that owns the host). Answers the lines drained.
    int32_t drainAudioReports() { return mAudioReports.drain(); }

    // Writes the line to the trace output while tracing is on (standard
    // output unless set), whole. Any thread but the audio threads.
    void trace(const base::core::String& line);
    void setTraceOutput(base::core::SmartPtr<base::core::OutputStream> output);

    // Main thread. The loop, for timers and descriptors of the plug-ins'
    // run loops and for the display connection of editor windows.
    platform::hostloop::HostLoop& getLoop() { return mLoop; }

private:
    // One dispatch with the depth rule.
    template <typename F>
    auto withDepth(F&& dispatch);
    void handle(const platform::hostloop::Message& message);
    void runActions();
    void idleInstances();
    bool forwardKey(const platform::hostloop::Message& message);

    std::atomic<bool> mQuitRequested{false};
    base::core::SmartPtr<base::core::Thread> mOwnedThread;
    PluginHostProxyHandler* mHandler = nullptr;
    std::vector<base::core::SmartPtr<Plugin>> mPlugins;
    PluginObjectRegistry<PluginInstance> mInstances;
    std::atomic<int32_t> mSampleRate{0};
    std::atomic<int32_t> mBlockSize{0};
    int32_t mAudioDeviceKind = AUDIO_DEVICE_KIND_UNSET;
    base::core::String mAudioDeviceText1;
    base::core::String mAudioDeviceText2;
    base::core::ConcurrentQueue mActions{ACTION_QUEUE_CAPACITY};
    std::atomic<std::thread::id> mMainThreadId;
    bool mIsDpiAware;
    const DpiFunctions* mDpi = &DpiFunctions::library();
    std::function<int64_t()> mClock;
    std::atomic<bool> mIsTracing{false};
    int32_t mNestingDepth = 0;
    std::vector<std::function<void()>> mDeferredCalls;
    base::core::Semaphore mContextMenuReady;
    std::mutex mContextMenuLock;
    base::core::SmartPtr<ContextMenuInfo> mCreatedContextMenu;
    int32_t mCreatedContextMenuInstance = 0;
    std::mutex mTraceLock;
    base::core::SmartPtr<base::core::OutputStream> mTraceOutput;

    platform::hostloop::HostLoop mLoop;
    // The loop's current host: written only by the loop (SELECT_HOST_MESSAGE).
    PluginHost* mLoopHost = nullptr;
    uint32_t mIdleTimer = 0;
    int32_t mRuns = 0;
    // A quit that a nested dispatch met, for the outer loop.
    bool mQuitPending = false;
    std::atomic<bool> mLoopEnded{false};
    // Released once when the loop ends (and passed on by each waiter).
    base::core::Semaphore mLoopEnd;
    std::atomic<int64_t> mRefusedActions{0};
    base::core::ReportRing mAudioReports;
};

} // namespace pluginhost
