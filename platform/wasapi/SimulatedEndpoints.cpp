// The simulated endpoints: a registry of endpoints behind one mutex, COM
// objects that hold the endpoint (and their stream) they belong to, a
// notification thread, and one render clock thread per started stream.
//
// Real-time rule: the calls of the audio thread (GetCurrentPadding,
// GetBuffer, ReleaseBuffer, GetPosition) read the stream's atomics and the
// injected-result tables only. The render clock owns the consuming side of
// the stream's ring: the writer fills [written, written + n) after reading
// consumed, the clock reads [consumed, written), so neither touches the
// other's frames.
#include "platform/wasapi/SimulatedEndpoints.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"
#include "base/core/threads/StoppableSleep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform::wasapi {

const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
const IID IID_IMMEndpoint = {0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
const IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID IID_IAudioClient2 = {0x726778CD, 0xF60A, 0x4EDA, {0x82, 0xDE, 0xE4, 0x76, 0x10, 0xCD, 0x78, 0xAA}};
const IID IID_IAudioClient3 = {0x7ED4EE07, 0x8E67, 0x4CD4, {0x8C, 0x1A, 0x2B, 0x7A, 0x59, 0x87, 0xAD, 0x42}};
const IID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const IID IID_IAudioSessionControl = {0xF4B1A599, 0x7266, 0x4319, {0xA8, 0xCA, 0xE7, 0x0A, 0xCB, 0x11, 0xE8, 0xCD}};
const IID IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
const IID IID_IAudioClock2 = {0x6F49FF73, 0x6727, 0x49AC, {0xA0, 0x08, 0xD9, 0x8C, 0xF5, 0xE7, 0x00, 0x48}};
const GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

const PROPERTYKEY PKEY_DeviceInterface_FriendlyName = {
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};
const PROPERTYKEY DEVPKEY_Device_DriverProvider = {
    {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 9};
const PROPERTYKEY DEVPKEY_Device_InstanceId = {
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
const PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
const PROPERTYKEY PKEY_Device_DeviceDesc = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};

namespace {

constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154u);

// Counters the tests read through SimulatedEndpoints. They are process-wide and reset leaves them
// alone, so a test compares them before and after.
std::atomic<int64_t> gLiveObjects{0};
std::atomic<int32_t> gComInitializations{0};
std::atomic<int32_t> gProAudioThreads{0};
std::atomic<int32_t> gMmPriority{AVRT_PRIORITY_NORMAL};

// Characters beyond U+FFFF become a surrogate pair. For U+1F600 the remainder is 0xF600: its upper
// ten bits give 0xD83D and its lower ten 0xDE00.
std::u16string widen(const std::string& text)
{
    // The ids and names of endpoint files are UTF-8.
    const base::core::String decoded(text.c_str());
    std::u16string out;
    for (int32_t i = 0; i < decoded.length(); ++i) {
        const char32_t c = decoded.charAt(i);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// A zero-terminated copy in task memory, which the receiver frees with CoTaskMemFree; null when
// the allocation fails.
WCHAR* copyText(const std::u16string& text)
{
    auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr)
        return nullptr;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

// Injected results of one scope (an endpoint, or the whole layer).
class FailureTable {
public:
    // The result is stored last with release order. A thread whose take reads it with acquire
    // order therefore also sees the counts that belong to it.
    void set(WasapiCall call, HRESULT result, int32_t times, int32_t after)
    {
        Slot& slot = mSlots[static_cast<size_t>(call)];
        slot.times.store(times, std::memory_order_relaxed);
        slot.after.store(after, std::memory_order_relaxed);
        slot.result.store(result, std::memory_order_release);
    }
    // Resetting the result is enough, because take looks at it first and ignores the counts while
    // it is S_OK.
    void clear()
    {
        for (Slot& slot : mSlots)
            slot.result.store(S_OK, std::memory_order_relaxed);
    }
    // The injected result of this call (one use taken), or S_OK.
    HRESULT take(WasapiCall call) noexcept VANTOR_NONBLOCKING
    {
        // Lock-free, as the audio thread comes through here. Uses up `after` first, then `times`.
        // With after = 1 and times = 2 the first call passes, the next two get the result and
        // later ones pass again. A negative `times` never runs out.
        Slot& slot = mSlots[static_cast<size_t>(call)];
        const HRESULT result = slot.result.load(std::memory_order_acquire);
        if (result == S_OK)
            return S_OK;
        int32_t after = slot.after.load(std::memory_order_relaxed);
        // A failed exchange reloads `after`, so when several threads call at once each skipped
        // call is counted once.
        while (after > 0)
            if (slot.after.compare_exchange_weak(after, after - 1, std::memory_order_relaxed))
                return S_OK;
        int32_t times = slot.times.load(std::memory_order_relaxed);
        while (true) {
            if (times < 0)
                return result;
            if (times == 0)
                return S_OK;
            if (slot.times.compare_exchange_weak(times, times - 1, std::memory_order_relaxed))
                return result;
        }
    }

private:
    struct Slot {
        std::atomic<HRESULT> result{S_OK};
        std::atomic<int32_t> times{0};
        std::atomic<int32_t> after{0};
    };
    Slot mSlots[static_cast<size_t>(WasapiCall::Count)];
};

// A value of a property store. NULL_TEXT is a variant of text type whose pointer is null, as
// distinct from EMPTY, which has no type at all.
struct Property {
    enum Kind { TEXT, EMPTY, NUMBER, NULL_TEXT } kind = EMPTY;
    std::u16string text;
    uint32_t number = 0;
};

// A format IsFormatSupported takes, by its fields.
struct FormatKey {
    WORD tag = 0; // WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_EXTENSIBLE
    bool isFloat = false;
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    WORD validBits = 0;
    bool operator==(const FormatKey&) const = default;
};

// Reduces a format to the fields that decide acceptance. The tag is one of them, so plain float
// and extensible float at the same rate are different keys. For 24 valid bits in a 32-bit
// container, bits is 32 and validBits is 24.
FormatKey keyOf(const WAVEFORMATEX& format)
{
    FormatKey key;
    key.tag = format.wFormatTag;
    key.channels = format.nChannels;
    key.rate = format.nSamplesPerSec;
    key.bits = format.wBitsPerSample;
    key.validBits = format.wBitsPerSample;
    key.isFloat = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // The extra fields are read only when cbSize announces them; a shorter record ends before
    // them. Without them the valid bits equal the container's bits.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= kExtensibleExtraBytes) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, &format, sizeof extensible);
        key.validBits = extensible.Samples.wValidBitsPerSample;
        key.isFloat = extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    return key;
}

// Checks the redundant fields against each other: two channels of 32 bits need a block of 2 * 32 /
// 8 = 8 bytes. An extensible tag also needs room for the extensible fields, which keyOf and the
// copies rely on.
bool wellFormed(const WAVEFORMATEX& format)
{
    return format.nChannels > 0 && format.wBitsPerSample % 8 == 0 && format.wBitsPerSample > 0 &&
           format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 && format.nSamplesPerSec > 0 &&
           (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize >= kExtensibleExtraBytes);
}

struct Accepted {
    AUDCLNT_SHAREMODE mode;
    FormatKey key;
};

// One simulated device. The registry, the COM objects and the streams share it through
// EndpointPtr, so it outlives its removal while anyone holds it. The description is filled by
// parse and finish before the endpoint is published; afterwards only the atomics, the failure
// table and the members under the mutex change.
struct Endpoint {
    std::string id;
    std::u16string id16;
    EDataFlow flow = eRender;
    std::atomic<DWORD> state{DEVICE_STATE_ACTIVE};
    std::atomic<bool> listed{true};
    std::atomic<bool> invalidated{false};
    // Indexed in the order of the key tables in parse and PropertyStore::GetValue, which must stay
    // the same.
    Property properties[5];
    std::vector<uint8_t> mixFormat; // the whole record, extra bytes included
    std::vector<Accepted> accepted;
    // Reference times count 100 ns units: 100000 is 10 ms and 30000 is 3 ms.
    REFERENCE_TIME defaultPeriod = 100000;
    REFERENCE_TIME minimumPeriod = 30000;
    bool client2 = true;
    bool client3 = false;
    bool clock2 = true;
    bool raw = true;
    UINT32 enginePeriods[4] = {}; // default, fundamental, minimum, maximum
    UINT32 sharedBuffer = 0;
    UINT32 alignment = 0;
    REFERENCE_TIME latency = 100000;
    FailureTable failures;

    // Under mutex: the latest stream's record and the capture.
    std::mutex mutex;
    StreamRecord stream;
    std::vector<uint8_t> capture;
    // In bytes. It is 0 until clearCapture sets it, so by default played frames are counted but
    // not kept.
    size_t captureCapacity = 0;
    // Weak, so the endpoint does not keep a stream alive after its client and services are gone.
    // The stream holds the endpoint strongly, and a strong pointer back would form a cycle.
    std::weak_ptr<class Stream> latest;
    // Atomic, so consumedFrames reads it without taking the mutex.
    std::atomic<uint64_t> consumed{0};

    // Valid only once mixFormat is filled, which finish sees to for every parsed endpoint.
    const WAVEFORMATEX& mix() const { return *reinterpret_cast<const WAVEFORMATEX*>(mixFormat.data()); }
    uint32_t mixRate() const { return mix().nSamplesPerSec; }
};
using EndpointPtr = std::shared_ptr<Endpoint>;

// nullId is needed because the text of an empty string is still a valid pointer, whereas a client
// is told of a missing default device by a null id.
struct Notification {
    enum Kind { ADDED, REMOVED, STATE, DEFAULT } kind;
    std::u16string id;
    bool nullId = false;
    DWORD state = 0;
    EDataFlow flow = eRender;
    ERole role = eConsole;
};

// The endpoints, and the queue that tells clients about them. `mutex` guards the list, the default
// ids and fileLooked; the failure table is atomic and is read without it. Notifications have two
// mutexes of their own, one for the queue and one for the client list, so that queueing does not
// wait for a running callback. The controls release `mutex` before they call notify.
class Registry {
public:
    std::mutex mutex;
    std::vector<EndpointPtr> endpoints; // every endpoint ever added since the last reset
    // Endpoint ids by data flow (render, capture) and role; an empty string means there is no
    // default.
    std::string defaults[2][3];
    FailureTable failures;
    // Set once CoCreateInstance has considered the endpoint file; reset clears it so that the next
    // call considers it again.
    bool fileLooked = false;

    // The caller holds `mutex`. Removed endpoints stay in the list with `listed` false, so passing
    // false for listedOnly still reaches their stream record and capture.
    EndpointPtr find(const std::string& id, bool listedOnly = true)
    {
        for (const EndpointPtr& endpoint : endpoints)
            if (endpoint->id == id && (!listedOnly || endpoint->listed.load()))
                return endpoint;
        return nullptr;
    }
    EndpointPtr find(const std::u16string& id)
    {
        for (const EndpointPtr& endpoint : endpoints)
            if (endpoint->id16 == id && endpoint->listed.load())
                return endpoint;
        return nullptr;
    }

    // --- notifications ---
    void notify(Notification notification)
    {
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mQueue.push_back(std::move(notification));
            ++mQueued;
            // The thread starts with the first notification. The check is made under the queue
            // mutex, so two callers cannot both start it.
            if (!mThread.joinable())
                mThread = std::thread([this] { deliverLoop(); });
        }
        mQueueCondition.notify_all();
    }
    // Waits for the notifications queued before the call, not for those that arrive while it
    // waits. Must not be called from a client's callback: the delivery that runs the callback
    // counts as finished only after the callback returns.
    void flush()
    {
        std::unique_lock<std::mutex> lock(mQueueMutex);
        const uint64_t target = mQueued;
        mQueueCondition.wait(lock, [&] { return mDelivered >= target; });
    }
    // Forgets what is queued and waits for a delivery in progress.
    void dropPending()
    {
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            // Dropped notifications count as delivered, otherwise a waiting flush would never
            // reach its target. What may still be missing is the one being delivered, and the
            // flush below waits for it.
            mDelivered += mQueue.size();
            mQueue.clear();
        }
        mQueueCondition.notify_all();
        flush();
    }
    // The list holds a reference of its own, given back by unregisterClient. A client registered
    // twice is called twice and has to be unregistered twice.
    void registerClient(IMMNotificationClient* client)
    {
        std::lock_guard<std::mutex> lock(mDeliveryMutex);
        client->AddRef();
        mClients.push_back(client);
    }
    bool unregisterClient(IMMNotificationClient* client)
    {
        // Waits for a delivery in progress: no callback runs after this.
        std::lock_guard<std::mutex> lock(mDeliveryMutex);
        const auto found = std::find(mClients.begin(), mClients.end(), client);
        if (found == mClients.end())
            return false;
        mClients.erase(found);
        client->Release();
        return true;
    }

private:
    // Runs for the rest of the process. The queue mutex is released around deliver so that clients
    // can cause new notifications from a callback.
    void deliverLoop()
    {
        std::unique_lock<std::mutex> lock(mQueueMutex);
        while (true) {
            mQueueCondition.wait(lock, [&] { return !mQueue.empty(); });
            const Notification next = std::move(mQueue.front());
            mQueue.pop_front();
            lock.unlock();
            deliver(next);
            lock.lock();
            // Counted only after the callbacks have returned; this is what lets flush promise that
            // they are done.
            ++mDelivered;
            mQueueCondition.notify_all();
        }
    }
    void deliver(const Notification& n)
    {
        // Held for the whole round, so no client can be released by unregisterClient while it is
        // being called.
        std::lock_guard<std::mutex> lock(mDeliveryMutex);
        const LPCWSTR id = n.nullId ? nullptr : n.id.c_str();
        for (IMMNotificationClient* client : mClients) {
            switch (n.kind) {
            case Notification::ADDED: client->OnDeviceAdded(id); break;
            case Notification::REMOVED: client->OnDeviceRemoved(id); break;
            case Notification::STATE: client->OnDeviceStateChanged(id, n.state); break;
            case Notification::DEFAULT: client->OnDefaultDeviceChanged(n.flow, n.role, id); break;
            }
        }
    }

    std::mutex mQueueMutex;
    std::condition_variable mQueueCondition;
    std::deque<Notification> mQueue;
    uint64_t mQueued = 0;
    uint64_t mDelivered = 0;
    std::thread mThread;
    std::mutex mDeliveryMutex;
    std::vector<IMMNotificationClient*> mClients;
};

// Process-wide and never destroyed: its notification thread may run at exit.
Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

// The injected result of a call of an endpoint (its own table first).
HRESULT injected(Endpoint& endpoint, WasapiCall call) noexcept VANTOR_NONBLOCKING
{
    const HRESULT own = endpoint.failures.take(call);
    return own != S_OK ? own : registry().failures.take(call);
}

HRESULT injected(WasapiCall call) noexcept VANTOR_NONBLOCKING { return registry().failures.take(call); }

// --- COM objects ----------------------------------------------------------

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    ~ComObject() override { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

    UINT AddRef() override { return mReferences.fetch_add(1, std::memory_order_relaxed) + 1; }
    UINT Release() override
    {
        // fetch_sub answers the previous count, hence the - 1. The acquire-release order makes
        // everything other threads did to the object visible to the thread that deletes it.
        const UINT left = mReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Answers `self` with a reference added.
    template <typename Interface>
    HRESULT give(Interface* self, void** object)
    {
        // The reference is added before the pointer is handed out, since the caller owns what it
        // receives.
        self->AddRef();
        *object = self;
        return S_OK;
    }
    HRESULT refuse(void** object)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // QueryInterface of an object with one interface besides IUnknown.
    template <typename Interface>
    HRESULT answer(Interface* self, REFIID iid, void** object, const IID& own)
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == own)
            return give(self, object);
        return refuse(object);
    }

private:
    // Starts at 1: the creator owns the object, so a new object is handed out without a further
    // AddRef.
    std::atomic<UINT> mReferences{1};
};

// One stream of a render endpoint: its ring of bufferFrames frames, the
// writer's staging buffer, and the render clock.
class Stream {
public:
    Stream(EndpointPtr endpoint, const WAVEFORMATEX& format, UINT32 bufferFrames, UINT32 period)
        : mEndpoint(std::move(endpoint)),
          mBufferFrames(bufferFrames),
          mPeriod(std::min(period, bufferFrames)),
          mBlockAlign(format.nBlockAlign),
          mRate(format.nSamplesPerSec),
          mFrequency(format.nAvgBytesPerSec),
          mRing(static_cast<size_t>(bufferFrames) * format.nBlockAlign),
          mStaging(static_cast<size_t>(bufferFrames) * format.nBlockAlign)
    {
    }
    // The clock thread uses this object, and destroying a std::thread that can still be joined
    // ends the process, so it is joined first.
    ~Stream() { stop(); }

    Endpoint& endpoint() const noexcept VANTOR_NONBLOCKING { return *mEndpoint; }
    UINT32 bufferFrames() const { return mBufferFrames; }
    UINT32 period() const { return mPeriod; }
    uint64_t frequency() const noexcept VANTOR_NONBLOCKING { return mFrequency; }
    uint32_t rate() const noexcept VANTOR_NONBLOCKING { return mRate; }
    void setEvent(HANDLE event) { mEvent.store(event, std::memory_order_release); }
    bool hasEvent() const { return mEvent.load(std::memory_order_acquire) != nullptr; }
    bool isRunning() const { return mRunning.load(std::memory_order_acquire); }

    UINT32 padding() const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<UINT32>(mWritten.load(std::memory_order_acquire) -
                                   mConsumed.load(std::memory_order_acquire));
    }
    uint64_t consumed() const noexcept VANTOR_NONBLOCKING { return mConsumed.load(std::memory_order_acquire); }

    // Hands out the start of the staging buffer, so the writer gets one contiguous block even
    // where the ring wraps; releaseBuffer does the splitting. One block at a time: a second call
    // before the release is out of order.
    HRESULT getBuffer(UINT32 frames, BYTE** data) noexcept VANTOR_NONBLOCKING
    {
        if (data == nullptr)
            return E_POINTER;
        if (mHeld.load(std::memory_order_relaxed))
            return AUDCLNT_E_OUT_OF_ORDER;
        // Free space is the ring less the frames still queued: 960 frames with 480 queued leave
        // room for 480.
        if (frames > mBufferFrames - padding())
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        mRequested = frames;
        mHeld.store(true, std::memory_order_relaxed);
        *data = mStaging.data();
        return S_OK;
    }
    HRESULT releaseBuffer(UINT32 frames, DWORD flags) noexcept VANTOR_NONBLOCKING
    {
        // Releasing nothing without a buffer is allowed; releasing frames that were not obtained
        // is not.
        if (!mHeld.load(std::memory_order_relaxed))
            return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
        // Returns with the buffer still held, so the writer can release it again with a valid
        // count.
        if (frames > mRequested)
            return AUDCLNT_E_INVALID_SIZE;
        mHeld.store(false, std::memory_order_relaxed);
        const size_t bytes = static_cast<size_t>(frames) * mBlockAlign;
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0)
            std::memset(mStaging.data(), 0, bytes);
        const uint64_t written = mWritten.load(std::memory_order_relaxed);
        const size_t start = static_cast<size_t>(written % mBufferFrames) * mBlockAlign;
        // Splits the copy at the end of the ring. With 960 frames and position 900, 480 frames go
        // as 60 to the end and 420 to the start. Without a wrap the second copy has length 0.
        const size_t first = std::min(bytes, mRing.size() - start);
        std::memcpy(mRing.data() + start, mStaging.data(), first);
        std::memcpy(mRing.data(), mStaging.data() + first, bytes - first);
        // Stored after the copies with release order: the clock must not see the new total before
        // the frames are in the ring.
        mWritten.store(written + frames, std::memory_order_release);
        return S_OK;
    }

    void start()
    {
        // The flag and the sleep are prepared before the thread exists, because clockLoop leaves
        // as soon as it finds the flag false.
        mRunning.store(true, std::memory_order_release);
        mSleep.rearm();
        mClock = std::thread([this] { clockLoop(); });
    }
    // Ends the render clock; answers whether it ran.
    bool stop()
    {
        // A joinable thread stands for a started clock. After the join it no longer is, so a
        // second stop answers false, which AudioClient::Stop turns into S_FALSE.
        if (!mClock.joinable())
            return false;
        // Cleared before the sleep is stopped, so the clock finds the flag false when it wakes.
        mRunning.store(false, std::memory_order_release);
        mSleep.stop();
        mClock.join();
        return true;
    }

