// The plug-in device contents against a recording host proxy, over the
// stand-in peer's link: which provider a load takes, the sequence a creation
// reply gives, failures, a second load, unload, host death, the restart
// handshake, notifications and the parameter conversions. The host's answers
// are given from the test's thread, as a host's reply thread would.

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst3PluginDeviceContents.h"
#include "engine/model/core/tests/PluginDeviceLinkFixture.h"
#include "engine/model/core/tests/PluginHostDoubles.h"

#include "engine/graph/Arguments.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginHostRequests.h"

#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostAsyncReplyHandler;
using pluginhost::PluginHostRequest;
using zrv::core::DeviceChain;
using zrv::core::PluginDeviceContents;
using zrv::core_test::link::StderrFile;
using zrv::core_test::link::waitUntil;
using namespace zrv::core_test::plugin_link;
using namespace zrv::core_test::plugin_doubles;
namespace build = standin::build;

// The five ids on this line are sent by the tests to the engine. Those on the following lines come
// back from the engine and are matched against getOperationId of the recorded calls.
constexpr int32_t kLoad = 3138, kUnload = 10383, kRestart = 10413, kComputeText = 10440, kCreatedMenu = 10567;
constexpr int32_t kLoaded = 6947, kFailedToLoad = 6948, kUnloaded = 10387, kCrashed = 6949;
constexpr int32_t kHasEditor = 4858, kLatency = 3018, kBeginIo = 5350, kInputBus = 6206, kOutputBus = 6207,
                  kEndIo = 5351, kBeginParameters = 2945, kParameter = 2974, kEndParameters = 4956,
                  kBeginPrograms = 3110, kProgramName = 3111, kEndPrograms = 4957, kKeyNames = 4920;
constexpr int32_t kValueFromPlugin = 5341, kBeginEdit = 2959, kEndEdit = 2960, kComputedText = 10441;

// The arguments of one call of choose(). The group is copied into a std::string so that it
// compares with a plain literal.
struct Choice {
    bool inProcess;
    bool is64Bit;
    bool dpiAware;
    std::string group;
};

// Guards gChoices, which choose() fills while a load is being handled and the test reads from its
// own thread.
std::mutex gChoiceMutex;
std::vector<Choice> gChoices;
// What the next load is handed. choose() is a free function without state of its own, so the
// provider has to be reachable from here; a test may put another one in its place between two
// loads.
SmartPtr<TestProvider> gProvider;

// Notes what was asked for and returns gProvider whatever the arguments are. A load that wants the
// in-process provider is therefore answered by the recording double too, and the choice is judged
// from gChoices alone.
SmartPtr<engine::PluginHostProxyProvider> choose(bool inProcess, bool is64Bit, bool dpiAware, const String& group)
{
    const std::lock_guard<std::mutex> lock(gChoiceMutex);
    gChoices.push_back({inProcess, is64Bit, dpiAware, group.toStdString()});
    return gProvider;
}

// The index is the position in the plug-in's list and the id is the parameter's own number.
// Replies carry both, so a test can give an answer in which only the id is wrong.
SmartPtr<pluginhost::PluginParameterInfo> info(int32_t index, int32_t id, const char* name)
{
    auto parameter = makeRef<pluginhost::PluginParameterInfo>(nullptr, index, id);
    parameter->mName = String(name);
    parameter->mIsAutomatable = true;
    return parameter;
}

// Two parameters and one program make the engine send two kParameter calls and one kProgramName
// call between their begin and end calls. The state is built anew on each call, so a restart reply
// shares no objects with the creation reply before it.
SmartPtr<pluginhost::PluginInstanceState> twoParameters()
{
    auto state = makeRef<pluginhost::PluginInstanceState>();
    state->mParameters.push_back(makeRef<pluginhost::PluginParameterState>(0.25, String("-6 dB"), info(0, 0, "Low")));
    state->mParameters.push_back(makeRef<pluginhost::PluginParameterState>(0.5, String("0 dB"), info(1, 1, "High")));
    state->mPrograms.push_back(makeRef<pluginhost::Program>(String("Init")));
    return state;
}

