// The preferences model through the link: the stand-in peer serves an
// engine configuration holding the preferences (the peer side of the same
// schema, none of the engine's classes), the engine's client mirrors it into
// the registered preferences model; what the back-ends report reaches the
// peer as the buffer merges it, the synchronous call waits for its answer
// within its bound, and what the engine must refuse is reported on one line
// each while the link goes on.

#include "engine/model/preferences/AsioAudioHostApi.h"
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/AudioPreferences.h"
#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/MidiPreferences.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/tests/model/RecordingObserver.h"
#include "engine/model/preferences/tests/model/TestEngineConfiguration.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/PreferencesModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "standin/zorva_preferences_test/ZorvaPreferencesTestModule.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"
#include "zorva_preferences/AudioIoDeviceConnectionState.h"
#include "zorva_preferences/AudioPreferencesClass.h"
#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/Preferences.h"

#include "ostrel/client/Client.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/PropertyValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/values/DoubleArrayProtocolValue.h"
#include "ostrel/protocol/values/Int32ArrayProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::Model;
using ostrel::core::ModelObject;
using zrv::preferences_test::TestEngineConfiguration;
namespace build = standin::build;
namespace proto = ostrel::protocol;
namespace prefs = zrv::preferences;

// Object ids of the served document (equal to its write order) and member ids.
constexpr int32_t kAudioPreferences = 3, kJack = 4, kJackDevice = 5, kConnection = 7, kWasapi = 8, kAsio = 9,
                  kFireface = 10;
// Members are addressed by the number that stands in parentheses in the served document: 3471 is
// the member of "input_count(3471)". The ids 3487, 5800 and 5793 do not occur there, so the
// selected host interface, the connection state and the output connections start out unset on both
// sides.
constexpr int32_t kSelectedHostApi = 3487, kHostApiName = 3513, kDeviceName = 3431, kInputCount = 3471,
                  kPortName = 5795, kConnectionState = 5800, kOutputConnections = 5793;

// The tests depend on the shape of this text. Objects are numbered 1 to 11 in the order they are
// written, so an object added in the middle shifts the later ids and the constants with them, and
// onEngine finds the three host interfaces by index: JACK 0, WASAPI 1, ASIO 2. The raw string
// needs its json delimiter because the text itself contains the sequence of a closing parenthesis
// and a quote, which would end a plain raw string.
const char* const kDocument = R"json({
	class : "zorva_preferences_test.test_engine_configuration(9101)",
	object_id : 1,
	data :
	{
		"managed_object_ID(14)" : 1,
		"preferences(9102)" :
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
					data :
					{
						"managed_object_ID(14)" : 3,
						"configured_audio_host_apis(3486)" :
						[
							{
								class : "zorva_preferences.jack_audio_host_api(1496)",
								object_id : 4,
								data :
								{
									"managed_object_ID(14)" : 4,
									"name(3513)" : "JACK",
									"audio_device(5482)" :
									{
										class : "zorva_preferences.jack_audio_io_device(1620)",
										object_id : 5,
										data :
										{
											"managed_object_ID(14)" : 5,
											"name(3431)" : "jack",
											"user_defined_audio_input_buses(4628)" :
											[
												{
													class : "zorva_preferences.user_defined_audio_bus(725)",
													object_id : 6,
													data :
													{
														"managed_object_ID(14)" : 6,
														"name(3417)" : "In 1",
														"bus_type(3418)" : 1,
														"channel_mapping(3419)" : { type : "byte[]", data : [0, 1] }
													}
												}
											],
											"audio_input_connections(5798)" :
											[
												{
													class : "zorva_preferences.audio_io_device_connection(1617)",
													object_id : 7,
													data :
													{
														"managed_object_ID(14)" : 7,
														"channel(5794)" : 0,
														"client_name(5823)" : "system",
														"port_name(5795)" : "capture_1"
													}
												}
											]
										}
									}
								}
							},
							{
								class : "zorva_preferences.wasapi_audio_host_api(1244)",
								object_id : 8,
								data :
								{
									"managed_object_ID(14)" : 8,
									"name(3513)" : "WASAPI"
								}
							},
							{
								class : "zorva_preferences.asio_audio_host_api(1494)",
								object_id : 9,
								data :
								{
									"managed_object_ID(14)" : 9,
									"name(3513)" : "ASIO",
									"configured_audio_devices(3510)" :
									[
										{
											class : "zorva_preferences.audio_io_device(724)",
											object_id : 10,
											data :
											{
												"managed_object_ID(14)" : 10,
												"name(3431)" : "Fireface",
												"identifier(5473)" : "ff-800",
												"input_count(3471)" : 8,
												"output_count(3472)" : 8
											}
										}
									],
									"selected_audio_device(3511)" : { object_ref : 10 }
								}
							}
						]
					}
				},
				"midi_preferences(3463)" :
				{
					class : "zorva_preferences.midi_preferences(733)",
					object_id : 11,
					data :
					{
						"managed_object_ID(14)" : 11,
						"controller_take_over_mode(7287)" : 3
					}
				}
			}
		}
	}
})json";