private:
    void clockLoop()
    {
        // 480 frames at 48000 Hz are 10,000,000 ns. The 64-bit cast comes first, because the
        // product does not fit 32 bits.
        const int64_t periodNanos = static_cast<int64_t>(mPeriod) * 1'000'000'000 / mRate;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t deadline = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        while (mRunning.load(std::memory_order_acquire)) {
            // Each deadline follows from the one before and not from the current time, so the time
            // spent in consume and SetEvent does not add up to a drift.
            deadline += periodNanos;
            // Cut short by stop, however long the period.
            if (!mSleep.sleepUntil(deadline) || !mRunning.load(std::memory_order_acquire))
                break;
            consume(mPeriod);
            // Signalled after the period has been consumed, so a writer woken by the event finds
            // the room already free.
            if (HANDLE event = mEvent.load(std::memory_order_acquire))
                SetEvent(event);
        }
    }

public:
    // Plays up to `limit` queued frames into the endpoint's capture. The
    // render clock, or a test while the clock does not run.
    void consume(UINT32 limit)
    {
        // Only the consumer changes this total, so it can read its own value relaxed. The acquire
        // on the written total makes the frames copied before it visible.
        const uint64_t consumed = mConsumed.load(std::memory_order_relaxed);
        const uint64_t queued = mWritten.load(std::memory_order_acquire) - consumed;
        const auto frames = static_cast<UINT32>(std::min<uint64_t>(queued, limit));
        const size_t bytes = static_cast<size_t>(frames) * mBlockAlign;
        const size_t start = static_cast<size_t>(consumed % mBufferFrames) * mBlockAlign;
        const size_t first = std::min(bytes, mRing.size() - start);
        {
            Endpoint& endpoint = *mEndpoint;
            std::lock_guard<std::mutex> lock(endpoint.mutex);
            // Any call that plays less than a full period counts as an underrun, including one
            // that finds the ring empty.
            if (frames < mPeriod)
                ++endpoint.stream.underruns;
            // The inner min keeps the unsigned difference from wrapping when the capture is
            // already longer than the capacity.
            const size_t room = endpoint.captureCapacity - std::min(endpoint.captureCapacity, endpoint.capture.size());
            const size_t kept = std::min(room, bytes);
            // The capture is cut at the room left, then split where the ring wraps. If 480 frames
            // start at position 900 of 960 and there is room for 100, then 60 come from the end of
            // the ring and 40 from its start.
            const size_t keptFirst = std::min(kept, first);
            endpoint.capture.insert(endpoint.capture.end(), mRing.begin() + static_cast<std::ptrdiff_t>(start),
                                    mRing.begin() + static_cast<std::ptrdiff_t>(start + keptFirst));
            endpoint.capture.insert(endpoint.capture.end(), mRing.begin(),
                                    mRing.begin() + static_cast<std::ptrdiff_t>(kept - keptFirst));
        }
        // Stored after the frames have been read, since the writer may reuse their space from here
        // on. Frames that found no room in the capture are consumed all the same.
        mConsumed.store(consumed + frames, std::memory_order_release);
        mEndpoint->consumed.fetch_add(frames, std::memory_order_relaxed);
    }