// Two input buses and one output bus, seen by the peer as two kInputBus calls and one kOutputBus
// call. The latency of 64 differs from the 32 that loadAndCreate puts into the reply itself, which
// lets a test tell which of the two a kLatency call carries.
SmartPtr<pluginhost::PluginIOState> stereoWithSidechain()
{
    auto io = makeRef<pluginhost::PluginIOState>();
    io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Main"), 0, 2));
    io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Sidechain"), 2, 2));
    io->mOutputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Out"), 0, 2));
    io->mLatency = 64;
    return io;
}

// The operation ids from position `from` on, in the order the peer received them. Pass the number
// of calls counted before a step to see only what that step caused; a `from` at or past the end
// gives an empty list.
std::vector<int32_t> operations(const std::vector<SmartPtr<ostrel::protocol::InvokeOperationRequest>>& calls,
                                size_t from = 0)
{
    std::vector<int32_t> ids;
    for (size_t i = from; i < calls.size(); ++i)
        ids.push_back(calls[i]->getOperationId());
    return ids;
}

class PluginHosting : public PluginDeviceLink {
protected:
    void SetUp() override
    {
        // A new provider for each test, so that requests recorded and devices counted in an
        // earlier test do not show up in this one.
        gProvider = makeRef<TestProvider>();
        {
            const std::lock_guard<std::mutex> lock(gChoiceMutex);
            gChoices.clear();
        }
        PluginDeviceContents::setProviderChooser(&choose);
        PluginDeviceLink::SetUp();
        // Uses the link's client, so it has to come after the base SetUp. The plug-in manager is a
        // singleton, which is why TearDown takes the object manager away again while the link is
        // still up.
        engine::PluginManager::getInstance().setEngineObjectManager(mClient->getObjectManager());
    }
    void TearDown() override
    {
        engine::PluginManager::getInstance().setEngineObjectManager(nullptr);
        gProvider->proxy->clear();
        PluginDeviceLink::TearDown();
        // The chooser is a static setting that outlasts the fixture. It is removed before
        // gProvider is reset because choose() hands out whatever gProvider holds, null included.
        PluginDeviceContents::setProviderChooser(nullptr);
        gProvider.reset();
    }

    // Builds the arguments of a load but sends nothing. Their order is what the operation expects:
    // request id, path, 64-bit flag, DPI flag, an empty text, group, and whether the engine's
    // process is allowed. No plug-in is opened from the path, as the creation request ends in the
    // recording proxy.
    std::vector<SmartPtr<proto::ProtocolValue>> load(int32_t requestId, bool is64Bit = true, bool dpiAware = false,
                                                     bool inEngine = true)
    {
        return {int32(requestId), text("/usr/lib/vst/eq.so"), flag(is64Bit), flag(dpiAware), text(""), text("group-1"),
                flag(inEngine)};
    }

    // Loads the VST 2 device and answers the creation; waits for the answer.
    RecordingProxy::Sent loadAndCreate(int32_t requestId)
    {
        // The checks here are EXPECT and not ASSERT because gtest's fatal assertions need a
        // function that returns void, and this one returns the creation request.
        EXPECT_TRUE(send(build::invoke(mDocument.vst2, kLoad, load(requestId))));
        const RecordingProxy::Sent create = gProvider->proxy->waitFor(pluginhost::CreatePluginInstanceRequest::TYPE);
        EXPECT_NE(create.handler, nullptr);
        // Counted before the reply is given, so that the search below starts after older calls and
        // a kLoaded of an earlier load cannot end the wait. kLoaded closes the definition
        // sequence, so once it is there the calls before it have been recorded as well.
        const size_t before = invocations().size();
        // Instance id 1 and latency 32 are the numbers the tests look for later, in
        // getPluginInstanceId and in the first kLatency call.
        create.handler->onReply(
            makeRef<pluginhost::CreatePluginInstanceReply>(true, 1, 32, twoParameters(), stereoWithSidechain()));
        waitUntil([&] {
            const auto calls = invocations();
            for (size_t i = before; i < calls.size(); ++i)
                if (calls[i]->getOperationId() == kLoaded)
                    return true;
            return false;
        });
        return create;
    }