// The peer's model of the same modules.
Model* peerModel()
{
    // Built on the first call and held by the static pointer until the program ends, so the raw
    // pointer handed out stays valid for every test in the process.
    static const SmartPtr<Model> model = [] {
        const SmartPtr<Model> m(new Model());
        standin::addPreferencesModules(m.get());
        ostrel::core::addNewModule<standin::zrv::preferences_test::ZorvaPreferencesTestModule>(m.get());
        return m;
    }();
    return model.get();
}

using modeltests::waitUntil;

// The engine's objects of the served document, found on the model thread.
struct Engine {
    // Borrowed pointers, looked up again for each onEngine call; the objects belong to the
    // mirrored tree, and the tests touch them inside the callback.
    TestEngineConfiguration* configuration;
    prefs::AudioPreferences* audio;
    prefs::JackAudioHostApi* jack;
    // Null when the device is of another class: onEngine passes the result of the cast on without
    // a check, and the mirror test asserts it. The same holds for wasapi.
    prefs::ConnectableAudioIoDevice* jackDevice;
    prefs::WasapiAudioHostApi* wasapi;
    prefs::AsioAudioHostApi* asio;
    prefs::AudioIoDevice* fireface;
};

// Each test gets its own link, and with it a freshly served copy of the document, while the two
// models are shared by all tests. The test body sends as the peer and polls from its own thread;
// whatever it reads or calls on the engine's side goes through onEngine.
class PreferencesLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arguments of the call below are evaluated in no fixed order, so this separate call
        // is what makes the engine's model come up before the peer's in the first test.
        zrv::preferences_test::testModel();
        // The document read from the JSON is a temporary that lives until the end of this
        // statement, which covers the whole construction of the link.
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(kDocument, peerModel()).get(), peerModel(),
                                                           zrv::preferences_test::testModel());
        // A fatal failure in SetUp keeps the test body from running, so a body can rely on mPeer
        // and mClient being set.
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        mClient = &mLink->client();
    }

    // The link goes down here rather than in the fixture's destructor; mPeer and mClient point
    // into it and must not be used afterwards.
    void TearDown() override { mLink.reset(); }

    // Runs f on the engine's model thread, inside one batch.
    void onEngine(const std::function<void(const Engine&)>& f)
    {
        // A failed ASSERT returns from this lambda alone: the failure is recorded, f is skipped,
        // and the test body carries on after the call. Callers that need a result from f must
        // therefore start with a value that means failure.
        mLink->onEngine([&](ModelObject* root) {
            auto* configuration = dynamic_cast<TestEngineConfiguration*>(root);
            ASSERT_NE(configuration, nullptr) << "the engine's own class";
            auto* audio =
                dynamic_cast<prefs::AudioPreferences*>(configuration->getPreferences()->getAudioPreferences());
            ASSERT_NE(audio, nullptr);
            // The indices 0 to 2 are read below, so the count is checked first.
            ASSERT_EQ(audio->getConfiguredAudioHostApiCount(), 3u);
            auto* jack = dynamic_cast<prefs::JackAudioHostApi*>(audio->getConfiguredAudioHostApi(0));
            auto* asio = dynamic_cast<prefs::AsioAudioHostApi*>(audio->getConfiguredAudioHostApi(2));
            ASSERT_NE(jack, nullptr);
            ASSERT_NE(asio, nullptr);
            f(Engine{configuration, audio, jack, dynamic_cast<prefs::ConnectableAudioIoDevice*>(jack->getAudioDevice()),
                     dynamic_cast<prefs::WasapiAudioHostApi*>(audio->getConfiguredAudioHostApi(1)), asio,
                     asio->getConfiguredAudioDevice(0)});
        });
    }

    std::string engineJSON() { return mLink->engineJSON(); }

    bool waitForEngine(const std::function<bool(const Engine&)>& done)
    {
        // Each attempt is a batch of its own, which leaves the model thread free between attempts
        // to apply what the peer has sent. The predicate may run many times and should only look.
        // Because result starts as false, an attempt whose lookup fails counts as "not yet".
        return waitUntil([&] {
            bool result = false;
            onEngine([&](const Engine& e) { result = done(e); });
            return result;
        });
    }

    // Returned by value, so a loop over received() walks a list that does not grow while more
    // requests arrive.
    std::vector<SmartPtr<proto::Request>> received() const { return mLink->received(); }

    // The asynchronous invocations received for one object, as operation ids.
    std::vector<int32_t> callsOn(int32_t objectId) const
    {
        // Ids keep the order of arrival and repeated calls stay in the list; the tests compare
        // both order and number.
        std::vector<int32_t> ids;
        for (const SmartPtr<proto::Request>& request : received())
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(request.get());
                call && call->getObjectIdAttribute() == objectId)
                ids.push_back(call->getOperationId());
        return ids;
    }

    // Owns the peer and the client that the two pointers below refer to.
    std::unique_ptr<modeltests::DocumentLink> mLink;
    standin::DocumentPeer* mPeer = nullptr;
    modeltests::EngineClient* mClient = nullptr;
};

// Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1, an
// empty string 0.
size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST_F(PreferencesLink, TheTreeIsMirroredIntoTheEnginesClasses)
{
    // Compares the two trees as text, which covers every member that is written; the checks below
    // add what the text cannot show, namely the classes of the engine's objects and the identity
    // of references.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
    onEngine([](const Engine& e) {
        ASSERT_NE(e.jackDevice, nullptr);
        EXPECT_NE(dynamic_cast<prefs::JackAudioIoDevice*>(e.jackDevice), nullptr);
        ASSERT_EQ(e.jackDevice->getAudioInputConnectionCount(), 1u);
        EXPECT_EQ(e.jackDevice->getAudioInputConnection(0)->getPortName(), String("capture_1"));
        // The document gives the selection as a reference to object 10; it has to resolve to the
        // very object in the device list, not to an equal copy.
        EXPECT_EQ(e.asio->getSelectedAudioDevice(), e.fireface);
        EXPECT_NE(e.wasapi, nullptr);
        // Neither this flag nor the transport one below is in the document, so both show the
        // values a new object starts with.
        EXPECT_TRUE(e.wasapi->getAlwaysUseDefaultDevice());
        EXPECT_TRUE(e.jack->getShouldBeTransportSyncMaster());
    });
    EXPECT_EQ(prefs::MidiPreferences::controllerTakeOverModeSetting(), 3) << "published when the mirror was read";
}

