// The engine-configuration document through the link: the stand-in peer
// serves it from the peer side of the same schema, the engine's client
// mirrors it into the engine's classes. What the engine sends arrives as the
// reduction buffer merges it, the peer's changes reach the settings, values
// beyond a member's range are refused at the link's edge, the restart can
// be asked for from any thread, and crash_engine ends a child process with
// its crash report.

#include "EngineConfigurationModels.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "engine/model/engine_configuration/RestartEngineAction.h"
#include "engine/model/engine_configuration/TarsolaSettings.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Assert.h"
#include "base/core/system/CrashReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::lineCount;
using ostrel::core::Model;
using ostrel::core::ModelObject;
using zrv::engine_configuration::EngineConfiguration;
using zrv::engine_configuration::TarsolaSettings;
namespace build = standin::build;
namespace proto = ostrel::protocol;
namespace settings = zrv::engine_configuration::settings;

// Object ids of the served document and member and operation ids.
constexpr int32_t kConfiguration = 1, kTarsola = 5;
// Member ids are the numbers in parentheses in the document text below, as in fade_ms(2544). A
// change request names its member by this number alone, so the two must agree.
constexpr int32_t kActiveId = 863, kDebugPluginHost = 10420, kStepMs = 2543, kFadeMs = 2544, kSoloSubband = 2550,
                  kFadeTime = 7546;
// Operation ids, which do not occur in the document text: crash_engine is sent by the peer, the
// other two are looked for among the requests that the engine sends.
constexpr int32_t kCrashEngine = 4797, kRestartEngine = 7256, kOpenedAudioDevice = 9669;

// The tests compare against these literals (-21, 5.5, 3, 120, 4194305), and the range and step
// tests start from them, so a value changed here needs its expectations changed too.
const char* const kDocument = R"json({
	class : "zorva_engine_configuration.engine_configuration(415)",
	object_id : 1,
	data :
	{
		"managed_object_ID(14)" : 1,
		"preferences(5480)" :
		{
			class : "zorva_preferences.preferences(722)",
			object_id : 2,
			data :
			{
				"managed_object_ID(14)" : 2,
				"audio_preferences(3462)" :
				{
					class : "zorva_preferences.audio_preferences(734)",
					object_id : 3,
					data : { "managed_object_ID(14)" : 3, "configured_audio_host_apis(3486)" : [] }
				},
				"midi_preferences(3463)" :
				{
					class : "zorva_preferences.midi_preferences(733)",
					object_id : 4,
					data : { "managed_object_ID(14)" : 4 }
				}
			}
		},
		"active_document_service_id(863)" : -1,
		"plugin_host_executable_64(912)" : "/opt/vantor/VantorPluginHost64",
		"recording_correction_offset(5329)" : -21,
		"always_play_metronome_during_pre_roll(5385)" : true,
		"tarsola_settings(2538)" :
		{
			class : "zorva_engine_configuration.tarsola_settings(622)",
			object_id : 5,
			data :
			{
				"managed_object_ID(14)" : 5,
				"step_ms(2543)" : 25.0,
				"onset_extend_ms(3786)" : 20.0,
				"fade_ms(2544)" : 5.5,
				"solo_subband(2550)" : 3,
				"uhd_filterlen(7541)" : 2.0,
				"uhd_enable_amplifier(7545)" : false,
				"uhd_fade_time(7546)" : 120
			}
		},
		"should_check_document_invariants(5368)" : true,
		"native_parent_window_handle(7435)" : 4194305,
		"should_trace_in_plugin_host(10418)" : true,
		"should_debug_plugin_host(10420)" : true,
		"play_partial_notes(10630)" : true
	}
})json";

using engconftest::engineModel;
using engconftest::peerModel;
using modeltests::waitUntil;

// The project switches the configuration ran, on the model thread.
std::atomic<int32_t> gSwitches{0};
// Atomic because the model thread writes and the test thread reads. Neither variable is reset
// between tests, so a test has to compare the count with one it took itself.
std::atomic<int32_t> gLastSwitch{0};
// Stores the id before raising the count: a test that has seen the new count then also reads the
// id that belongs to it.
void recordSwitch(EngineConfiguration&, int32_t id)
{
    gLastSwitch = id;
    ++gSwitches;
}