    // Runs f on the VST 2 contents of the device chain. An ASSERT that fails inside f leaves only
    // f: the test goes on after onContents, with the failure recorded.
    void onContents(const std::function<void(zrv::core::Vst2PluginDeviceContents*)>& f)
    {
        onChain([&](DeviceChain* chain) { f(vst2Contents(chain)); });
    }
};

// The in-process provider only for a 64-bit plug-in allowed in the engine
// whose DPI mode is the engine's (not DPI aware: no host runs in the test).
TEST_F(PluginHosting, ALoadTakesTheInProcessProviderOnlyWhenAllThreeAllowIt)
{
    struct Case {
        bool is64Bit, dpiAware, inEngine, inProcess;
    };
    // The first row meets all three conditions and each further row breaks exactly one. {true,
    // true, true, false}, for instance, is 64-bit and allowed in the engine, and is turned away
    // only for being DPI aware.
    const Case cases[] = {
        {true, false, true, true}, {false, false, true, false}, {true, true, true, false}, {true, false, false, false}};
    int32_t id = 100;
    // The loads go out with the request ids 101 to 104, to the same device and without any
    // creation reply in between. The chooser is asked once for each, so gChoices ends up in the
    // order of the rows.
    for (const Case& c : cases)
        ASSERT_TRUE(send(build::invoke(mDocument.vst3, kLoad, load(++id, c.is64Bit, c.dpiAware, c.inEngine))));
    waitUntil([&] {
        const std::lock_guard<std::mutex> lock(gChoiceMutex);
        return gChoices.size() == std::size(cases);
    });
    const std::lock_guard<std::mutex> lock(gChoiceMutex);
    // Stops the test if the wait above ran out, since the loop indexes gChoices by the row number.
    ASSERT_EQ(gChoices.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gChoices[i].inProcess, cases[i].inProcess);
        EXPECT_EQ(gChoices[i].is64Bit, cases[i].is64Bit);
        EXPECT_EQ(gChoices[i].dpiAware, cases[i].dpiAware);
        EXPECT_EQ(gChoices[i].group, "group-1");
    }
}

TEST_F(PluginHosting, ACreationReplyDefinesEverythingInOrderThenReportsTheLoad)
{
    const RecordingProxy::Sent create = loadAndCreate(42);
    auto* request = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(create.request.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->mNotificationsHandler != nullptr, true);
    // loadAndCreate has already waited for kLoaded, so asking for one call is enough: the returned
    // list holds the whole sequence.
    const auto calls = waitForInvocations(1);
    // The positions matter to the checks below: the latencies are at 1 and 7, kBeginParameters is
    // at 8 and the second parameter at 10. The list follows the reply's contents, so another bus,
    // parameter or program in the helpers above shifts them.
    const std::vector<int32_t> expected = {kHasEditor, kLatency,       kBeginIo,       kInputBus,        kInputBus,
                                           kOutputBus, kEndIo,         kLatency,       kBeginParameters, kParameter,
                                           kParameter, kEndParameters, kBeginPrograms, kProgramName,     kEndPrograms,
                                           kKeyNames,  kLoaded};
    EXPECT_EQ(operations(calls), expected);
    // EXPECT_EQ on the sequence does not stop the test, so the length is asserted before single
    // calls are indexed.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(int32Argument(*calls[1], 0), 32) << "the reply's latency first";
    EXPECT_EQ(int32Argument(*calls[7], 0), 64) << "then the IO state's";
    // The parameter list is opened with the load's request id, 42, and the number of parameters,
    // 2. The closing kLoaded carries the same request id.
    EXPECT_EQ(int32Argument(*calls[8], 0), 42);
    EXPECT_EQ(int32Argument(*calls[8], 1), 2);
    EXPECT_EQ(stringArgument(*calls[10], 2), "High");
    EXPECT_EQ(int32Argument(*calls.back(), 0), 42);
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_TRUE(contents->isPluginLoaded());
        EXPECT_EQ(contents->getPluginInstanceId(), 1);
        EXPECT_EQ(contents->getCreatedInstanceId(), 1);
        ASSERT_NE(contents->getIoState(), nullptr);
        EXPECT_EQ(contents->getIoState()->mInputBuses.size(), 2u);
    });
    // The sidechain bus is switched (no source set: off).
    EXPECT_EQ(gProvider->proxy->waitFor(pluginhost::SetAudioInputBusActiveStateRequest::TYPE).type,
              pluginhost::SetAudioInputBusActiveStateRequest::TYPE);
}

