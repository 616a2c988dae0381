// The Windows audio stream and multimedia device interfaces the engine's
// WASAPI host interface and device call, over simulated endpoints of our own
// (SimulatedEndpoints.h configures them), with the COM, event-handle and
// multimedia-scheduler calls around them.
//
// The declarations are our own, shaped like the system's: interfaces are
// abstract classes with reference counts (AddRef, Release, QueryInterface),
// results are HRESULT codes, texts are UTF-16, memory handed out by a call
// is freed with CoTaskMemFree. Only the members the engine uses exist.
//
// Threads: every call may come from any thread. GetCurrentPadding,
// IAudioRenderClient::GetBuffer and ReleaseBuffer, IAudioClock::GetPosition
// and SetEvent never allocate, lock or wait (the audio thread makes them).
// Notification clients are called on a thread of the layer.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>

namespace platform::wasapi {

using HRESULT = int32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using REFERENCE_TIME = int64_t; // 100-ns units
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

constexpr HRESULT hresult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002u);
inline constexpr HRESULT E_POINTER = hresult(0x80004003u);
inline constexpr HRESULT E_FAIL = hresult(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);
inline constexpr HRESULT E_NOTFOUND = hresult(0x80070490u);
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = hresult(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = hresult(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = hresult(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED = hresult(0x88890005u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = hresult(0x88890006u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = hresult(0x88890007u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = hresult(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE = hresult(0x88890009u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = hresult(0x8889000Au);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = hresult(0x88890014u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = hresult(0x88890019u);
inline constexpr HRESULT AUDCLNT_E_INVALID_DEVICE_PERIOD = hresult(0x88890020u);
inline constexpr HRESULT AUDCLNT_E_RAW_MODE_UNSUPPORTED = hresult(0x88890027u);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IUnknown;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMNotificationClient;
extern const IID IID_IMMEndpoint;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioClient2;
extern const IID IID_IAudioClient3;
extern const IID IID_IAudioRenderClient;
extern const IID IID_IAudioSessionControl;
extern const IID IID_IAudioClock;
extern const IID IID_IAudioClock2;
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

// --- formats ---------------------------------------------------------------
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr DWORD SPEAKER_FRONT_LEFT = 1;
inline constexpr DWORD SPEAKER_FRONT_RIGHT = 2;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes that follow the 18 of this record
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
// The bytes of the extensible part that follow WAVEFORMATEX.
inline constexpr WORD kExtensibleExtraBytes = 22;

// --- properties ------------------------------------------------------------
using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_LPWSTR = 31;

struct PROPVARIANT {
    VARTYPE vt;
    WORD reserved1, reserved2, reserved3;
    union {
        LPWSTR pwszVal; // CoTaskMemAlloc'd, freed by PropVariantClear
        UINT32 ulVal;
    };
};
void PropVariantInit(PROPVARIANT* value);
HRESULT PropVariantClear(PROPVARIANT* value);

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }
extern const PROPERTYKEY PKEY_DeviceInterface_FriendlyName;
extern const PROPERTYKEY DEVPKEY_Device_DriverProvider;
extern const PROPERTYKEY DEVPKEY_Device_InstanceId;
extern const PROPERTYKEY PKEY_Device_FriendlyName;
extern const PROPERTYKEY PKEY_Device_DeviceDesc;
inline constexpr DWORD STGM_READ = 0;

// --- devices ---------------------------------------------------------------
enum EDataFlow : int32_t { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : int32_t { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
inline constexpr DWORD DEVICE_STATE_ACTIVE = 1;
inline constexpr DWORD DEVICE_STATE_DISABLED = 2;
inline constexpr DWORD DEVICE_STATE_NOTPRESENT = 4;
inline constexpr DWORD DEVICE_STATE_UNPLUGGED = 8;
inline constexpr DWORD DEVICE_STATEMASK_ALL = 15;
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_ALL = 23;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 2;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 8;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual UINT AddRef() = 0;
    virtual UINT Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IPropertyStore : public IUnknown {
public:
    virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
};

class IMMDevice : public IUnknown {
public:
    virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
    // The id text, freed by the caller with CoTaskMemFree.
    virtual HRESULT GetId(LPWSTR* id) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};

class IMMEndpoint : public IUnknown {
public:
    virtual HRESULT GetDataFlow(EDataFlow* flow) = 0;
};

class IMMDeviceCollection : public IUnknown {
public:
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

class IMMNotificationClient : public IUnknown {
public:
    virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

class IMMDeviceEnumerator : public IUnknown {
public:
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
    virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

// --- streams ---------------------------------------------------------------
enum AUDCLNT_SHAREMODE : int32_t { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };
enum AUDIO_STREAM_CATEGORY : int32_t { AudioCategory_Other = 0 };
enum AUDCLNT_STREAMOPTIONS : int32_t { AUDCLNT_STREAMOPTIONS_NONE = 0, AUDCLNT_STREAMOPTIONS_RAW = 1 };
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 2;

struct AudioClientProperties {
    UINT32 cbSize; // 16: the whole record
    BOOL bIsOffload;
    AUDIO_STREAM_CATEGORY eCategory;
    AUDCLNT_STREAMOPTIONS Options;
};
static_assert(sizeof(AudioClientProperties) == 16);

struct EventObject;
using HANDLE = EventObject*;

class IAudioClient : public IUnknown {
public:
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* session) = 0;
    virtual HRESULT GetBufferSize(UINT32* frames) = 0;
    virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
    virtual HRESULT GetCurrentPadding(UINT32* frames) noexcept VANTOR_NONBLOCKING = 0;
    // closest, when not null, receives null or a format to free with
    // CoTaskMemFree (with S_FALSE).
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) = 0;
    // A format to free with CoTaskMemFree.
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetEventHandle(HANDLE event) = 0;
    virtual HRESULT GetService(REFIID iid, void** service) = 0;
};

class IAudioClient2 : public IAudioClient {
public:
    virtual HRESULT SetClientProperties(const AudioClientProperties* properties) = 0;
};

class IAudioClient3 : public IAudioClient2 {
public:
    virtual HRESULT GetSharedModeEnginePeriod(const WAVEFORMATEX* format, UINT32* defaultPeriod,
                                              UINT32* fundamentalPeriod, UINT32* minimumPeriod,
                                              UINT32* maximumPeriod) = 0;
    virtual HRESULT GetCurrentSharedModeEnginePeriod(WAVEFORMATEX** format, UINT32* period) = 0;
    virtual HRESULT InitializeSharedAudioStream(DWORD flags, UINT32 period, const WAVEFORMATEX* format,
                                                const GUID* session) = 0;
};

class IAudioRenderClient : public IUnknown {
public:
    virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) noexcept VANTOR_NONBLOCKING = 0;
    virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) noexcept VANTOR_NONBLOCKING = 0;
};

class IAudioSessionControl : public IUnknown {
public:
    virtual HRESULT SetDisplayName(LPCWSTR name, const GUID* eventContext) = 0;
};

class IAudioClock : public IUnknown {
public:
    virtual HRESULT GetFrequency(UINT64* frequency) = 0;
    virtual HRESULT GetPosition(UINT64* position, UINT64* counter) noexcept VANTOR_NONBLOCKING = 0;
};

class IAudioClock2 : public IUnknown {
public:
    virtual HRESULT GetDevicePosition(UINT64* position, UINT64* counter) noexcept VANTOR_NONBLOCKING = 0;
};

// --- COM -------------------------------------------------------------------
// Counts per process; CoUninitialize answers nothing.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
// CLSID_MMDeviceEnumerator only (else REGDB_E_CLASSNOTREG, 0x80040154). The
// first enumerator of the process loads the endpoint file that the
// environment variable VANTOR_WASAPI_ENDPOINTS names, when it names one and
// no endpoint is configured yet.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

// --- events and waits ------------------------------------------------------
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Null when no event can be made.
HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE event);
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
// WAIT_OBJECT_0 + the index of the first signalled handle (waitAll false;
// an auto-reset one is reset), WAIT_TIMEOUT, or WAIT_FAILED for a bad
// count or handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds);

// --- multimedia class scheduler --------------------------------------------
enum AVRT_PRIORITY : int32_t {
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2
};
// The calling thread joins the task ("Pro Audio"); the handle is not null.
// Real-time scheduling itself comes from the thread's priority kind here.
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR task, DWORD* taskIndex);
BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority);

} // namespace platform::wasapi
