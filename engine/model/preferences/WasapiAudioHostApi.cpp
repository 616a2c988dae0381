/*
 * Publishes the Windows audio endpoints to the preferences model and creates the engine's device
 * from the selected ones. load creates one process-wide enumerator and registers a notification
 * client with it; listing, probing and opening then go through that enumerator until unload drops
 * it. Windows reports changes to the client, which touches no model state itself but posts an
 * action that later calls back into the host interface. Client, actions and host interface share a
 * link object whose host pointer the destructor clears, so late notifications come to nothing.
 */
#include "engine/model/preferences/WasapiAudioHostApi.h"

#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/WindowsAudioIoDevice.h"

#include "engine/io/audio/wasapi/WasapiSupport.h"

#include "zorva_preferences/SelectableAudioDeviceState.h"

#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"

#include <memory>
#include <string>
#include <utility>

namespace zrv::preferences {

using namespace platform::wasapi;
using engine::ComRef;

namespace {

// The process-wide enumerator and notification client. Model thread.
ComRef<IMMDeviceEnumerator>& deviceEnumerator()
{
    static ComRef<IMMDeviceEnumerator> enumerator;
    return enumerator;
}
// This slot owns one reference to the client in it. Whoever exchanges the pointer out has to
// release that reference, as load and unload do.
VantorWasapiNotificationClient*& notificationClient()
{
    static VantorWasapiNotificationClient* client = nullptr;
    return client;
}

// The action a notification posts: runs its function with the host
// interface on the model thread, unless the host interface has gone.
class NotificationAction final : public ostrel::core::ObjectManagerAction {
public:
    using Run = void (*)(WasapiAudioHostApi& hostApi, const base::core::String& id, uint32_t value);
    NotificationAction(std::shared_ptr<WasapiHostLink> link, Run function, base::core::String id, uint32_t value)
        : mLink(std::move(link)), mRun(function), mId(std::move(id)), mValue(value)
    {
    }
    void execute(ostrel::core::ObjectManager*) override
    {
        // The host pointer is read when the action runs, not when it was posted, so an action
        // still queued when the host interface is destroyed does nothing.
        if (WasapiAudioHostApi* hostApi = mLink->hostApi)
            mRun(*hostApi, mId, mValue);
    }

private:
    // Shared ownership keeps the link readable for a queued action even after both the host
    // interface and the notification client have gone.
    std::shared_ptr<WasapiHostLink> mLink;
    Run mRun;
    base::core::String mId;
    uint32_t mValue;
};

// A property as text: VT_LPWSTR with text, or VT_EMPTY as "".
base::core::String propertyText(IPropertyStore& store, const PROPERTYKEY& key)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    if (const HRESULT hr = store.GetValue(key, &value); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetValue", hr);
    base::core::String text;
    // Both type tests are taken before PropVariantClear, which frees the string and resets the
    // type to VT_EMPTY; tested afterwards, a property of a wrong type would pass as empty. A
    // VT_LPWSTR with a null pointer counts as neither and throws.
    const bool isText = value.vt == VT_LPWSTR && value.pwszVal != nullptr;
    if (isText)
        text = base::core::String(value.pwszVal);
    const bool isEmpty = value.vt == VT_EMPTY;
    PropVariantClear(&value);
    if (!isText && !isEmpty)
        throw base::core::IOException(base::core::String("PropertyStore value for key is not of type VT_LPWSTR"));
    return text;
}

// The id of an endpoint; failures raise "GetId".
base::core::String endpointId(IMMDevice& endpoint)
{
    LPWSTR id = nullptr;
    if (const HRESULT hr = endpoint.GetId(&id); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetId", hr);
    // The text is copied before the COM allocation is freed, and a null id becomes an empty
    // string.
    base::core::String text(id != nullptr ? id : u"");
    CoTaskMemFree(id);
    return text;
}

} // namespace

// --- the notification client --------------------------------------------------

VantorWasapiNotificationClient::VantorWasapiNotificationClient(std::shared_ptr<WasapiHostLink> link,
                                                               ostrel::core::ObjectManager* manager)
    : mLink(std::move(link)), mManager(manager)
{
}

HRESULT VantorWasapiNotificationClient::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IMMNotificationClient) {
        // COM requires the pointer handed out to carry its own reference, which the caller
        // releases.
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

UINT VantorWasapiNotificationClient::AddRef() { return mReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

UINT VantorWasapiNotificationClient::Release()
{
    // The count is kept in a local because the object may be deleted before the return statement.
    // The acquire-release order makes the other threads' last uses of the object visible to the
    // thread that deletes it.
    const int32_t left = mReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<UINT>(left);
}

// Taking the lock waits for a post in progress, so once this returns the client queues nothing
// more. Actions queued earlier hold the link themselves and still run while the host interface
// exists. Calling it twice does no harm.
void VantorWasapiNotificationClient::detach()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mLink = nullptr;
    mManager = nullptr;
}

void VantorWasapiNotificationClient::post(Run run, LPCWSTR id, uint32_t value)
{
    // Posting only queues the action: the lock never waits for the model
    // thread.
    std::lock_guard<std::mutex> lock(mMutex);
    // After detach both members are null and the notification is dropped. The id is copied into
    // the action because the action runs later, when the callback's own string can no longer be
    // relied on.
    if (mLink && mManager)
        mManager->post(
            std::make_unique<NotificationAction>(mLink, run, base::core::String(id != nullptr ? id : u""), value));
}

HRESULT VantorWasapiNotificationClient::OnDeviceStateChanged(LPCWSTR id, DWORD state)
{
    // The lambda captures nothing, so it converts to the plain function pointer that post takes;
    // the id and the raw state travel as the action's data. stateOf is called only when the action
    // runs.
    post([](WasapiAudioHostApi& host, const base::core::String& deviceId,
            uint32_t value) { host.updateDeviceState(deviceId, WasapiAudioHostApi::stateOf(value)); },
         id, state);
    return S_OK;
}

HRESULT VantorWasapiNotificationClient::OnDeviceAdded(LPCWSTR id)
{
    post([](WasapiAudioHostApi& host, const base::core::String& deviceId, uint32_t) { host.deviceAdded(deviceId); }, id,
         0);
    return S_OK;
}

HRESULT VantorWasapiNotificationClient::OnDeviceRemoved(LPCWSTR id)
{
    // A removal is passed on as a change of state to not_present, through the same call as any
    // other state change.
    post([](WasapiAudioHostApi& host, const base::core::String& deviceId,
            uint32_t) { host.updateDeviceState(deviceId, SelectableAudioDeviceState::not_present()); },
         id, 0);
    return S_OK;
}

HRESULT VantorWasapiNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id)
{
    // Windows reports a default change once for each role, so accepting only eMultimedia yields
    // one action per change and agrees with the role reportDefault asks for. A null id, meaning
    // that no default is left, is ignored here.
    if (role != eMultimedia || id == nullptr || (flow != eRender && flow != eCapture))
        return S_OK;
    post(
        [](WasapiAudioHostApi& host, const base::core::String& deviceId, uint32_t value) {
            // The value carries the data flow, and the filter above has left only eRender and
            // eCapture, so the else branch means capture.
            if (value == eRender)
                host.defaultRendererDeviceChanged(deviceId);
            else
                host.defaultCaptureDeviceChanged(deviceId);
        },
        id, static_cast<uint32_t>(flow));
    return S_OK;
}

HRESULT VantorWasapiNotificationClient::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) { return S_OK; }