private:
    EndpointPtr mEndpoint;
    const UINT32 mBufferFrames;
    // No longer than the buffer; the constructor limits it, so a full ring can always supply one
    // period.
    const UINT32 mPeriod;
    const UINT32 mBlockAlign;
    const uint32_t mRate;
    const uint64_t mFrequency;
    std::vector<uint8_t> mRing;
    // Belongs to the writer; the clock reads only the ring.
    std::vector<uint8_t> mStaging;
    std::atomic<uint64_t> mWritten{0};
    std::atomic<uint64_t> mConsumed{0};
    // Writer side only (the thread between GetBuffer and ReleaseBuffer).
    std::atomic<bool> mHeld{false};
    UINT32 mRequested = 0;
    std::atomic<HANDLE> mEvent{nullptr};
    std::atomic<bool> mRunning{false};
    base::core::StoppableSleep mSleep;
    std::thread mClock;
};
using StreamPtr = std::shared_ptr<Stream>;

class RenderClient final : public ComObject<IAudioRenderClient> {
public:
    explicit RenderClient(StreamPtr stream) : mStream(std::move(stream)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answer(this, iid, object, IID_IAudioRenderClient);
    }
    HRESULT GetBuffer(UINT32 frames, BYTE** data) noexcept VANTOR_NONBLOCKING override
    {
        Endpoint& endpoint = mStream->endpoint();
        // Injected results come first here and in most calls, so a test can force a failure
        // whatever the state of the device or the arguments.
        if (const HRESULT failure = injected(endpoint, WasapiCall::GetBuffer); failure != S_OK)
            return failure;
        if (endpoint.invalidated.load(std::memory_order_acquire))
            return AUDCLNT_E_DEVICE_INVALIDATED;
        return mStream->getBuffer(frames, data);
    }
    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) noexcept VANTOR_NONBLOCKING override
    {
        if (const HRESULT failure = injected(mStream->endpoint(), WasapiCall::ReleaseBuffer); failure != S_OK)
            return failure;
        return mStream->releaseBuffer(frames, flags);
    }

private:
    StreamPtr mStream;
};

class SessionControl final : public ComObject<IAudioSessionControl> {
public:
    explicit SessionControl(EndpointPtr endpoint) : mEndpoint(std::move(endpoint)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answer(this, iid, object, IID_IAudioSessionControl);
    }
    HRESULT SetDisplayName(LPCWSTR name, const GUID*) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::SetDisplayName); failure != S_OK)
            return failure;
        if (name == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mEndpoint->mutex);
        mEndpoint->stream.displayName = name;
        return S_OK;
    }

private:
    EndpointPtr mEndpoint;
};

class AudioClock final : public ComObject<IAudioClock, IAudioClock2> {
public:
    // withClock2 makes the second clock interface optional, so that a client's fallback to the
    // first one can be tested.
    AudioClock(StreamPtr stream, bool withClock2) : mStream(std::move(stream)), mWithClock2(withClock2) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // With two interfaces the casts matter: each base has its own address within the object,
        // and the caller will use the void pointer as exactly the interface it asked for.
        if (iid == IID_IUnknown || iid == IID_IAudioClock)
            return give(static_cast<IAudioClock*>(this), object);
        if (iid == IID_IAudioClock2 && mWithClock2)
            return give(static_cast<IAudioClock2*>(this), object);
        return refuse(object);
    }
    HRESULT GetFrequency(UINT64* frequency) override
    {
        if (const HRESULT failure = injected(mStream->endpoint(), WasapiCall::GetFrequency); failure != S_OK)
            return failure;
        if (frequency == nullptr)
            return E_POINTER;
        *frequency = mStream->frequency();
        return S_OK;
    }
    HRESULT GetPosition(UINT64* position, UINT64* counter) noexcept VANTOR_NONBLOCKING override
    {
        if (const HRESULT failure = injected(mStream->endpoint(), WasapiCall::GetPosition); failure != S_OK)
            return failure;
        return devicePosition(position, counter);
    }
    HRESULT GetDevicePosition(UINT64* position, UINT64* counter) noexcept VANTOR_NONBLOCKING override
    {
        return devicePosition(position, counter);
    }

