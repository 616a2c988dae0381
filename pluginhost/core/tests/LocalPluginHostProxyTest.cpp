// The in-process road end to end: the test thread is the engine's model
// thread, a second thread runs the host's loop, and the test plug-in is
// created, asked, saved, restarted, forgotten and unloaded through
// LocalPluginHostProxy; the host proxy interface's own rules (instance ids,
// the editor size filter) and the synchronous Ping with its bound.

#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"

#include "base/core/io/Streams.h"
#include "base/core/system/FileSystem.h"
#include "testing/plugin/TestPlugin.h"

#include "ProtocolBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using standin_plugin::TestPluginApi;
using standin_plugin::TestPluginInstance;

// Lines of what a caller heard, waited for from the model thread.
class Recorder {
public:
    void add(std::string line)
    {
        {
            // The inner scope releases the lock before the notification, so a woken waiter does
            // not run straight into a mutex that is still held.
            const std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(std::move(line));
        }
        mChanged.notify_all();
    }
    // The lines once there are at least count (fails the test after 10 s).
    std::vector<std::string> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate is tested before the first sleep, so lines added earlier count and
        // spurious wake-ups do no harm. A timeout records a failure without ending the test, and
        // the lines heard so far are still returned.
        if (!mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mLines.size() >= count; }))
            ADD_FAILURE() << "waited for " << count << " lines, have " << mLines.size();
        // The whole list, not its first count lines: a test that wants exactly count lines has to
        // compare the size as well.
        return mLines;
    }
    // A snapshot without any wait, for lines that a call on the test's own thread has already
    // added, such as the "cancel" of a forgotten request.
    std::vector<std::string> lines()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};

// Turns each outcome of a request into one Recorder line and keeps the reply objects, so that a
// test first waits for the line and then looks into the reply through last.
class RecordingReplyHandler final : public PluginHostAsyncReplyHandler {
public:
    explicit RecordingReplyHandler(Recorder& recorder) : mRecorder(recorder) {}
    void cancel() override { mRecorder.add("cancel"); }
    void onReply(SmartPtr<PluginHostReply> reply) override
    {
        {
            // The reply is stored before its line is added. In the other order a test woken by the
            // line could call last and find the previous reply, or none.
            const std::lock_guard<std::mutex> lock(mMutex);
            replies.push_back(reply);
        }
        // A null reply is a valid answer without content; it is stored like the others and heard
        // as "void reply".
        mRecorder.add(reply ? "reply " + reply->toString().toStdString() : std::string("void reply"));
    }
    void onError(const String& message) override { mRecorder.add("error " + message.toStdString()); }

    // Needs at least one reply, so wait for its line first. A reply of another type throws
    // std::bad_cast. The reference stays usable after the lock is gone, because replies keeps a
    // SmartPtr to the object and is never emptied.
    template <typename T>
    const T& last()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return dynamic_cast<const T&>(*replies.back());
    }

private:
    Recorder& mRecorder;
    std::mutex mMutex;
    std::vector<SmartPtr<PluginHostReply>> replies;
};

class RecordingNotificationsHandler final : public PluginNotificationsHandler {
public:
    explicit RecordingNotificationsHandler(Recorder& recorder) : mRecorder(recorder) {}
    void onNotifications(SmartPtr<PluginNotifications> batch) override
    {
        // One line for each batch, not for each notification: the batch's own text, line breaks
        // included, follows the instance id.
        mRecorder.add("batch " + std::to_string(batch->mInstanceId) + " " + batch->toString().toStdString());
    }

private:
    Recorder& mRecorder;
};

// A synchronous request whose answer is an error.
class FailingSyncRequest final : public PluginHostRequest {
public:
    // Borrows Ping's type number. Together with a reply that is expected but not asynchronous,
    // this makes sendRequest wait for the answer on the calling thread, where the error comes out
    // as an exception.
    int32_t getType() const override { return PingRequest::TYPE; }
    void execute(PluginHost&) override { sendErrorMessage(String("the host refused")); }
    bool expectsReply() const override { return true; }
    bool isAsync() const override { return false; }
};