// --- the host interface ----------------------------------------------------------

WasapiAudioHostApi::~WasapiAudioHostApi()
{
    // Only the host interface whose client is the current one may unload. If another one has
    // loaded since, the enumerator and the client in the slot belong to that load; after an
    // explicit unload the slot is empty and the test fails too.
    if (mOwnClient != nullptr && mOwnClient == notificationClient())
        unload();
    dropOwnClient();
    // Cleared after the client has been detached: from here no new action is posted, and those
    // already queued find null.
    mLink->hostApi = nullptr;
}

// Gives up this object's own reference, which is separate from the one in the process-wide slot.
// Detaching comes first because the client may live on through other references.
void WasapiAudioHostApi::dropOwnClient()
{
    if (mOwnClient != nullptr) {
        mOwnClient->detach();
        mOwnClient->Release();
        mOwnClient = nullptr;
    }
}

SelectableAudioDeviceState* WasapiAudioHostApi::stateOf(DWORD state)
{
    switch (state) {
    case DEVICE_STATE_ACTIVE: return SelectableAudioDeviceState::active();
    case DEVICE_STATE_DISABLED: return SelectableAudioDeviceState::disabled();
    case DEVICE_STATE_NOTPRESENT: return SelectableAudioDeviceState::not_present();
    case DEVICE_STATE_UNPLUGGED: return SelectableAudioDeviceState::unplugged();
    // The match is exact, so a combination of state flags or a zero state gives null, and callers
    // pass that null on.
    default: return nullptr;
    }
}

