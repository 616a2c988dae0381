// Plug-in devices through the link: the stand-in peer serves a chain with a
// VST 2 device (two parameters, two output chains, an instrument selector)
// and a VST 3 device (two parameters); the engine mirrors them in its own
// classes, answers the plug-in control protocol's requests exactly once
// under their request ids, refuses the requests' bad outside input, and
// sends every report in call order.

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst3PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"
#include "engine/model/core/tests/PluginDeviceLinkFixture.h"

#include "testing/peer/Requests.h"

#include "standin/zorva_core/DeviceChain.h"
#include "standin/zorva_core/PluginMultioutDeviceChainContainer.h"
#include "standin/zorva_core/PluginOutputNestedDeviceChain.h"
#include "standin/zorva_core/Vst2PluginDevice.h"
#include "standin/zorva_core/Vst2PluginDeviceContents.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/InstrumentSelector.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginOutputNestedDeviceChain.h"
#include "engine/model/core/plugin/PluginRootGenericModule.h"
#include "zorva_core/AudioBusType.h"
#include "zorva_core/AutoSuspendMode.h"
#include "zorva_core/ChainSelectorIndexedValueAtom.h"
#include "zorva_core/Vst2PluginDevice.h"
#include "zorva_core/Vst3PluginDevice.h"

#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/Int32ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::core::DeviceChain;
using zrv::core_test::link::StderrFile;
using zrv::core_test::link::waitUntil;
using namespace zrv::core_test::plugin_link;
namespace build = standin::build;
namespace bad = standin::bad;
namespace proto = ostrel::protocol;

// Operation and member ids of the plug-in control protocol.
constexpr int32_t kLoad = 3138, kUnload = 10383, kShowWindow = 906, kHideWindow = 907, kLoadPreset = 918;
// The plug-in control protocol's ids run both ways. Requests such as kSaveState and kRestart are
// what the peer invokes on the engine, while reports such as kFailedToLoad and kWindowMoved are
// what the engine invokes back, so a test sends the first kind and looks for the second kind among
// the collected calls.
constexpr int32_t kSaveState = 919, kUpdateTrackInfo = 10269, kInvokeDebugAction = 10410, kRestart = 10413;
// Failure reports carry two arguments, the request id and a reason text, and the tests below read
// them at positions 0 and 1.
constexpr int32_t kFailedToLoad = 6948, kFailedToLoadPreset = 4893, kFailedToSaveState = 931;
// These reports answer no request: the engine's contents send them when their own methods are
// called, so their argument lists hold no request id.
constexpr int32_t kWindowMoved = 7411, kHasEditor = 4858, kInputBus = 6206, kEndDefineIo = 5351,
                  kRemoteControls = 10581;
// These three are attributes, not operations. They are used in value changes, and a refusal there
// shows as a line on stderr rather than as a failure report.
constexpr int32_t kPitchBendRange = 10075, kVst2DeviceId = 923, kOutputIndices = 5347;

// The seven arguments of a load.
std::vector<SmartPtr<proto::ProtocolValue>> loadArguments(int32_t requestId, const char* location, const char* group)
{
    // The order is fixed by the operation: request id, plug-in location, 64-bit flag, DPI flag,
    // initial state, sandbox group name, and leave to host in the engine's process. The last flag
    // is true, so a load that passes the path and group checks goes to the in-process provider.
    return {int32(requestId), text(location), flag(true), flag(false), text(""), text(group), flag(true)};
}

