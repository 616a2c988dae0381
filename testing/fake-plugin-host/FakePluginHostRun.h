// What the tests of out-of-process hosting share around fake-plugin-host:
// the program's path, its script and record, this process's plug-in audio
// memory, and recording doubles of the proxy's handlers and death manager.
// The doubles may be called from any thread; their waits are bounded.
#pragma once

#include "base/core/ipc/SharedMemory.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemotePluginHostProxy.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// The fake host program.
const char* fakePluginHostProgram();

// The IO state of the fake host's instances: one stereo bus each way.
base::core::SmartPtr<pluginhost::PluginIOState> fakeInstanceIOState();

// Waits up to timeout for condition (polled every millisecond).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// This process's plug-in audio memory with blockCount blocks, published
// while the object lives; the script and the record file of the next hosts.
class FakePluginHostRun {
public:
    explicit FakePluginHostRun(int32_t blockCount = 2, const std::string& script = "");
    ~FakePluginHostRun();
    FakePluginHostRun(const FakePluginHostRun&) = delete;
    FakePluginHostRun& operator=(const FakePluginHostRun&) = delete;

    void setScript(const std::string& script);
    // The record's lines so far.
    std::vector<std::string> recordLines() const;
    bool recordHas(const std::string& line) const;
    // Block b's first frames of shared input or output channel c.
    float* input(int32_t block, int32_t channel) const;
    float* output(int32_t block, int32_t channel) const;

private:
    base::core::SmartPtr<base::core::SharedMemory> mMemory;
    std::string mRecordPath;
};

// Log lines of a proxy (setLog).
class LogRecorder {
public:
    std::function<void(const base::core::String&)> sink();
    std::vector<std::string> lines() const;
    bool has(const std::string& line) const;
    bool hasPrefix(const std::string& prefix) const;
    bool waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

class RecordingReplyHandler final : public pluginhost::PluginHostAsyncReplyHandler {
public:
    void cancel() override;
    void onReply(base::core::SmartPtr<pluginhost::PluginHostReply> reply) override;
    void onError(const base::core::String& message) override;

    // Bounded: true once an answer (reply or error) came.
    bool waitForAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    int32_t cancels() const;
    std::vector<base::core::SmartPtr<pluginhost::PluginHostReply>> replies() const;
    std::vector<std::string> errors() const;

private:
    mutable std::mutex mMutex;
    int32_t mCancels = 0;
    std::vector<base::core::SmartPtr<pluginhost::PluginHostReply>> mReplies;
    std::vector<std::string> mErrors;
};

class RecordingNotificationsHandler final : public pluginhost::PluginNotificationsHandler {
public:
    void onNotifications(base::core::SmartPtr<pluginhost::PluginNotifications> batch) override;
    std::vector<base::core::SmartPtr<pluginhost::PluginNotifications>> batches() const;

private:
    mutable std::mutex mMutex;
    std::vector<base::core::SmartPtr<pluginhost::PluginNotifications>> mBatches;
};

class RecordingDeathManager final : public pluginhost::RemotePluginHostProxyManager {
public:
    struct Death {
        pluginhost::RemotePluginHostProxy* proxy;
        std::string message;
        bool onModelThread;
    };
    void hostDied(pluginhost::RemotePluginHostProxy& proxy, const base::core::String& message,
                  bool onModelThread) override;
    std::vector<Death> deaths() const;
    bool waitForDeath(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mMutex;
    std::vector<Death> mDeaths;
};

} // namespace standin