private:
    HRESULT devicePosition(UINT64* position, UINT64* counter) noexcept VANTOR_NONBLOCKING
    {
        if (position == nullptr)
            return E_POINTER;
        const Stream& stream = *mStream;
        *position = stream.consumed() * stream.frequency() / stream.rate();
        if (counter != nullptr) {
            timespec now{};
            // The counter is the monotonic clock in units of 100 ns, the same clock that paces
            // clockLoop.
            clock_gettime(CLOCK_MONOTONIC, &now);
            *counter = static_cast<UINT64>(now.tv_sec) * 10'000'000u + static_cast<UINT64>(now.tv_nsec) / 100u;
        }
        return S_OK;
    }

    StreamPtr mStream;
    bool mWithClock2;
};

// Shared mode takes the mix format without a statement in the file; any other format, and every
// exclusive one, has to be listed by an accept line. Comparison is by key, so differences in the
// channel mask do not matter.
bool supports(const Endpoint& endpoint, AUDCLNT_SHAREMODE mode, const WAVEFORMATEX& format)
{
    if (!wellFormed(format))
        return false;
    const FormatKey key = keyOf(format);
    if (mode == AUDCLNT_SHAREMODE_SHARED && key == keyOf(endpoint.mix()))
        return true;
    for (const Accepted& accepted : endpoint.accepted)
        if (accepted.mode == mode && accepted.key == key)
            return true;
    return false;
}

// Copies the record with its extra bytes into task memory, which the caller frees; null when the
// allocation fails.
WAVEFORMATEX* copyFormat(const std::vector<uint8_t>& bytes)
{
    auto* out = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(bytes.size()));
    if (out != nullptr)
        std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

// Converts 100 ns units to frames, rounded to the nearest: 100000 at 44100 Hz is 441, and 30000 is
// 132.3 and gives 132.
UINT32 framesOf(REFERENCE_TIME duration, uint32_t rate)
{
    return static_cast<UINT32>((duration * static_cast<int64_t>(rate) + 5'000'000) / 10'000'000);
}