// Checks the objects the engine built from the served chain, then compares both sides' JSON to
// cover members that are not looked at one by one.
TEST_F(PluginDeviceLink, TheServedDevicesAreMirroredInTheEnginesClassesAndWrittenBackUnchanged)
{
    onChain([](DeviceChain* chain) {
        ASSERT_EQ(chain->getDeviceCount(), 2u);
        zrv::core::Vst2PluginDeviceContents* vst2 = vst2Contents(chain);
        // An ASSERT inside this lambda returns from the lambda alone. The test body goes on after
        // a failure here, so the JSON comparison at the end still runs.
        ASSERT_NE(vst2, nullptr);
        // The VST 2 contents store their id as an int32, and the plug-in id is its decimal text,
        // so a stored -1 reads as "-1".
        EXPECT_EQ(vst2->getPluginId().toStdString(), "-1");
        EXPECT_EQ(vst2->getDeviceVersion(), 7);
        EXPECT_EQ(vst2->getParameterCount(), 2u);
        EXPECT_TRUE(vst2->getSupportsMpe());
        // Program 3, device version 7, MPE support, auto suspend "on" and a bend range of 96 all
        // differ from the defaults a missing member takes (0, -1, false, from_plugin, 48). A
        // member lost on the way would therefore show here.
        EXPECT_EQ(vst2->getSelectedProgramIndex(), 3);
        EXPECT_EQ(vst2->getAutoSuspend(), zrv::core::AutoSuspendMode::on());
        EXPECT_EQ(vst2->getMpePitchBendRange(), 96);
        EXPECT_EQ(vst2->getPluginWindowTitle().toStdString(), "Synth");
        ASSERT_NE(vst2->getPluginRootGenericModule(), nullptr);
        // The parent link is not part of the served data under its own key; it has to be set when
        // the child is attached to its owner.
        EXPECT_EQ(vst2->getPluginRootGenericModule()->getParent(), vst2);
        EXPECT_NE(vst2->getMidiNoteDestination(), nullptr);
        zrv::core::PluginMultioutDeviceChainContainer* outputs = vst2->getOutputChains();
        ASSERT_NE(outputs, nullptr);
        ASSERT_EQ(outputs->getNestedDeviceChainCount(), 2u);
        // The container hands out plain nested chains. The cast proves that the plug-in's own
        // chain class was created, the one that has output indices and a bus type.
        auto* left = dynamic_cast<zrv::core::PluginOutputNestedDeviceChain*>(outputs->getNestedDeviceChain(0));
        auto* right = dynamic_cast<zrv::core::PluginOutputNestedDeviceChain*>(outputs->getNestedDeviceChain(1));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        // The stereo chain takes outputs 0 and 1 and the mono chain the single output 2, so the
        // number of indices agrees with the bus type in both chains.
        EXPECT_EQ(left->getOutputIndices(), (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(left->getBusType(), zrv::core::AudioBusType::stereo());
        EXPECT_EQ(right->getOutputIndices(), (std::vector<int32_t>{2}));
        EXPECT_EQ(right->getBusType(), zrv::core::AudioBusType::mono());
        // Both parameters were served with their position as the plug-in's parameter index, so i
        // serves for both. The values 0.5 and 0.25 are exact in binary, which makes comparing
        // doubles with EXPECT_EQ sound, and they differ so that a swap of current and default
        // value is noticed.
        for (uint64_t i = 0; i < 2; ++i) {
            auto* parameter = dynamic_cast<zrv::core::Vst2PluginDeviceParameterAtom*>(vst2->getParameter(i));
            ASSERT_NE(parameter, nullptr) << i;
            EXPECT_EQ(parameter->getPluginParamIndex(), static_cast<int32_t>(i));
            EXPECT_EQ(parameter->getGuiValue(), 0.5);
            EXPECT_EQ(parameter->getDefaultValue(), 0.25);
            EXPECT_EQ(parameter->getPluginDeviceContents(), vst2);
            EXPECT_FALSE(parameter->isVst3Parameter());
        }
        // The root module is reached again through its owner, and its one child must be the
        // engine's instrument selector with two chains, which shows that the mirroring goes on
        // below the plug-in device itself.
        zrv::core::PluginRootGenericModule* module = vst2->getPluginRootGenericModule();
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->getChildComponentCount(), 1u);
        auto* selector = dynamic_cast<zrv::core::InstrumentSelector*>(module->getChildComponent(0));
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->getNestedDeviceChainCount(), 2u);
        EXPECT_TRUE(selector->getHasMute());
        zrv::core::ChainSelectorIndexedValueAtom* atom = selector->getIndexedValueAtom();
        ASSERT_NE(atom, nullptr);
        // The selector's index atom is an owned object too, so its parent must be the selector and
        // not the module above it.
        EXPECT_EQ(atom->getParent(), selector);
        EXPECT_EQ(atom->getValue(), 1);

        // The second device is the VST 3 one. The device and its contents are both cast, because
        // each format has its own class at both levels.
        auto* device3 = dynamic_cast<zrv::core::Vst3PluginDevice*>(chain->getDevice(1));
        ASSERT_NE(device3, nullptr);
        auto* vst3 = dynamic_cast<zrv::core::Vst3PluginDeviceContents*>(device3->getDeviceContents());
        ASSERT_NE(vst3, nullptr);
        EXPECT_EQ(vst3->getPluginApi(), 1);
        EXPECT_EQ(vst3->getPluginId().toStdString(), "565354416D6F6E");
        // The device version is text in the VST 3 contents, and it is empty here, where the VST 2
        // contents hold a number.
        EXPECT_TRUE(vst3->getDeviceVersion().isEmpty());
        EXPECT_EQ(vst3->getMpePitchBendRange(), 48);
        EXPECT_EQ(vst3->getAutoSuspend(), zrv::core::AutoSuspendMode::from_plugin());
        ASSERT_EQ(vst3->getParameterCount(), 2u);
        auto* first = dynamic_cast<zrv::core::Vst3PluginDeviceParameterAtom*>(vst3->getParameter(0));
        auto* second = dynamic_cast<zrv::core::Vst3PluginDeviceParameterAtom*>(vst3->getParameter(1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->getParamId(), 1001);
        // A negative parameter id must survive as a signed int32. The parameter index 5 on the
        // next line differs from the list position 1, so an index taken from the position would
        // fail.
        EXPECT_EQ(second->getParamId(), -7);
        EXPECT_EQ(second->getPluginParamIndex(), 5);
        EXPECT_TRUE(first->isVst3Parameter());
    });
    // Had the engine changed or written back anything while it read the chain, or lost a member,
    // the two documents would differ here.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

TEST_F(PluginDeviceLink, ALoadIsAnsweredOnceWithItsRequestId)
{
    // The location is absolute and the group name holds allowed characters only, so the request
    // passes the input checks and fails later, at the host provider.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad, loadArguments(42, "/usr/lib/vst/synth.so", "group-1"))));
    const auto calls = waitForInvocations(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), mDocument.vst2);
    EXPECT_EQ(calls[0]->getOperationId(), kFailedToLoad);
    // The count is asserted before the arguments are read, since the lines below index positions 0
    // and 1.
    ASSERT_EQ(calls[0]->getArgumentCount(), 2u);
    EXPECT_EQ(int32Argument(*calls[0], 0), 42);
    // No plug-in host runs in the test's process: the in-process provider fails.
    EXPECT_EQ(stringArgument(*calls[0], 1).rfind("Error obtaining plugin host proxy: ", 0), 0u)
        << stringArgument(*calls[0], 1);
    // The contents keep the id of the load even though it failed. Before the first load this reads
    // -1.
    onChain([](DeviceChain* chain) { EXPECT_EQ(vst2Contents(chain)->getLoadRequestId(), 42); });
}

// Every request that carries a request id gets its answer under that id;
// a path or group name that fails the checks gets the failure report with
// the reason instead of reaching any host.
TEST_F(PluginDeviceLink, EachAnsweredRequestGetsItsReportUnderItsRequestId)
{
    // One row is one request together with the report it must cause. A null reason means the
    // report is expected to carry the request id alone.
    struct Case {
        const char* name;
        int32_t operation;
        std::vector<SmartPtr<proto::ProtocolValue>> arguments;
        int32_t answer;
        int32_t requestId;
        const char* reason;
    };
    // The reason names the parameter at fault, and the key differs by operation: preset_path for
    // loading a preset, preset_filename for saving a state, plugin_location for a load. A refused
    // load also starts its reason with the name of what was refused.
    const std::vector<Case> cases = {
        {"a relative preset path",
         kLoadPreset,
         {int32(8), text("presets/a.fxp")},
         kFailedToLoadPreset,
         8,
         "preset_path is not an absolute path"},
        {"a state file with a relative path",
         kSaveState,
         {int32(10), text("../state.fxb")},
         kFailedToSaveState,
         10,
         "preset_filename is not an absolute path"},
        {"a group name that is a path", kLoad, loadArguments(11, "/usr/lib/vst/synth.so", "../x"), kFailedToLoad, 11,
         "Refused sandbox_group_name: it cannot name a host process"},
        {"a relative plug-in location", kLoad, loadArguments(12, "synth.so", ""), kFailedToLoad, 12,
         "Refused plug-in location: plugin_location is not an absolute path"},
    };
    // All requests go out before the first wait, so the engine has several of them pending and
    // must still answer each under its own id.
    for (const Case& c : cases)
        ASSERT_TRUE(send(build::invoke(mDocument.vst2, c.operation, c.arguments))) << c.name;
    const auto calls = waitForInvocations(cases.size());
    ASSERT_EQ(calls.size(), cases.size());
    // Report i is compared with request i, which also demands that the answers come back in the
    // order of the requests.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls[i]->getOperationId(), c.answer);
        // Two arguments are expected when the row has a reason, one when it has none. This is an
        // ASSERT because the reason is read from position 1 below.
        ASSERT_EQ(calls[i]->getArgumentCount(), c.reason == nullptr ? 1u : 2u);
        EXPECT_EQ(int32Argument(*calls[i], 0), c.requestId);
        if (c.reason != nullptr) {
            EXPECT_EQ(stringArgument(*calls[i], 1), c.reason);
        }
    }
}

