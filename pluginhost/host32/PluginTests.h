// The plug-in test harness of the actions "test" and "test-local": every
// plug-in under a path goes through one scripted sequence through a
// PluginHostProxy (create, half a second of audio on a thread of its own,
// editor, preset, programs, destroy); the summary goes to the output stream
// and to "test-results.txt" in the working directory. The result is the
// number of failed plug-ins.
//
// "test-local" runs every plug-in inside this process (LocalPluginHostProxy);
// "test" gives each plug-in a host process of its own, this program started
// again from argv[0] with the action "host" (RemotePluginHostProxy). The
// run's plug-in audio memory is "vantor-plugin-audio-" + this process's id,
// one block, created exclusively and removed at the end.
//
// Threads: the main thread runs the host's loop; "Test run thread" tests the
// entries one by one; "Test audio thread" drives each instance's audio. The
// results are shared by the run thread and the notification listener, under
// the results' own lock. A reply is awaited at most REPLY_TIMEOUT_MILLIS, so
// a plug-in that hangs fails and the run goes on.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {
class OutputStream;
}

namespace pluginhost {
class PluginApi;
class PluginHost;
} // namespace pluginhost

namespace pluginhost::host32 {

inline constexpr const char* TEST_RESULTS_FILE = "test-results.txt";
inline constexpr int64_t REPLY_TIMEOUT_MILLIS = 30000;

struct PluginEntry {
    base::core::String location;
    base::core::String pluginId;
    PluginApi* api = nullptr;
};

class PluginErrors final : public base::core::Object {
public:
    explicit PluginErrors(const PluginEntry& entry) : mEntry(entry) {}
    PluginEntry mEntry;
    std::vector<base::core::String> mMessages;
};

// Any thread.
class TestResults {
public:
    void addFailure(const PluginEntry& entry, const base::core::String& message);
    void addMisbehaviour(const PluginEntry& entry, const base::core::String& message);
    void addPassed(const PluginEntry& entry);

    size_t failedCount() const;
    size_t misbehavingCount() const;
    size_t passedCount() const;
    // The summary text, as printTestResults writes it.
    base::core::String summary() const;

private:
    static void add(std::vector<base::core::SmartPtr<PluginErrors>>& list, const PluginEntry& entry,
                    const base::core::String& message);

    mutable std::mutex mMutex;
    std::vector<base::core::SmartPtr<PluginErrors>> mFailed;
    std::vector<base::core::SmartPtr<PluginErrors>> mMisbehaving;
    std::vector<PluginEntry> mPassed;
};

// Where the test's proxies come from.
class TestProxyProvider : public base::core::Object {
public:
    virtual base::core::SmartPtr<PluginHostProxy> getProxy() = 0;
    // The test of an entry is over: a proxy of its own is shut down.
    virtual void releaseProxy(PluginHostProxy& proxy) = 0;
};

enum class TestProxyKind { Local, Sandboxed };

// One reply at a time, bounded.
class TestReplyHandler final : public PluginHostAsyncReplyHandler {
public:
    void cancel() override;
    void onReply(base::core::SmartPtr<PluginHostReply> reply) override;
    void onError(const base::core::String& message) override;
    // The reply; PluginException with the error text, or after timeoutMillis.
    base::core::SmartPtr<PluginHostReply> waitForReply(int64_t timeoutMillis = REPLY_TIMEOUT_MILLIS);

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mReplyReceived = false;
    bool mErrorReceived = false;
    base::core::SmartPtr<PluginHostReply> mReply;
    base::core::String mError;
};

// Writes one line per notification; a misbehaving plug-in is recorded.
class TestingNotificationListener final : public PluginNotificationsHandler {
public:
    TestingNotificationListener(const PluginEntry& entry, TestResults& results) : mEntry(entry), mResults(results) {}
    void onNotifications(base::core::SmartPtr<PluginNotifications> batch) override;

private:
    PluginEntry mEntry;
    TestResults& mResults;
};

// The run of the action; programPath starts the child hosts of "test".
int runPluginTests(TestProxyKind kind, const base::core::String& programPath, const base::core::String& virtualPath);
// Adds the entries at the path: a plug-in file (or ".vst3" bundle) gives one
// entry per plug-in id it lists (one with an empty id when none); a folder
// is searched; anything else is skipped. Load errors are failures.
void collectPluginEntries(PluginHost& host, const base::core::String& virtualPath, std::vector<PluginEntry>& entries,
                          TestResults& results);
void testPlugin(const PluginEntry& entry, TestProxyProvider& provider, const base::core::String& workingDirectory,
                TestResults& results, TestReplyHandler& replies);
void printTestResults(const TestResults& results, base::core::OutputStream& out);

base::core::SmartPtr<TestProxyProvider> makeLocalTestProxyProvider(PluginHost& host);
base::core::SmartPtr<TestProxyProvider> makeSandboxedTestProxyProvider(const base::core::String& programPath);

} // namespace pluginhost::host32