TEST_F(PluginHosting, FailuresToObtainOrCreateLeaveNothingHeld)
{
    StderrFile err;
    // The text makes the provider refuse, so the load fails before any creation request is sent.
    // The peer and the log both get this text behind a fixed prefix.
    gProvider->failure = "host program missing";
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad, load(7))));
    auto calls = waitForInvocations(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getOperationId(), kFailedToLoad);
    EXPECT_EQ(stringArgument(*calls[0], 1), "Error obtaining plugin host proxy: host program missing");
    EXPECT_NE(err.text().find("Error obtaining plugin host proxy: host program missing"), std::string::npos)
        << err.text();

    gProvider->failure.clear();
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad, load(8))));
    const RecordingProxy::Sent create = gProvider->proxy->waitFor(pluginhost::CreatePluginInstanceRequest::TYPE);
    ASSERT_NE(create.handler, nullptr);
    // This time the proxy was obtained and the host itself refuses. Its message reaches the peer
    // as it is, without the prefix of the first case.
    create.handler->onError(String("no such plug-in"));
    // Recorded calls add up over the test: the first failure is still at index 0, and the one for
    // request 8 is at index 1.
    calls = waitForInvocations(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]->getOperationId(), kFailedToLoad);
    EXPECT_EQ(int32Argument(*calls[1], 0), 8);
    EXPECT_EQ(stringArgument(*calls[1], 1), "no such plug-in");
    // An id of -1 stands for no instance. Proxy and provider are gone too, and the provider counts
    // no device, so a failed creation leaves the device ready for another load.
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_EQ(contents->getPluginInstanceId(), -1);
        EXPECT_EQ(contents->getCreatedInstanceId(), -1);
        EXPECT_EQ(contents->getHostProxy(), nullptr);
        EXPECT_EQ(contents->getHostProxyProvider(), nullptr);
    });
    EXPECT_EQ(gProvider->getDeviceCount(), 0u);
}

// A second load tears the first instance down: it is destroyed and its
// provider forgets the device, so that a later host death there touches
// nothing.
TEST_F(PluginHosting, ASecondLoadDestroysTheFirstInstanceAndLeavesItsProvider)
{
    loadAndCreate(1);
    // The first provider is kept in a variable of its own before the global is replaced. The
    // second load then gets a different provider, and the requests and device counts of both can
    // be looked at separately.
    const SmartPtr<TestProvider> first = gProvider;
    gProvider = makeRef<TestProvider>();
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad, load(2))));
    // The second creation is left unanswered. The device is nevertheless counted by the new
    // provider below, which shows that it is registered when the load is made and not when the
    // host replies.
    gProvider->proxy->waitFor(pluginhost::CreatePluginInstanceRequest::TYPE);
    const RecordingProxy::Sent destroyed = first->proxy->waitFor(pluginhost::DestroyPluginInstanceRequest::TYPE);
    auto* destroy = dynamic_cast<pluginhost::DestroyPluginInstanceRequest*>(destroyed.request.get());
    ASSERT_NE(destroy, nullptr);
    EXPECT_TRUE(destroy->isForInstance(1));
    onContents([&](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_EQ(first->getDeviceCount(), 0u);
        EXPECT_EQ(gProvider->getDeviceCount(), 1u);
        first->proxyDied(*first->proxy); // must not reach the contents
        EXPECT_EQ(contents->getHostProxy(), gProvider->proxy.get());
    });
}

