/*
 * Takes plug-ins through a whole life cycle and collects the outcomes. runPluginTests sets up the
 * audio memory and a host, gathers the entries and starts a test thread, while its own thread
 * serves the host's loop until the tests ask it to quit. In a run without errors an entry is
 * created through a proxy, in this process or in a separate one, renders audio on a thread of its
 * own, saves a preset, steps through its programs and is destroyed. The entries share one reply
 * handler, so each request that uses it must be followed by its wait before the next is sent.
 */
#include "pluginhost/host32/PluginTests.h"

#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "base/core/system/FileSystem.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/host32/HostMain.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace pluginhost::host32 {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The API is not compared; location and id alone decide whether messages belong to the same
// plug-in.
bool sameEntry(const PluginEntry& a, const PluginEntry& b)
{
    return a.location.equals(b.location) && a.pluginId.equals(b.pluginId);
}

void sleepMillis(int millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); }

} // namespace

// ---- results

void TestResults::add(std::vector<SmartPtr<PluginErrors>>& list, const PluginEntry& entry, const String& message)
{
    // Called with mMutex held. Later messages for a plug-in join its first record, so the counts
    // are of plug-ins and not of messages: two misbehaviours of one plug-in count as 1.
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return sameEntry(e->mEntry, entry); });
    if (found == list.end()) {
        list.push_back(base::core::makeRef<PluginErrors>(entry));
        // The push may have moved the storage, which makes the earlier iterator invalid, so it is
        // taken anew.
        found = list.end() - 1;
    }
    (*found)->mMessages.push_back(message);
}

void TestResults::addFailure(const PluginEntry& entry, const String& message)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    add(mFailed, entry, message);
}

// Leaves the passed and failed lists alone, so a plug-in can count as passed and as misbehaving in
// the same run.
void TestResults::addMisbehaviour(const PluginEntry& entry, const String& message)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    add(mMisbehaving, entry, message);
}

void TestResults::addPassed(const PluginEntry& entry)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mPassed.push_back(entry);
}

// Counts entries with at least one failure; runPluginTests returns this number.
size_t TestResults::failedCount() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mFailed.size();
}

size_t TestResults::misbehavingCount() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mMisbehaving.size();
}

size_t TestResults::passedCount() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mPassed.size();
}

// Holds the lock for the whole text, so the lists and the totals at the end agree even if a
// notification arrives meanwhile.
String TestResults::summary() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    std::string text;
    auto line = [&](const String& s) { text += s.toStdString() + "\n"; };
    auto errors = [&](const std::vector<SmartPtr<PluginErrors>>& list) {
        for (const auto& e : list) {
            line(e->mEntry.location + String(":") + e->mEntry.pluginId + String(":"));
            for (const String& message : e->mMessages)
                line(String("        ") + message);
        }
    };
    line(String("Passed plugins:\n"));
    for (const PluginEntry& entry : mPassed)
        line(String("    ") + entry.location + String(":") + entry.pluginId);
    if (!mFailed.empty()) {
        line(String("\n\nFailed plugins:\n"));
        errors(mFailed);
    }
    if (!mMisbehaving.empty()) {
        line(String("\n\nMisbehaving plugins:\n"));
        errors(mMisbehaving);
    }
    // Takes the sizes directly. The count methods lock mMutex themselves, and a std::mutex must
    // not be locked twice by one thread.
    line(String("\n\nPassed : ") + String::valueOf(static_cast<int64_t>(mPassed.size())) + String(" Failed: ") +
         String::valueOf(static_cast<int64_t>(mFailed.size())) + String(" Misbehaving: ") +
         String::valueOf(static_cast<int64_t>(mMisbehaving.size())));
    return String(text);
}

void printTestResults(const TestResults& results, base::core::OutputStream& out)
{
    out.print(results.summary());
    out.flush();
}

// ---- replies and notifications

void TestReplyHandler::cancel() {}

// There is room for one reply: a second one that arrives before the wait replaces the first.
void TestReplyHandler::onReply(SmartPtr<PluginHostReply> reply)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mReply = std::move(reply);
    mReplyReceived = true;
    mCondition.notify_all();
}

// Also sets mReplyReceived, so that the waiting thread wakes at once instead of running into its
// timeout; mErrorReceived then tells the two outcomes apart.
void TestReplyHandler::onError(const String& message)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mReplyReceived = true;
    mErrorReceived = true;
    mError = message;
    mReply.reset();
    mCondition.notify_all();
}