// Serves the document and, once the engine has read it, runs the client's
// logged-in step: becomeCurrent.
class EngineConfigurationLink : public ::testing::Test {
protected:
    // The switch hook is installed before the link exists, because becomeCurrent in the last step
    // already runs a switch that the hook has to record.
    void SetUp() override
    {
        EngineConfiguration::setProjectSwitch(&recordSwitch);
        engineModel();
        // The document is read with the peer's model, while the engine's side gets its own, so the
        // same data ends up in two sets of classes.
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(kDocument, peerModel()).get(), peerModel(),
                                                           engineModel());
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        // Makes the configuration the one that EngineConfiguration::current returns, which
        // postRestartEngineAction depends on.
        onEngine([](EngineConfiguration* c, TarsolaSettings*) { c->becomeCurrent(); });
    }

    void TearDown() override
    {
        // The link goes first, so that no change still arriving over it meets a hook already taken
        // away. After a test that closed the link itself, the reset does nothing.
        mLink.reset();
        EngineConfiguration::setProjectSwitch(nullptr);
    }

    // Hands f the root and its settings object, both cast to the engine's own classes and not
    // null. A failed ASSERT leaves only the inner lambda: f is skipped, the failure is recorded,
    // and the calling test goes on. The captures are references to locals, so f must have run by
    // the time this returns.
    void onEngine(const std::function<void(EngineConfiguration*, TarsolaSettings*)>& f)
    {
        mLink->onEngine([&](ModelObject* root) {
            auto* c = dynamic_cast<EngineConfiguration*>(root);
            ASSERT_NE(c, nullptr) << "the engine's own class";
            auto* t = dynamic_cast<TarsolaSettings*>(c->getTarsolaSettings());
            ASSERT_NE(t, nullptr);
            f(c, t);
        });
    }

    // Asks done again on each poll, with the object in hand rather than a copy. The result starts
    // at false each time, so a round in which f was skipped counts as not done yet.
    bool waitForEngine(const std::function<bool(EngineConfiguration*, TarsolaSettings*)>& done)
    {
        return waitUntil([&] {
            bool result = false;
            onEngine([&](EngineConfiguration* c, TarsolaSettings* t) { result = done(c, t); });
            return result;
        });
    }

    // The asynchronous invocations received for one object.
    std::vector<proto::InvokeOperationRequest*> callsOn(int32_t objectId, std::vector<SmartPtr<proto::Request>>& keep)
    {
        // The returned pointers are bare and point into the requests that keep holds. They are
        // valid while keep lives and is not filled again, which is why the caller supplies it.
        keep = mLink->received();
        std::vector<proto::InvokeOperationRequest*> calls;
        for (const SmartPtr<proto::Request>& request : keep)
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(request.get());
                call && call->getObjectIdAttribute() == objectId)
                calls.push_back(call);
        return calls;
    }

    // Ids in the order the requests were received, duplicates included. Plain numbers may outlive
    // the local keep, so this form suits polling.
    std::vector<int32_t> operationsOn(int32_t objectId)
    {
        std::vector<SmartPtr<proto::Request>> keep;
        std::vector<int32_t> ids;
        for (auto* call : callsOn(objectId, keep))
            ids.push_back(call->getOperationId());
        return ids;
    }

    std::unique_ptr<modeltests::DocumentLink> mLink;
    // Points into mLink and dangles once the link is reset.
    standin::DocumentPeer* mPeer = nullptr;
};

TEST_F(EngineConfigurationLink, AfterLoginEverySettingHoldsTheDocumentsValue)
{
    // Compares the whole document on both sides, so a member that has no setting of its own is
    // covered as well.
    EXPECT_EQ(mLink->engineJSON(), mPeer->mirror().json());
    EXPECT_EQ(settings::recordingCorrectionOffset.load(), -21);
    EXPECT_TRUE(settings::alwaysPlayMetronomeDuringPreRoll.load());
    EXPECT_TRUE(settings::shouldCheckDocumentInvariants.load());
    // No member of the document bears this name, yet the setting must be on after login.
    EXPECT_TRUE(settings::areEngineAssertionsEnabled.load());
    EXPECT_TRUE(settings::shouldTraceInPluginHost.load());
    EXPECT_TRUE(settings::shouldDebugPluginHost.load());
    EXPECT_TRUE(settings::playPartialNotes.load());
    EXPECT_EQ(settings::tarsolaOnsetExtendMs.load(), 20.0);
    EXPECT_EQ(settings::tarsolaFadeMs.load(), 5.5);
    EXPECT_EQ(settings::tarsolaSoloSubband.load(), 3);
    EXPECT_EQ(settings::tarsolaUhdFilterlen.load(), 2.0);
    EXPECT_FALSE(settings::tarsolaUhdEnableAmplifier.load());
    EXPECT_EQ(settings::tarsolaUhdFadeTime.load(), 120);
    // The variable starts at 0, so -1 shows that a switch has run, even though the document's
    // active id is -1.
    EXPECT_EQ(gLastSwitch.load(), -1) << "the logged-in step acts on the active id";
    onEngine([](EngineConfiguration* c, TarsolaSettings*) {
        EXPECT_EQ(EngineConfiguration::current(), c);
        EXPECT_EQ(c->getNativeParentWindowHandle(), 4194305);
    });
}