// The node's answer to message 13 sends the unload request; its reply lets
// the provider go. A later disposal destroys nothing a second time.
TEST_F(PluginHosting, UnloadHandsTheInstanceBackThroughTheNodeAndTheHost)
{
    loadAndCreate(3);
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kUnload, {int32(4)})));
    // No call to the peer marks this stage, so the contents are polled until the unload request
    // has been taken in.
    ASSERT_TRUE(waitUntil([&] {
        bool unloading = false;
        onContents([&](zrv::core::Vst2PluginDeviceContents* contents) { unloading = contents->isUnloading(); });
        return unloading;
    }));
    // The test plays the node here and answers with message 14, carrying the unload's request id
    // 4. Instance id and proxy are given up at this point, before the host has replied; the id 4
    // comes back to the peer in kUnloaded once it has.
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        const engine::ArgumentsPtr released = engine::Arguments::makeInt(4);
        contents->receiveNodeMessage(14, released.get());
        EXPECT_EQ(contents->getPluginInstanceId(), -1);
        EXPECT_EQ(contents->getHostProxy(), nullptr);
    });
    const RecordingProxy::Sent unload = gProvider->proxy->waitFor(pluginhost::UnloadPluginRequest::TYPE);
    ASSERT_NE(unload.handler, nullptr);
    const size_t before = invocations().size();
    unload.handler->onReply(makeRef<pluginhost::PluginUnloadedReply>(1));
    const auto calls = waitForInvocations(before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back()->getOperationId(), kUnloaded);
    EXPECT_EQ(int32Argument(*calls.back(), 0), 4);
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_FALSE(contents->isUnloading());
        EXPECT_TRUE(contents->disposeNode());
    });
    EXPECT_EQ(gProvider->getDeviceCount(), 0u);
    // The instance left through the UnloadPluginRequest, so no destroy request may appear, not
    // even after the disposal just above.
    for (int32_t type : gProvider->proxy->types())
        EXPECT_NE(type, pluginhost::DestroyPluginInstanceRequest::TYPE);
}

TEST_F(PluginHosting, AHostDeathIsReportedWithTheLoadRequestIdAndResetsTheContents)
{
    loadAndCreate(9);
    const size_t before = invocations().size();
    // The death is announced from within onContents, where the contents are accessed; the contents
    // pointer itself is not needed. The load was answered long before, yet the report carries its
    // id 9, so the contents must keep that id after a successful load.
    onContents([](zrv::core::Vst2PluginDeviceContents*) { gProvider->proxyDied(*gProvider->proxy); });
    const auto calls = waitForInvocations(before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back()->getOperationId(), kCrashed);
    EXPECT_EQ(int32Argument(*calls.back(), 0), 9);
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_FALSE(contents->isPluginLoaded());
        EXPECT_EQ(contents->getCreatedInstanceId(), -1);
        EXPECT_EQ(contents->getHostProxyProvider(), nullptr);
    });
}

