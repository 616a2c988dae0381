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
#include <type_traits>

namespace platform::winmm {

namespace {

uint64_t wallClockNanos() { return base::core::currentTimeNanos(true); }

struct Failure {
    MMRESULT result;
    int32_t times; // negative: every call
};

// A port lives in one of the two lists of State and is also shared by an open handle on it, so it
// can outlive its removal from the list.
struct Port {
    int32_t id = 0;
    base::core::String name;
    std::map<MidiCall, Failure> failures;
    // An id rather than a pointer: once the input is removed the lookup finds nothing, and ids are
    // not handed out twice, so the link cannot reach a later port by mistake.
    int32_t feeds = 0; // outputs: the id of the input they feed, 0 for none
    // Only the pointer that matches the port's direction is ever set; it is non-null while a
    // handle is open on the port, which limits a port to one handle at a time.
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
        // A post made after stopping does not count in mPosted, so a later drain cannot wait for a
        // notification that will never be delivered.
        mQueue.push_back({message, param1, param2});
        ++mPosted;
        mCondition.notify_all();
    }

    // Waits until everything posted so far has been delivered; returns at
    // once on the callback thread itself.
    void drain()
    {
        // A callback that waited here would wait for its own return, since its notification counts
        // as delivered only afterwards.
        if (isCurrent())
            return;
        std::unique_lock<std::mutex> lock(mMutex);
        // The target is fixed on entry, so later posts do not lengthen the wait. With 5 posted and
        // 3 delivered it waits for two more, even if a sixth arrives meanwhile.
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
        // Joining itself would be an error for the thread, and a second stop, such as the
        // destructor's after an explicit one, finds nothing left to join.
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
            // An empty queue here means stopping was asked for. Testing the queue and not the flag
            // is what lets everything posted before the stop still go out.
            if (mQueue.empty())
                return;
            // Copied out before the lock is released, because a post from another thread or from
            // the callback itself may change the queue during delivery.
            const Notification notification = mQueue.front();
            mQueue.pop_front();
            lock.unlock();
            mDeliver(notification);
            lock.lock();
            // Counted only after the callback has returned, so drain waits for finished callbacks
            // and not just for an emptied queue.
            ++mDelivered;
            // The worker and the threads in drain share this condition with different predicates,
            // so all of them are woken.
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

// What both kinds of handle hold.
struct OpenHandle {
    // Shared so that the handle's calls can still use the port's id, link and failures after the
    // port was taken out of its list.
    std::shared_ptr<Port> port;
    DWORD_PTR instance = 0;
    std::unique_ptr<CallbackThread> thread;
};

struct MidiInHandle : OpenHandle {
    MIDIINPROC callback = nullptr;
    // Gates delivery only: buffers can be added while this is false, but fedInput passes over the
    // input until it is true.
    bool started = false;
    uint64_t startTime = 0;
    // Headers waiting to be filled, oldest first. The memory belongs to the caller; a header here
    // carries MHDR_INQUEUE, which unprepareHeader refuses to touch.
    std::deque<MIDIHDR*> queued;
};

struct MidiOutHandle : OpenHandle {
    MIDIOUTPROC callback = nullptr;
};

namespace {

// The mutex guards the lists, handle sets, ids and lostBytes; tapMutex guards the tap members
// alone. Callback threads can therefore record without the state mutex, and calls already holding
// the state mutex can record too.
struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Port>> inputs;
    std::vector<std::shared_ptr<Port>> outputs;
    // Starts at 1 so that 0 can mean no link in Port::feeds. Inputs and outputs draw from the same
    // sequence, so an id names one port across both lists.
    int32_t nextId = 1;
    // These sets decide which handles are valid: a pointer is looked up here before it is
    // dereferenced.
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

// Some callers hold the state mutex here, so nothing done under tapMutex may take the state mutex,
// or two threads could block each other.
void record(TapEntry::Kind kind, int32_t port, uint32_t message, int32_t length)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    // A full tap keeps its oldest entries and counts the new one. A capacity of 0 drops
    // everything.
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
    // Read before the erase below, which would invalidate the iterator.
    const MMRESULT result = found->second.result;
    // With times at 2, the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third goes through. A negative count fails the first test and is never changed.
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
    // One unit is kept back for the terminator. If MAXPNAMELEN is 32, a name of 40 units is cut to
    // 31, or to 30 when the 31st is the first half of a surrogate pair.
    size_t count = std::min(wide.size(), static_cast<size_t>(MAXPNAMELEN - 1));
    // Never cut a surrogate pair in two.
    if (count > 0 && count < wide.size() && wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00)
        --count;
    std::copy_n(wide.data(), count, out);
    out[count] = 0;
}

// A null answer marks an unknown code, which copyErrorText turns into an empty text and
// MMSYSERR_BADERRNUM.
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
    // The text is cut to fit and still reported as success: a count of 5 turns "No error." into
    // "No e" and the terminator. The check above keeps count - 1 from wrapping around at 0.
    const size_t n = std::min(wide.size(), static_cast<size_t>(count - 1));
    std::copy_n(wide.data(), n, text);
    text[n] = 0;
    return found ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

// The size is tested before lpData is read, so a structure declared too short is refused without
// looking inside it. A larger size is accepted.
bool validHeader(const MIDIHDR* header, UINT size)
{
    return header != nullptr && size >= sizeof(MIDIHDR) && header->lpData != nullptr;
}

// Whole milliseconds, rounded down: 2,999,999 ns after the start gives 2.
DWORD_PTR millisSinceStart(const MidiInHandle& in)
{
    return static_cast<DWORD_PTR>((wallClockNanos() - in.startTime) / 1000000);
}

// Under the state mutex: the open, started input that the output feeds.
MidiInHandle* fedInput(State& s, const Port& output)
{
    if (output.feeds == 0)
        return nullptr;
    // Looked up in the list at each delivery, so a removed input stops receiving at once even
    // while its handle is still open.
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
            // Only the part that found no room is counted. A 10-byte message meeting two queued
            // headers of 4 bytes fills both and adds 2 here.
            s.lostBytes += static_cast<int64_t>(length - offset);
            return;
        }
        MIDIHDR* header = in.queued.front();
        in.queued.pop_front();
        // A header takes at most its own buffer length, and the rest of the message goes to the
        // next one. Each header is used for one message only, so a short message leaves the
        // remainder of its buffer unused.
        const size_t n = std::min(length - offset, static_cast<size_t>(header->dwBufferLength));
        std::memcpy(header->lpData, data + offset, n);
        header->dwBytesRecorded = static_cast<DWORD>(n);
        // The flags change before the post, so by the time the callback sees the header it is out
        // of the queue and may be added again or unprepared.
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        in.thread->post(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), millisSinceStart(in));
        offset += n;
    }
}