// Two change notices before a flush go out as one; the port listing goes out
// as sent, each call once.
TEST_F(PreferencesLink, ThePortListingArrivesInOrderAndTheChangeNoticeOnce)
{
    // All seven calls run in one batch. The second change notice sits in the middle of the
    // listing, so merging it must not disturb the calls around it.
    onEngine([](const Engine& e) {
        e.jack->clientsOrPortsChanged();
        e.jack->beginDefineClientsAndPorts();
        e.jack->addAudioOutputPort(String("system"), String("playback_1"));
        e.jack->addAudioOutputPort(String("system"), String("playback_2"));
        e.jack->clientsOrPortsChanged();
        e.jack->addAudioInputPort(String("system"), String("capture_1"));
        e.jack->endDefineClientsAndPorts();
    });
    // Seven calls become six requests: one change notice, the begin, three ports and the end.
    ASSERT_TRUE(waitUntil([&] { return callsOn(kJack).size() >= 6; }));
    std::vector<int32_t> calls = callsOn(kJack);
    // 5815 is the change notice. Its place among the other calls is left open, so it is counted
    // and then taken out before the order of the rest is compared.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 5815), 1);
    calls.erase(std::remove(calls.begin(), calls.end(), 5815), calls.end());
    // Begin, two output ports, one input port, end: the output ports share operation 5790, the
    // input port has 5799.
    EXPECT_EQ(calls, (std::vector<int32_t>{5789, 5790, 5790, 5799, 5791}));
    std::vector<std::string> ports;
    // The port calls are the ones with two arguments, client name and port name, so the argument
    // count picks them out and argument 1 is the port.
    for (const SmartPtr<proto::Request>& request : received())
        if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(request.get());
            call && call->getArgumentCount() == 2)
            ports.push_back(dynamic_cast<proto::StringProtocolValue*>(call->getArgument(1))->getValue().toStdString());
    EXPECT_EQ(ports, (std::vector<std::string>{"playback_1", "playback_2", "capture_1"}));
}

// The setters hand every report to the client: an enumeration change is never
// merged, so an unchanged state still goes out; the reduction buffer sends a
// channel count only when it differs from the one held.
TEST_F(PreferencesLink, ReportsOfUnchangedValuesReachTheBuffer)
{
    // The count of 8 equals the one in the document and must not go out, while both equal state
    // reports must.
    onEngine([](const Engine& e) {
        auto* connection = e.jackDevice->getAudioInputConnection(0);
        connection->setConnectionState(prefs::AudioIoDeviceConnectionState::not_connected());
        connection->setConnectionState(prefs::AudioIoDeviceConnectionState::not_connected());
        e.fireface->setInputCount(8);
    });
    // A separate batch with a differing count. Its arrival also tells the test when to look, since
    // it was reported after everything in the first batch.
    onEngine([](const Engine& e) { e.fireface->setInputCount(4); });
    // Collects the changes of one member of one object in order of arrival; the results keep the
    // general request type, so callers cast to the kind of change they expect.
    const auto arrived = [&](int32_t objectId, int32_t member) {
        std::vector<SmartPtr<proto::Request>> out;
        for (const SmartPtr<proto::Request>& request : received())
            if (auto* change = dynamic_cast<proto::PropertyValueChangeRequest*>(request.get());
                change && change->getObjectIdAttribute() == objectId && change->getPropertyId() == member)
                out.push_back(request);
        return out;
    };
    // Had the 8 been sent, it would sit in front of the 4 and the count check below would find two
    // entries.
    ASSERT_TRUE(waitUntil([&] { return !arrived(kFireface, kInputCount).empty(); }));
    const auto states = arrived(kConnection, kConnectionState);
    // Fatal, so that the loop below cannot pass by having nothing to check.
    ASSERT_EQ(states.size(), 2u);
    for (const auto& state : states) {
        auto* change = dynamic_cast<proto::EnumValueChangeRequest*>(state.get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getEnumValueId(), 0);
    }
    const auto counts = arrived(kFireface, kInputCount);
    ASSERT_EQ(counts.size(), 1u) << "the held count is not sent again";
    EXPECT_EQ(dynamic_cast<proto::Int32ValueChangeRequest*>(counts[0].get())->getValue(), 4);
}