// A client goes from Activate through one successful Initialize or InitializeSharedAudioStream,
// which creates mStream, to Start and Stop. Calls that need a stream answer
// AUDCLNT_E_NOT_INITIALIZED before that. A client is initialised once only; another stream needs
// another client.
class AudioClient final : public ComObject<IAudioClient3> {
public:
    explicit AudioClient(EndpointPtr endpoint) : mEndpoint(std::move(endpoint)) {}
    ~AudioClient() override
    {
        // Services obtained from this client may keep the stream alive, so the clock is stopped
        // here and not left to the stream's destructor.
        if (mStream)
            mStream->stop();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IAudioClient || (iid == IID_IAudioClient2 && mEndpoint->client2) ||
            (iid == IID_IAudioClient3 && mEndpoint->client3))
            return give(this, object);
        return refuse(object);
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                       const WAVEFORMATEX* format, const GUID*) override
    {
        Endpoint& endpoint = *mEndpoint;
        {
            std::lock_guard<std::mutex> lock(endpoint.mutex);
            // Counted before any check, so failed attempts show in the record too.
            ++endpoint.stream.initializeCalls;
        }
        if (const HRESULT failure = injected(endpoint, WasapiCall::Initialize); failure != S_OK)
            return failure;
        if (format == nullptr)
            return E_POINTER;
        if (mStream)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (endpoint.invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (!supports(endpoint, mode, *format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        const uint32_t rate = format->nSamplesPerSec;
        UINT32 bufferFrames = 0;
        UINT32 period = 0;
        if (mode == AUDCLNT_SHAREMODE_SHARED) {
            // Shared mode plays at the device's default period whatever the caller asks. The
            // buffer is the requested duration but at least two periods: at 48000 Hz a duration of
            // 0 gives a period of 480 and a buffer of 960. A shared_buffer statement overrides it.
            period = framesOf(endpoint.defaultPeriod, rate);
            bufferFrames = endpoint.sharedBuffer != 0 ? endpoint.sharedBuffer
                                                      : std::max(framesOf(bufferDuration, rate), 2 * period);
        } else {
            // In exclusive mode the buffer is one period long, and a duration of 0 means the
            // default period. The periodicity argument is only recorded.
            bufferFrames = framesOf(bufferDuration == 0 ? endpoint.defaultPeriod : bufferDuration, rate);
            if (bufferFrames == 0)
                return AUDCLNT_E_INVALID_SIZE;
            if (endpoint.alignment != 0 && bufferFrames % endpoint.alignment != 0) {
                // The next multiple up is kept for GetBufferSize, from which the caller learns the
                // size to retry with. With an alignment of 128, 441 frames are refused and 512 is
                // reported.
                mAlignedFrames = (bufferFrames + endpoint.alignment - 1) / endpoint.alignment * endpoint.alignment;
                return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
            }
            period = bufferFrames;
        }
        begin(*format, bufferFrames, period, false, mode, flags, bufferDuration, periodicity);
        return S_OK;
    }
    HRESULT GetBufferSize(UINT32* frames) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetBufferSize); failure != S_OK)
            return failure;
        if (frames == nullptr)
            return E_POINTER;
        // Answers without a stream in one case: after Initialize has refused an unaligned size.
        if (!mStream && mAlignedFrames == 0)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = mStream ? mStream->bufferFrames() : mAlignedFrames;
        return S_OK;
    }
    HRESULT GetStreamLatency(REFERENCE_TIME* latency) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetStreamLatency); failure != S_OK)
            return failure;
        if (latency == nullptr)
            return E_POINTER;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        *latency = mEndpoint->latency;
        return S_OK;
    }
    HRESULT GetCurrentPadding(UINT32* frames) noexcept VANTOR_NONBLOCKING override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetCurrentPadding); failure != S_OK)
            return failure;
        if (mEndpoint->invalidated.load(std::memory_order_acquire))
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (frames == nullptr)
            return E_POINTER;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = mStream->padding();
        return S_OK;
    }
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override
    {
        // Cleared before anything can fail, so the caller does not free a stale pointer.
        if (closest != nullptr)
            *closest = nullptr;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::IsFormatSupported); failure != S_OK)
            return failure;
        if (format == nullptr)
            return E_POINTER;
        if (supports(*mEndpoint, mode, *format))
            return S_OK;
        // Only shared mode proposes an alternative, the mix format, and marks it with S_FALSE. The
        // caller frees the copy.
        if (mode == AUDCLNT_SHAREMODE_SHARED && closest != nullptr) {
            *closest = copyFormat(mEndpoint->mixFormat);
            return S_FALSE;
        }
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    HRESULT GetMixFormat(WAVEFORMATEX** format) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetMixFormat); failure != S_OK)
            return failure;
        if (format == nullptr)
            return E_POINTER;
        *format = copyFormat(mEndpoint->mixFormat);
        return *format == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetDevicePeriod); failure != S_OK)
            return failure;
        // Either pointer may be null when the caller wants just one of the periods.
        if (defaultPeriod != nullptr)
            *defaultPeriod = mEndpoint->defaultPeriod;
        if (minimumPeriod != nullptr)
            *minimumPeriod = mEndpoint->minimumPeriod;
        return S_OK;
    }
    HRESULT Start() override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::Start); failure != S_OK)
            return failure;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        // A stream opened for event callbacks needs its event before the clock runs, as the clock
        // is what signals it.
        if ((mFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0 && !mStream->hasEvent())
            return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        if (mStream->isRunning())
            return AUDCLNT_E_NOT_STOPPED;
        mStream->start();
        std::lock_guard<std::mutex> lock(mEndpoint->mutex);
        mEndpoint->stream.started = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::Stop); failure != S_OK)
            return failure;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        // Called without the endpoint's mutex: stop waits for the clock thread, which takes that
        // mutex in consume, so holding it here would deadlock.
        const bool ran = mStream->stop();
        std::lock_guard<std::mutex> lock(mEndpoint->mutex);
        mEndpoint->stream.started = false;
        return ran ? S_OK : S_FALSE;
    }
    HRESULT SetEventHandle(HANDLE event) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::SetEventHandle); failure != S_OK)
            return failure;
        if (event == nullptr)
            return E_INVALIDARG;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        mStream->setEvent(event);
        return S_OK;
    }
    HRESULT GetService(REFIID iid, void** service) override
    {
        if (service == nullptr)
            return E_POINTER;
        *service = nullptr;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetService); failure != S_OK)
            return failure;
        if (!mStream)
            return AUDCLNT_E_NOT_INITIALIZED;
        // Each service is born with the one reference the caller receives. It shares the stream or
        // the endpoint, so it remains usable after this client has been released.
        if (iid == IID_IAudioRenderClient)
            *service = static_cast<IAudioRenderClient*>(new RenderClient(mStream));
        else if (iid == IID_IAudioSessionControl)
            *service = static_cast<IAudioSessionControl*>(new SessionControl(mEndpoint));
        else if (iid == IID_IAudioClock)
            *service = static_cast<IAudioClock*>(new AudioClock(mStream, mEndpoint->clock2));
        else if (iid == IID_IAudioClock2 && mEndpoint->clock2)
            *service = static_cast<IAudioClock2*>(new AudioClock(mStream, true));
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    HRESULT SetClientProperties(const AudioClientProperties* properties) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::SetClientProperties); failure != S_OK)
            return failure;
        if (properties == nullptr)
            return E_POINTER;
        // The Options member came with a later revision of the structure, so a shorter record is
        // accepted and read as having no options.
        if (properties->cbSize < 12)
            return E_INVALIDARG;
        const AUDCLNT_STREAMOPTIONS options =
            properties->cbSize >= sizeof(AudioClientProperties) ? properties->Options : AUDCLNT_STREAMOPTIONS_NONE;
        {
            std::lock_guard<std::mutex> lock(mEndpoint->mutex);
            // Recorded before raw mode is refused, so a test can see what was asked for even when
            // the answer is an error.
            ++mEndpoint->stream.clientPropertiesCalls;
            mEndpoint->stream.clientPropertiesSize = properties->cbSize;
            mEndpoint->stream.clientOptions = options;
        }
        if ((options & AUDCLNT_STREAMOPTIONS_RAW) != 0 && !mEndpoint->raw)
            return AUDCLNT_E_RAW_MODE_UNSUPPORTED;
        return S_OK;
    }

    HRESULT GetSharedModeEnginePeriod(const WAVEFORMATEX* format, UINT32* defaultPeriod, UINT32* fundamentalPeriod,
                                      UINT32* minimumPeriod, UINT32* maximumPeriod) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetSharedModeEnginePeriod); failure != S_OK)
            return failure;
        if (format == nullptr || defaultPeriod == nullptr || fundamentalPeriod == nullptr || minimumPeriod == nullptr ||
            maximumPeriod == nullptr)
            return E_POINTER;
        *defaultPeriod = mEndpoint->enginePeriods[0];
        *fundamentalPeriod = mEndpoint->enginePeriods[1];
        *minimumPeriod = mEndpoint->enginePeriods[2];
        *maximumPeriod = mEndpoint->enginePeriods[3];
        return S_OK;
    }
    HRESULT GetCurrentSharedModeEnginePeriod(WAVEFORMATEX** format, UINT32* period) override
    {
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetCurrentSharedModeEnginePeriod); failure != S_OK)
            return failure;
        if (format == nullptr || period == nullptr)
            return E_POINTER;
        *format = copyFormat(mEndpoint->mixFormat);
        *period = mStream ? mStream->period() : mEndpoint->enginePeriods[0];
        return S_OK;
    }
    HRESULT InitializeSharedAudioStream(DWORD flags, UINT32 period, const WAVEFORMATEX* format, const GUID*) override
    {
        Endpoint& endpoint = *mEndpoint;
        if (const HRESULT failure = injected(endpoint, WasapiCall::InitializeSharedAudioStream); failure != S_OK)
            return failure;
        if (format == nullptr)
            return E_POINTER;
        if (mStream)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (endpoint.invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        // At least 1, so the remainder below cannot divide by zero. With a fundamental period of
        // 48, a minimum of 144 and a maximum of 480, 192 is accepted and 150 is not.
        const UINT32 fundamental = std::max<UINT32>(1, endpoint.enginePeriods[1]);
        if (period < endpoint.enginePeriods[2] || period > endpoint.enginePeriods[3] || period % fundamental != 0)
            return AUDCLNT_E_INVALID_DEVICE_PERIOD;
        if (!supports(endpoint, AUDCLNT_SHAREMODE_SHARED, *format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // Double buffering: the ring holds two of the requested periods. Duration and periodicity
        // do not exist in this call and are recorded as 0.
        begin(*format, 2 * period, period, true, AUDCLNT_SHAREMODE_SHARED, flags, 0, 0);
        return S_OK;
    }

private:
    // Shared end of both ways to initialise, reached only when every check has passed. Creates the
    // stream and describes it in the endpoint's record. The call counts, the client properties and
    // the display name in the record are not touched, since they can be set before the stream
    // exists.
    void begin(const WAVEFORMATEX& format, UINT32 bufferFrames, UINT32 period, bool viaClient3, AUDCLNT_SHAREMODE mode,
               DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity)
    {
        mFlags = flags;
        mStream = std::make_shared<Stream>(mEndpoint, format, bufferFrames, period);
        std::lock_guard<std::mutex> lock(mEndpoint->mutex);
        StreamRecord& record = mEndpoint->stream;
        record.initialized = true;
        record.viaClient3 = viaClient3;
        record.mode = mode;
        record.flags = flags;
        record.duration = duration;
        record.periodicity = periodicity;
        record.period = mStream->period();
        record.bufferFrames = bufferFrames;
        // Zeroed first, then filled with no more than the caller's record holds: a plain format
        // ends before the extensible fields, and extra bytes beyond the extensible record are
        // dropped.
        record.format = WAVEFORMATEXTENSIBLE{};
        std::memcpy(&record.format, &format,
                    std::min<size_t>(sizeof record.format, sizeof(WAVEFORMATEX) + format.cbSize));
        record.started = false;
        record.underruns = 0;
        // From here on consume and consumedFrames refer to this stream; the total starts again at
        // 0, while the capture keeps its bytes until clearCapture.
        mEndpoint->latest = mStream;
        mEndpoint->consumed.store(0);
    }

    EndpointPtr mEndpoint;
    StreamPtr mStream;
    UINT32 mAlignedFrames = 0;
    DWORD mFlags = 0;
};

class PropertyStore final : public ComObject<IPropertyStore> {
public:
    explicit PropertyStore(EndpointPtr endpoint) : mEndpoint(std::move(endpoint)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return answer(this, iid, object, IID_IUnknown); }
    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        // Done before anything can fail, so the caller can always pass the value to
        // PropVariantClear.
        PropVariantInit(value);
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetValue); failure != S_OK)
            return failure;
        // The index found here selects the property, so the order must match the key names in
        // parse.
        const PROPERTYKEY* keys[5] = {&PKEY_DeviceInterface_FriendlyName, &DEVPKEY_Device_DriverProvider,
                                      &DEVPKEY_Device_InstanceId, &PKEY_Device_FriendlyName, &PKEY_Device_DeviceDesc};
        for (size_t i = 0; i < 5; ++i) {
            if (!(key == *keys[i]))
                continue;
            const Property& property = mEndpoint->properties[i];
            switch (property.kind) {
            case Property::TEXT:
                value->vt = VT_LPWSTR;
                // The caller owns this text and releases it through PropVariantClear.
                value->pwszVal = copyText(property.text);
                return value->pwszVal == nullptr ? E_OUTOFMEMORY : S_OK;
            case Property::NULL_TEXT:
                value->vt = VT_LPWSTR;
                value->pwszVal = nullptr;
                return S_OK;
            case Property::NUMBER:
                value->vt = VT_UI4;
                value->ulVal = property.number;
                return S_OK;
            case Property::EMPTY: return S_OK;
            }
        }
        // An unknown key is no error: the value stays empty and the call succeeds, as for a
        // property that was not set.
        return S_OK;
    }

private:
    EndpointPtr mEndpoint;
};

// Answers for one endpoint, whose state it reads live. A device obtained before the endpoint was
// removed therefore still works for ids and properties, but Activate refuses it.
class Device final : public ComObject<IMMDevice, IMMEndpoint> {
public:
    explicit Device(EndpointPtr endpoint) : mEndpoint(std::move(endpoint)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return give(static_cast<IMMDevice*>(this), object);
        if (iid == IID_IMMEndpoint)
            return give(static_cast<IMMEndpoint*>(this), object);
        return refuse(object);
    }
    HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::Activate); failure != S_OK)
            return failure;
        if (mEndpoint->invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        // Interfaces the endpoint is described without are refused here as well as in
        // AudioClient::QueryInterface, so a client meets the same limits on both paths.
        if (!(iid == IID_IAudioClient || (iid == IID_IAudioClient2 && mEndpoint->client2) ||
              (iid == IID_IAudioClient3 && mEndpoint->client3)))
            return E_NOINTERFACE;
        *object = static_cast<IAudioClient3*>(new AudioClient(mEndpoint));
        return S_OK;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override
    {
        if (store == nullptr)
            return E_POINTER;
        *store = nullptr;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::OpenPropertyStore); failure != S_OK)
            return failure;
        *store = new PropertyStore(mEndpoint);
        return S_OK;
    }
    HRESULT GetId(LPWSTR* id) override
    {
        if (id == nullptr)
            return E_POINTER;
        *id = nullptr;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetId); failure != S_OK)
            return failure;
        *id = copyText(mEndpoint->id16);
        return *id == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT GetState(DWORD* state) override
    {
        if (state == nullptr)
            return E_POINTER;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetState); failure != S_OK)
            return failure;
        *state = mEndpoint->state.load();
        return S_OK;
    }
    HRESULT GetDataFlow(EDataFlow* flow) override
    {
        if (flow == nullptr)
            return E_POINTER;
        if (const HRESULT failure = injected(*mEndpoint, WasapiCall::GetDataFlow); failure != S_OK)
            return failure;
        *flow = mEndpoint->flow;
        return S_OK;
    }