void WasapiAudioHostApi::load()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY);
    ComRef<IMMDeviceEnumerator>& enumerator = deviceEnumerator();
    enumerator.reset();
    if (const HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IMMDeviceEnumerator, enumerator.putVoid());
        FAILED(hr))
        VANTOR_RAISE_WASAPI("CoCreateInstance", hr);
    IMMDeviceEnumerator* sDeviceEnumerator = enumerator.get();
    BASE_ASSERT(sDeviceEnumerator);
    if (sDeviceEnumerator == nullptr)
        VANTOR_RAISE_WASAPI("CoCreateInstance", E_POINTER);

    // The previous client loses the process-wide reference; it stays
    // registered until an unload unregisters the client held then. This
    // object's own previous client stops posting, so no change arrives twice.
    auto* client = new VantorWasapiNotificationClient(mLink, ostrel::core::ObjectManager::forObject(this));
    if (VantorWasapiNotificationClient* previous = std::exchange(notificationClient(), client))
        previous->Release();
    dropOwnClient();
    // The reference from the creation went to the process-wide slot; this second one is for
    // mOwnClient, so the pointer stays valid after unload has released the first.
    client->AddRef();
    mOwnClient = client;
    enumerator->RegisterEndpointNotificationCallback(client);

    WasapiAudioHostApiBase::load();
    // Probing right after loading gives the selected output its channel count and block sizes
    // without waiting for a new selection.
    if (AudioIoDevice* selected = getSelectedAudioOutputDevice())
        probe(selected);
}

void WasapiAudioHostApi::unload()
{
    WasapiAudioHostApiBase::unload();
    ComRef<IMMDeviceEnumerator>& enumerator = deviceEnumerator();
    VantorWasapiNotificationClient* client = std::exchange(notificationClient(), nullptr);
    if (client != nullptr) {
        // Unregistering comes before the release because the enumerator must not call a client
        // that may already be destroyed.
        if (enumerator)
            enumerator->UnregisterEndpointNotificationCallback(client);
        // The release may not be the last one, as mOwnClient can still hold the client, so it is
        // detached explicitly to stop it posting.
        client->detach();
        client->Release();
    }
    // The enumerator is a COM object and has to be released before CoUninitialize closes the
    // apartment.
    enumerator.reset();
    CoUninitialize();
}

void WasapiAudioHostApi::openEndpoint(AudioIoDevice* device, IMMDevice** endpoint)
{
    const std::u16string id = device->getIdentifier().toWideString();
    // The caller must pass a pointer that is null or owns a reference; an owned one is released
    // here before it is overwritten.
    if (*endpoint != nullptr) {
        (*endpoint)->Release();
        *endpoint = nullptr;
    }
    ComRef<IMMDeviceEnumerator>& enumerator = deviceEnumerator();
    // Without an enumerator the error code is supplied locally, so a host interface that is not
    // loaded fails by the same route as an unknown id.
    const HRESULT hr = enumerator ? enumerator->GetDevice(id.c_str(), endpoint) : AUDCLNT_E_NOT_INITIALIZED;
    if (FAILED(hr))
        VANTOR_RAISE_WASAPI("GetDevice", hr);
}

