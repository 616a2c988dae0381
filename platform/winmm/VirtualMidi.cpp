// The virtual MIDI ports and the multimedia calls over them.
//
// One mutex guards the port lists, the handles, their header queues and the
// header flags. Callbacks run on the handle's callback thread with no lock of
// ours held, so they may call back in (the engine's input re-adds a buffer
// from MIM_LONGDATA, its output unprepares a header from MOM_DONE). Lock
// order: the state mutex, then a callback thread's queue mutex or the tap's
// mutex.
#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace platform::winmm {

namespace {

uint64_t wallClockNanos() { return base::core::currentTimeNanos(true); }

struct Failure {
    MMRESULT result;
    int32_t times; // negative: every call
};

struct Port {
    int32_t id = 0;
    base::core::String name;
    std::map<MidiCall, Failure> failures;
    int32_t feeds = 0; // outputs: the id of the input they feed, 0 for none
    MidiInHandle* in = nullptr;
    MidiOutHandle* out = nullptr;
};

// Delivers one handle's notifications in the order posted, on a thread of
// its own, with no lock held.
class CallbackThread {
public:
    struct Notification {
        UINT message;
        DWORD_PTR param1;
        DWORD_PTR param2;
    };
    using Deliver = std::function<void(const Notification&)>;

    explicit CallbackThread(Deliver deliver) : mDeliver(std::move(deliver)), mThread([this] { run(); }) {}
    ~CallbackThread() { stop(); }
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    // Any thread; ignored once stopping.
    void post(UINT message, DWORD_PTR param1, DWORD_PTR param2)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping)
            return;
        mQueue.push_back({message, param1, param2});
        ++mPosted;
        mCondition.notify_all();
    }

    // Waits until everything posted so far has been delivered; returns at
    // once on the callback thread itself.
    void drain()
    {
        if (isCurrent())
            return;
        std::unique_lock<std::mutex> lock(mMutex);
        const uint64_t target = mPosted;
        mCondition.wait(lock, [&] { return mDelivered >= target; });
    }

    // Delivers what is posted, then ends the thread and joins it.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
            mCondition.notify_all();
        }
        if (mThread.joinable() && !isCurrent())
            mThread.join();
    }

    bool isCurrent() const { return std::this_thread::get_id() == mThread.get_id(); }

private:
    void run()
    {
        base::core::setCurrentThreadName("winmm callback");
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mCondition.wait(lock, [&] { return !mQueue.empty() || mStopping; });
            if (mQueue.empty())
                return;
            const Notification notification = mQueue.front();
            mQueue.pop_front();
            lock.unlock();
            mDeliver(notification);
            lock.lock();
            ++mDelivered;
            mCondition.notify_all();
        }
    }

    Deliver mDeliver;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::deque<Notification> mQueue;
    uint64_t mPosted = 0;
    uint64_t mDelivered = 0;
    bool mStopping = false;
    std::thread mThread; // last: starts when everything above exists
};

} // namespace

struct MidiInHandle {
    std::shared_ptr<Port> port;
    MIDIINPROC callback = nullptr;
    DWORD_PTR instance = 0;
    bool started = false;
    uint64_t startTime = 0;
    std::deque<MIDIHDR*> queued;
    std::unique_ptr<CallbackThread> thread;
};

struct MidiOutHandle {
    std::shared_ptr<Port> port;
    MIDIOUTPROC callback = nullptr;
    DWORD_PTR instance = 0;
    std::unique_ptr<CallbackThread> thread;
};

namespace {

struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Port>> inputs;
    std::vector<std::shared_ptr<Port>> outputs;
    int32_t nextId = 1;
    std::set<MidiInHandle*> inHandles;
    std::set<MidiOutHandle*> outHandles;
    int64_t lostBytes = 0;

    std::mutex tapMutex;
    std::vector<TapEntry> tap;
    size_t tapCapacity = VirtualMidiPorts::DEFAULT_TAP_CAPACITY;
    int64_t tapDropped = 0;
};