// RequestRestartProcessing, the node's message 12, the host's state: the
// parameters are redefined for a restart, the IO layout waits for the user
// interface's go.
TEST_F(PluginHosting, ARestartRedefinesTheParametersAndAppliesTheLayoutOnTheGo)
{
    const RecordingProxy::Sent create = loadAndCreate(5);
    auto* request = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(create.request.get());
    ASSERT_NE(request, nullptr);
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> restart = {
        makeRef<pluginhost::RequestRestartProcessingNotification>()};
    // The handler travelled to the host inside the creation request. Keeping that request gives
    // the test the host's way of sending notifications for instance 1.
    request->mNotificationsHandler->onNotifications(makeRef<pluginhost::PluginNotifications>(1, restart));
    // Message 12 is given in the first poll that finds no audio context. The same poll sets done
    // and so ends the wait, which keeps the message from being given twice.
    ASSERT_TRUE(waitUntil([&] {
        bool done = false;
        onContents([&](zrv::core::Vst2PluginDeviceContents* contents) {
            done = contents->getAudioContext() == nullptr;
            if (done)
                contents->receiveNodeMessage(12, nullptr);
        });
        return done;
    }));
    const RecordingProxy::Sent ready = gProvider->proxy->waitFor(pluginhost::ReadyToRestartProcessingRequest::TYPE);
    ASSERT_NE(ready.handler, nullptr);
    const size_t before = invocations().size();
    ready.handler->onReply(
        makeRef<pluginhost::ReadyToRestartProcessingReply>(1, twoParameters(), stereoWithSidechain()));
    // In the load's sequence, eight calls run from kBeginParameters to kKeyNames: four for the
    // parameters, three for the programs and one for the key names.
    auto calls = waitForInvocations(before + 8);
    ASSERT_GE(calls.size(), before + 8);
    EXPECT_EQ(calls[before]->getOperationId(), kBeginParameters);
    for (int32_t id : operations(calls, before))
        EXPECT_NE(id, kBeginIo) << "no IO definition before the go";
    const auto end = std::find_if(calls.begin() + static_cast<ptrdiff_t>(before), calls.end(),
                                  [](const auto& c) { return c->getOperationId() == kEndParameters; });
    ASSERT_NE(end, calls.end());
    // The second argument of kEndParameters tells the peer that the parameters were redefined for
    // a restart.
    auto* restarting = dynamic_cast<proto::BoolProtocolValue*>((*end)->getArgument(1));
    ASSERT_NE(restarting, nullptr);
    EXPECT_TRUE(restarting->getValue());
    onContents(
        [](zrv::core::Vst2PluginDeviceContents* contents) { EXPECT_NE(contents->getPendingIoState(), nullptr); });

    const size_t beforeGo = invocations().size();
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kRestart, {})));
    calls = waitForInvocations(beforeGo + 6);
    // The same six calls as at positions 2 to 7 of a load, the latency of the IO state last. The
    // pending state is cleared once they are out, so one go applies one layout.
    const std::vector<int32_t> io = {kBeginIo, kInputBus, kInputBus, kOutputBus, kEndIo, kLatency};
    EXPECT_EQ(operations(calls, beforeGo), io);
    onContents(
        [](zrv::core::Vst2PluginDeviceContents* contents) { EXPECT_EQ(contents->getPendingIoState(), nullptr); });
}