void deliverToInput(MidiInHandle* in, const CallbackThread::Notification& n)
{
    // The tap entry is made before the callback runs, because a callback that re-adds the header
    // has midiInAddBuffer set dwBytesRecorded to 0, and the length would be lost.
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
        // midiOutLongMsg sets MHDR_INQUEUE and posts under this same mutex, so the flags cannot be
        // finished here before they were set there. The block ends before the callback, which may
        // then call back in, for instance to unprepare the header.
        std::lock_guard<std::mutex> lock(state().mutex);
        auto* header = reinterpret_cast<MIDIHDR*>(n.param1);
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    }
    if (out->callback)
        out->callback(out, n.message, out->instance, n.param1, n.param2);
}

// CALLBACK_FUNCTION needs a callback, CALLBACK_NULL does not, and every other flag value is
// refused.
bool validFlags(bool hasCallback, DWORD flags)
{
    return flags == CALLBACK_FUNCTION ? hasCallback : flags == CALLBACK_NULL;
}

// What tells the two directions apart.
template <typename Handle>
struct Direction;

template <>
struct Direction<MidiInHandle> {
    using Proc = MIDIINPROC;
    using Caps = MIDIINCAPSW;
    static constexpr UINT OPENED = MIM_OPEN;
    static constexpr UINT CLOSED = MIM_CLOSE;
    static std::vector<std::shared_ptr<Port>>& list(State& s) { return s.inputs; }
    static std::set<MidiInHandle*>& handles(State& s) { return s.inHandles; }
    // A reference to the pointer, so that the shared code can both test it and set or clear it.
    static MidiInHandle*& openOn(Port& port) { return port.in; }
    static void deliver(MidiInHandle* handle, const CallbackThread::Notification& n) { deliverToInput(handle, n); }
};