// Never destroyed: callback threads may still run while the process exits.
State& state()
{
    static State* const instance = new State;
    return *instance;
}

void record(TapEntry::Kind kind, int32_t port, uint32_t message, int32_t length)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    if (s.tap.size() >= s.tapCapacity) {
        ++s.tapDropped;
        return;
    }
    // Read under the lock: the entries' times follow their order.
    s.tap.push_back({kind, port, message, length, wallClockNanos()});
}

// Under the state mutex: the injected result of the call, counting it down.
MMRESULT injected(Port& port, MidiCall call)
{
    auto found = port.failures.find(call);
    if (found == port.failures.end())
        return MMSYSERR_NOERROR;
    const MMRESULT result = found->second.result;
    if (found->second.times > 0 && --found->second.times == 0)
        port.failures.erase(found);
    return result;
}

std::shared_ptr<Port> findPort(const std::vector<std::shared_ptr<Port>>& list, int32_t id)
{
    for (const auto& port : list)
        if (port->id == id)
            return port;
    return nullptr;
}

std::shared_ptr<Port> findAnyPort(State& s, int32_t id)
{
    if (auto port = findPort(s.inputs, id))
        return port;
    return findPort(s.outputs, id);
}

void copyName(const base::core::String& name, char16_t* out)
{
    const std::u16string wide = name.toWideString();
    size_t count = std::min(wide.size(), static_cast<size_t>(MAXPNAMELEN - 1));
    // Never cut a surrogate pair in two.
    if (count > 0 && count < wide.size() && wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00)
        --count;
    std::copy_n(wide.data(), count, out);
    out[count] = 0;
}

const char* errorText(MMRESULT result)
{
    switch (result) {
    case MMSYSERR_NOERROR: return "No error.";
    case MMSYSERR_ERROR: return "Unspecified error.";
    case MMSYSERR_BADDEVICEID: return "The device number is out of range.";
    case MMSYSERR_ALLOCATED: return "The device is already in use.";
    case MMSYSERR_INVALHANDLE: return "The device handle is invalid.";
    case MMSYSERR_NODRIVER: return "No driver is installed for the device.";
    case MMSYSERR_NOMEM: return "Not enough memory.";
    case MMSYSERR_BADERRNUM: return "The error number is out of range.";
    case MMSYSERR_INVALFLAG: return "An invalid flag was given.";
    case MMSYSERR_INVALPARAM: return "An invalid parameter was given.";
    case MIDIERR_UNPREPARED: return "The header is not prepared.";
    case MIDIERR_STILLPLAYING: return "Buffers are still queued.";
    case MIDIERR_NOTREADY: return "The device is busy.";
    default: return nullptr;
    }
}

MMRESULT copyErrorText(MMRESULT result, char16_t* text, UINT count)
{
    if (text == nullptr || count == 0)
        return MMSYSERR_INVALPARAM;
    const char* found = errorText(result);
    const std::u16string wide = found ? base::core::String(found).toWideString() : std::u16string();
    const size_t n = std::min(wide.size(), static_cast<size_t>(count - 1));
    std::copy_n(wide.data(), n, text);
    text[n] = 0;
    return found ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

bool validHeader(const MIDIHDR* header, UINT size)
{
    return header != nullptr && size >= sizeof(MIDIHDR) && header->lpData != nullptr;
}

DWORD_PTR millisSinceStart(const MidiInHandle& in)
{
    return static_cast<DWORD_PTR>((wallClockNanos() - in.startTime) / 1000000);
}

// Under the state mutex: the open, started input that the output feeds.
MidiInHandle* fedInput(State& s, const Port& output)
{
    if (output.feeds == 0)
        return nullptr;
    const auto input = findPort(s.inputs, output.feeds);
    if (!input || input->in == nullptr || !input->in->started)
        return nullptr;
    return input->in;
}

// Under the state mutex: copies a long message into the input's queued
// headers, one header after the other.
void deliverLong(State& s, MidiInHandle& in, const char* data, size_t length)
{
    size_t offset = 0;
    while (offset < length) {
        if (in.queued.empty()) {
            s.lostBytes += static_cast<int64_t>(length - offset);
            return;
        }
        MIDIHDR* header = in.queued.front();
        in.queued.pop_front();
        const size_t n = std::min(length - offset, static_cast<size_t>(header->dwBufferLength));
        std::memcpy(header->lpData, data + offset, n);
        header->dwBytesRecorded = static_cast<DWORD>(n);
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        in.thread->post(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), millisSinceStart(in));
        offset += n;
    }
}

