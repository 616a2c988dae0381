// The simulated endpoints as a client sees them through Wasapi.h: events
// and waits, the endpoint file, the render stream's buffer rules and clock,
// injected results and invalidation.

#include "platform/wasapi/SimulatedEndpoints.h"
#include "platform/wasapi/Wasapi.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::wasapi;

// A counted reference released at the end of the scope.
template <typename T>
struct Held {
    // Null until a call stores a reference through out(). The struct owns that one reference, so
    // pass it by reference: a copy would release the same reference a second time.
    T* p = nullptr;
    ~Held()
    {
        if (p != nullptr)
            p->Release();
    }
    T* operator->() const { return p; }
    // Lets a call that answers through void** fill p. T has to be the interface that the passed
    // iid names, since the cast checks nothing. Use it once per object: a second fill would
    // overwrite p without releasing the first reference.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Returns void and fills its argument because a failing ASSERT leaves the function with a bare
// return. That ends only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void makeEnumerator(Held<IMMDeviceEnumerator>& enumerator)
{
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                               enumerator.out()),
              S_OK);
}

// The simulated endpoints are shared by the whole process, so each test starts and ends with a
// reset. A test body's Held locals are gone before TearDown runs, so a nonzero liveObjects count
// there means a reference that was never released.
class Endpoints : public ::testing::Test {
protected:
    void SetUp() override { SimulatedEndpoints::reset(); }
    void TearDown() override
    {
        SimulatedEndpoints::reset();
        EXPECT_EQ(SimulatedEndpoints::liveObjects(), 0);
    }
    // A shared client of the endpoint, initialized with 16-bit stereo at
    // 48000 Hz (the endpoint's mix format) and an event.
    void makeClient(const char* id, Held<IAudioClient>& client)
    {
        // The enumerator and the device are released when this function returns, while the client
        // lives on in the caller. The client therefore has to work without them.
        Held<IMMDeviceEnumerator> enumerator;
        ASSERT_NO_FATAL_FAILURE(makeEnumerator(enumerator));
        Held<IMMDevice> device;
        // Widens char by char, which gives the right UTF-16 text only for ASCII ids.
        const std::u16string wide(id, id + std::strlen(id));
        ASSERT_EQ(enumerator->GetDevice(wide.c_str(), reinterpret_cast<IMMDevice**>(device.out())), S_OK);
        // Activation only: each test that streams calls Initialize, and SetEventHandle where it
        // needs one, on the client it gets back.
        ASSERT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.out()), S_OK);
    }
};

// At 48000 Hz the 960-frame buffer lasts 20 ms. The first period, 50000 units of 100 ns, is 5 ms
// or 240 frames, so a full buffer holds exactly four periods; the clock test counts on these
// numbers.
constexpr const char* kOut = "endpoint out render\nplain_mix_format pcm 2 48000 16\nshared_buffer 960\n"
                             "device_period 50000 30000\n";

// The derived fields must agree with the others: 2 channels of 16 bits make a 4-byte frame, and
// 48000 frames of 4 bytes make 192000 bytes per second. cbSize stays 0 from the initializer, as no
// extensible part follows.
WAVEFORMATEX pcm16()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 192000;
    return format;
}

TEST(Events, AutoResetLetsOneWaitThroughManualResetStaysSignalled)
{
    HANDLE automatic = CreateEventW(nullptr, 0, 0, nullptr);
    HANDLE manual = CreateEventW(nullptr, 1, 0, nullptr);
    // The order matters: when both are signalled the lower index is reported, so the auto-reset
    // event comes first.
    const HANDLE both[2] = {automatic, manual};
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    SetEvent(automatic);
    // Only the reported handle is reset. This wait uses up the auto-reset signal and leaves the
    // manual one, which the next wait then finds at index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_OBJECT_0) << "the first signalled handle";
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_OBJECT_0 + 1) << "the auto-reset one was reset";
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "manual reset stays signalled";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 5), WAIT_TIMEOUT);

    // A wait on two handles wakes on a signal from another thread.
    std::thread signaller([&] {
        // The pause makes it likely that the main thread is already blocked when the signal comes.
        // The result is the same if it is not, because a manual-reset event stays signalled until
        // the wait looks at it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(manual);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, INFINITE), WAIT_OBJECT_0 + 1);
    // The thread uses the handles by reference, so it must end before they are closed.
    signaller.join();

    const HANDLE bad[2] = {automatic, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, 0, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, both, 0, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, both, 1, 0), WAIT_FAILED) << "waiting for all is not offered";
    CloseHandle(automatic);
    CloseHandle(manual);
}