// restart_engine is reducible, the device report is not.
TEST_F(EngineConfigurationLink, RestartsBeforeAFlushArriveAsOneDeviceReportsEach)
{
    // All four calls are made in one run on the engine's side, with the restarts on either side of
    // a device report: they must merge although they are not neighbours.
    onEngine([](EngineConfiguration* c, TarsolaSettings*) {
        c->restartEngine();
        c->engineOpenedAudioDevice(44100, 512);
        c->restartEngine();
        c->engineOpenedAudioDevice(48000, 64);
    });
    // Three is one merged restart plus two device reports. The wait also ends on more than three,
    // and the exact counts are checked further down.
    ASSERT_TRUE(waitUntil([&] { return operationsOn(kConfiguration).size() >= 3; }));
    std::vector<SmartPtr<proto::Request>> keep;
    std::vector<int32_t> restarts;
    std::vector<std::vector<int32_t>> opened;
    for (auto* call : callsOn(kConfiguration, keep)) {
        if (call->getOperationId() == kRestartEngine) {
            EXPECT_EQ(call->getArgumentCount(), 0u);
            restarts.push_back(1);
        } else if (call->getOperationId() == kOpenedAudioDevice) {
            std::vector<int32_t> arguments;
            for (uint64_t i = 0; i < call->getArgumentCount(); ++i) {
                // The cast checks the type on the wire: an argument sent as another kind of value
                // gives null and fails here.
                auto* value = dynamic_cast<proto::Int32ProtocolValue*>(call->getArgument(i));
                ASSERT_NE(value, nullptr) << "an Int32";
                arguments.push_back(value->getValue());
            }
            opened.push_back(arguments);
        }
    }
    EXPECT_EQ(restarts.size(), 1u);
    // Checks order as well as content: 44100 with 512 was reported first and must arrive first.
    EXPECT_EQ(opened, (std::vector<std::vector<int32_t>>{{44100, 512}, {48000, 64}}));
}

TEST_F(EngineConfigurationLink, TheStoredDebugSwitchAppliedAgainRewritesTheSetting)
{
    // Changes the setting behind the document's back while the field stays true. The request then
    // carries the value the field already has, so the setting can return to true only if an equal
    // value is applied in full.
    settings::shouldDebugPluginHost.store(false);
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kConfiguration, kDebugPluginHost, true).get()));
    EXPECT_TRUE(waitUntil([] { return settings::shouldDebugPluginHost.load(); }));
    onEngine([](EngineConfiguration* c, TarsolaSettings*) { EXPECT_TRUE(c->getShouldDebugPluginHost()); });
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kConfiguration, kDebugPluginHost, false).get()));
    // Waits on the field, then reads the setting without a wait: the field is looked at on the
    // engine's side between changes, when the apply has finished both.
    EXPECT_TRUE(waitForEngine([](EngineConfiguration* c, TarsolaSettings*) { return !c->getShouldDebugPluginHost(); }));
    EXPECT_FALSE(settings::shouldDebugPluginHost.load());
    EXPECT_EQ(mLink->engineJSON(), mPeer->mirror().json());
}