// Values from the plug-in: -1.0 and NaN are ignored; a valid one reaches the
// atom and the document. Edits forward whatever the position.
TEST_F(PluginHosting, NotificationsReachTheParametersAndTheUserInterface)
{
    const RecordingProxy::Sent create = loadAndCreate(6);
    auto* request = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(create.request.get());
    ASSERT_NE(request, nullptr);
    const size_t before = invocations().size();
    // Eight notifications lead to three calls. The values -1.0 and NaN are dropped, and so is the
    // one for index 9, past the two parameters. The 0.75 gives one kValueFromPlugin, and the begin
    // and end of an edit give one call each. The two values for the not automatable parameter 3
    // cause no call to the peer.
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> batch = {
        makeRef<pluginhost::UpdateParameterNotification>(1, -1.0),
        makeRef<pluginhost::UpdateParameterNotification>(1, std::numeric_limits<double>::quiet_NaN()),
        makeRef<pluginhost::UpdateParameterNotification>(9, 0.5),
        makeRef<pluginhost::UpdateParameterNotification>(1, 0.75),
        makeRef<pluginhost::BeginOrEndEditParameterNotification>(0, true),
        makeRef<pluginhost::BeginOrEndEditParameterNotification>(7, false),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(3, 0.25f),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(3, 0.5f),
    };
    request->mNotificationsHandler->onNotifications(makeRef<pluginhost::PluginNotifications>(1, batch));
    const auto calls = waitForInvocations(before + 3);
    ASSERT_EQ(calls.size(), before + 3);
    std::vector<int32_t> contentsOps;
    // Calls are sorted by the object they address, so the order between the contents' calls and
    // the parameter's is left open. Only begin before end is required.
    for (size_t i = before; i < calls.size(); ++i) {
        if (calls[i]->getObjectIdAttribute() == mDocument.vst2) {
            contentsOps.push_back(calls[i]->getOperationId());
            continue;
        }
        EXPECT_EQ(calls[i]->getObjectIdAttribute(), mDocument.vst2Parameters[1]);
        EXPECT_EQ(calls[i]->getOperationId(), kValueFromPlugin);
    }
    EXPECT_EQ(contentsOps, (std::vector<int32_t>{kBeginEdit, kEndEdit}));
    for (size_t i = before; i < calls.size(); ++i) {
        if (calls[i]->getOperationId() == kEndEdit) {
            EXPECT_EQ(int32Argument(*calls[i], 0), 7) << "an edit outside the list is forwarded";
        }
    }
    onContents([](zrv::core::Vst2PluginDeviceContents* contents) {
        EXPECT_EQ(contents->getParameterAt(1)->getGuiValue(), 0.75);
        // Parameter 0 is still being edited because the end in the batch was for index 7 and not
        // for 0.
        EXPECT_TRUE(contents->getParameterAt(0)->isPluginEditing());
        // Without a node the collected values are let go at the batch's end.
        EXPECT_EQ(contents->getPendingNotAutomatableValues(), nullptr);
        // Called directly and outside a batch, the collected values stay pending and can be
        // inspected. The second value for parameter 3 replaces the first, so there is one entry,
        // {3, 0.5}, and not two.
        const pluginhost::UpdateNotAutomatableParameterValueNotification first(3, 0.25f), second(3, 0.5f);
        contents->updateNotAutomatableParameterValue(first);
        contents->updateNotAutomatableParameterValue(second);
        ASSERT_NE(contents->getPendingNotAutomatableValues(), nullptr);
        const std::vector<pluginhost::NotAutomatableParameterValues::Value> one = {{3, 0.5f}};
        EXPECT_EQ(contents->getPendingNotAutomatableValues()->mValues, one);
    });
}

// A conversion goes to the host only for a live instance; its answer
// reaches the atom while the atom still carries the answer's parameter.
TEST_F(PluginHosting, TextConversionsGoOnlyToALiveInstanceAndAnswersMustStillMatch)
{
    // Sent ahead of the load, while there is no instance to ask. The types are checked only after
    // the load was answered.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2Parameters[0], kComputeText,
                                   {int32(70), build::value<proto::DoubleProtocolValue>(0.5)})));
    loadAndCreate(11);
    for (int32_t type : gProvider->proxy->types())
        EXPECT_NE(type, pluginhost::ComputeParameterTextFromNormalizedValueRequest::TYPE) << "before the load";
    ASSERT_TRUE(send(build::invoke(mDocument.vst2Parameters[1], kComputeText,
                                   {int32(71), build::value<proto::DoubleProtocolValue>(0.5)})));
    const RecordingProxy::Sent sent =
        gProvider->proxy->waitFor(pluginhost::ComputeParameterTextFromNormalizedValueRequest::TYPE);
    ASSERT_NE(sent.handler, nullptr);
    const size_t before = invocations().size();
    // A stale answer (another parameter id at the position) is dropped.
    sent.handler->onReply(
        makeRef<pluginhost::ComputeParameterTextFromNormalizedValueReply>(1, 1, 1, 99, String("stale")));
    ASSERT_TRUE(send(build::invoke(mDocument.vst2Parameters[1], kComputeText,
                                   {int32(72), build::value<proto::DoubleProtocolValue>(0.5)})));
    // Waiting by type could be met by the conversion request already recorded, so the new one is
    // recognised by its different reply handler.
    waitUntil([&] { return gProvider->proxy->sent().back().handler != sent.handler; });
    gProvider->proxy->sent().back().handler->onReply(
        makeRef<pluginhost::ComputeParameterTextFromNormalizedValueReply>(1, 1, 1, 1, String("0 dB")));
    const auto calls = waitForInvocations(before + 1);
    // Exactly one more call: had the stale answer got through, there would be a second one, for
    // request 71.
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back()->getOperationId(), kComputedText);
    EXPECT_EQ(int32Argument(*calls.back(), 0), 72);
    EXPECT_EQ(stringArgument(*calls.back(), 1), "0 dB");
}