// Runs the host's loop on a thread of its own for the length of one test. Members are built in the
// order of their declaration and destroyed in reverse, so the recorders outlive the fixture's
// references to the handlers that write into them.
class LocalProxyFixture : public ::testing::Test {
protected:
    LocalProxyFixture()
        : api(PluginApi::VST3),
          host(makeRef<PluginHost>()),
          proxy(makeRef<LocalPluginHostProxy>(*host)),
          replies(makeRef<RecordingReplyHandler>(heard)),
          notifications(makeRef<RecordingNotificationsHandler>(batches)),
          folder(std::filesystem::temp_directory_path() / ("local-proxy-" + std::to_string(::getpid())))
    {
        // Set before the loop starts, so no other thread is using the host yet; the first test
        // finds this 256 again as mMaxFrames of the audio context.
        host->setBlockSize(256);
        mLoop = std::thread([this] { host->run(); });
        // The loop's thread is the host's main thread from here on.
        proxy->ping();
        // Process ids are reused, so a folder of the same name may be left from an earlier run.
        // Tests that need the folder create it themselves.
        std::filesystem::remove_all(folder);
    }

    ~LocalProxyFixture() override
    {
        // The gate has to open first: a loop still waiting in block would never get to the
        // shutdown request, and the join below would hang.
        release();
        // False once a test has called joinLoop itself; then the loop has already ended and must
        // be neither shut down nor joined again.
        if (mLoop.joinable()) {
            proxy->shutdown();
            mLoop.join();
        }
        std::filesystem::remove_all(folder);
    }

    void joinLoop() { mLoop.join(); }

    // Returns the instance id at once, before the host has created anything and even if the
    // creation then fails. The outcome arrives later as a line in heard.
    int32_t create(const String& initialState = String(), const char* pluginId = "")
    {
        return proxy->createPluginInstance(PluginApi::VST3, String("test.vst3"), String(pluginId), initialState,
                                           replies, notifications);
    }

    SmartPtr<TestPluginInstance> instance(int32_t id)
    {
        // The ping is answered only after the requests queued before it have run, so the lookup
        // sees their effect. It must not be used while block holds the loop, as the ping would
        // then time out.
        proxy->ping();
        auto found = host->getPluginInstance(id);
        // The cast of a null pointer is null, so an id that is not registered gives an empty
        // SmartPtr.
        return SmartPtr<TestPluginInstance>(dynamic_cast<TestPluginInstance*>(found.get()));
    }