// Unless VANTOR_ALLOW_CRASH_REQUESTS is 1, crash_engine is ignored and
// reported once, as the document root's crash request is; the link goes on.
TEST_F(EngineConfigurationLink, CrashEngineIsIgnoredAndReportedOnceUnlessAllowed)
{
    // Runs on over all three rounds, because the object's count of ignored requests does too: the
    // rounds end at 2, 4 and 6, and only the one ending at 2 expects the report.
    int sent = 0;
    for (const char* setting : {static_cast<const char*>(nullptr), "0", "yes"}) {
        SCOPED_TRACE(setting != nullptr ? setting : "unset");
        if (setting != nullptr)
            setenv("VANTOR_ALLOW_CRASH_REQUESTS", setting, 1);
        else
            unsetenv("VANTOR_ALLOW_CRASH_REQUESTS");
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i, ++sent)
            ASSERT_TRUE(mPeer->send(build::invoke(kConfiguration, kCrashEngine, {}).get()));
        // Both requests of the round must be handled before the capture ends, or their output
        // would fall into the next round.
        EXPECT_TRUE(waitForEngine([&](EngineConfiguration* c, TarsolaSettings*) {
            return c->getIgnoredCrashRequests() == static_cast<uint64_t>(sent);
        }));
        const std::string err = testing::internal::GetCapturedStderr();
        const size_t lines = err.find("Engine configuration: crash request ignored\n") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, sent == 2 ? 1u : 0u) << "reported the first time only: " << err;
    }
    unsetenv("VANTOR_ALLOW_CRASH_REQUESTS");
}

TEST_F(EngineConfigurationLink, TheActiveIdAppliedAgainLogsAndSwitchesAgain)
{
    // SetUp has already caused a switch, and earlier tests may have added more, so the test counts
    // from here.
    const int32_t before = gSwitches.load();
    ::testing::internal::CaptureStdout();
    // The document already holds -1, so a rising count shows that an equal id is not skipped.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kConfiguration, kActiveId, -1).get()));
    // Waits before the next send: with both under way the count could pass before + 1 between two
    // polls, and this equality would not be seen.
    EXPECT_TRUE(waitUntil([&] { return gSwitches.load() == before + 1; }));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kConfiguration, kActiveId, 3).get()));
    EXPECT_TRUE(waitUntil([&] { return gSwitches.load() == before + 2; }));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Set active project to -1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Set active project to 3\n"), std::string::npos) << out;
    EXPECT_EQ(gLastSwitch.load(), 3);
    onEngine([](EngineConfiguration* c, TarsolaSettings*) { EXPECT_EQ(c->getActiveDocumentServiceId(), 3); });
}

// step_ms is ignored, fade_ms reaches the stretcher and the field.
TEST_F(EngineConfigurationLink, ANewFadeReachesTheStretcherANewStepNothing)
{
    // The step goes first. Once the later fade has been seen the step has been handled too, so a
    // step_ms of 25.0 at the end means ignored, not merely late.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(kTarsola, kStepMs, 60.0).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(kTarsola, kFadeMs, 9.25).get()));
    EXPECT_TRUE(waitForEngine([](EngineConfiguration*, TarsolaSettings* t) { return t->getFadeMs() == 9.25; }));
    // Needs no wait: applyFadeMs writes the setting before the base stores the field that was
    // waited for.
    EXPECT_EQ(settings::tarsolaFadeMs.load(), 9.25);
    onEngine([](EngineConfiguration*, TarsolaSettings* t) { EXPECT_EQ(t->getStepMs(), 25.0); });
}

// Range ends are applied; beyond them the change is refused on one line and
// the link goes on.
TEST_F(EngineConfigurationLink, ChangesBeyondTheRangeAreRefusedAtTheEdge)
{
    ::testing::internal::CaptureStderr();
    // 100 and 401 lie one above the upper ends, 99 and 400, that follow. They are sent first, so
    // once the valid values are seen both refusals have been handled and their lines can be
    // counted. The peer's own copy must not take them, since the two documents are compared at the
    // end.
    ASSERT_TRUE(
        mPeer->sendUnapplied(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kSoloSubband, 100).get()));
    ASSERT_TRUE(mPeer->sendUnapplied(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kFadeTime, 401).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kSoloSubband, 99).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kFadeTime, 400).get()));
    const bool applied = waitForEngine([](EngineConfiguration*, TarsolaSettings* t) {
        return t->getSoloSubband() == 99 && t->getUhdFadeTime() == 400;
    });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    EXPECT_EQ(lineCount(reports), 2u) << reports;
    EXPECT_EQ(settings::tarsolaSoloSubband.load(), 99);
    EXPECT_EQ(settings::tarsolaUhdFadeTime.load(), 400);
    // The lower ends, -1 and 0, are valid values and must be applied like any other.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kSoloSubband, -1).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kTarsola, kFadeTime, 0).get()));
    EXPECT_TRUE(waitForEngine([](EngineConfiguration*, TarsolaSettings* t) {
        return t->getSoloSubband() == -1 && t->getUhdFadeTime() == 0;
    }));
    // A refused change must cost only itself: the client stays open, and both sides still hold the
    // same document.
    EXPECT_FALSE(mLink->client().isClosing());
    EXPECT_EQ(mLink->engineJSON(), mPeer->mirror().json());
}