TEST_F(PreferencesLink, SupportedSampleRatesTravelAsOneArrayAlsoWhenEmpty)
{
    onEngine([](const Engine& e) {
        // An empty list still has to travel, as an array of length zero; otherwise the peer would
        // keep the rates of an earlier report.
        e.fireface->setSupportedSampleRates({});
        e.fireface->setSupportedBlockSizes(256, {64, 128, 256});
    });
    ASSERT_TRUE(waitUntil([&] { return callsOn(kFireface).size() >= 2; }));
    // 5664 carries the sample rates and 5663 the block sizes, in the order of the two setter
    // calls.
    EXPECT_EQ(callsOn(kFireface), (std::vector<int32_t>{5664, 5663}));
    for (const SmartPtr<proto::Request>& request : received()) {
        auto* call = dynamic_cast<proto::InvokeOperationRequest*>(request.get());
        if (!call || call->getObjectIdAttribute() != kFireface)
            continue;
        if (call->getOperationId() == 5664) {
            ASSERT_EQ(call->getArgumentCount(), 1u);
            auto* rates = dynamic_cast<proto::DoubleArrayProtocolValue*>(call->getArgument(0));
            ASSERT_NE(rates, nullptr);
            EXPECT_TRUE(rates->getValue().empty());
        } else {
            // The first argument stands for the single size, 256 here; the list is the second.
            ASSERT_EQ(call->getArgumentCount(), 2u);
            auto* sizes = dynamic_cast<proto::Int32ArrayProtocolValue*>(call->getArgument(1));
            ASSERT_NE(sizes, nullptr);
            EXPECT_EQ(sizes->getValue(), (std::vector<int32_t>{64, 128, 256}));
        }
    }
}

// The listing operations of the combined and the separated host interfaces
// share keys, not ids.
TEST_F(PreferencesLink, AListingGoesOutWithTheIdOfItsClass)
{
    onEngine([](const Engine& e) {
        e.wasapi->beginAddingSelectableDevicesFromEngine();
        e.asio->beginAddingSelectableDevicesFromEngine();
    });
    // The ASIO call was made last, so once it has arrived the WASAPI call is expected to be there
    // too.
    ASSERT_TRUE(waitUntil([&] { return !callsOn(kAsio).empty(); }));
    EXPECT_EQ(callsOn(kWasapi), std::vector<int32_t>{5670});
    EXPECT_EQ(callsOn(kAsio), std::vector<int32_t>{5646});
}