// The requests without an answer send nothing; the ones whose outside input
// fails its check, and malformed invocations, cost one report line each.
TEST_F(PluginDeviceLink, RequestsWithoutAnAnswerSendNothingAndRefusalsAreReported)
{
    // Set up before the first request, so that the line count taken at the end covers what this
    // test's requests cause.
    StderrFile err;
    // The fourteen arguments follow the operation's order: window handle, activate, title,
    // position known with x and y, size known with width and height, scaling factor, then the
    // display's origin and its size of 1920 by 1080. Only the handle is bad here: -5 has the right
    // type, so it passes the argument check and is refused by the handler's own check.
    std::vector<SmartPtr<proto::ProtocolValue>> show = {build::value<proto::Int64ProtocolValue>(int64_t{-5}),
                                                        flag(true),
                                                        text("Synth"),
                                                        flag(false),
                                                        int32(0),
                                                        int32(0),
                                                        flag(false),
                                                        int32(0),
                                                        int32(0),
                                                        build::value<proto::DoubleProtocolValue>(1.0),
                                                        int32(0),
                                                        int32(0),
                                                        int32(1920),
                                                        int32(1080)};
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kShowWindow, show)));
    // A debug action has to be in the plug-in host's list. With no host loaded nothing is listed,
    // so the text is reported and goes no further.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kInvokeDebugAction, {text("rm -rf /")})));
    // Malformed: too few arguments, a String for a Bool.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad, {int32(20), text("/p.so")})));
    // The count is right this time, but position 2 holds a String where the operation takes a
    // Bool. The text "true" is not converted.
    ASSERT_TRUE(send(build::invoke(
        mDocument.vst2, kLoad, {int32(21), text("/p.so"), text("true"), flag(false), text(""), text(""), flag(true)})));
    // The bend range takes 1 to 96, so 200 is refused although it is a proper int32.
    ASSERT_TRUE(send(bad::valueChange(mDocument.vst2, kPitchBendRange, 200)));
    // The device id belongs to the plug-in's identity, so a change is refused whatever the value
    // is.
    ASSERT_TRUE(send(bad::valueChange(mDocument.vst2, kVst2DeviceId, 5)));
    // Fine, and unanswered.
    show[0] = build::value<proto::Int64ProtocolValue>(int64_t{0x00400001});
    // The first entry was replaced by a new value object, which leaves the -5 of the earlier
    // request untouched. With a handle in the X11 range the request is accepted and adds no line.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kShowWindow, show)));
    // With no plug-in loaded, hiding does nothing. It writes a line about that only while debug
    // logging is turned on, which it is not here.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kHideWindow, {})));
    ASSERT_TRUE(
        send(build::invoke(mDocument.vst2, kUpdateTrackInfo,
                           {text("Bass"), int32(0xFF0000), int32(2), text("00112233-4455-6677-8899-aabbccddeeff")})));
    // Restarting has neither arguments nor a request id, so there is nothing an answer could refer
    // to.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kRestart, {})));
    // Without an instance these are unanswered too.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kUnload, {int32(29)})));
    // The path is absolute, so the check that answers a relative path with a failure report does
    // not apply. Without an instance the request ends there, with no report for id 28.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoadPreset, {int32(28), text("/home/u/presets/a.fxp")})));
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kSaveState, {int32(27), text("/home/u/state.fxb")})));
    // The last one is answered: everything before it was handled.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoadOperation, refusedLoadArguments(30))));

    // Requests are handled in order, so an answer to any earlier one would come first. Finding id
    // 30 in front shows that 20, 21, 27, 28 and 29 were not answered.
    const auto calls = waitForInvocations(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getOperationId(), kFailedToLoad);
    EXPECT_EQ(int32Argument(*calls[0], 0), 30);

    const std::string reports = err.text();
    // Six lines: one for the window handle, one for the debug action, two for the malformed loads,
    // one for the bend range and one for the device id. The accepted requests, and the load that
    // is refused with a report, add none.
    EXPECT_EQ(modeltests::lineCount(reports), 6u) << reports;
    // Both malformed loads give the same text. The first has arguments 0 and 1 and lacks number 2;
    // the second has a number 2 of the wrong kind.
    const std::string malformed = "Invalid argument 2 of operation ask_engine_to_load_plugin";
    // The second search starts one character after the first hit, so it can only succeed if the
    // message is there twice.
    const size_t first = reports.find(malformed);
    ASSERT_NE(first, std::string::npos) << reports;
    EXPECT_NE(reports.find(malformed, first + 1), std::string::npos) << "both malformed loads\n" << reports;
    for (const char* line : {"parent_window_handle -5 is no X11 window id",
                             "Refused debug action \"rm -rf /\": the plug-in host does not list it",
                             "Invalid value 200 for attribute mpe_pitch_bend_range",
                             "The vst_device_id member is not changed by the user interface"})
        EXPECT_NE(reports.find(line), std::string::npos) << line << "\n" << reports;
    // Bad input costs a report line, not the connection.
    EXPECT_FALSE(mClient->isClosing());
    onChain([](DeviceChain* chain) {
        zrv::core::Vst2PluginDeviceContents* vst2 = vst2Contents(chain);
        EXPECT_EQ(vst2->getLoadRequestId(), 30) << "the malformed loads never reached the handler";
        // The refused value changes left the stored values alone: 96 is still the served bend
        // range, and -1 on the next line the served device id.
        EXPECT_EQ(vst2->getMpePitchBendRange(), 96);
        EXPECT_EQ(vst2->getVstDeviceId(), -1);
    });
}