template <>
struct Direction<MidiOutHandle> {
    using Proc = MIDIOUTPROC;
    using Caps = MIDIOUTCAPSW;
    static constexpr UINT OPENED = MOM_OPEN;
    static constexpr UINT CLOSED = MOM_CLOSE;
    static std::vector<std::shared_ptr<Port>>& list(State& s) { return s.outputs; }
    static std::set<MidiOutHandle*>& handles(State& s) { return s.outHandles; }
    static MidiOutHandle*& openOn(Port& port) { return port.out; }
    static void deliver(MidiOutHandle* handle, const CallbackThread::Notification& n) { deliverToOutput(handle, n); }
};

template <typename Handle>
UINT deviceCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<UINT>(Direction<Handle>::list(s).size());
}

template <typename Handle>
MMRESULT getCaps(UINT deviceId, typename Direction<Handle>::Caps* caps, UINT capsSize)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto& list = Direction<Handle>::list(s);
    if (deviceId >= list.size())
        return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || capsSize < sizeof(*caps))
        return MMSYSERR_INVALPARAM;
    // The device number is a position, so this reference is good only while the mutex keeps the
    // list from changing.
    Port& port = *list[deviceId];
    if (const MMRESULT failure = injected(port, MidiCall::CAPS))
        return failure;
    copyName(port.name, caps->szPname);
    caps->dwSupport = 0;
    return MMSYSERR_NOERROR;
}

// Checks run from the arguments to the device, then the injected failure, then whether the port is
// taken. An injected OPEN failure is thus used up even on a port that is already open, and every
// failure past the null check leaves a null handle in the caller's variable.
template <typename Handle>
MMRESULT openDevice(Handle** out, UINT deviceId, typename Direction<Handle>::Proc callback, DWORD_PTR instance,
                    DWORD flags)
{
    using D = Direction<Handle>;
    if (out == nullptr)
        return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (!validFlags(callback != nullptr, flags))
        return MMSYSERR_INVALFLAG;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto& list = D::list(s);
    if (deviceId >= list.size())
        return MMSYSERR_BADDEVICEID;
    const std::shared_ptr<Port>& port = list[deviceId];
    if (const MMRESULT failure = injected(*port, MidiCall::OPEN))
        return failure;
    if (D::openOn(*port) != nullptr)
        return MMSYSERR_ALLOCATED;
    auto* handle = new Handle;
    handle->port = port;
    handle->callback = callback;
    handle->instance = instance;
    // Created after the other fields are filled, since its deliveries read them. The lambda keeps
    // a plain pointer to the handle, so the thread has to be stopped before the handle is deleted.
    handle->thread =
        std::make_unique<CallbackThread>([handle](const CallbackThread::Notification& n) { D::deliver(handle, n); });
    // Posted before the handle can be used by anyone else, so the open notification comes first.
    // It runs on the handle's own thread and may arrive before this call returns.
    handle->thread->post(D::OPENED, 0, 0);
    D::openOn(*port) = handle;
    D::handles(s).insert(handle);
    *out = handle;
    return MMSYSERR_NOERROR;
}

// Runs `body` under the state mutex when the handle is open.
template <typename Handle, typename Body>
MMRESULT withHandle(Handle* handle, Body body)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The pointer is only compared, never dereferenced, so a null handle or one already closed
    // gets MMSYSERR_INVALHANDLE. The mutex is not recursive: a body must not call any function
    // that takes it again.
    if (!Direction<Handle>::handles(s).count(handle))
        return MMSYSERR_INVALHANDLE;
    return body(s);
}

// `body` under the mutex, then, when it succeeded, a wait until every
// callback posted so far has run.
template <typename Handle, typename Body>
MMRESULT thenDrain(Handle* handle, Body body)
{
    CallbackThread* thread = nullptr;
    const MMRESULT result = withHandle(handle, [&](State& s) {
        const MMRESULT r = body(s);
        if (r == MMSYSERR_NOERROR)
            thread = handle->thread.get();
        return r;
    });
    // Waits after the state mutex is released. A callback may need that mutex, as MOM_DONE
    // delivery does, and would otherwise never finish.
    if (thread != nullptr)
        thread->drain();
    return result;
}