// The created menu's bytes are read into the host's menu; unreadable ones
// give an empty menu and a report line.
TEST_F(PluginHosting, ACreatedMenuIsReadAndHandedBackToTheInstance)
{
    loadAndCreate(12);
    StderrFile err;
    // An empty menu written by the class itself gives bytes that it can read back. They are copied
    // from uint8_t to int8_t because the protocol's byte array is built from signed bytes.
    pluginhost::ContextMenuInfo empty;
    base::core::VectorOutputStream out;
    empty.write(out);
    const std::vector<uint8_t>& bytes = out.bytes();
    const std::vector<int8_t> good(bytes.begin(), bytes.end());
    const std::vector<int8_t> bad = {0x7f, 0x7f, 0x7f, 0x7f};
    for (const auto& data : {good, bad})
        ASSERT_TRUE(send(build::invoke(mDocument.vst2Parameters[0], kCreatedMenu,
                                       {build::value<proto::ByteArrayProtocolValue>(data)})));
    // Both menus must reach the host, so two requests are counted. The unreadable bytes still lead
    // to an answer for the instance and not just to the log line.
    ASSERT_TRUE(waitUntil([&] {
        size_t menus = 0;
        for (int32_t type : gProvider->proxy->types())
            menus += type == pluginhost::CreatedContextMenuRequest::TYPE ? 1 : 0;
        return menus == 2;
    }));
    EXPECT_NE(err.text().find("Could not read context menu info from application: "), std::string::npos) << err.text();
}

TEST(PluginKeyNames, OneChannelTextWhenAllAreAlikeElseAllSixteen)
{
    pluginhost::PluginInstanceState state;
    state.mKeyNames[60] = String("C3");
    // The names lie in one flat table, 128 keys for each channel, at channel * 128 + key. Channel
    // 0 was filled above, so after this loop key 60 reads "C3" in each channel.
    for (int32_t channel = 1; channel < pluginhost::PluginInstanceState::CHANNELS; ++channel)
        state.mKeyNames[static_cast<size_t>(channel * 128 + 60)] = String("C3");
    const std::string alike = PluginDeviceContents::keyNamesText(state).toStdString();
    // Each key's name is followed by a tab, unnamed keys included, so the tabs count the keys
    // written: 128 for a single channel.
    EXPECT_EQ(std::count(alike.begin(), alike.end(), '\t'), 128);
    EXPECT_NE(alike.find("C3\t"), std::string::npos);
    // One differing name is enough: key 61 of the last channel, entry 15 * 128 + 61 = 1981. The
    // text then covers all sixteen channels, with 16 * 128 = 2048 tabs.
    state.mKeyNames[15 * 128 + 61] = String("D");
    const std::string differ = PluginDeviceContents::keyNamesText(state).toStdString();
    EXPECT_EQ(std::count(differ.begin(), differ.end(), '\t'), 16 * 128);
}

} // namespace