// The same request is sent with debug logging on and then off, and one line in total must result.
TEST_F(PluginDeviceLink, DebugLinesAppearOnlyWhenTurnedOn)
{
    StderrFile err;
    // The switch is set on the class, not on one object, so it would stay on for later tests in
    // this process if it were not turned off below.
    zrv::core::PluginDeviceContents::setDebugLogging(true);
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kHideWindow, {})));
    // Waiting for the line before turning the switch off matters: the request is handled
    // asynchronously, and if the switch were cleared first the handler might run without writing
    // anything.
    ASSERT_TRUE(waitUntil([&] {
        return err.text().find("Not hiding the plug-in window: no plug-in is loaded") != std::string::npos;
    })) << err.text();
    zrv::core::PluginDeviceContents::setDebugLogging(false);
    // This hide is expected to leave no trace, so there is nothing to wait for directly. The
    // refused load sent after it has an answer, and once that arrives the hide has been handled as
    // well.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kHideWindow, {})));
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoadOperation, refusedLoadArguments(1))));
    waitForInvocations(1);
    // One line, from the first hide. The refused load answers over the link and writes nothing to
    // stderr.
    EXPECT_EQ(modeltests::lineCount(err.text()), 1u) << err.text();
}

// Reports are never reduced: each call is sent, in call order, with the
// arguments as they were when it was made.
TEST_F(PluginDeviceLink, ReportsAreSentInCallOrderWithTheirArguments)
{
    // All calls are made in one visit to the chain, so the order of the statements is the order
    // the peer has to see.
    onChain([](DeviceChain* chain) {
        zrv::core::Vst2PluginDeviceContents* vst2 = vst2Contents(chain);
        // The same position twice is intended: a queue that merged equal or superseded reports
        // would send one call here and the count of seven would fail.
        vst2->pluginWindowMoved(10, 20);
        vst2->pluginWindowMoved(10, 20);
        vst2->setHasEditor(true);
        std::vector<int32_t> layout = {0, 1};
        vst2->defineAudioInputBus(String("Main"), layout);
        // The vector is overwritten after the call. The report must still carry {0, 1}, so the
        // arguments have to be captured when the call is made and not when it is sent.
        layout.assign({7, 7, 7});
        vst2->defineAudioInputBus(String("Side"), {});
        vst2->endDefineIo();
        // The bytes are the edges of a signed 8-bit value, where a conversion to unsigned or to
        // text would show.
        vst2->setRemoteControls({-1, 0, 127, -128});
    });
    const auto calls = waitForInvocations(7);
    ASSERT_EQ(calls.size(), 7u);
    // The expected sequence, with the repeated window move and the repeated bus definition both
    // kept.
    const std::vector<int32_t> order = {kWindowMoved, kWindowMoved, kHasEditor,     kInputBus,
                                        kInputBus,    kEndDefineIo, kRemoteControls};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(calls[i]->getOperationId(), order[i]) << i;
        EXPECT_EQ(calls[i]->getObjectIdAttribute(), mDocument.vst2);
    }
    for (size_t i : {0u, 1u}) {
        ASSERT_EQ(calls[i]->getArgumentCount(), 2u);
        EXPECT_EQ(int32Argument(*calls[i], 0), 10);
        EXPECT_EQ(int32Argument(*calls[i], 1), 20);
    }
    ASSERT_EQ(calls[2]->getArgumentCount(), 1u);
    auto* editor = dynamic_cast<proto::BoolProtocolValue*>(calls[2]->getArgument(0));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->getValue());
    ASSERT_EQ(calls[3]->getArgumentCount(), 2u);
    EXPECT_EQ(stringArgument(*calls[3], 0), "Main");
    // Position 1 of a bus definition is the channel layout. It travels as an int32 array and must
    // be the layout from before the vector was reassigned.
    auto* layout = dynamic_cast<proto::Int32ArrayProtocolValue*>(calls[3]->getArgument(1));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getValue(), (std::vector<int32_t>{0, 1}));
    // A bus without channels still sends its layout argument, as an empty array and not as a
    // missing one.
    auto* empty = dynamic_cast<proto::Int32ArrayProtocolValue*>(calls[4]->getArgument(1));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getValue().empty());
    // Ending the definition carries no data; its place after the two buses is what tells the peer
    // that they are complete.
    EXPECT_EQ(calls[5]->getArgumentCount(), 0u);
    // Bytes travel as the link's byte array, every bit kept.
    ASSERT_EQ(calls[6]->getArgumentCount(), 1u);
    auto* bytes = dynamic_cast<proto::ByteArrayProtocolValue*>(calls[6]->getArgument(0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->getValue(), (std::vector<int8_t>{-1, 0, 127, -128}));
}