void WasapiAudioHostApi::listDevices()
{
    ComRef<IMMDeviceEnumerator>& enumerator = deviceEnumerator();
    if (!enumerator)
        throw base::core::IOException(base::core::String("Internal error: API not loaded."));
    beginAddingSelectableDevicesFromEngine();
    // Inputs are added before outputs. Unplugged endpoints are listed along with active ones,
    // while disabled and absent ones are left out.
    for (const EDataFlow flow : {eCapture, eRender}) {
        ComRef<IMMDeviceCollection> endpoints;
        if (const HRESULT hr =
                enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED, endpoints.put());
            FAILED(hr))
            VANTOR_RAISE_WASAPI("EnumAudioEndpoints", hr);
        UINT count = 0;
        endpoints->GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            ComRef<IMMDevice> endpoint;
            if (FAILED(endpoints->Item(i, endpoint.put())) || !endpoint)
                continue;
            addEndpoint(endpoint.get(), flow);
        }
    }
    // The defaults are reported after both directions have been added, so the ids they name can
    // already be among the listed devices.
    reportDefault(eRender);
    reportDefault(eCapture);
    finishAddingSelectableDevicesFromEngine();
}

void WasapiAudioHostApi::reportDefault(EDataFlow flow)
{
    ComRef<IMMDevice> endpoint;
    const HRESULT hr = deviceEnumerator()->GetDefaultAudioEndpoint(flow, eMultimedia, endpoint.put());
    base::core::String id;
    // E_NOTFOUND means that the direction has no default endpoint. It is no failure: the id stays
    // empty and is reported as such.
    if (hr != E_NOTFOUND) {
        if (FAILED(hr))
            VANTOR_RAISE_WASAPI("GetDevice", hr);
        id = endpointId(*endpoint.get());
    }
    if (flow == eRender)
        defaultRendererDeviceChanged(id);
    else
        defaultCaptureDeviceChanged(id);
}

void WasapiAudioHostApi::addEndpoint(IMMDevice* endpoint, EDataFlow flow)
{
    ComRef<IPropertyStore> store;
    if (const HRESULT hr = endpoint->OpenPropertyStore(STGM_READ, store.put()); FAILED(hr))
        VANTOR_RAISE_WASAPI("OpenPropertyStore", hr);
    const base::core::String id = endpointId(*endpoint);
    const base::core::String interfaceName = propertyText(*store.get(), PKEY_DeviceInterface_FriendlyName);
    const base::core::String vendor = propertyText(*store.get(), DEVPKEY_Device_DriverProvider);
    const base::core::String instanceId = propertyText(*store.get(), DEVPKEY_Device_InstanceId);
    const base::core::String friendlyName = propertyText(*store.get(), PKEY_Device_FriendlyName);
    propertyText(*store.get(), PKEY_Device_DeviceDesc);
    DWORD state = 0;
    endpoint->GetState(&state);
    // An endpoint without a friendly name is left out of the list, though its properties have been
    // read by then and a failure there has already raised.
    if (friendlyName.length() == 0)
        return;
    if (flow == eCapture)
        addSelectableInputDeviceFromEngine(friendlyName, id, stateOf(state), interfaceName, instanceId, vendor);
    else
        addSelectableOutputDeviceFromEngine(friendlyName, id, stateOf(state), interfaceName, instanceId, vendor);
}