// Returns the reply, or throws a PluginException with the error text or after the timeout. A reply
// that came before the call is not lost, because the flag is tested before waiting. Taking a reply
// or an error clears the flags, which makes the handler ready for the next request.
SmartPtr<PluginHostReply> TestReplyHandler::waitForReply(int64_t timeoutMillis)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [this] { return mReplyReceived; }))
        throw PluginException(String("No reply within ") + String::valueOf(timeoutMillis) + String(" ms"));
    mReplyReceived = false;
    if (mErrorReceived) {
        mErrorReceived = false;
        throw PluginException(std::exchange(mError, String()));
    }
    return std::exchange(mReply, nullptr);
}

// Runs for each batch of the instance that this listener was created with. Every notification is
// printed, but only misbehaviour enters the results; the type check is what makes the static_cast
// valid.
void TestingNotificationListener::onNotifications(SmartPtr<PluginNotifications> batch)
{
    for (const auto& notification : batch->mNotifications) {
        writeOutputLine(notification->toString());
        if (notification->getType() == PluginMisbehavingNotification::TYPE)
            mResults.addMisbehaviour(mEntry,
                                     static_cast<const PluginMisbehavingNotification&>(*notification).getMessage());
    }
}

// ---- providers

namespace {

// Makes one proxy on first use and hands the same one to each entry, which is why releaseProxy
// leaves it running. The host is held by plain reference and must outlive the provider.
class LocalTestProxyProvider final : public TestProxyProvider {
public:
    explicit LocalTestProxyProvider(PluginHost& host) : mHost(host) {}
    SmartPtr<PluginHostProxy> getProxy() override
    {
        if (!mProxy)
            mProxy = base::core::makeRef<LocalPluginHostProxy>(mHost);
        return mProxy;
    }
    void releaseProxy(PluginHostProxy&) override {}

private:
    PluginHost& mHost;
    SmartPtr<LocalPluginHostProxy> mProxy;
};

// Only reports the death of a host process and does not restart it. The host may be null, so that
// is tested before isMainThread is called.
class TestRemotePluginHostProxyManager final : public RemotePluginHostProxyManager {
public:
    explicit TestRemotePluginHostProxyManager(PluginHost* host) : mHost(host) {}
    void hostDied(RemotePluginHostProxy&, const String& message, bool) override
    {
        const bool onMain = mHost != nullptr && mHost->isMainThread();
        writeErrorLine(String("Remote plugin process died ") +
                       String(onMain ? "on main thread" : "on a different thread to the main thread") + String(": ") +
                       message);
    }

private:
    PluginHost* mHost;
};

// Starts a new host process for each getProxy, so a plug-in that brings its process down does not
// take the next entry with it. Each proxy needs its releaseProxy to shut that process down.
class SandboxedTestProxyProvider final : public TestProxyProvider {
public:
    explicit SandboxedTestProxyProvider(const String& programPath)
        : mProgramPath(programPath), mManager(base::core::makeRef<TestRemotePluginHostProxyManager>(nullptr))
    {
    }
    SmartPtr<PluginHostProxy> getProxy() override
    {
        auto proxy = base::core::makeRef<RemotePluginHostProxy>();
        // The rate 44100 and the block size 256 are the values that runPluginTests sets on its own
        // host.
        proxy->startHostProcess(mManager, mProgramPath, String("PluginTest"), 44100, 256, true, 0, String("Dummy"),
                                String("Dummy"));
        return proxy;
    }
    void releaseProxy(PluginHostProxy& proxy) override { proxy.shutdown(); }

private:
    String mProgramPath;
    SmartPtr<TestRemotePluginHostProxyManager> mManager;
};

// Plays the part of the audio engine for one instance. Every start, process and stop call stands
// between begin and endProcessing. An error does not leave the thread: it is kept in mError and
// mDone stays false, for testPlugin to look at after the join.
class TestAudioThread final : public base::core::Thread {
public:
    explicit TestAudioThread(SmartPtr<PluginAudioContext> context)
        : Thread(String("Test audio thread"), 4), mContext(std::move(context))
    {
    }