template <typename Handle>
MMRESULT prepareHeader(Handle* handle, MIDIHDR* header, UINT headerSize)
{
    return withHandle(handle, [&](State&) {
        if (!validHeader(header, headerSize))
            return MMSYSERR_INVALPARAM;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::PREPARE))
            return failure;
        // Added to the flags already there, so preparing a prepared header changes nothing.
        header->dwFlags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

template <typename Handle>
MMRESULT unprepareHeader(Handle* handle, MIDIHDR* header, UINT headerSize)
{
    return withHandle(handle, [&](State&) {
        if (!validHeader(header, headerSize))
            return MMSYSERR_INVALPARAM;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::UNPREPARE))
            return failure;
        // A queued header is still referenced by an input's queue or a pending MOM_DONE, so the
        // caller must get it back before unpreparing it. Unpreparing a header that was never
        // prepared succeeds.
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        header->dwFlags &= ~MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

template <typename Handle>
MMRESULT closeHandle(Handle* handle)
{
    using D = Direction<Handle>;
    // What is on its way is delivered while the handle is still valid.
    if (const MMRESULT invalid = thenDrain(handle, [](State&) { return MMSYSERR_NOERROR; }))
        return invalid;
    // The handle is looked up a second time because the mutex was free during the drain and
    // another thread may have closed it meanwhile.
    const MMRESULT result = withHandle(handle, [&](State& s) {
        if (const MMRESULT failure = injected(*handle->port, MidiCall::CLOSE))
            return failure;
        // Only inputs keep headers, and they must be given back through midiInReset before the
        // close succeeds. A refused close leaves the handle open and usable.
        if constexpr (std::is_same_v<Handle, MidiInHandle>) {
            if (!handle->queued.empty())
                return MIDIERR_STILLPLAYING;
        }
        // Closing from the handle's own callback is refused: stop cannot join the thread it runs
        // on, and the delete would destroy a thread object that is still running.
        if (handle->thread->isCurrent())
            return MMSYSERR_ERROR;
        // From here other calls get MMSYSERR_INVALHANDLE, while the object lives on until its last
        // callback has run. The close callback therefore already sees an invalid handle.
        D::handles(s).erase(handle);
        // With the port's pointer cleared, the device can be opened again even before this
        // handle's thread has ended.
        if (D::openOn(*handle->port) == handle)
            D::openOn(*handle->port) = nullptr;
        handle->thread->post(D::CLOSED, 0, 0);
        return MMSYSERR_NOERROR;
    });
    if (result != MMSYSERR_NOERROR)
        return result;
    // Outside the state mutex, because the join waits for callbacks that may take it. Stop
    // delivers the close notification first, and only then is the handle deleted.
    handle->thread->stop();
    delete handle;
    return MMSYSERR_NOERROR;
}

// Under the state mutex: takes every open handle of a direction away, each
// with its close notification posted; the caller stops and deletes them.
template <typename Handle>
std::vector<Handle*> takeAllHandles(State& s)
{
    using D = Direction<Handle>;
    // Taken from the handle set and not from the port lists, so handles on ports already removed
    // are found as well.
    std::vector<Handle*> taken(D::handles(s).begin(), D::handles(s).end());
    D::handles(s).clear();
    for (Handle* handle : taken) {
        D::openOn(*handle->port) = nullptr;
        handle->thread->post(D::CLOSED, 0, 0);
    }
    return taken;
}

template <typename Handle>
void stopAndDelete(const std::vector<Handle*>& handles)
{
    for (Handle* handle : handles) {
        // The caller must not hold the state mutex: the remaining callbacks may need it before the
        // thread can end.
        handle->thread->stop();
        delete handle;
    }
}

} // namespace

// ---------------------------------------------------------------- inputs

UINT midiInGetNumDevs() { return deviceCount<MidiInHandle>(); }

MMRESULT midiInGetDevCapsW(UINT deviceId, MIDIINCAPSW* caps, UINT capsSize)
{
    return getCaps<MidiInHandle>(deviceId, caps, capsSize);
}

MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, MIDIINPROC callback, DWORD_PTR instance, DWORD flags)
{
    return openDevice(handle, deviceId, callback, instance, flags);
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    return prepareHeader(handle, header, headerSize);
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    return unprepareHeader(handle, header, headerSize);
}