private:
    EndpointPtr mEndpoint;
};

// A snapshot: endpoints added or removed later change neither the count nor the indices, and the
// shared pointers keep the listed ones alive.
class Collection final : public ComObject<IMMDeviceCollection> {
public:
    explicit Collection(std::vector<EndpointPtr> endpoints) : mEndpoints(std::move(endpoints)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return answer(this, iid, object, IID_IUnknown); }
    HRESULT GetCount(UINT* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<UINT>(mEndpoints.size());
        return S_OK;
    }
    HRESULT Item(UINT index, IMMDevice** device) override
    {
        if (device == nullptr)
            return E_POINTER;
        *device = nullptr;
        // The index is checked before the injected result, because the failure table to ask
        // belongs to the endpoint at that index.
        if (index >= mEndpoints.size())
            return E_INVALIDARG;
        if (const HRESULT failure = injected(*mEndpoints[index], WasapiCall::Item); failure != S_OK)
            return failure;
        *device = new Device(mEndpoints[index]);
        return S_OK;
    }

private:
    std::vector<EndpointPtr> mEndpoints;
};

class Enumerator final : public ComObject<IMMDeviceEnumerator> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answer(this, iid, object, IID_IMMDeviceEnumerator);
    }
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) override
    {
        if (devices == nullptr)
            return E_POINTER;
        *devices = nullptr;
        // No endpoint is involved yet, so only the table of the whole layer is asked.
        if (const HRESULT failure = injected(WasapiCall::EnumAudioEndpoints); failure != S_OK)
            return failure;
        std::vector<EndpointPtr> found;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The mask has one bit per state, so an endpoint is included when its single state bit is
        // among those asked for.
        for (const EndpointPtr& endpoint : r.endpoints)
            if (endpoint->listed.load() && (flow == eAll || endpoint->flow == flow) &&
                (endpoint->state.load() & stateMask) != 0)
                found.push_back(endpoint);
        *devices = new Collection(std::move(found));
        return S_OK;
    }
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override
    {
        if (device == nullptr)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT failure = injected(WasapiCall::GetDefaultAudioEndpoint); failure != S_OK)
            return failure;
        // Flow and role index the table of defaults below, so anything outside it is refused, eAll
        // included.
        if (flow < eRender || flow > eCapture || role < eConsole || role > eCommunications)
            return E_INVALIDARG;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // An empty default finds nothing, as parse refuses empty ids. A default whose endpoint has
        // been removed is not found either.
        const EndpointPtr endpoint = r.find(r.defaults[flow][role]);
        if (!endpoint)
            return E_NOTFOUND;
        *device = new Device(endpoint);
        return S_OK;
    }
    HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override
    {
        if (device == nullptr || id == nullptr)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT failure = injected(WasapiCall::GetDevice); failure != S_OK)
            return failure;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const EndpointPtr endpoint = r.find(std::u16string(id));
        if (!endpoint)
            return E_NOTFOUND;
        *device = new Device(endpoint);
        return S_OK;
    }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        if (client == nullptr)
            return E_POINTER;
        registry().registerClient(client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        if (client == nullptr)
            return E_POINTER;
        return registry().unregisterClient(client) ? S_OK : E_NOTFOUND;
    }
};

// --- the endpoint file ------------------------------------------------------

[[noreturn]] void refuse(const std::string& origin, int line, const std::string& fault)
{
    throw base::core::IOException(base::core::String((origin + ":" + std::to_string(line) + ": " + fault).c_str()));
}

// Splits a line at blanks. Double quotes keep blanks inside a word and can make an empty one;
// there is no escape for a quote. A # starts a comment only at the start of a word, so a#b is one
// word.
std::vector<std::string> words(const std::string& line, const std::string& origin, int number)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
        } else if (line[i] == '#') {
            break;
        } else if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                refuse(origin, number, "unterminated quote");
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// The whole word must be a decimal number in low .. high. The empty word needs its own check
// because strtoll would read it as 0 and stop at its end, and errno reports values beyond 64 bits.
int64_t number(const std::string& word, int64_t low, int64_t high, const std::string& origin, int line)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || errno != 0 || value < low || value > high)
        refuse(origin, line, "not a number in " + std::to_string(low) + " .. " + std::to_string(high) + ": " + word);
    return value;
}

bool yesNo(const std::string& word, const std::string& origin, int line)
{
    if (word == "yes")
        return true;
    if (word == "no")
        return false;
    refuse(origin, line, "expected yes or no: " + word);
}

EDataFlow flowOf(const std::string& word, const std::string& origin, int line)
{
    if (word == "render")
        return eRender;
    if (word == "capture")
        return eCapture;
    refuse(origin, line, "expected render or capture: " + word);
}

// A format from KIND CHANNELS RATE BITS [VALID_BITS [EXTRA_BYTES]] at words[first].
std::vector<uint8_t> formatOf(const std::vector<std::string>& w, size_t first, bool extensible, bool allowExtra,
                              const std::string& origin, int line)
{
    if (w.size() < first + 4)
        refuse(origin, line, "expected KIND CHANNELS RATE BITS");
    const std::string& kind = w[first];
    if (kind != "float" && kind != "pcm")
        refuse(origin, line, "expected float or pcm: " + kind);
    const auto channels = static_cast<WORD>(number(w[first + 1], 1, 64, origin, line));
    const auto rate = static_cast<DWORD>(number(w[first + 2], 1, 1536000, origin, line));
    const auto bits = static_cast<WORD>(number(w[first + 3], 8, 64, origin, line));
    if (bits % 8 != 0)
        refuse(origin, line, "bits must be whole bytes");
    const WORD valid = w.size() > first + 4 ? static_cast<WORD>(number(w[first + 4], 1, bits, origin, line)) : bits;
    const WORD extra =
        allowExtra && w.size() > first + 5 ? static_cast<WORD>(number(w[first + 5], 0, 256, origin, line)) : 0;
    // Six words with extra bytes allowed, five without; more would otherwise be ignored silently.
    if (w.size() > first + (allowExtra ? 6 : 5))
        refuse(origin, line, "too many words");
    WAVEFORMATEXTENSIBLE format{};
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = bits;
    // Stereo with 32 bits gives blocks of 8 bytes. The limits above keep the largest block, 64
    // channels of 64 bits, at 512 bytes, so neither this field nor the bytes per second overflow.
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    std::vector<uint8_t> bytes;
    if (extensible) {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = static_cast<WORD>(kExtensibleExtraBytes + extra);
        format.Samples.wValidBitsPerSample = valid;
        format.dwChannelMask = channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
        format.SubFormat = kind == "float" ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        // The extra bytes follow the record as zeros and are included in cbSize, which exercises
        // callers that copy a mix format by its announced size.
        bytes.resize(sizeof format + extra);
        std::memcpy(bytes.data(), &format, sizeof format);
    } else {
        format.Format.wFormatTag = kind == "float" ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        // A plain format is stored without the extensible tail, and cbSize stays 0 to say so.
        bytes.resize(sizeof(WAVEFORMATEX));
        std::memcpy(bytes.data(), &format, sizeof(WAVEFORMATEX));
    }
    return bytes;
}

// Fills what the text left out. The mix format comes first because the engine periods are derived
// from its rate: 10 ms at 48000 Hz gives 480 for all four, so 480 is then the only period
// accepted.
void finish(Endpoint& endpoint)
{
    if (endpoint.mixFormat.empty()) {
        endpoint.mixFormat = formatOf({"float", "2", "48000", "32"}, 0, true, true, "", 0);
    }
    if (endpoint.enginePeriods[0] == 0) {
        const UINT32 frames = framesOf(endpoint.defaultPeriod, endpoint.mixRate());
        endpoint.enginePeriods[0] = frames;
        endpoint.enginePeriods[1] = frames;
        endpoint.enginePeriods[2] = frames;
        endpoint.enginePeriods[3] = frames;
    }
}

// The outcome of a whole text, kept apart from the registry so that a fault in any line leaves the
// registry as it was.
struct Parsed {
    std::vector<EndpointPtr> endpoints;
    struct Default {
        EDataFlow flow;
        ERole role;
        std::string id;
    };
    std::vector<Default> defaults;
};