TEST_F(Endpoints, TheFileNamesEveryFaultWithItsLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case c :
         {Case{"state 1\n", "f:1: state before the first endpoint"},
          Case{"endpoint a render\nstate 3\n", "f:2: expected a state of 1, 2, 4 or 8"},
          Case{"endpoint a sideways\n", "f:1: expected render or capture: sideways"},
          Case{"endpoint a render\nproperty colour \"red\"\n", "f:2: unknown property: colour"},
          Case{"endpoint a render\n\n# note\nmix_format float 2 48000 12\n", "f:4: bits must be whole bytes"},
          Case{"endpoint a render\nlatency -1\n", "f:2: not a number in 0 .. 100000000: -1"},
          Case{"endpoint a render\nendpoint a capture\n", "f:2: endpoint listed twice: a"},
          Case{"endpoint a render\nproperty friendly_name \"open\n", "f:2: unterminated quote"},
          Case{"endpoint a render\nclient3 maybe\n", "f:2: expected yes or no: maybe"},
          Case{"endpoint a render\nfrobnicate\n", "f:2: unknown statement: frobnicate"}}) {
        SCOPED_TRACE(c.text);
        try {
            SimulatedEndpoints::loadText(c.text, "f");
            ADD_FAILURE() << "accepted";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.message);
        }
    }
    try {
        SimulatedEndpoints::loadFile("/nonexistent/endpoints.txt");
        ADD_FAILURE() << "accepted";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "/nonexistent/endpoints.txt:0: cannot be read");
    }
}

TEST_F(Endpoints, TheSharedFileListsItsEndpointsAndDefaults)
{
    // Loaded before the enumerator is made: with endpoints already configured, the file named by
    // the environment variable is not read and cannot change the counts below.
    SimulatedEndpoints::loadFile(VANTOR_WASAPI_ENDPOINT_FILE);
    Held<IMMDeviceEnumerator> enumerator;
    ASSERT_NO_FATAL_FAILURE(makeEnumerator(enumerator));
    for (const auto& [flow, expected] : std::vector<std::pair<EDataFlow, UINT>>{{eRender, 2}, {eCapture, 1}}) {
        Held<IMMDeviceCollection> endpoints;
        ASSERT_EQ(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE,
                                                 reinterpret_cast<IMMDeviceCollection**>(endpoints.out())),
                  S_OK);
        UINT count = 0;
        endpoints->GetCount(&count);
        EXPECT_EQ(count, expected);
    }
    Held<IMMDevice> speakers;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, reinterpret_cast<IMMDevice**>(speakers.out())),
              S_OK);
    LPWSTR id = nullptr;
    ASSERT_EQ(speakers->GetId(&id), S_OK);
    // The id is copied into a string for the comparison, so the caller's memory can be freed right
    // after it.
    EXPECT_EQ(std::u16string(id), u"{0.0.0.00000000}.{speakers}");
    CoTaskMemFree(id);
    Held<IPropertyStore> store;
    ASSERT_EQ(speakers->OpenPropertyStore(STGM_READ, reinterpret_cast<IPropertyStore**>(store.out())), S_OK);
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
    // pwszVal shares its storage with ulVal, so the type must be checked before the pointer is
    // read.
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_EQ(std::u16string(value.pwszVal), u"Speakers");
    PropVariantClear(&value);
    Held<IAudioClient> client;
    ASSERT_EQ(speakers->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.out()), S_OK);
    Held<IAudioClient3> client3;
    // QueryInterface hands out a reference of its own, which is why client3 has its own Held
    // beside client.
    EXPECT_EQ(client->QueryInterface(IID_IAudioClient3, client3.out()), S_OK);
    Held<IMMDevice> none;
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eCommunications, reinterpret_cast<IMMDevice**>(none.out())),
              E_NOTFOUND);
}