// Accepted whether or not the input is started. The header must be prepared and not already
// queued, or the same buffer could be handed out twice.
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize)
{
    return withHandle(handle, [&](State&) {
        if (!validHeader(header, headerSize))
            return MMSYSERR_INVALPARAM;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::ADD_BUFFER))
            return failure;
        if (!(header->dwFlags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        // MHDR_PREPARED is kept through the whole cycle, so a header that comes back done can be
        // added again without preparing it anew.
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        header->dwBytesRecorded = 0;
        handle->queued.push_back(header);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiInStart(HMIDIIN handle)
{
    return withHandle(handle, [&](State&) {
        if (const MMRESULT failure = injected(*handle->port, MidiCall::START))
            return failure;
        // Starting a started input succeeds and keeps its time base. After a stop, the next start
        // counts from 0 again.
        if (!handle->started) {
            handle->started = true;
            handle->startTime = wallClockNanos();
        }
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiInStop(HMIDIIN handle)
{
    return withHandle(handle, [&](State&) {
        if (const MMRESULT failure = injected(*handle->port, MidiCall::STOP))
            return failure;
        // Queued headers stay where they are and are filled after the next start. Notifications
        // already posted are still delivered.
        handle->started = false;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiInReset(HMIDIIN handle)
{
    // Nothing arrives any more; what is on its way runs first, so that no
    // callback re-adds a header after the queue was emptied.
    const MMRESULT result = thenDrain(handle, [&](State&) {
        if (const MMRESULT failure = injected(*handle->port, MidiCall::RESET))
            return failure;
        handle->started = false;
        return MMSYSERR_NOERROR;
    });
    if (result != MMSYSERR_NOERROR)
        return result;
    // The handle is checked again here, since the mutex was free while the first step drained.
    return thenDrain(handle, [&](State&) {
        for (MIDIHDR* header : handle->queued) {
            // A recorded count of 0 tells the callback that the header is handed back empty and
            // not filled with a message.
            header->dwBytesRecorded = 0;
            header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
            handle->thread->post(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), 0);
        }
        // Cleared under the same mutex as the posts. A callback that re-adds a header has to wait
        // for the mutex, so its header lands in the emptied queue and is not wiped out with the
        // others.
        handle->queued.clear();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiInClose(HMIDIIN handle) { return closeHandle(handle); }

MMRESULT midiInGetErrorTextW(MMRESULT result, char16_t* text, UINT count) { return copyErrorText(result, text, count); }

// ---------------------------------------------------------------- outputs

UINT midiOutGetNumDevs() { return deviceCount<MidiOutHandle>(); }

MMRESULT midiOutGetDevCapsW(UINT deviceId, MIDIOUTCAPSW* caps, UINT capsSize)
{
    return getCaps<MidiOutHandle>(deviceId, caps, capsSize);
}

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, MIDIOUTPROC callback, DWORD_PTR instance, DWORD flags)
{
    return openDevice(handle, deviceId, callback, instance, flags);
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message)
{
    return withHandle(handle, [&](State& s) {
        if (const MMRESULT failure = injected(*handle->port, MidiCall::SHORT_MESSAGE))
            return failure;
        // Recorded before the input is looked up, so the tap shows messages sent to an unconnected
        // output too.
        record(TapEntry::OUTPUT_SHORT, handle->port->id, message, 0);
        // The tap keeps the full value while the input gets the low three bytes: 0x01643C90
        // arrives as 0x643C90. If no open, started input is linked, the message goes nowhere and
        // the call still succeeds.
        if (MidiInHandle* in = fedInput(s, *handle->port))
            in->thread->post(MIM_DATA, message & 0xFFFFFFu, millisSinceStart(*in));
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    return prepareHeader(handle, header, headerSize);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    return unprepareHeader(handle, header, headerSize);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize)
{
    return withHandle(handle, [&](State& s) {
        if (!validHeader(header, headerSize))
            return MMSYSERR_INVALPARAM;
        if (const MMRESULT failure = injected(*handle->port, MidiCall::LONG_MESSAGE))
            return failure;
        if (!(header->dwFlags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        record(TapEntry::OUTPUT_LONG, handle->port->id, 0, static_cast<int32_t>(header->dwBufferLength));
        // The bytes are copied into the input's headers during this call, so nothing reads the
        // sender's buffer on the input's behalf afterwards. Bytes count as lost only when such an
        // input exists but has too few headers.
        if (MidiInHandle* in = fedInput(s, *handle->port))
            deliverLong(s, *in, header->lpData, header->dwBufferLength);
        // The header goes through the queued state even though the data has already been passed
        // on, so the caller has to wait for MOM_DONE, or use midiOutReset, before it can send or
        // unprepare it.
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        handle->thread->post(MOM_DONE, reinterpret_cast<DWORD_PTR>(header), 0);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiOutReset(HMIDIOUT handle)
{
    // Sending needs no time here, so a reset only has to wait until the pending MOM_DONE callbacks
    // have run. With an injected failure it returns without waiting.
    return thenDrain(handle, [&](State&) { return injected(*handle->port, MidiCall::RESET); });
}

MMRESULT midiOutClose(HMIDIOUT handle) { return closeHandle(handle); }

MMRESULT midiOutGetErrorTextW(MMRESULT result, char16_t* text, UINT count)
{
    return copyErrorText(result, text, count);
}

// ---------------------------------------------------------------- control

namespace {

// The member pointer selects the list, so both directions share one id counter. An id is never
// reused, not even after reset, which leaves the counter alone.
int32_t addPort(std::vector<std::shared_ptr<Port>> State::*list, const base::core::String& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto port = std::make_shared<Port>();
    port->id = s.nextId++;
    port->name = name;
    (s.*list).push_back(port);
    return port->id;
}

} // namespace

int32_t VirtualMidiPorts::addInput(const base::core::String& name) { return addPort(&State::inputs, name); }

int32_t VirtualMidiPorts::addOutput(const base::core::String& name) { return addPort(&State::outputs, name); }

LoopbackPair VirtualMidiPorts::addLoopbackPair(const base::core::String& name)
{
    // The braces evaluate left to right, so the input is created first: in a fresh process the
    // pair gets ids 1 and 2. Each step takes the mutex by itself, which is why this function must
    // not hold it.
    const LoopbackPair pair{addInput(name), addOutput(name)};
    connect(pair.output, pair.input);
    return pair;
}

bool VirtualMidiPorts::connect(int32_t output, int32_t input)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto from = findPort(s.outputs, output);
    // Both ends are checked before the link changes, so a failed call leaves an existing link in
    // place.
    if (!from || !findPort(s.inputs, input))
        return false;
    from->feeds = input;
    return true;
}

bool VirtualMidiPorts::remove(int32_t port)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Ids are unique across both lists, so the first match is the only one. An open output handle
    // keeps the removed port alive, link included, and goes on feeding its input.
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
        // Handles and ports go in one step, so no other call can see a port whose handle is half
        // closed. Injected failures live in the ports and go with them.
        std::lock_guard<std::mutex> lock(s.mutex);
        ins = takeAllHandles<MidiInHandle>(s);
        outs = takeAllHandles<MidiOutHandle>(s);
        s.inputs.clear();
        s.outputs.clear();
        s.lostBytes = 0;
    }
    // Done after the mutex is released, since the last callbacks may still call in; they find
    // their handle invalid.
    stopAndDelete(ins);
    stopAndDelete(outs);
    // Last, because deliveries during the stops above still write to the tap and would otherwise
    // be left in it. The capacity returns to its default as well.
    clearTap();
}

void VirtualMidiPorts::setFailure(int32_t port, MidiCall call, MMRESULT result, int32_t times)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = findAnyPort(s, port);
    if (!found)
        return;
    // A count of 0 has to erase: stored as it is, injected would never count it down and would
    // fail every call.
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
    // A port that was removed is no longer found and answers false, even while a handle on it is
    // still open.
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
    // A negative capacity becomes 0; converted directly it would turn into a huge unsigned limit.
    s.tapCapacity = static_cast<size_t>(std::max(capacity, 0));
    s.tapDropped = 0;
}

std::vector<TapEntry> VirtualMidiPorts::getTap()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    // A copy made under the lock, so the caller can read it while callbacks keep recording.
    return s.tap;
}

int64_t VirtualMidiPorts::getTapDropped()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.tapMutex);
    return s.tapDropped;
}

} // namespace platform::winmm