    void run() override
    {
        PluginAudioContext& context = *mContext;
        try {
            writeOutputLine(String("Running test audio engine"));
            begin();
            const int32_t frames = context.getMaxProcessFrames();
            PluginTimeInfo time{};
            time.sampleRate = 44100.0;
            time.tempo = 120.0;
            time.timeSignatureNumerator = 4;
            time.timeSignatureDenominator = 4;
            const double seconds = frames * (1.0 / 44100.0);
            // The number of whole blocks in half a second. With 256 frames a block lasts about
            // 0.0058 seconds and 0.5 divided by that is about 86.1, so 86 blocks run. A frame
            // count of zero gives no blocks instead of a division by zero.
            const int64_t blocks = seconds > 0 ? static_cast<int64_t>(std::trunc(0.5 / seconds)) : 0;
            *context.mTimeInfo = time;
            // Silence, written once before processing starts; the loop does not refill the inputs.
            for (float* input : context.mInputs)
                std::fill(input, input + frames, 0.0f);
            context.endProcessing();
            begin();
            context.startProcessing();
            context.mIsProcessing = true;
            context.endProcessing();
            for (int64_t i = 0; i < blocks; ++i) {
                begin();
                context.process(frames, true, false);
                context.endProcessing();
                // Moves the time on after each block, so the next one sees its own start: with 256
                // frames, each block begins 256 samples after the one before.
                time.samplePosition += frames;
                time.timeInSeconds += seconds;
                *context.mTimeInfo = time;
            }
            begin();
            context.stopProcessing();
            context.mIsProcessing = false;
            context.endProcessing();
            // Reached only if no step threw, so the flag means that all blocks were rendered and
            // processing was stopped again.
            mDone.store(true, std::memory_order_release);
        } catch (const base::core::Exception& e) {
            mError = String("Error rendering audio: ") + e.getMessage();
            writeErrorLine(mError);
            // Tries to stop the plug-in after the error. The result of beginProcessing is tested
            // directly because begin would throw again, and a further exception is dropped so that
            // mError keeps the first cause.
            try {
                if (context.beginProcessing(0)) {
                    context.stopProcessing();
                    context.endProcessing();
                }
            } catch (const base::core::Exception&) {
            }
            context.mIsProcessing = false;
        }
    }

    bool isDone() const { return mDone.load(std::memory_order_acquire); }
    // After the join.
    const String& getError() const { return mError; }

private:
    // Turns a failed bind into an exception, so run can list its steps without testing each one.
    void begin()
    {
        if (!mContext->beginProcessing(0))
            throw PluginException(String("The audio context could not bind block 0"));
    }

    SmartPtr<PluginAudioContext> mContext;
    std::atomic<bool> mDone{false};
    String mError;
};

// Runs the tests away from the host's main thread, which stays free to serve the host. Host,
// provider, entries and results are plain references, so whoever starts this thread must join it
// before they go away.
class TestRunThread final : public base::core::Thread {
public:
    TestRunThread(PluginHost& host, TestProxyProvider& provider, const std::vector<PluginEntry>& entries,
                  const String& workingDirectory, TestResults& results)
        : Thread(String("Test run thread"), 4),
          mHost(host),
          mProvider(provider),
          mEntries(entries),
          mWorkingDirectory(workingDirectory),
          mResults(results)
    {
    }

    void run() override
    {
        // Shared with the requests by reference counting.
        auto replies = base::core::makeRef<TestReplyHandler>();
        for (const PluginEntry& entry : mEntries)
            testPlugin(entry, mProvider, mWorkingDirectory, mResults, *replies);
        // Lets host->run() in runPluginTests return; without it that thread would go on serving
        // the host after the last test.
        mHost.quit();
    }

private:
    PluginHost& mHost;
    TestProxyProvider& mProvider;
    const std::vector<PluginEntry>& mEntries;
    String mWorkingDirectory;
    TestResults& mResults;
};

String replyClassName(const PluginHostReply& reply) { return reply.toString(); }

} // namespace

SmartPtr<TestProxyProvider> makeLocalTestProxyProvider(PluginHost& host)
{
    return base::core::makeRef<LocalTestProxyProvider>(host);
}

SmartPtr<TestProxyProvider> makeSandboxedTestProxyProvider(const String& programPath)
{
    return base::core::makeRef<SandboxedTestProxyProvider>(programPath);
}

// ---- collection and the test of one entry

void collectPluginEntries(PluginHost& host, const String& virtualPath, std::vector<PluginEntry>& entries,
                          TestResults& results)
{
    base::core::LocalFileSystem& files = base::core::LocalFileSystem::getInstance();
    // Only the last part of the path decides: "plugins/Synth.vst3" gives "Synth.vst3", and a path
    // without a slash is used whole.
    const int32_t slash = virtualPath.lastIndexOf(U'/');
    const String name = slash == String::NOT_FOUND ? virtualPath : virtualPath.substring(slash + 1);
    // Tested before the folder check, so a ".vst3" bundle folder is taken as one plug-in and not
    // searched inside.
    if (PluginApi* api = pluginApiFromExtension(name)) {
        const String location = files.toNativePath(virtualPath);
        try {
            std::vector<String> ids;
            host.getPlugin(api->getKind(), location)->listPluginIds(ids);
            // A library that lists no ids still gets one entry with an empty id, so it is tested
            // and not passed over.
            if (ids.empty())
                ids.emplace_back();
            for (const String& id : ids)
                entries.push_back(PluginEntry{location, id, api});
        } catch (const base::core::Exception& e) {
            // A library that cannot be listed counts as a failed plug-in under an empty id, and
            // the search goes on.
            results.addFailure(PluginEntry{location, String(), api}, e.getMessage());
        }
        return;
    }
    // Other folders are searched to any depth. Names with a leading dot are skipped, and a file
    // without a plug-in ending is ignored without a message.
    if (!name.startsWith(String(".")) && files.isDirectory(virtualPath))
        for (const String& child : files.listPaths(virtualPath))
            collectPluginEntries(host, child, entries, results);
}