TEST_F(Endpoints, TheBufferRefusesTooLargeRequestsAndPlaysWhatWasReleasedInOrder)
{
    SimulatedEndpoints::loadText(kOut, "t");
    Held<IAudioClient> client;
    ASSERT_NO_FATAL_FAILURE(makeClient("out", client));
    const WAVEFORMATEX format = pcm16();
    // The requested duration is 0, so the 960 frames found below come from the endpoint's
    // shared_buffer statement. The stream is never started here: frames leave the buffer only
    // through the consume calls, which makes the test independent of timing.
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &format, nullptr),
              S_OK);
    UINT32 frames = 0;
    ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
    ASSERT_EQ(frames, 960u);
    Held<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(IID_IAudioRenderClient, render.out()), S_OK);
    SimulatedEndpoints::clearCapture("out", 1 << 20);

    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(961, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    EXPECT_EQ(render->ReleaseBuffer(4, 0), AUDCLNT_E_OUT_OF_ORDER) << "nothing held";
    // Frames numbered 1, 2, 3, ... in odd chunk sizes, with one silent
    // chunk, across several wraps of the ring.
    std::vector<int16_t> expected;
    // The 40 rounds write 8255 frames in all, within the 32767 that an int16_t can number. Many
    // more rounds would run past it.
    int16_t next = 1;
    for (int round = 0; round < 40; ++round) {
        // Chunks run from 100 to 322 frames. The first five fill 870 frames, so the sixth, of 285,
        // finds only 90 free: it must be refused until consume has made room, and it then runs
        // past the end of the 960-frame ring.
        const UINT32 chunk = 100 + 37 * static_cast<UINT32>(round % 7);
        UINT32 padding = 0;
        ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
        if (chunk > 960 - padding) {
            ASSERT_EQ(render->GetBuffer(chunk, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
        }
        while (chunk > 960 - padding) {
            SimulatedEndpoints::consume("out", 250);
            client->GetCurrentPadding(&padding);
        }
        // Succeeding here also shows that a refused GetBuffer holds nothing. The memory must be
        // contiguous for the whole chunk, as the loop below writes it straight through.
        ASSERT_EQ(render->GetBuffer(chunk, &data), S_OK);
        // The refused call gets the same pointer variable that the loop writes through next, so it
        // must leave data as it was.
        EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_OUT_OF_ORDER) << "one buffer at a time";
        // The silent chunk is still filled with its numbers but expected as zeros, so the flag has
        // to win over the written bytes. The numbering goes on through it.
        const bool silent = round == 5;
        for (UINT32 f = 0; f < chunk; ++f) {
            const int16_t value = next++;
            std::memcpy(data + 4 * f, &value, 2);
            std::memcpy(data + 4 * f + 2, &value, 2);
            expected.push_back(silent ? 0 : value);
            expected.push_back(silent ? 0 : value);
        }
        ASSERT_EQ(render->ReleaseBuffer(chunk, silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0), S_OK);
    }
    // Drains the buffer until nothing is left, so the capture holds every released frame.
    while (SimulatedEndpoints::consume("out", 333) != 0) {}
    const std::vector<uint8_t> played = SimulatedEndpoints::capture("out");
    // Must hold before the copy below, which writes played.size() bytes into samples. Here 8255
    // frames of 4 bytes make 33020.
    ASSERT_EQ(played.size(), expected.size() * 2);
    std::vector<int16_t> samples(expected.size());
    std::memcpy(samples.data(), played.data(), played.size());
    EXPECT_EQ(samples, expected);
}

TEST_F(Endpoints, AStartedStreamConsumesAPeriodPerEventAndCountsItsPosition)
{
    SimulatedEndpoints::loadText(kOut, "t");
    Held<IAudioClient> client;
    ASSERT_NO_FATAL_FAILURE(makeClient("out", client));
    const WAVEFORMATEX format = pcm16();
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &format, nullptr),
              S_OK);
    // The stream was initialized for event callbacks, so it cannot start without a handle. The
    // refusal must leave it stopped, as the later Start has to succeed.
    EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
    HANDLE event = CreateEventW(nullptr, 0, 0, nullptr);
    ASSERT_EQ(client->SetEventHandle(event), S_OK);
    Held<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(IID_IAudioRenderClient, render.out()), S_OK);
    Held<IAudioClock> clock;
    ASSERT_EQ(client->GetService(IID_IAudioClock, clock.out()), S_OK);
    UINT64 frequency = 0;
    ASSERT_EQ(clock->GetFrequency(&frequency), S_OK);
    EXPECT_EQ(frequency, 192000u) << "bytes per second";
    BYTE* data = nullptr;
    // Fills all four periods up front. Nothing is written afterwards, so every frame consumed
    // shows as a drop in padding.
    ASSERT_EQ(render->GetBuffer(960, &data), S_OK);
    ASSERT_EQ(render->ReleaseBuffer(960, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
    // Each signal stands for at least one consumed period, so three waits prove at least 720
    // frames. More may have gone by the time Stop is called, hence the lower bound and the
    // multiple of 240 below. The 5 seconds only keep a silent event from hanging the test.
    for (int period = 1; period <= 3; ++period)
        ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(client->Stop(), S_OK);
    // S_FALSE is a success code: stopping a stopped stream is no error.
    EXPECT_EQ(client->Stop(), S_FALSE);
    UINT32 padding = 0;
    // Padding, consumed frames and position are read after Stop, since on a running stream they
    // could change between the calls.
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    const uint64_t consumed = SimulatedEndpoints::consumedFrames("out");
    EXPECT_EQ(consumed % 240, 0u) << "whole periods of 5 ms";
    EXPECT_GE(consumed, 720u);
    EXPECT_EQ(padding, 960u - consumed);
    UINT64 position = 0;
    ASSERT_EQ(clock->GetPosition(&position, nullptr), S_OK);
    // The clock counts in the units of its frequency, here bytes: 720 consumed frames give
    // position 2880.
    EXPECT_EQ(position, consumed * 4);
    EXPECT_GE(SimulatedEndpoints::stream("out").underruns, 0);
    // The stopped stream no longer signals: the event can go.
    CloseHandle(event);
}

TEST_F(Endpoints, InjectedResultsCountTheirCallsAndKeepToTheirEndpoint)
{
    // Statements belong to the endpoint named before them, so the settings in kOut apply to out,
    // while other runs on the defaults.
    SimulatedEndpoints::loadText(std::string(kOut) + "endpoint other render\n", "t");
    // Lets one call on out pass and then fails the next two. The call on other in between must not
    // use up any of these counts.
    SimulatedEndpoints::setFailure(WasapiCall::GetDevicePeriod, E_FAIL, 2, "out", 1);
    Held<IAudioClient> out;
    Held<IAudioClient> other;
    ASSERT_NO_FATAL_FAILURE(makeClient("out", out));
    ASSERT_NO_FATAL_FAILURE(makeClient("other", other));
    REFERENCE_TIME d = 0;
    REFERENCE_TIME m = 0;
    EXPECT_EQ(out->GetDevicePeriod(&d, &m), S_OK) << "the first call passes";
    EXPECT_EQ(other->GetDevicePeriod(&d, &m), S_OK) << "another endpoint";
    EXPECT_EQ(out->GetDevicePeriod(&d, &m), E_FAIL);
    EXPECT_EQ(out->GetDevicePeriod(&d, &m), E_FAIL);
    EXPECT_EQ(out->GetDevicePeriod(&d, &m), S_OK) << "two times only";
    // A count of -1 never runs out, and without an endpoint name the result applies to both
    // endpoints.
    SimulatedEndpoints::setFailure(WasapiCall::GetMixFormat, hresult(0x88890010u), -1);
    WAVEFORMATEX* mix = nullptr;
    EXPECT_EQ(other->GetMixFormat(&mix), hresult(0x88890010u)) << "every endpoint, every time";
    EXPECT_EQ(out->GetMixFormat(&mix), hresult(0x88890010u));
    // Setting S_OK lifts the injection. Only after this does GetMixFormat hand out memory that
    // must be freed.
    SimulatedEndpoints::setFailure(WasapiCall::GetMixFormat, S_OK);
    ASSERT_EQ(out->GetMixFormat(&mix), S_OK);
    EXPECT_EQ(mix->wBitsPerSample, 16);
    CoTaskMemFree(mix);
}

TEST_F(Endpoints, APulledEndpointInvalidatesItsStreams)
{
    SimulatedEndpoints::loadText(kOut, "t");
    Held<IAudioClient> client;
    ASSERT_NO_FATAL_FAILURE(makeClient("out", client));
    const WAVEFORMATEX format = pcm16();
    // Without the event flag no handle is needed. The stream is initialized but never started, so
    // the errors below come from the endpoint's state and not from streaming.
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &format, nullptr), S_OK);
    Held<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(IID_IAudioRenderClient, render.out()), S_OK);
    ASSERT_TRUE(SimulatedEndpoints::setState("out", DEVICE_STATE_UNPLUGGED));
    UINT32 padding = 0;
    BYTE* data = nullptr;
    // Objects made before the endpoint went away can still be called and released; they answer
    // with the error.
    EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(render->GetBuffer(16, &data), AUDCLNT_E_DEVICE_INVALIDATED);
    Held<IAudioClient> again;
    Held<IMMDeviceEnumerator> enumerator;
    ASSERT_NO_FATAL_FAILURE(makeEnumerator(enumerator));
    Held<IMMDevice> device;
    // An unplugged endpoint is still found by its id, and only activating it fails. Once it is
    // removed, the lookup itself fails.
    ASSERT_EQ(enumerator->GetDevice(u"out", reinterpret_cast<IMMDevice**>(device.out())), S_OK);
    EXPECT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, again.out()), AUDCLNT_E_DEVICE_INVALIDATED);
    ASSERT_TRUE(SimulatedEndpoints::remove("out"));
    Held<IMMDevice> gone;
    EXPECT_EQ(enumerator->GetDevice(u"out", reinterpret_cast<IMMDevice**>(gone.out())), E_NOTFOUND);
    EXPECT_FALSE(SimulatedEndpoints::remove("out"));
}

