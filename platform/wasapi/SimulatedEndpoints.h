// The simulated endpoints behind Wasapi.h: render and capture endpoints
// added, changed and removed at run time, their formats, periods and
// buffers, injected results, and what the render streams played.
//
// Endpoint file (SimulatedEndpoints::loadText, loadFile, and the file that
// VANTOR_WASAPI_ENDPOINTS names): one statement a line, '#' starts a
// comment, words split at blanks, a word in double quotes may hold blanks.
//     endpoint ID render|capture        starts an endpoint (active)
//     state 1|2|4|8
//     property KEY "text" | empty | number N | null
//         KEY: interface_name, driver_provider, instance_id, friendly_name,
//         description (the five keys the host interface reads)
//     mix_format float|pcm CHANNELS RATE BITS [VALID_BITS [EXTRA_BYTES]]
//         an extensible record (cbSize 22 + EXTRA_BYTES); plain_mix_format
//         the same words for a WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
//     accept shared|exclusive float|pcm|extensible-float|extensible-pcm
//         CHANNELS RATE BITS [VALID_BITS]
//         a format IsFormatSupported takes besides the mix format (shared)
//     device_period DEFAULT MINIMUM             100-ns units
//     client2 yes|no, client3 yes|no, clock2 yes|no, raw yes|no
//     engine_periods DEFAULT FUNDAMENTAL MINIMUM MAXIMUM   frames
//     shared_buffer FRAMES       the buffer of a shared Initialize
//     alignment FRAMES           exclusive buffers must be a multiple of it
//     latency UNITS              GetStreamLatency (100-ns units)
//     default render|capture console|multimedia|communications ID
// Errors raise base::core::IOException "ORIGIN:LINE: " + the fault.
//
// Streams: Initialize (or InitializeSharedAudioStream) fixes the buffer;
// Start runs a render clock thread that, one period after another on
// absolute CLOCK_MONOTONIC deadlines, consumes up to a period of frames,
// adds them to the endpoint's capture and signals the event handle. The
// period is the engine period (shared) or the buffer (exclusive).
//
// Pulling an endpoint out (setState to a state other than active, or
// remove) invalidates it: Activate, GetCurrentPadding and GetBuffer answer
// AUDCLNT_E_DEVICE_INVALIDATED from then on.
//
// Notifications of added, removed, state and default changes run on the
// layer's notification thread, in order; flushNotifications waits for them.
//
// Process-wide, like the system it stands for. Any thread.
#pragma once

#include "platform/wasapi/Wasapi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::wasapi {

// The calls a result can be injected into.
enum class WasapiCall : int32_t {
    CoCreateInstance,
    EnumAudioEndpoints,
    GetDefaultAudioEndpoint,
    GetDevice,
    Item,
    GetId,
    OpenPropertyStore,
    GetValue,
    GetState,
    Activate,
    GetDataFlow,
    GetMixFormat,
    IsFormatSupported,
    GetDevicePeriod,
    SetClientProperties,
    GetSharedModeEnginePeriod,
    GetCurrentSharedModeEnginePeriod,
    InitializeSharedAudioStream,
    Initialize,
    GetBufferSize,
    GetStreamLatency,
    SetEventHandle,
    GetService,
    Start,
    Stop,
    GetCurrentPadding,
    GetBuffer,
    ReleaseBuffer,
    SetDisplayName,
    GetFrequency,
    GetPosition,
    Count
};

// What one Initialize or InitializeSharedAudioStream of an endpoint fixed.
struct StreamRecord {
    bool initialized = false;
    bool viaClient3 = false;
    AUDCLNT_SHAREMODE mode = AUDCLNT_SHAREMODE_SHARED;
    DWORD flags = 0;
    REFERENCE_TIME duration = 0; // Initialize's buffer duration and periodicity
    REFERENCE_TIME periodicity = 0;
    UINT32 period = 0; // frames the clock consumes per period
    UINT32 bufferFrames = 0;
    WAVEFORMATEXTENSIBLE format{};
    bool started = false;
    std::u16string displayName;
    // The last SetClientProperties as the endpoint took it: the options of
    // a record shorter than 16 bytes are not read (0).
    int32_t clientPropertiesCalls = 0;
    UINT32 clientPropertiesSize = 0;
    AUDCLNT_STREAMOPTIONS clientOptions = AUDCLNT_STREAMOPTIONS_NONE;
    int32_t initializeCalls = 0; // Initialize calls, refused ones included
    int64_t underruns = 0;       // periods with less than a period queued
};

class SimulatedEndpoints {
public:
    // Removes every endpoint, default and injected result, forgets the
    // captures and the notifications not yet delivered. Registered clients
    // stay registered; streams still held answer as invalidated.
    static void reset();
    static void loadText(const std::string& text, const std::string& origin);
    static void loadFile(const std::string& path);

    // Notifies OnDeviceAdded.
    static void add(const std::string& text) { loadText(text, "endpoint"); }
    // Takes the endpoint out of the lists; notifies OnDeviceRemoved.
    static bool remove(const std::string& id);
    // Notifies OnDeviceStateChanged.
    static bool setState(const std::string& id, DWORD state);
    // The default endpoint of a flow and role ("" for none); notifies
    // OnDefaultDeviceChanged (a null id for none).
    static void setDefault(EDataFlow flow, ERole role, const std::string& id);
    // The next `times` calls (every call while negative) of that kind
    // answer `result` and do nothing else; S_OK clears. An empty endpoint
    // id matches every endpoint, and the calls tied to none. The first
    // `after` calls pass as usual.
    static void setFailure(WasapiCall call, HRESULT result, int32_t times = -1, const std::string& endpoint = "",
                           int32_t after = 0);
    // Waits until every notification queued so far has been delivered.
    static void flushNotifications();

    // The endpoint's latest stream.
    static StreamRecord stream(const std::string& id);
    // The bytes the render clock consumed since the last clearCapture, up
    // to its capacity (the rest counted only).
    static std::vector<uint8_t> capture(const std::string& id);
    static void clearCapture(const std::string& id, size_t capacityBytes);
    // Frames the endpoint's render clock consumed since its stream started.
    static uint64_t consumedFrames(const std::string& id);

    // Plays up to `frames` queued frames of the endpoint's latest stream at
    // once, as its clock would; only while that stream is not started.
    // Answers the frames played.
    static uint32_t consume(const std::string& id, uint32_t frames);

    // COM objects of the layer alive now.
    static int64_t liveObjects();
    // CoInitializeEx calls not yet matched by CoUninitialize.
    static int32_t comInitializations();
    // Threads that joined "Pro Audio" and the last priority asked.
    static int32_t proAudioThreads();
    static AVRT_PRIORITY lastMmPriority();
};

} // namespace platform::wasapi