// The engine's output indices reach the user interface without changing
// the engine's copy; the user interface's echo applies them.
TEST_F(PluginDeviceLink, RecordedOutputIndicesAreStoredWhenTheEchoArrives)
{
    // Reaches the first output chain by static_cast. That is valid because the served container
    // holds plug-in output chains, which the mirroring test proves with a dynamic_cast.
    const auto leftChain = [](DeviceChain* chain) {
        return static_cast<zrv::core::PluginOutputNestedDeviceChain*>(
            vst2Contents(chain)->getOutputChains()->getNestedDeviceChain(0));
    };
    onChain([&](DeviceChain* chain) { leftChain(chain)->setOutputIndices({4, 5}); });
    // First half of the round trip: the change the engine recorded has to show up in the peer's
    // own copy of the chain.
    ASSERT_TRUE(waitForPeer<standin::zrv::core::DeviceChain>([](standin::zrv::core::DeviceChain* chain) {
        auto* device = static_cast<standin::zrv::core::Vst2PluginDevice*>(chain->getDevice(0));
        auto* contents = static_cast<standin::zrv::core::Vst2PluginDeviceContents*>(device->getDeviceContents());
        auto* left = static_cast<standin::zrv::core::PluginOutputNestedDeviceChain*>(
            contents->getOutputChains()->getNestedDeviceChain(0));
        return left->getOutputIndices() == std::vector<int32_t>{4, 5};
    })) << mPeer->mirror().json();
    // Checked after the peer has the new value, so the old {0, 1} is not just a matter of timing:
    // recording really leaves the engine's array as it was.
    onChain([&](DeviceChain* chain) {
        EXPECT_EQ(leftChain(chain)->getOutputIndices(), (std::vector<int32_t>{0, 1})) << "recorded, not stored";
    });
    // The test plays the user interface's part and sends the value back as an ordinary attribute
    // change. This is the step that makes the engine store it.
    ASSERT_TRUE(send(build::attribute<proto::Int32ArrayValueChangeRequest>(mDocument.outputLeft, kOutputIndices,
                                                                           std::vector<int32_t>{4, 5})));
    EXPECT_TRUE(waitForEngine<DeviceChain>([&](DeviceChain* chain) {
        return leftChain(chain)->getOutputIndices() == std::vector<int32_t>{4, 5};
    }));
    // With the echo applied, both sides hold {4, 5} and the documents agree again.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