// A notification client that records what it is told.
class Recorder final : public IMMNotificationClient {
public:
    // Refuses every interface, so the layer has to work with the pointer it was registered with.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    UINT AddRef() override { return static_cast<UINT>(++references); }
    // Counts but never deletes, because the recorder lives on the test's stack. The count starts
    // at 1 for the test itself, which lets the test see the reference the layer takes and gives
    // back.
    UINT Release() override { return static_cast<UINT>(--references); }
    HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override
    {
        seen.push_back("state " + narrow(id) + " " + std::to_string(state));
        return S_OK;
    }
    HRESULT OnDeviceAdded(LPCWSTR id) override
    {
        seen.push_back("added " + narrow(id));
        return S_OK;
    }
    HRESULT OnDeviceRemoved(LPCWSTR id) override
    {
        seen.push_back("removed " + narrow(id));
        return S_OK;
    }
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override
    {
        // The enums print as numbers, so multimedia render reads "default 0 1". The id is null
        // when no default is left, and it must be checked first because narrow reads through it.
        seen.push_back("default " + std::to_string(flow) + " " + std::to_string(role) + " " +
                       (id == nullptr ? "null" : narrow(id)));
        return S_OK;
    }
    // Not recorded, so property changes cannot disturb the expected list.
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    // Finds the length through a temporary string and keeps the low part of each unit, which suits
    // ASCII ids only.
    static std::string narrow(LPCWSTR id) { return std::string(id, id + std::u16string(id).size()); }
    int references = 1;
    std::vector<std::string> seen; // the notification thread's, read after a flush
};