TEST_F(EngineConfigurationLink, ARestartPostedFromAnotherThreadIsSentOnTheModelThread)
{
    // The join ends the posting thread before the wait begins, so the action cannot depend on that
    // thread still running. The list must equal a single restart, which also rules out a second
    // one.
    std::thread([] { zrv::engine_configuration::postRestartEngineAction(); }).join();
    EXPECT_TRUE(waitUntil([&] { return operationsOn(kConfiguration) == std::vector<int32_t>{kRestartEngine}; }));
}

// The configuration's object manager closes with the link: the restart has
// nowhere to go, and the document is released.
TEST_F(EngineConfigurationLink, AfterTheLinkClosesARestartGoesNowhere)
{
    // Closes the link in the middle of the test, so mPeer must not be used from here on. TearDown
    // copes with the empty pointer.
    mLink.reset();
    EXPECT_EQ(EngineConfiguration::current(), nullptr) << "the document was released";
    // No configuration is current, so this has to return without posting. The test passes if the
    // call comes back.
    zrv::engine_configuration::postRestartEngineAction();
}

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// content check in the test.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that allows crash requests serves itself the document
// and is sent crash_engine; it ends through the crash handler, which leaves
// the engine's report.
TEST(EngineConfigurationCrash, CrashEngineLeavesTheEnginesCrashReport)
{
    // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/engconf-crashXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A plain TEST without the fixture, so the parent has no link of its own open here. Only the
    // calling thread exists in the child after fork, which is why the child builds its link
    // itself.
    const pid_t pid = fork();
    if (pid == 0) {
        // The report files are looked for in this folder, so the child makes it the working
        // directory first. Each way out of the child is an _exit with its own code, which keeps it
        // from returning into the test runner: 90 for the folder, 91 for the login, 92 for
        // outliving the request.
        if (chdir(folder) != 0)
            _exit(90);
        // The tag becomes the base name of both report files and appears in the report's text. Tag
        // and handler must be in place before the crash request is sent.
        base::core::setProcessTag(String("VANTOR_ENGINE"));
        base::core::installUnhandledExceptionFilter(base::core::crashFilter);
        // Set in the child only, so the parent's environment stays as it was.
        setenv("VANTOR_ALLOW_CRASH_REQUESTS", "1", 1);
        engineModel();
        modeltests::DocumentLink link(standin::readJSON(kDocument, peerModel()).get(), peerModel(), engineModel());
        if (!link.loggedIn())
            _exit(91);
        link.peer().send(build::invoke(kConfiguration, kCrashEngine, {}).get());
        // Gives the request time to arrive and end the process. Reaching the next line means that
        // no crash came within 20 seconds.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        _exit(92);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells death by a signal from an ordinary exit, and prints the exit code in the second case,
    // so that 90, 91 or 92 names the step that failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string dir = folder;
    const std::string info = readFile(dir + "/VANTOR_ENGINE.info");
    // rfind with position 0 can match only at the start, so the file must begin with these two
    // lines; whatever follows them is left open.
    EXPECT_EQ(info.rfind("Unhandled Exception\nExceptionCode:0xc0000005\n", 0), 0u) << info;
    const std::string report = readFile(dir + "/VANTOR_ENGINE.mdmp");
    EXPECT_NE(report.find("Program tag: VANTOR_ENGINE"), std::string::npos);
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    // rmdir removes only an empty folder, so the two files go first. An ASSERT that fails above
    // returns early and leaves the folder behind, while a failed EXPECT still gets here.
    std::remove((dir + "/VANTOR_ENGINE.info").c_str());
    std::remove((dir + "/VANTOR_ENGINE.mdmp").c_str());
    rmdir(folder);
}

} // namespace