void deliverToInput(MidiInHandle* in, const CallbackThread::Notification& n)
{
    if (n.message == MIM_DATA)
        record(TapEntry::INPUT_DATA, in->port->id, static_cast<uint32_t>(n.param1), 0);
    else if (n.message == MIM_LONGDATA)
        record(TapEntry::INPUT_LONG, in->port->id, 0,
               static_cast<int32_t>(reinterpret_cast<MIDIHDR*>(n.param1)->dwBytesRecorded));
    if (in->callback)
        in->callback(in, n.message, in->instance, n.param1, n.param2);
}

void deliverToOutput(MidiOutHandle* out, const CallbackThread::Notification& n)
{
    if (n.message == MOM_DONE) {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto* header = reinterpret_cast<MIDIHDR*>(n.param1);
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    }
    if (out->callback)
        out->callback(out, n.message, out->instance, n.param1, n.param2);
}

bool validFlags(bool hasCallback, DWORD flags)
{
    return flags == CALLBACK_FUNCTION ? hasCallback : flags == CALLBACK_NULL;
}

} // namespace

// ---------------------------------------------------------------- inputs

UINT midiInGetNumDevs()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<UINT>(s.inputs.size());
}

MMRESULT midiInGetDevCapsW(UINT deviceId, MIDIINCAPSW* caps, UINT capsSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (deviceId >= s.inputs.size())
        return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || capsSize < sizeof(MIDIINCAPSW))
        return MMSYSERR_INVALPARAM;
    Port& port = *s.inputs[deviceId];
    if (const MMRESULT failure = injected(port, MidiCall::CAPS))
        return failure;
    copyName(port.name, caps->szPname);
    caps->dwSupport = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, MIDIINPROC callback, DWORD_PTR instance, DWORD flags)
{
    if (handle == nullptr)
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (!validFlags(callback != nullptr, flags))
        return MMSYSERR_INVALFLAG;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (deviceId >= s.inputs.size())
        return MMSYSERR_BADDEVICEID;
    const std::shared_ptr<Port>& port = s.inputs[deviceId];
    if (const MMRESULT failure = injected(*port, MidiCall::OPEN))
        return failure;
    if (port->in != nullptr)
        return MMSYSERR_ALLOCATED;
    auto* in = new MidiInHandle;
    in->port = port;
    in->callback = callback;
    in->instance = instance;
    in->thread = std::make_unique<CallbackThread>([in](const CallbackThread::Notification& n) { deliverToInput(in, n); });
    in->thread->post(MIM_OPEN, 0, 0);
    port->in = in;
    s.inHandles.insert(in);
    *handle = in;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::PREPARE))
        return failure;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::UNPREPARE))
        return failure;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::ADD_BUFFER))
        return failure;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    handle->queued.push_back(header);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN handle)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::START))
        return failure;
    if (!handle->started) {
        handle->started = true;
        handle->startTime = wallClockNanos();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::STOP))
        return failure;
    handle->started = false;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle)
{
    State& s = state();
    CallbackThread* thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.inHandles.count(handle))
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::RESET))
            return failure;
        handle->started = false;
        thread = handle->thread.get();
    }
    // Nothing arrives any more; let what is on its way run first, so that no
    // callback re-adds a header after the queue was emptied.
    thread->drain();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.inHandles.count(handle))
            return MMSYSERR_INVALHANDLE;
        for (MIDIHDR* header : handle->queued) {
            header->dwBytesRecorded = 0;
            header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
            thread->post(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), 0);
        }
        handle->queued.clear();
    }
    thread->drain();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle)
{
    State& s = state();
    // What is on its way is delivered while the handle is still valid.
    {
        CallbackThread* thread = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.inHandles.count(handle))
                return MMSYSERR_INVALHANDLE;
            thread = handle->thread.get();
        }
        thread->drain();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.inHandles.count(handle))
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::CLOSE))
            return failure;
        if (!handle->queued.empty())
            return MIDIERR_STILLPLAYING;
        if (handle->thread->isCurrent())
            return MMSYSERR_ERROR;
        s.inHandles.erase(handle);
        if (handle->port->in == handle)
            handle->port->in = nullptr;
        handle->thread->post(MIM_CLOSE, 0, 0);
    }
    handle->thread->stop();
    delete handle;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInGetErrorTextW(MMRESULT result, char16_t* text, UINT count)
{
    return copyErrorText(result, text, count);
}