TEST_F(Endpoints, NotificationsArriveInOrderUntilTheClientIsUnregistered)
{
    Recorder recorder;
    Held<IMMDeviceEnumerator> enumerator;
    ASSERT_NO_FATAL_FAILURE(makeEnumerator(enumerator));
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&recorder), S_OK);
    EXPECT_EQ(recorder.references, 2);
    SimulatedEndpoints::add("endpoint a render\n");
    SimulatedEndpoints::setState("a", DEVICE_STATE_DISABLED);
    SimulatedEndpoints::setDefault(eRender, eMultimedia, "a");
    // An empty id clears the default, which the client sees as a null id.
    SimulatedEndpoints::setDefault(eCapture, eConsole, "");
    SimulatedEndpoints::remove("a");
    // Waits for the notification thread to catch up. Without it, seen could be read while that
    // thread is still appending.
    SimulatedEndpoints::flushNotifications();
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"added a", "state a 2", "default 0 1 a", "default 1 0 null", "removed a"}));
    // Gives back the layer's reference. This has to happen before the recorder goes out of scope,
    // or the layer would keep a pointer to a dead object.
    ASSERT_EQ(enumerator->UnregisterEndpointNotificationCallback(&recorder), S_OK);
    EXPECT_EQ(recorder.references, 1);
    EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&recorder), E_NOTFOUND);
    SimulatedEndpoints::add("endpoint b render\n");
    SimulatedEndpoints::flushNotifications();
    // Still the five entries from before: adding b reached no one, and the flush rules out a
    // notification that is merely late.
    EXPECT_EQ(recorder.seen.size(), 5u);
}

} // namespace