// Fills in the device's channel count and block sizes from what the endpoint reports. Each early
// return leaves the values not yet reached as they were, so a device that cannot be opened keeps
// its earlier settings and raises nothing.
void WasapiAudioHostApi::probe(AudioIoDevice* device)
{
    ComRef<IMMDevice> endpoint;
    try {
        openEndpoint(device, endpoint.put());
    } catch (const base::core::IOException&) {
        return;
    }
    ComRef<IAudioClient> client;
    endpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.putVoid());
    if (!client)
        return;
    ComRef<IMMEndpoint> flowOf;
    endpoint.query(IID_IMMEndpoint, flowOf);
    if (!flowOf)
        return;
    // Both interfaces are optional. Without the first the stream options are skipped, and without
    // the third version the block sizes come from the device period.
    ComRef<IAudioClient2> client2;
    ComRef<IAudioClient3> client3;
    client.query(IID_IAudioClient2, client2);
    client.query(IID_IAudioClient3, client3);

    EDataFlow flow = eRender;
    if (FAILED(flowOf->GetDataFlow(&flow)))
        return;
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix)) || mix == nullptr)
        return;
    // Both values are copied out before the format is freed. The rate is needed again below to
    // turn periods into frames.
    const int32_t channels = mix->nChannels;
    const double rate = mix->nSamplesPerSec;
    CoTaskMemFree(mix);
    if (flow == eRender)
        device->setOutputCount(channels);
    else
        device->setInputCount(channels);

    if (client2) {
        // The whole record: a shorter size leaves the stream options unread.
        AudioClientProperties properties{};
        properties.cbSize = sizeof properties;
        properties.bIsOffload = 0;
        properties.eCategory = AudioCategory_Other;
        properties.Options = AUDCLNT_STREAMOPTIONS_RAW;
        // Raw mode is tried first, and only the answer that it is unsupported leads to a second
        // call without it.
        if (client2->SetClientProperties(&properties) == AUDCLNT_E_RAW_MODE_UNSUPPORTED) {
            properties.Options = AUDCLNT_STREAMOPTIONS_NONE;
            client2->SetClientProperties(&properties);
        }
    }
    setHasAudioclient3Interface(static_cast<bool>(client3));

    // Exclusive mode takes this path even when the third interface exists, because the engine
    // periods queried below apply to shared mode only.
    if (!client3 || getExclusiveMode()) {
        REFERENCE_TIME defaultPeriod = 0;
        REFERENCE_TIME minimumPeriod = 0;
        if (FAILED(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod)))
            return;
        // Periods come in units of 100 ns, and the cast cuts off any fraction of a frame. At 48000
        // Hz a default period of 100000 gives 480 frames and a minimum of 30000 gives 144.
        const auto defaultFrames = static_cast<int32_t>(static_cast<double>(defaultPeriod) * rate * 1e-7);
        const auto minimumFrames = static_cast<int32_t>(static_cast<double>(minimumPeriod) * rate * 1e-7);
        // The default size comes first, and in shared mode it is the only one. In exclusive mode,
        // with a default of 480 and a minimum of 144, the list becomes 480, 192, 256, 384, 512,
        // 768, 1024; a size equal to the minimum is not added.
        std::vector<int32_t> sizes{defaultFrames};
        if (getExclusiveMode())
            for (const int32_t size : {64, 96, 128, 192, 256, 384, 512, 768, 1024})
                if (size > minimumFrames && size != defaultFrames)
                    sizes.push_back(size);
        device->setSupportedBlockSizes(defaultFrames, sizes);
        return;
    }
    WAVEFORMATEX* format = nullptr;
    if (FAILED(client3->GetMixFormat(&format)) || format == nullptr)
        return;
    UINT32 defaultPeriod = 0;
    UINT32 fundamental = 0;
    UINT32 minimum = 0;
    UINT32 maximum = 0;
    const HRESULT hr = client3->GetSharedModeEnginePeriod(format, &defaultPeriod, &fundamental, &minimum, &maximum);
    // Freed before the result is tested, so the format is released on failure as well.
    CoTaskMemFree(format);
    // These periods are already in frames. The fundamental period is the step between valid sizes
    // and goes last of the four, unlike in the query: a default of 480, fundamental 16, minimum
    // 128 and maximum 480 are passed as 480, 128, 480, 16.
    if (SUCCEEDED(hr))
        device->setBlockSizeRange(static_cast<int32_t>(defaultPeriod), static_cast<int32_t>(minimum),
                                  static_cast<int32_t>(maximum), static_cast<int32_t>(fundamental), false);
}

engine::IoDevice* WasapiAudioHostApi::createDevice(int64_t)
{
    if (!isLoaded())
        throw base::core::IOException(base::core::String("Internal error: API not loaded."));
    AudioIoDevice* selected = getSelectedAudioOutputDevice();
    if (selected == nullptr)
        throw base::core::IOException(base::core::String("No Output Device selected."));
    // An output device is required, but the input is passed on unchecked and may be null. The new
    // device is returned as a plain pointer, so the caller takes it over.
    return new WindowsAudioIoDevice(*this, *selected, getSelectedAudioInputDevice(), getExclusiveMode(),
                                    selected->getOverrideDriverTiming());
}

void WasapiAudioHostApi::applyExclusiveMode(bool value)
{
    // The base call comes first because probe reads the mode through getExclusiveMode to choose
    // between a list of block sizes and a range.
    WasapiAudioHostApiBase::applyExclusiveMode(value);
    if (AudioIoDevice* selected = getSelectedAudioOutputDevice())
        probe(selected);
}

} // namespace zrv::preferences