// ---------------------------------------------------------------- outputs

UINT midiOutGetNumDevs()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<UINT>(s.outputs.size());
}

MMRESULT midiOutGetDevCapsW(UINT deviceId, MIDIOUTCAPSW* caps, UINT capsSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (deviceId >= s.outputs.size())
        return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || capsSize < sizeof(MIDIOUTCAPSW))
        return MMSYSERR_INVALPARAM;
    Port& port = *s.outputs[deviceId];
    if (const MMRESULT failure = injected(port, MidiCall::CAPS))
        return failure;
    copyName(port.name, caps->szPname);
    caps->dwSupport = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, MIDIOUTPROC callback, DWORD_PTR instance, DWORD flags)
{
    if (handle == nullptr)
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (!validFlags(callback != nullptr, flags))
        return MMSYSERR_INVALFLAG;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (deviceId >= s.outputs.size())
        return MMSYSERR_BADDEVICEID;
    const std::shared_ptr<Port>& port = s.outputs[deviceId];
    if (const MMRESULT failure = injected(*port, MidiCall::OPEN))
        return failure;
    if (port->out != nullptr)
        return MMSYSERR_ALLOCATED;
    auto* out = new MidiOutHandle;
    out->port = port;
    out->callback = callback;
    out->instance = instance;
    out->thread =
        std::make_unique<CallbackThread>([out](const CallbackThread::Notification& n) { deliverToOutput(out, n); });
    out->thread->post(MOM_OPEN, 0, 0);
    port->out = out;
    s.outHandles.insert(out);
    *handle = out;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.outHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::SHORT_MESSAGE))
        return failure;
    record(TapEntry::OUTPUT_SHORT, handle->port->id, message, 0);
    if (MidiInHandle* in = fedInput(s, *handle->port))
        in->thread->post(MIM_DATA, message & 0xFFFFFFu, millisSinceStart(*in));
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.outHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::PREPARE))
        return failure;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.outHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::UNPREPARE))
        return failure;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.outHandles.count(handle))
        return MMSYSERR_INVALHANDLE;
    if (!validHeader(header, headerSize))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT failure = injected(*handle->port, MidiCall::LONG_MESSAGE))
        return failure;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    record(TapEntry::OUTPUT_LONG, handle->port->id, 0, static_cast<int32_t>(header->dwBufferLength));
    if (MidiInHandle* in = fedInput(s, *handle->port))
        deliverLong(s, *in, header->lpData, header->dwBufferLength);
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    handle->thread->post(MOM_DONE, reinterpret_cast<DWORD_PTR>(header), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT handle)
{
    State& s = state();
    CallbackThread* thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.outHandles.count(handle))
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::RESET))
            return failure;
        thread = handle->thread.get();
    }
    thread->drain();
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle)
{
    State& s = state();
    // What is on its way is delivered while the handle is still valid.
    {
        CallbackThread* thread = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.outHandles.count(handle))
                return MMSYSERR_INVALHANDLE;
            thread = handle->thread.get();
        }
        thread->drain();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.outHandles.count(handle))
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::CLOSE))
            return failure;
        if (handle->thread->isCurrent())
            return MMSYSERR_ERROR;
        s.outHandles.erase(handle);
        if (handle->port->out == handle)
            handle->port->out = nullptr;
        handle->thread->post(MOM_CLOSE, 0, 0);
    }
    handle->thread->stop();
    delete handle;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutGetErrorTextW(MMRESULT result, char16_t* text, UINT count)
{
    return copyErrorText(result, text, count);
}