// Reports the outcome to results and not to the caller, so a failed entry does not stop the loop
// over the others. The audio thread runs alongside the editor, preset and program steps, which
// tests them while the plug-in is processing.
void testPlugin(const PluginEntry& entry, TestProxyProvider& provider, const String& workingDirectory,
                TestResults& results, TestReplyHandler& replies)
{
    writeOutputLine(String("\n\n--------------------------------------------------------------------\n"));
    writeOutputLine(String("Testing plugin ") + entry.location);
    SmartPtr<PluginHostProxy> proxy;
    try {
        proxy = provider.getProxy();
    } catch (const base::core::Exception& e) {
        results.addFailure(entry, String("Could not create a plugin host proxy: ") + e.getMessage());
        return;
    }
    // Adds a reference to the caller's handler, so it stays valid for as long as a request holds
    // it.
    const SmartPtr<PluginHostAsyncReplyHandler> replyHandler(&replies);
    // Declared outside the try, so that the catch can still join a running audio thread.
    SmartPtr<TestAudioThread> audio;
    try {
        writeOutputLine(String("Creating plug-in instance"));
        auto listener = base::core::makeRef<TestingNotificationListener>(entry, results);
        // The id is returned before the outcome is known. The instance may be used only after the
        // reply, which is either a CreatePluginInstanceReply or a failure.
        const int32_t instanceId = proxy->createPluginInstance(entry.api->getKind(), entry.location, entry.pluginId,
                                                               String(), replyHandler, listener);
        writeOutputLine(String("Waiting for reply..."));
        SmartPtr<PluginHostReply> reply = replies.waitForReply();
        writeOutputLine(String("Got reply of type ") + replyClassName(*reply));
        auto* created = dynamic_cast<CreatePluginInstanceReply*>(reply.get());
        if (created == nullptr)
            throw PluginException(String("Unexpected reply ") + reply->toString());
        writeOutputLine(String("Successfully created plug-in instance"));
        writeOutputLine(created->toString());

        // The context is built from the I/O state in the reply, so it cannot be made any earlier.
        SmartPtr<PluginAudioContext> context = proxy->createAudioContext(instanceId, *created->mIOState);
        audio = base::core::makeRef<TestAudioThread>(context);
        audio->start();

        if (created->mHasEditor) {
            writeOutputLine(String("Opening plug-in GUI"));
            proxy->openGUI(instanceId, 0, true, String("Test"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1024, 1024);
            writeOutputLine(String("Plugin GUI is open"));
            sleepMillis(500);
        }
        // The name depends on the API's extension alone, so plug-ins of one API all save to the
        // same path.
        const String presetPath = base::core::LocalFileSystem::childPath(
            workingDirectory, String("test-preset.") + String(entry.api->getPresetBankExtension()));
        sleepMillis(100);
        writeOutputLine(String("Saving preset"));
        proxy->savePreset(instanceId, base::core::LocalFileSystem::getInstance().toNativePath(presetPath),
                          replyHandler);
        // The reply itself is not used, but an error or a timeout throws here and fails the entry.
        replies.waitForReply();
        // A reply without a state counts as having no programs, and the loop is skipped.
        const size_t programs = created->mState ? created->mState->mPrograms.size() : 0;
        for (size_t i = 0; i < programs; ++i) {
            sleepMillis(50);
            writeOutputLine(String("Setting current program number ") + String::valueOf(static_cast<int64_t>(i)));
            proxy->setCurrentProgram(instanceId, static_cast<int32_t>(i));
        }
        // The audio thread must have ended before the editor is closed and the instance destroyed,
        // since it calls into the plug-in through the context.
        audio->join();
        if (created->mHasEditor) {
            writeOutputLine(String("Closing plug-in GUI"));
            proxy->closeGUI(instanceId);
            writeOutputLine(String("Plugin GUI is closed"));
        }
        writeOutputLine(String("Destroying plug-in instance"));
        proxy->destroyPluginInstance(instanceId);
        proxy->ping();
        writeOutputLine(String("Plugin instance destroyed"));
        // A rendering error stays inside the audio thread and throws nothing here; this flag is
        // how it reaches the results.
        if (audio->isDone()) {
            results.addPassed(entry);
            writeOutputLine(entry.location + String(" passed!"));
        } else {
            results.addFailure(entry, String("Error rendering audio :") + audio->getError());
        }
    } catch (const base::core::Exception& e) {
        writeErrorLine(String("Could not test plug-in: ") + e.getMessage());
        results.addFailure(entry, e.getMessage());
        // Null if the failure came before the audio thread was made. Otherwise the thread has to
        // end before the proxy is released below.
        if (audio) {
            writeOutputLine(String("Test failed waiting for test audio engine to complete"));
            audio->join();
        }
    }
    // Runs after success and failure alike. A failed release is only printed and does not change
    // the entry's result.
    try {
        provider.releaseProxy(*proxy);
    } catch (const base::core::Exception& e) {
        writeErrorLine(String("Could not release the plugin host proxy: ") + e.getMessage());
    }
}

// ---- the run

int runPluginTests(TestProxyKind kind, const String& programPath, const String& virtualPath)
{
    const String memoryName(audio_layout::memoryName(::getpid()));
    const uint64_t memorySize = audio_layout::memorySize(1);
    // The exception is the expected case here: when the section cannot be opened, the run goes on
    // and creates it.
    try {
        // Exclusive: a live section of this name belongs to another run.
        base::core::SharedMemory::open(memoryName, 1);
        writeErrorLine(String("PluginHost: The plug-in audio memory ") + memoryName + String(" is in use"));
        return -1;
    } catch (const base::core::IOException&) {
    }
    SmartPtr<base::core::SharedMemory> memory;
    try {
        memory = base::core::SharedMemory::create(memoryName, memorySize);
    } catch (const base::core::IOException& e) {
        writeErrorLine(String("PluginHost: Could not create the plug-in audio memory: ") + e.getMessage());
        return -1;
    }
    // Registered only after the create has succeeded, so a crash cannot remove a section that
    // belongs to another run.
    base::core::setFileRemovedOnCrash(base::core::SharedMemory::systemPath(memoryName));
    // Cleared before setPluginAudioMemory makes the memory known to the plug-in code.
    std::fill_n(static_cast<uint8_t*>(memory->getView()), memorySize, uint8_t{0});
    setPluginAudioMemory(memory->getView(), 1);

    TestResults results;
    {
        // The inner block destroys the host and everything that uses it before the audio memory is
        // withdrawn below.
        auto host = base::core::makeRef<PluginHost>(false);
        host->setSampleRate(44100);
        host->setBlockSize(256);
        const String workingDirectory = getCurrentWorkingDirectory();
        std::vector<PluginEntry> entries;
        // Finished before the test thread starts, which then reads the list without a lock.
        collectPluginEntries(*host, virtualPath, entries, results);
        SmartPtr<TestProxyProvider> provider = kind == TestProxyKind::Local
                                                   ? makeLocalTestProxyProvider(*host)
                                                   : makeSandboxedTestProxyProvider(programPath);
        auto runner = base::core::makeRef<TestRunThread>(*host, *provider, entries, workingDirectory, results);
        runner->start();
        // Serves the host on this thread until TestRunThread calls quit. The join that follows
        // ensures that the references to the locals here are no longer in use.
        host->run();
        runner->join();
        printTestResults(results, base::core::getOutputStream());
        try {
            base::core::LocalFileSystem::getInstance().writeTextFile(
                base::core::LocalFileSystem::childPath(workingDirectory, String(TEST_RESULTS_FILE)), results.summary());
        } catch (const base::core::IOException& e) {
            // Failing to write the file does not affect the return value; the summary has already
            // been printed.
            writeErrorLine(String("Error saving test results: ") + e.getMessage());
        }
        // The local provider refers to the host without owning it, so this reference is dropped
        // before the host's.
        provider.reset();
    }
    // The pointer is withdrawn and the crash removal cancelled before the mapping itself is
    // released.
    setPluginAudioMemory(nullptr, 0);
    base::core::setFileRemovedOnCrash(std::string());
    memory.reset();
    // Misbehaving plug-ins do not count. A path without any plug-ins gives 0, and -1 is returned
    // only when the audio memory could not be set up.
    return static_cast<int>(results.failedCount());
}

} // namespace pluginhost::host32