// A device's name and a connection's port are fixed: the peer's changes are
// refused at the link's edge, one line each; a host interface's name is
// applied.
TEST_F(PreferencesLink, FixedNamesAreRefusedAndAHostInterfacesNameApplies)
{
    ::testing::internal::CaptureStderr();
    // The two refused changes go out through sendUnapplied and the accepted one through send,
    // because the JSON comparison at the end holds only if the peer's own mirror keeps the old
    // names where the engine does.
    ASSERT_TRUE(mPeer->sendUnapplied(
        build::attribute<proto::StringValueChangeRequest>(kFireface, kDeviceName, String("Other")).get()));
    ASSERT_TRUE(mPeer->sendUnapplied(
        build::attribute<proto::StringValueChangeRequest>(kConnection, kPortName, String("capture_9")).get()));
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::StringValueChangeRequest>(kAsio, kHostApiName, String("ASIO 2")).get()));
    // The accepted change is sent last, so when its name shows up the two before it have been
    // dealt with and their lines are in the captured output.
    const bool applied = waitForEngine([](const Engine& e) { return e.asio->getName() == String("ASIO 2"); });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    // Any further line on stderr would fail this as well, so the accepted change must be silent.
    EXPECT_EQ(lineCount(reports), 2u) << reports;
    // A refused change is no reason to drop the connection.
    EXPECT_FALSE(mClient->isClosing());
    onEngine([](const Engine& e) {
        EXPECT_EQ(e.fireface->getName(), String("Fireface"));
        EXPECT_EQ(e.jackDevice->getAudioInputConnection(0)->getPortName(), String("capture_1"));
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// The synchronous call answers what the peer answers; a peer that holds its
// answer past the bound gets null and a log line, and its late answer is
// dropped rather than taken for the next call's.
TEST_F(PreferencesLink, HostApiFailedToLoadWaitsForTheAnswerWithinItsBound)
{
    // Guards holding and answered, which the responder and the test use from different threads.
    std::mutex lock;
    std::condition_variable released;
    bool holding = false;
    int answered = 0;
    mPeer->setResponder([&](proto::SyncInvokeOperationRequest* call) {
        std::unique_lock<std::mutex> guard(lock);
        // While holding is set the responder stays here with the mutex released, so the test can
        // still take the lock to clear the flag.
        released.wait(guard, [&] { return !holding; });
        ++answered;
        auto* reason = dynamic_cast<proto::StringProtocolValue*>(call->getArgument(0));
        // The reason is echoed in the answer, which lets each caller tell its own answer from
        // another call's.
        const String answer = String("seen ") + (reason ? reason->getValue() : String("?"));
        return SmartPtr<ModelObject>(build::value<proto::StringProtocolValue>(answer).get());
    });
    // The call is made on the model thread, which is blocked until the answer arrives or the bound
    // runs out. A missing reply is turned into the text "null"; no real answer can look like that,
    // since each begins with "seen ".
    const auto ask = [&](const char* reason) {
        SmartPtr<base::core::Object> reply;
        onEngine([&](const Engine& e) {
            const SmartPtr<base::core::Object> argument(new base::core::Value<String>(String(reason)));
            reply = mClient->invokeOperationSync(
                e.audio, e.audio->getClassDefinition()->getHostApiFailedToLoadOperationDefinition(), argument.get());
        });
        auto* text = dynamic_cast<base::core::Value<String>*>(reply.get());
        return text == nullptr ? std::string("null") : text->getValue().toStdString();
    };

    EXPECT_EQ(ask("first"), "seen first");
    // The first ask brought answered to 1. The count is read straight after the call, in the same
    // batch, so finding 2 shows that the method did not return before the peer had answered.
    onEngine([&](const Engine& e) {
        e.audio->hostApiFailedToLoad(String("no driver"));
        const std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(answered, 2) << "the sender returns once the peer has answered";
    });

    // A short bound keeps the test quick; the number also appears in the log line checked below.
    mClient->setSyncCallTimeout(200);
    {
        // The inner scope gives the lock back before the next call; the responder needs it to look
        // at the flag.
        const std::lock_guard<std::mutex> guard(lock);
        holding = true;
    }
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("held"), "null");
    // The clock is read before the call, so the measured time includes the whole wait and cannot
    // fall below the bound. An earlier return would mean null came from something other than the
    // timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    {
        const std::lock_guard<std::mutex> guard(lock);
        // From here the responder can finish the held call, whose answer now comes to a caller
        // that has already given up.
        holding = false;
    }
    released.notify_all();
    // The usual bound is restored before the next call, which has to wait while the peer first
    // finishes the held one.
    mClient->setSyncCallTimeout(ostrel::client::Client::SYNC_CALL_TIMEOUT_MILLIS);
    // If the late answer were taken for this call, the text would be "seen held".
    EXPECT_EQ(ask("after"), "seen after");
    // The capture runs until after the last call, because the second message is written when the
    // late answer arrives, not when the call times out.
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reports.find("No answer to the synchronous call of host_api_failed_to_load within 200 ms"),
              std::string::npos)
        << reports;
    EXPECT_NE(reports.find("Ignored the late answer of a synchronous call that gave up waiting"), std::string::npos)
        << reports;
    EXPECT_FALSE(mClient->isClosing());
}