// ---------------------------------------------------------------- control

int32_t VirtualMidiPorts::addInput(const base::core::String& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto port = std::make_shared<Port>();
    port->id = s.nextId++;
    port->name = name;
    s.inputs.push_back(port);
    return port->id;
}

int32_t VirtualMidiPorts::addOutput(const base::core::String& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto port = std::make_shared<Port>();
    port->id = s.nextId++;
    port->name = name;
    s.outputs.push_back(port);
    return port->id;
}

LoopbackPair VirtualMidiPorts::addLoopbackPair(const base::core::String& name)
{
    const LoopbackPair pair{addInput(name), addOutput(name)};
    connect(pair.output, pair.input);
    return pair;
}

bool VirtualMidiPorts::connect(int32_t output, int32_t input)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto from = findPort(s.outputs, output);
    if (!from || !findPort(s.inputs, input))
        return false;
    from->feeds = input;
    return true;
}

bool VirtualMidiPorts::remove(int32_t port)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto* list : {&s.inputs, &s.outputs}) {
        const auto found =
            std::find_if(list->begin(), list->end(), [port](const std::shared_ptr<Port>& p) { return p->id == port; });
        if (found != list->end()) {
            list->erase(found);
            return true;
        }
    }
    return false;
}

void VirtualMidiPorts::reset()
{
    State& s = state();
    std::vector<MidiInHandle*> ins;
    std::vector<MidiOutHandle*> outs;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ins.assign(s.inHandles.begin(), s.inHandles.end());
        outs.assign(s.outHandles.begin(), s.outHandles.end());
        s.inHandles.clear();
        s.outHandles.clear();
        for (MidiInHandle* in : ins) {
            in->port->in = nullptr;
            in->thread->post(MIM_CLOSE, 0, 0);
        }
        for (MidiOutHandle* out : outs) {
            out->port->out = nullptr;
            out->thread->post(MOM_CLOSE, 0, 0);
        }
        s.inputs.clear();
        s.outputs.clear();
        s.lostBytes = 0;
    }
    for (MidiInHandle* in : ins) {
        in->thread->stop();
        delete in;
    }
    for (MidiOutHandle* out : outs) {
        out->thread->stop();
        delete out;
    }
    clearTap();
}

void VirtualMidiPorts::setFailure(int32_t port, MidiCall call, MMRESULT result, int32_t times)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = findAnyPort(s, port);
    if (!found)
        return;
    if (result == MMSYSERR_NOERROR || times == 0)
        found->failures.erase(call);
    else
        found->failures[call] = {result, times};
}

bool VirtualMidiPorts::isOpen(int32_t port)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = findAnyPort(s, port);
    return found && (found->in != nullptr || found->out != nullptr);
}

int32_t VirtualMidiPorts::getQueuedHeaderCount(int32_t input)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = findPort(s.inputs, input);
    return found && found->in ? static_cast<int32_t>(found->in->queued.size()) : 0;
}

int64_t VirtualMidiPorts::getLostBytes()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lostBytes;
}

void VirtualMidiPorts::clearTap(int32_t capacity)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    s.tap.clear();
    s.tapCapacity = static_cast<size_t>(std::max(capacity, 0));
    s.tapDropped = 0;
}

std::vector<TapEntry> VirtualMidiPorts::getTap()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    return s.tap;
}

int64_t VirtualMidiPorts::getTapDropped()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    return s.tapDropped;
}

} // namespace platform::winmm