    // Blocks the host's main thread until release.
    void block()
    {
        // The task holds its own copy of the shared future, so any number of queued blocks wait
        // for the same release.
        host->asyncExec([gate = mGate] { gate.wait(); });
    }
    void release()
    {
        // A promise can be set only once and a second set_value throws. The flag lets the
        // destructor call release after a test already did.
        if (!mReleased) {
            mReleased = true;
            mRelease.set_value();
        }
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    TestPluginApi api;
    SmartPtr<PluginHost> host;
    SmartPtr<LocalPluginHostProxy> proxy;
    Recorder heard;
    Recorder batches;
    SmartPtr<RecordingReplyHandler> replies;
    SmartPtr<RecordingNotificationsHandler> notifications;
    std::filesystem::path folder;

private:
    std::promise<void> mRelease;
    // Made from mRelease, which therefore has to be declared before it. Once released the gate
    // stays open, so a later block no longer holds the loop.
    std::shared_future<void> mGate{mRelease.get_future().share()};
    bool mReleased = false;
    std::thread mLoop;
};

TEST_F(LocalProxyFixture, CreatedInstancesAreNumberedFromOneAndTheirReplyCarriesTheirState)
{
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(create(), 3);
    // The ids are handed out on the calling thread, so the next one is known here without waiting
    // for the replies.
    EXPECT_EQ(proxy->getNextInstanceId(), 4);
    EXPECT_EQ(heard.waitFor(3), std::vector<std::string>(3, "reply CreatePluginInstanceReply"));

    // The loop takes the requests in order, so the last of the three replies belongs to instance
    // 3.
    const auto& reply = replies->last<CreatePluginInstanceReply>();
    EXPECT_EQ(reply.mInstanceId, 3);
    EXPECT_FALSE(reply.mHasEditor);
    EXPECT_EQ(reply.mLatency, 0);
    ASSERT_EQ(reply.mState->mParameters.size(), 2u);
    EXPECT_EQ(reply.mState->mParameters[0]->mText.toStdString(), "1.00x");
    EXPECT_EQ(reply.mState->mParameters[1]->mText.toStdString(), "Off");
    EXPECT_EQ(reply.mState->mParameters[1]->mInfo->mId, TestPluginInstance::MODE_ID);
    ASSERT_EQ(reply.mIOState->mInputBuses.size(), 1u);
    EXPECT_EQ(reply.mIOState->mOutputBuses[0]->mChannels.size(), 2u);
    // The IO state carries the in-process audio context, and the proxy
    // hands that one out.
    ASSERT_TRUE(reply.mIOState->mAudioContext);
    EXPECT_EQ(proxy->createAudioContext(3, *reply.mIOState).get(), reply.mIOState->mAudioContext.get());
    EXPECT_NE(dynamic_cast<LocalPluginAudioContext*>(reply.mIOState->mAudioContext.get()), nullptr);
    EXPECT_EQ(reply.mIOState->mAudioContext->mMaxFrames, 256);
    EXPECT_TRUE(proxy->hasNotificationsHandler(3));
    // Reading 0 right after the last line, with no further wait, relies on an entry leaving the
    // pending map before its handler is called.
    EXPECT_EQ(proxy->getPendingRequestCount(), 0u);
}

TEST_F(LocalProxyFixture, ACreationThatFailsAnswersTheErrorAndLeavesNothingRegistered)
{
    // Four creations fail at four stages: opening the instance, loading the plug-in, reading the
    // initial state and resuming.
    create(String(), "fail-open");
    proxy->createPluginInstance(PluginApi::VST3, String("missing"), String(), String(), replies, notifications);
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the host is asked to read it.
    std::ofstream(path("bad.vtp").c_str()) << "not a preset\n";
    const int32_t third = create(String(path("bad.vtp")));
    const int32_t fourth = create(String(), "fail-resume");
    const auto lines = heard.waitFor(4);
    EXPECT_EQ(lines[0], "error Could not create plugin instance: open refused");
    EXPECT_EQ(lines[1], "error Could not create plugin instance: Could not load missing");
    EXPECT_EQ(lines[2], "error Could not load initial plugin state: Not a test preset: " + path("bad.vtp"));
    // The failed creations use up ids too: the first two took 1 and 2, so this request names 4. A
    // failed resume is reported with the text of the whole request, unlike the three errors above.
    EXPECT_EQ(lines[3], "error Request CreatePluginInstance(4, test.vst3, , fail-resume) failed: resume refused");
    // The instances whose initialisation failed were destroyed, not leaked.
    EXPECT_FALSE(instance(third));
    EXPECT_FALSE(instance(fourth));
    // Covers the first two creations as well, whose ids the test did not keep.
    EXPECT_TRUE(host->getInstances().getObjects().empty());
    EXPECT_FALSE(proxy->hasNotificationsHandler(third));
}

TEST_F(LocalProxyFixture, AnInitialStateIsLoadedBeforeTheReply)
{
    std::filesystem::create_directories(folder);
    std::ofstream(path("good.vtp").c_str()) << "vantor-test-preset 1\ngain=0.25\nmode=1\n";
    create(String(path("good.vtp")));
    heard.waitFor(1);
    const auto& reply = replies->last<CreatePluginInstanceReply>();
    // Without a preset the texts are "1.00x" and "Off", as the first test shows, so these two can
    // only come from the file.
    EXPECT_EQ(reply.mState->mParameters[0]->mText.toStdString(), "0.50x");
    EXPECT_EQ(reply.mState->mParameters[1]->mText.toStdString(), "High");
}

TEST_F(LocalProxyFixture, ParameterTextsAndValuesConvertBothWaysAndRefuseBadIndexes)
{
    const int32_t id = create();
    // Set directly on the instance, so that the request with -1.0 below has a current value to
    // report that differs from the initial "Off".
    instance(id)->setParameter(TestPluginInstance::MODE_INDEX, 1.0);
    // A negative value asks for the text of the parameter's current value: the mode was just set
    // to 1.0, hence "High", while the 0.5 of the next request gives "Low".
    proxy->computeParameterTextFromNormalizedValue(id, 1, -1.0, replies);
    proxy->computeParameterTextFromNormalizedValue(id, 1, 0.5, replies);
    proxy->computeParameterNormalizedValueFromText(id, 1, String("Low"), replies);
    proxy->computeParameterNormalizedValueFromText(id, 1, String("Loud"), replies);
    // The plug-in has two parameters, so -1 and 2 are the nearest indexes outside the range 0 to
    // 1.
    for (const int32_t bad : {-1, 2}) {
        proxy->computeParameterTextFromNormalizedValue(id, bad, 0.5, replies);
        proxy->computeParameterNormalizedValueFromText(id, bad, String("1"), replies);
    }
    // One reply for the creation, four for the conversions and two for each of the two bad indexes
    // make nine.
    const auto lines = heard.waitFor(9);
    const std::vector<std::string> expected = {
        "reply CreatePluginInstanceReply",
        "reply ComputeParameterTextFromNormalizedValue(1, 1, 1, 101, High)",
        "reply ComputeParameterTextFromNormalizedValue(1, 1, 1, 101, Low)",
        "reply ComputeParameterNormalizedValueFromText(1, 1, 1, 101, 0.5)",
        "error Could not parse normalized value from text: Unknown mode Loud",
        "error Invalid parameter index -1",
        "error Invalid parameter index -1",
        "error Invalid parameter index 2",
        "error Invalid parameter index 2",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(LocalProxyFixture, PresetsAreSavedIntoNewFoldersAndLoadedBack)
{
    const int32_t id = create();
    instance(id)->setParameter(TestPluginInstance::GAIN_INDEX, 0.75);
    const std::string saved = path("deep/er/one.vtp");
    proxy->savePreset(id, String(saved), replies);
    heard.waitFor(2);
    ASSERT_TRUE(std::filesystem::exists(saved));

    // Moves the gain away from the saved 0.75, so that finding 0.75 again at the end proves the
    // load. The failed load after it must leave that value alone.
    instance(id)->setParameter(TestPluginInstance::GAIN_INDEX, 0.0);
    proxy->loadPreset(id, String(saved), replies);
    proxy->loadPreset(id, String(path("absent.vtp")), replies);
    const auto lines = heard.waitFor(4);
    EXPECT_EQ(lines[1], "reply SavePresetReply");
    EXPECT_EQ(lines[2], "reply LoadPresetReply");
    EXPECT_EQ(lines[3], "error Could not load preset: Not a test preset: " + path("absent.vtp"));
    EXPECT_DOUBLE_EQ(instance(id)->getParameterValue(TestPluginInstance::GAIN_INDEX, 0), 0.75);

    // A path whose folder cannot be made: the save error names the path.
    std::ofstream(path("file").c_str()) << "x";
    // "file" is a regular file, so no folder can be made below it.
    proxy->savePreset(id, String(path("file/sub/two.vtp")), replies);
    // rfind with position 0 matches only at the start of the line. What follows the path is the
    // reason for the failure, which is left open here.
    EXPECT_EQ(heard.waitFor(5)[4].rfind("error Could not save presset " + path("file/sub/two.vtp") + ": ", 0), 0u);
}

TEST_F(LocalProxyFixture, AnUnchangedRestartAnswersWithoutStateThenTheIOState)
{
    const int32_t id = create();
    heard.waitFor(1);
    proxy->readyToRestartProcessing(id, replies);
    heard.waitFor(2);
    const auto& reply = replies->last<ReadyToRestartProcessingReply>();
    EXPECT_EQ(reply.mInstanceId, id);
    EXPECT_FALSE(reply.mState);
    ASSERT_TRUE(reply.mIOState);
    // The body is one byte that tells whether a state follows, here 0, and then the IO state
    // exactly as it writes itself; hence one byte more than the IO state alone.
    const protocol_bytes::Bytes body =
        protocol_bytes::written([&](base::core::OutputStream& out) { reply.write(out); });
    const protocol_bytes::Bytes io =
        protocol_bytes::written([&](base::core::OutputStream& out) { reply.mIOState->write(out); });
    ASSERT_EQ(body.size(), io.size() + 1);
    EXPECT_EQ(body[0], 0);
    EXPECT_TRUE(std::equal(io.begin(), io.end(), body.begin() + 1));

    // A changed parameter list brings the state along.
    proxy->invokeDebugAction(id, String("simulate-parameter-list-changed"));
    // Both calls run on the loop in the order sent, so the restart already sees the changed list.
    proxy->readyToRestartProcessing(id, replies);
    heard.waitFor(3);
    EXPECT_TRUE(replies->last<ReadyToRestartProcessingReply>().mState);
}

TEST_F(LocalProxyFixture, UnloadRepliesAndLaterRequestsFindNoInstance)
{
    const int32_t id = create();
    heard.waitFor(1);
    proxy->unloadPlugin(id, replies);
    EXPECT_EQ(heard.waitFor(2)[1], "reply PluginUnloaded");
    EXPECT_FALSE(instance(id));
    ::testing::internal::CaptureStderr();
    // This request takes no reply handler, so its failure shows only in the log. The ping after it
    // makes sure the line has been written before the capture ends.
    proxy->setCurrentProgram(id, 1);
    proxy->ping();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("No plugin instance found with id " + std::to_string(id)), std::string::npos) << log;
}

TEST_F(LocalProxyFixture, DestroyingForgetsTheInstanceFirst)
{
    const int32_t id = create();
    heard.waitFor(1);
    // Holds the loop so that the load is still pending when the instance is destroyed; otherwise
    // its error could arrive before the cancel.
    block();
    proxy->loadPreset(id, String(path("never.vtp")), replies);
    proxy->destroyPluginInstance(id);
    // The cancel is called within destroyPluginInstance on this thread, so no wait is needed even
    // though the loop is still held.
    EXPECT_EQ(heard.lines().back(), "cancel");
    EXPECT_FALSE(proxy->hasNotificationsHandler(id));
    release();
    EXPECT_FALSE(instance(id));
    // The ping inside instance has let the queued load run by now, so a late answer to it would
    // already be in the list.
    EXPECT_EQ(heard.lines(), (std::vector<std::string>{"reply CreatePluginInstanceReply", "cancel"}));
}

TEST_F(LocalProxyFixture, AForgottenPendingPresetLoadIsCancelledAndItsLateReplyDropped)
{
    const int32_t id = create();
    const int32_t other = create();
    heard.waitFor(2);
    block();
    proxy->loadPreset(id, String(path("late.vtp")), replies);
    proxy->loadPreset(other, String(path("late.vtp")), replies);
    EXPECT_EQ(proxy->getPendingRequestCount(), 2u);
    proxy->forgetPluginInstance(id);
    // Two creation replies and the one cancel; the other instance's load is still waiting behind
    // the gate.
    EXPECT_EQ(heard.lines().size(), 3u);
    EXPECT_EQ(heard.lines().back(), "cancel");
    EXPECT_EQ(proxy->getPendingRequestCount(), 1u);
    release();
    proxy->ping();
    // Only the other instance's answer arrives.
    const auto lines = heard.waitFor(4);
    // waitFor may return more lines than asked for, so the size is checked: a fifth line would be
    // the late answer of the forgotten request.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "error Could not load preset: Not a test preset: " + path("late.vtp"));
}

TEST_F(LocalProxyFixture, BatchesReachTheHandlerOfTheirInstanceOnlyOnceItsCreateReplyArrived)
{
    // A batch for an instance without a create reply yet is dropped.
    host->asyncExec([this] {
        std::vector<SmartPtr<PluginHostNotification>> items{makeRef<PluginModifiedNotification>()};
        // Addressed to id 1, the id the creation below will get, so only the missing create reply
        // can keep this batch from the handler.
        host->getHandler()->sendNotifications(makeRef<PluginNotifications>(1, std::move(items)));
    });
    // Makes sure the early batch has been sent before the instance exists; without it the batch
    // could meet a handler that is already registered.
    proxy->ping();
    const int32_t id = create();
    heard.waitFor(1);
    proxy->invokeDebugAction(id, String("simulate-parameter-values-changed"));
    proxy->ping();
    // The remote controls published when the instance became ready, then the
    // state sent again after the values changed.
    const auto lines = batches.waitFor(2);
    EXPECT_EQ(lines, (std::vector<std::string>{"batch 1 SetRemoteControlsNotification\n",
                                               "batch 1 UpdateAllParameterNotification\n"}));
}

TEST_F(LocalProxyFixture, PingWaitsForTheHostAndErrorsAndTimeOutsThrowWithoutSpoilingTheNextPing)
{
    proxy->ping();
    try {
        auto failing = makeRef<FailingSyncRequest>();
        // The request is built by hand and not by one of the proxy's own methods, so the handler
        // its answer goes to has to be set here.
        failing->mHandler = SmartPtr<PluginHostProxyHandler>(proxy->getHandler());
        proxy->sendRequest(failing, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "the host refused");
    }
    // The error has to be used up by the request it belongs to; one left behind would make this
    // ping throw.
    proxy->ping();

    proxy->setPingTimeoutMillis(100);
    block();
    try {
        proxy->ping();
        ADD_FAILURE() << "no exception";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Ping timed out");
    }
    // The late answer of the timed-out ping must not answer this one early.
    proxy->setPingTimeoutMillis(LocalPluginHostProxy::PING_TIMEOUT_MILLIS);
    // The ping runs on another thread because this one has to open the gate. The request of the
    // timed-out ping is still queued ahead of it and is answered first after the release.
    auto done = std::async(std::launch::async, [this] { proxy->ping(); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release();
    // Rethrows whatever the ping threw, so a timeout or a stale error fails the test here.
    done.get();
}

TEST_F(LocalProxyFixture, OpenGUISendsOnlySizesFromTenToSixteenThousand)
{
    struct Row {
        bool known;
        int32_t width, height;
        bool sentKnown;
        int32_t sentWidth, sentHeight;
    };
    // Both bounds are inclusive and hold for width and height alike. One value outside drops the
    // whole size: 400 x 9 is sent as unknown with -1 and -1, while 16000 x 10 passes unchanged.
    const Row rows[] = {{true, 9, 300, false, -1, -1},     {true, 16000, 10, true, 16000, 10},
                        {true, 16001, 300, false, -1, -1}, {true, 400, 9, false, -1, -1},
                        {false, 400, 300, false, -1, -1},  {true, 400, 300, true, 400, 300}};
    // A proxy whose requests are only recorded.
    class Capturing final : public PluginHostProxy {
    public:
        SmartPtr<PluginHostReply> sendRequest(SmartPtr<PluginHostRequest> request,
                                              SmartPtr<PluginHostAsyncReplyHandler>) override
        {
            sent.push_back(request);
            return {};
        }
        void forgetPluginInstance(int32_t instanceId) override { forgotten.push_back(instanceId); }
        SmartPtr<PluginAudioContext> createAudioContext(int32_t, PluginIOState&) override { return {}; }
        std::vector<SmartPtr<PluginHostRequest>> sent;
        std::vector<int32_t> forgotten;
    };
    auto capturing = makeRef<Capturing>();
    for (const Row& row : rows) {
        capturing->openGUI(2, 77, true, String("T"), true, 1, 2, row.known, row.width, row.height, 1.0, 0, 0, 10, 10);
        const auto& sent = dynamic_cast<const OpenGUIRequest&>(*capturing->sent.back());
        EXPECT_EQ(sent.mSizeKnown, row.sentKnown) << row.width << "x" << row.height;
        EXPECT_EQ(sent.mWidth, row.sentWidth);
        EXPECT_EQ(sent.mHeight, row.sentHeight);
        // The filter touches the size only: the position goes out as given even when the size was
        // dropped.
        EXPECT_TRUE(sent.mPositionKnown);
        EXPECT_EQ(sent.mX, 1);
    }
    // Destroying forgets before the request leaves.
    capturing->destroyPluginInstance(5);
    EXPECT_EQ(capturing->forgotten, std::vector<int32_t>{5});
    EXPECT_EQ(capturing->sent.back()->getType(), DestroyPluginInstanceRequest::TYPE);
}

TEST_F(LocalProxyFixture, TracingWritesTheSentRequestsTheRunsAndTheReplies)
{
    auto output = makeRef<base::core::VectorOutputStream>();
    host->setTraceOutput(output);
    host->setTracing(true);
    proxy->updateHardwareChannelMapping(7, 2, 3);
    proxy->ping();
    host->setTracing(false);
    // An untraced ping that lets the loop's thread get past the traced one before the output is
    // read.
    proxy->ping();
    // Two threads write: the lines are whole, in each thread's order.
    std::vector<std::string> lines;
    std::istringstream text(std::string(output->bytes().begin(), output->bytes().end()));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    const auto position = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // Two requests sent, two run and one reply, since the channel mapping has no answer: five
    // lines. The untraced ping adds none.
    ASSERT_EQ(lines.size(), 5u) << text.str();
    // Only pairs with a fixed order are compared. The run of the mapping and the sending of the
    // ping happen on different threads, so either may be written first.
    EXPECT_LT(position("PluginHost: >>>> UpdateHardwareChannelMapping(2, 3)"),
              position("PluginHost: Run UpdateHardwareChannelMapping(2, 3)"));
    EXPECT_LT(position("PluginHost: Run UpdateHardwareChannelMapping(2, 3)"), position("PluginHost: Run Ping("));
    EXPECT_LT(position("PluginHost: >>>> Ping("), position("PluginHost: Run Ping("));
    EXPECT_EQ(lines.back(), "PluginHost: <<<< Ping(");
}

TEST_F(LocalProxyFixture, ShutdownEndsTheLoopAfterWhatWasQueuedBefore)
{
    std::atomic<int> ran{0};
    // With the loop held, the five tasks and then the shutdown pile up in the queue in a known
    // order.
    block();
    for (int i = 0; i < 5; ++i)
        host->asyncExec([&ran] { ran.fetch_add(1); });
    // Returns without waiting for the loop to end; otherwise the release below would never be
    // reached.
    proxy->shutdown();
    release();
    joinLoop();
    // Read after the join, so the loop can add nothing more: 5 means that the shutdown overtook
    // none of the tasks.
    EXPECT_EQ(ran.load(), 5);
    EXPECT_TRUE(host->isQuitRequested());
}

} // namespace