// Reads one statement per line. An endpoint statement opens an endpoint and the statements after
// it describe that one, while default statements can stand anywhere. The default ids are not
// checked against the endpoints.
Parsed parse(const std::string& text, const std::string& origin)
{
    Parsed parsed;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    Endpoint* current = nullptr;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> w = words(line, origin, lineNumber);
        if (w.empty())
            continue;
        const std::string& key = w[0];
        // The count includes the keyword itself, so need(3) accepts a keyword and two words.
        auto need = [&](size_t count) {
            if (w.size() != count)
                refuse(origin, lineNumber, key + " takes " + std::to_string(count - 1) + " words");
        };
        if (key == "endpoint") {
            need(3);
            if (w[1].empty())
                refuse(origin, lineNumber, "empty endpoint id");
            for (const EndpointPtr& other : parsed.endpoints)
                if (other->id == w[1])
                    refuse(origin, lineNumber, "endpoint listed twice: " + w[1]);
            auto endpoint = std::make_shared<Endpoint>();
            endpoint->id = w[1];
            endpoint->id16 = widen(w[1]);
            endpoint->flow = flowOf(w[2], origin, lineNumber);
            parsed.endpoints.push_back(endpoint);
            current = endpoint.get();
            continue;
        }
        if (key == "default") {
            need(4);
            ERole role = eConsole;
            if (w[2] == "console")
                role = eConsole;
            else if (w[2] == "multimedia")
                role = eMultimedia;
            else if (w[2] == "communications")
                role = eCommunications;
            else
                refuse(origin, lineNumber, "expected console, multimedia or communications: " + w[2]);
            parsed.defaults.push_back({flowOf(w[1], origin, lineNumber), role, w[3]});
            continue;
        }
        // All remaining statements describe an endpoint, so one has to be open.
        if (current == nullptr)
            refuse(origin, lineNumber, key + " before the first endpoint");
        Endpoint& e = *current;
        if (key == "state") {
            need(2);
            const auto state = static_cast<DWORD>(number(w[1], 1, 8, origin, lineNumber));
            // The states are single bits, and an endpoint is in exactly one of them.
            if (state != 1 && state != 2 && state != 4 && state != 8)
                refuse(origin, lineNumber, "expected a state of 1, 2, 4 or 8");
            e.state.store(state);
        } else if (key == "property") {
            if (w.size() < 3)
                refuse(origin, lineNumber, "property takes a key and a value");
            // The position in this table is the index into Endpoint::properties and must match the
            // key order in PropertyStore::GetValue.
            static const char* const keys[5] = {"interface_name", "driver_provider", "instance_id", "friendly_name",
                                                "description"};
            const auto found = std::find(std::begin(keys), std::end(keys), w[1]);
            if (found == std::end(keys))
                refuse(origin, lineNumber, "unknown property: " + w[1]);
            Property& property = e.properties[found - std::begin(keys)];
            // Starts afresh, so a repeated statement replaces the earlier value completely.
            property = Property{};
            // The single words empty and null are reserved. Quotes are gone by now, so quoting
            // them does not turn them into text.
            if (w[2] == "empty" && w.size() == 3) {
                property.kind = Property::EMPTY;
            } else if (w[2] == "null" && w.size() == 3) {
                property.kind = Property::NULL_TEXT;
            } else if (w[2] == "number" && w.size() == 4) {
                property.kind = Property::NUMBER;
                property.number = static_cast<uint32_t>(number(w[3], 0, 0xFFFFFFFFll, origin, lineNumber));
            } else if (w.size() == 3) {
                property.kind = Property::TEXT;
                property.text = widen(w[2]);
            } else {
                refuse(origin, lineNumber, "property takes one value");
            }
        } else if (key == "mix_format" || key == "plain_mix_format") {
            e.mixFormat = formatOf(w, 1, key == "mix_format", key == "mix_format", origin, lineNumber);
        } else if (key == "accept") {
            if (w.size() < 3)
                refuse(origin, lineNumber, "accept takes a mode and a format");
            AUDCLNT_SHAREMODE mode = AUDCLNT_SHAREMODE_SHARED;
            if (w[1] == "exclusive")
                mode = AUDCLNT_SHAREMODE_EXCLUSIVE;
            else if (w[1] != "shared")
                refuse(origin, lineNumber, "expected shared or exclusive: " + w[1]);
            std::string kind = w[2];
            // The prefix has 11 characters: extensible-float becomes an extensible format of kind
            // float, and plain float stays a plain one.
            const bool extensible = kind.rfind("extensible-", 0) == 0;
            if (extensible)
                kind = kind.substr(11);
            // Drops the keyword and the mode, so the format starts at word 0 for formatOf.
            std::vector<std::string> rest(w.begin() + 2, w.end());
            rest[0] = kind;
            const std::vector<uint8_t> bytes = formatOf(rest, 0, extensible, false, origin, lineNumber);
            e.accepted.push_back({mode, keyOf(*reinterpret_cast<const WAVEFORMATEX*>(bytes.data()))});
        } else if (key == "device_period") {
            need(3);
            e.defaultPeriod = number(w[1], 1, 100'000'000, origin, lineNumber);
            e.minimumPeriod = number(w[2], 1, 100'000'000, origin, lineNumber);
        } else if (key == "client2") {
            need(2);
            e.client2 = yesNo(w[1], origin, lineNumber);
        } else if (key == "client3") {
            need(2);
            e.client3 = yesNo(w[1], origin, lineNumber);
        } else if (key == "clock2") {
            need(2);
            e.clock2 = yesNo(w[1], origin, lineNumber);
        } else if (key == "raw") {
            need(2);
            e.raw = yesNo(w[1], origin, lineNumber);
        } else if (key == "engine_periods") {
            need(5);
            for (size_t i = 0; i < 4; ++i)
                e.enginePeriods[i] = static_cast<UINT32>(number(w[i + 1], 1, 1'000'000, origin, lineNumber));
        } else if (key == "shared_buffer") {
            need(2);
            e.sharedBuffer = static_cast<UINT32>(number(w[1], 1, 1'000'000, origin, lineNumber));
        } else if (key == "alignment") {
            need(2);
            e.alignment = static_cast<UINT32>(number(w[1], 1, 1'000'000, origin, lineNumber));
        } else if (key == "latency") {
            need(2);
            e.latency = number(w[1], 0, 100'000'000, origin, lineNumber);
        } else {
            refuse(origin, lineNumber, "unknown statement: " + key);
        }
    }
    // Done after the last line, since the statements of an endpoint may come in any order. The
    // third client interface extends the second, so having it implies the second, even against a
    // client2 no.
    for (const EndpointPtr& endpoint : parsed.endpoints) {
        finish(*endpoint);
        if (endpoint->client3)
            endpoint->client2 = true;
    }
    return parsed;
}

// The release order pairs with the acquire loads in the audio calls, which answer
// AUDCLNT_E_DEVICE_INVALIDATED from then on. The flag is not cleared again.
void invalidate(Endpoint& endpoint) { endpoint.invalidated.store(true, std::memory_order_release); }

} // namespace

// --- the system calls ---------------------------------------------------------

void PropVariantInit(PROPVARIANT* value)
{
    if (value != nullptr)
        std::memset(value, 0, sizeof *value);
}

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    // Text is the one kind of value here that owns memory. Zeroing the value afterwards makes a
    // second clear harmless.
    if (value->vt == VT_LPWSTR)
        CoTaskMemFree(value->pwszVal);
    std::memset(value, 0, sizeof *value);
    return S_OK;
}

HRESULT CoInitializeEx(void*, DWORD)
{
    gComInitializations.fetch_add(1);
    return S_OK;
}

void CoUninitialize() { gComInitializations.fetch_sub(1); }

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (const HRESULT failure = injected(WasapiCall::CoCreateInstance); failure != S_OK)
        return failure;
    if (outer != nullptr)
        return hresult(0x80040110u); // CLASS_E_NOAGGREGATION
    if (!(clsid == CLSID_MMDeviceEnumerator))
        return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_IMMDeviceEnumerator || iid == IID_IUnknown))
        return E_NOINTERFACE;
    {
        Registry& r = registry();
        // The file is considered once, by the first call that finds no endpoints. The flag is set
        // under the lock, so two threads cannot both load, and the lock is released before
        // loadFile because loadText takes the same mutex. A fault in the file leaves this call as
        // an exception.
        std::unique_lock<std::mutex> lock(r.mutex);
        const bool look = !r.fileLooked && r.endpoints.empty();
        r.fileLooked = true;
        lock.unlock();
        if (look)
            if (const char* path = std::getenv("VANTOR_WASAPI_ENDPOINTS"); path != nullptr && *path != 0)
                SimulatedEndpoints::loadFile(path);
    }
    *object = static_cast<IMMDeviceEnumerator*>(new Enumerator());
    return S_OK;
}

// A request for 0 bytes still allocates one, so null always means that memory ran out.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* memory) { std::free(memory); }

// What a HANDLE points to. Both flags are read and changed under the mutex of WaitState once the
// event is in use.
struct EventObject {
    bool manualReset = false;
    bool signalled = false;
};

namespace {

// Every event shares one mutex and condition: a wait on several handles
// wakes on any signal.
struct WaitState {
    std::mutex mutex;
    std::condition_variable condition;
};
WaitState& waitState()
{
    // Never destroyed, since threads may still wait or signal while the process exits.
    static WaitState* state = new WaitState();
    return *state;
}

// The one handle AvSetMmThreadCharacteristicsW gives to every thread. It is a static object, so
// CloseHandle must not delete it.
EventObject gTaskHandle;

} // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR)
{
    auto* event = new EventObject();
    event->manualReset = manualReset != 0;
    event->signalled = initialState != 0;
    return event;
}