// A selection from the peer has the engine configuration load, also for the
// host interface already selected, and never while a device is open.
TEST_F(PreferencesLink, ASelectionFromThePeerRunsTheLoadStep)
{
    ASSERT_TRUE(mPeer->send(build::pointerToObject(kAudioPreferences, kSelectedHostApi, kAsio).get()));
    EXPECT_TRUE(waitForEngine([](const Engine& e) { return e.configuration->loads.load() == 1; }));
    // The same pointer again: the value does not change, yet the load count must go from 1 to 2.
    ASSERT_TRUE(mPeer->send(build::pointerToObject(kAudioPreferences, kSelectedHostApi, kAsio).get()));
    EXPECT_TRUE(waitForEngine([](const Engine& e) { return e.configuration->loads.load() == 2; }));
    onEngine([](const Engine& e) {
        EXPECT_EQ(e.audio->getSelectedAudioHostApi(), e.asio);
        // Set on the model thread, before the next selection is sent, so the engine finds the
        // device open when it handles that selection.
        e.configuration->deviceOpen = true;
    });
    ASSERT_TRUE(mPeer->send(build::pointerToObject(kAudioPreferences, kSelectedHostApi, kWasapi).get()));
    // The selection itself still applies while a device is open; waiting for it ensures that the
    // load count is read after the change was handled.
    EXPECT_TRUE(waitForEngine([](const Engine& e) { return e.audio->getSelectedAudioHostApi() == e.wasapi; }));
    onEngine([](const Engine& e) { EXPECT_EQ(e.configuration->loads.load(), 2); });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// Connections the peer inserts and removes: without an open device only the
// list changes; with one, the device sees each after the list.
TEST_F(PreferencesLink, ConnectionEditsFromThePeerReachTheOpenDevice)
{
    // Builds one connection as JSON. Its object_id of 1 counts within this snippet, while the
    // managed id passed in, 20 or 21, must not clash with the ids 1 to 11 of the served document.
    const auto connection = [](int32_t id, const char* port) {
        return std::string(R"j({ class : "zorva_preferences.audio_io_device_connection(1617)", object_id : 1,
            data : { "managed_object_ID(14)" : )j") +
               std::to_string(id) +
               R"j(, "channel(5794)" : 1, "client_name(5823)" : "system", "port_name(5795)" : ")j" + port + "\" } }";
    };
    // The document lists no output connections, so this insertion at index 0 starts the list. No
    // observer is set yet, and the record at the end must not show playback_1 being connected.
    ASSERT_TRUE(
        mPeer->send(build::insertFromJSON(kJackDevice, kOutputConnections, 0, connection(20, "playback_1")).get()));
    EXPECT_TRUE(waitForEngine([](const Engine& e) { return e.jackDevice->getAudioOutputConnectionCount() == 1; }));
    std::unique_ptr<zrv::preferences_test::RecordingObserver> observer;
    onEngine([&](const Engine& e) {
        EXPECT_EQ(e.jackDevice->getAudioOutputConnection(0)->getParent(), e.jackDevice);
        // Created and set within one batch, so no edit from the peer can fall between the two
        // steps.
        observer = std::make_unique<zrv::preferences_test::RecordingObserver>(e.jackDevice);
        e.jackDevice->setDeviceObserver(observer.get());
    });
    ASSERT_TRUE(
        mPeer->send(build::insertFromJSON(kJackDevice, kOutputConnections, 1, connection(21, "playback_2")).get()));
    // The list goes from playback_1 to playback_1, playback_2 and then to playback_2: index 0
    // removes the connection made before the observer was set.
    ASSERT_TRUE(mPeer->send(build::deleteItem(kJackDevice, kOutputConnections, 0).get()));
    // The count alone would not do, as it is 1 before either edit has arrived; the port name tells
    // the final state from the starting one.
    EXPECT_TRUE(waitForEngine([](const Engine& e) {
        return e.jackDevice->getAudioOutputConnectionCount() == 1 &&
               e.jackDevice->getAudioOutputConnection(0)->getPortName() == String("playback_2");
    }));
    onEngine([&](const Engine& e) {
        // The device holds a plain pointer to the observer, which is destroyed when the test body
        // ends, before TearDown takes the link down. It must be detached first.
        e.jackDevice->setDeviceObserver(nullptr);
        // The last words of each entry describe the list at the moment of the call: the new
        // connection is already in it and attached, the removed one is already out.
        EXPECT_EQ(observer->calls, (std::vector<std::string>{"connectOutput system:playback_2 listed attached",
                                                             "disconnectOutput system:playback_1 gone"}));
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