BOOL SetEvent(HANDLE event)
{
    if (event == nullptr)
        return 0;
    WaitState& state = waitState();
    {
        // The flag changes under the mutex. A waiter that has just found it clear is then either
        // already waiting or has not looked yet, and does not miss the signal.
        std::lock_guard<std::mutex> lock(state.mutex);
        event->signalled = true;
    }
    // Wakes everyone, because the condition is shared by all events and a single wake-up could
    // reach a thread waiting for another one.
    state.condition.notify_all();
    return 1;
}

BOOL ResetEvent(HANDLE event)
{
    if (event == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(waitState().mutex);
    event->signalled = false;
    return 1;
}

BOOL CloseHandle(HANDLE event)
{
    if (event == nullptr || event == &gTaskHandle)
        return event != nullptr;
    std::lock_guard<std::mutex> lock(waitState().mutex);
    delete event;
    return 1;
}

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &event, 0, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds)
{
    // Waiting for all handles at once is not simulated and fails like a bad argument.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || events == nullptr || waitAll != 0)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (events[i] == nullptr)
            return WAIT_FAILED;
    WaitState& state = waitState();
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        // The lowest signalled index wins. An auto-reset event is cleared by the thread that takes
        // it, so one signal releases one waiter; a manual-reset event stays set for the others.
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->signalled) {
                if (!events[i]->manualReset)
                    events[i]->signalled = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        // INFINITE is a value of the millisecond count and not a real length, so it gets a wait
        // without the deadline. A time of 0 checks the events and then times out at once.
        if (milliseconds == INFINITE) {
            state.condition.wait(lock);
        } else if (state.condition.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a signal may have come with the time-out.
            for (DWORD i = 0; i < count; ++i)
                if (events[i]->signalled) {
                    if (!events[i]->manualReset)
                        events[i]->signalled = false;
                    return WAIT_OBJECT_0 + i;
                }
            return WAIT_TIMEOUT;
        }
    }
}

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR task, DWORD* taskIndex)
{
    if (task == nullptr || taskIndex == nullptr)
        return nullptr;
    // Counts only requests for this task name, which tests read through proAudioThreads; other
    // names get the handle too.
    if (std::u16string(task) == u"Pro Audio")
        gProAudioThreads.fetch_add(1);
    *taskIndex = 1;
    return &gTaskHandle;
}

BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority)
{
    if (task != &gTaskHandle)
        return 0;
    gMmPriority.store(priority);
    return 1;
}

// --- the simulation's controls -----------------------------------------------------

void SimulatedEndpoints::reset()
{
    Registry& r = registry();
    std::vector<EndpointPtr> old;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        old.swap(r.endpoints);
        for (auto& flow : r.defaults)
            for (std::string& id : flow)
                id.clear();
        r.failures.clear();
        r.fileLooked = false;
    }
    for (const EndpointPtr& endpoint : old) {
        endpoint->listed.store(false);
        invalidate(*endpoint);
        endpoint->failures.clear();
    }
    // Comes last, so that no notification about the old endpoints reaches a client after reset has
    // returned.
    r.dropPending();
}

void SimulatedEndpoints::loadText(const std::string& text, const std::string& origin)
{
    // Parsed before the registry is locked, so a fault in the text throws with nothing changed.
    Parsed parsed = parse(text, origin);
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // All ids are checked before the first is added, so the text is taken whole or not at all.
        // Only listed endpoints count, so the id of a removed one can be used again.
        for (const EndpointPtr& endpoint : parsed.endpoints)
            if (r.find(endpoint->id))
                refuse(origin, 0, "endpoint exists already: " + endpoint->id);
        for (const EndpointPtr& endpoint : parsed.endpoints)
            r.endpoints.push_back(endpoint);
    }
    // Clients hear of the endpoints before the defaults that name them, and by then the endpoints
    // can already be found.
    for (const EndpointPtr& endpoint : parsed.endpoints)
        r.notify({Notification::ADDED, endpoint->id16});
    for (const Parsed::Default& d : parsed.defaults)
        setDefault(d.flow, d.role, d.id);
}

void SimulatedEndpoints::loadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse(path, 0, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    loadText(text.str(), path);
}

bool SimulatedEndpoints::remove(const std::string& id)
{
    Registry& r = registry();
    EndpointPtr endpoint;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        endpoint = r.find(id);
        if (!endpoint)
            return false;
        endpoint->listed.store(false);
    }
    // Streams that are open find out through the flag, and clients through the notification. The
    // flag is set first, so a client reacting to the callback already meets an invalidated device.
    invalidate(*endpoint);
    r.notify({Notification::REMOVED, endpoint->id16});
    return true;
}

bool SimulatedEndpoints::setState(const std::string& id, DWORD state)
{
    Registry& r = registry();
    EndpointPtr endpoint;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        endpoint = r.find(id);
        if (!endpoint)
            return false;
        endpoint->state.store(state);
    }
    // Leaving the active state, by unplugging or disabling, invalidates open streams as a removal
    // does, but the endpoint stays listed and can be enumerated by its new state.
    if (state != DEVICE_STATE_ACTIVE)
        invalidate(*endpoint);
    Notification n{Notification::STATE, endpoint->id16};
    n.state = state;
    r.notify(std::move(n));
    return true;
}

void SimulatedEndpoints::setDefault(EDataFlow flow, ERole role, const std::string& id)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Every flow but capture counts as render, and the role is clamped, so the indices stay
        // inside the table.
        r.defaults[flow == eCapture ? 1 : 0][std::clamp<int32_t>(role, 0, 2)] = id;
    }
    Notification n{Notification::DEFAULT, widen(id)};
    // An empty id means that no default device is left, which clients are told by a null id.
    n.nullId = id.empty();
    n.flow = flow;
    n.role = role;
    r.notify(std::move(n));
}

void SimulatedEndpoints::setFailure(WasapiCall call, HRESULT result, int32_t times, const std::string& endpoint,
                                    int32_t after)
{
    Registry& r = registry();
    // An empty endpoint name addresses the whole layer, whose table is atomic and needs no lock.
    // Otherwise the lock protects the search; removed endpoints are found too, and an unknown id
    // changes nothing.
    if (endpoint.empty()) {
        r.failures.set(call, result, times, after);
        return;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const EndpointPtr found = r.find(endpoint, false))
        found->failures.set(call, result, times, after);
}

void SimulatedEndpoints::flushNotifications() { registry().flush(); }

namespace {

// Includes removed endpoints, so a test can still examine a stream after its device has gone. The
// registry's mutex is released on return, and the shared pointer keeps the endpoint alive.
EndpointPtr findAny(const std::string& id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.find(id, false);
}

} // namespace

StreamRecord SimulatedEndpoints::stream(const std::string& id)
{
    const EndpointPtr endpoint = findAny(id);
    if (!endpoint)
        return {};
    // The clock thread updates the record under this mutex, so the copy is consistent.
    std::lock_guard<std::mutex> lock(endpoint->mutex);
    return endpoint->stream;
}

std::vector<uint8_t> SimulatedEndpoints::capture(const std::string& id)
{
    const EndpointPtr endpoint = findAny(id);
    if (!endpoint)
        return {};
    std::lock_guard<std::mutex> lock(endpoint->mutex);
    return endpoint->capture;
}

void SimulatedEndpoints::clearCapture(const std::string& id, size_t capacityBytes)
{
    const EndpointPtr endpoint = findAny(id);
    if (!endpoint)
        return;
    std::lock_guard<std::mutex> lock(endpoint->mutex);
    endpoint->capture.clear();
    // Reserved up front, so the clock's appending does not allocate during playback. The capacity
    // is also the limit at which consume stops keeping bytes.
    endpoint->capture.reserve(capacityBytes);
    endpoint->captureCapacity = capacityBytes;
}

uint64_t SimulatedEndpoints::consumedFrames(const std::string& id)
{
    const EndpointPtr endpoint = findAny(id);
    return endpoint ? endpoint->consumed.load() : 0;
}

// Lets a test play frames by hand, without real time. Answers how many were played, fewer than
// asked if the writer had queued fewer, and 0 for an unknown id or without a stream.
uint32_t SimulatedEndpoints::consume(const std::string& id, uint32_t frames)
{
    const EndpointPtr endpoint = findAny(id);
    if (!endpoint)
        return 0;
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(endpoint->mutex);
        stream = endpoint->latest.lock();
    }
    // The ring permits one consumer at a time, so nothing is played by hand while the render clock
    // runs.
    if (!stream || stream->isRunning())
        return 0;
    const uint64_t before = stream->consumed();
    stream->consume(frames);
    return static_cast<uint32_t>(stream->consumed() - before);
}

int64_t SimulatedEndpoints::liveObjects() { return gLiveObjects.load(); }

int32_t SimulatedEndpoints::comInitializations() { return gComInitializations.load(); }

int32_t SimulatedEndpoints::proAudioThreads() { return gProAudioThreads.load(); }

AVRT_PRIORITY SimulatedEndpoints::lastMmPriority() { return static_cast<AVRT_PRIORITY>(gMmPriority.load()); }

} // namespace platform::wasapi
