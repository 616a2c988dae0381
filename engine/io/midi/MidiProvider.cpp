// Who touches what: the socket's output stream only the client loop, its
// input stream only the reader; the request queue is popped only by the
// sender, the incoming queue only by the client loop. The shared state
// outlives all three threads: the provider's destructor joins them before
// it frees the state.
#include "engine/io/midi/MidiProvider.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/Report.h"
#include "base/core/text/TextEncoding.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiServiceProtocol.h"
#include "engine/io/midi/ProcessObject.h"
#include "engine/io/midi/WindowsMidi.h"

#include <new>
#include <utility>

namespace MidiSystem {

using base::core::Semaphore;
using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr size_t OUTPUT_BUFFER_BYTES = 64 * 1024;
constexpr size_t INPUT_BUFFER_BYTES = 16 * 1024;
// How long the destructor waits for the client loop before it shuts the
// socket down under a loop blocked in a write.
constexpr int64_t CLIENT_END_WAIT_MILLIS = 2000;

constinit ProcessObject<Semaphore> gClientSemaphore;
constinit ProcessObject<Semaphore> gSenderSemaphore;
constinit ProcessObject<Semaphore> gFinishedSemaphore;
constinit ProcessObject<SysexMessageQueue> gRequestQueue;
constinit ProcessObject<SysexMessageQueue> gIncomingQueue;
constinit std::atomic<int32_t> gInputCounts[MAX_MIDI_DEVICES] = {};
constinit std::atomic<int32_t> gOutputCounts[MAX_MIDI_DEVICES] = {};
constinit std::atomic<int32_t> gRunningProviders{0};

// Guards the count arrays, which are indexed directly with numbers handed in by callers.
bool validIndex(int32_t index) noexcept { return index >= 0 && index < MAX_MIDI_DEVICES; }

// Waits for a release, then takes every unit that piled up meanwhile.
void waitForPass(Semaphore& semaphore)
{
    // Three releases during one pass lead to a single further pass, which is enough because a pass
    // empties its whole queue. The units are taken before the queue is read, so a release that
    // comes later starts another pass.
    semaphore.wait();
    while (semaphore.tryWait()) {}
}

void pushRequest(int32_t kind, int32_t device)
{
    // Running out of memory is reported here and does not reach the caller that opened or closed a
    // device.
    try {
        getRequestQueue().push(SysexMessagePtr(new SysexMessage(kind, device, 0, MidiBytes(), 0)));
    } catch (const std::bad_alloc&) {
        base::core::report(String("MIDI request lost: no memory"));
    }
}

// Raises the count; answers the value before.
int32_t increment(std::atomic<int32_t>& count) noexcept { return count.fetch_add(1, std::memory_order_acq_rel); }

// Lowers a positive count; answers the value before (0: nothing changed).
int32_t decrementAboveZero(std::atomic<int32_t>& count) noexcept
{
    // A failed exchange reloads value, so the loop tests the current count again and never takes
    // it below 0. Only the caller that lowers 1 to 0 gets 1 back, which makes it the one to push
    // the close request.
    int32_t value = count.load(std::memory_order_acquire);
    while (value > 0 && !count.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel)) {}
    return value;
}

std::vector<String> systemNames(WindowsMidiApi& api, bool inputs)
{
    std::vector<String> names;
    const int32_t count = inputs ? api.getInputCount() : api.getOutputCount();
    names.reserve(static_cast<size_t>(count));
    MidiDeviceInfo info;
    // A device whose info cannot be read is left out, so the list can be shorter than the count.
    for (int32_t i = 0; i < count; ++i)
        if (inputs ? api.getInputInfo(i, info) : api.getOutputInfo(i, info))
            names.push_back(info.name);
    return names;
}

std::vector<String> concatenated(std::vector<String> first, const std::vector<String>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The reader calls this under inputsLock once the link has ended, so that the sender cannot open
// an input while the table is walked.
void closeOpenInputs()
{
    for (int32_t i = 0; i < MAX_MIDI_DEVICES; ++i)
        if (MidiInput* input = getMidiInputDevice(i); input != nullptr && input->isOpen())
            input->close();
}

} // namespace

// ---------------------------------------------------------------- process-wide objects

SysexMessageQueue& getIncomingQueue() { return gIncomingQueue.get(); }

SysexMessageQueue& getRequestQueue() VANTOR_NONBLOCKING { return gRequestQueue.get(); }

bool createServiceSemaphores()
{
    // Both creations run before the results are combined; joining the calls directly with || would
    // skip the second whenever the first answers true.
    const bool client = gClientSemaphore.create();
    const bool sender = gSenderSemaphore.create();
    return client || sender;
}

bool createServiceQueues()
{
    const bool requests = gRequestQueue.create();
    const bool incoming = gIncomingQueue.create();
    return requests || incoming;
}

bool createFinishedSemaphore() { return gFinishedSemaphore.create(); }

void releaseServiceSemaphores() noexcept VANTOR_NONBLOCKING
{
    // The provider's constructor raises this count only after it has created the semaphores, so a
    // count above 0 means that both can be fetched.
    if (gRunningProviders.load(std::memory_order_acquire) == 0)
        return;
    gSenderSemaphore.get().release(1);
    gClientSemaphore.get().release(1);
}

// ---------------------------------------------------------------- reference counts

namespace {

// The first open of an index makes its device (when there is none yet) and
// pushes the open request; the close back to 0 pushes the close request.
template <typename Device>
void openCounted(std::atomic<int32_t> (&counts)[MAX_MIDI_DEVICES], int32_t index, int32_t kind,
                 Device* (*find)(int32_t) noexcept, Device* (*make)(const String&, int32_t), const String& name)
{
    // An invalid index returns before any count is touched. Of several openers only the one that
    // saw 0 goes on: two opens followed by two closes give one open request and one close request.
    if (!validIndex(index) || increment(counts[index]) != 0)
        return;
    // The device has to exist before the request is pushed, because the sender looks it up by
    // index and passes over a request that finds none. An existing device is kept, and the name is
    // then not used.
    if (find(index) == nullptr)
        make(name, index);
    pushRequest(kind, index);
}

void closeCounted(std::atomic<int32_t> (&counts)[MAX_MIDI_DEVICES], int32_t index, int32_t kind)
{
    // A close without a matching open sees 0 and pushes nothing, so surplus closes cannot cancel a
    // later open.
    if (validIndex(index) && decrementAboveZero(counts[index]) == 1)
        pushRequest(kind, index);
}

} // namespace

void MidiProvider::openInput(const String& name, int32_t index)
{
    openCounted(gInputCounts, index, SysexMessage::OPEN_INPUT, &getMidiInputDevice, &openMidiInputDevice, name);
}

void MidiProvider::closeInput(int32_t index) { closeCounted(gInputCounts, index, SysexMessage::CLOSE_INPUT); }

void MidiProvider::openOutput(const String& name, int32_t index)
{
    openCounted(gOutputCounts, index, SysexMessage::OPEN_OUTPUT, &getMidiOutputDevice, &openMidiOutputDevice, name);
}

void MidiProvider::closeOutput(int32_t index) { closeCounted(gOutputCounts, index, SysexMessage::CLOSE_OUTPUT); }

bool MidiProvider::sendShortMessage(int32_t device, uint32_t message, uint64_t time) noexcept VANTOR_NONBLOCKING
{
    // From the pool alone: the audio thread sends these.
    auto* record = new (std::nothrow) SysexMessage(SysexMessage::SHORT_MESSAGE, device, message, MidiBytes(), time);
    // Answers false when no record could be allocated or the queue refused it. The message is then
    // lost, and nothing is reported from this thread.
    return record != nullptr && getRequestQueue().push(SysexMessagePtr(record));
}

int32_t MidiProvider::inputReferenceCount(int32_t index) noexcept
{
    // A snapshot that other threads may change at once; an invalid index reads as 0.
    return validIndex(index) ? gInputCounts[index].load(std::memory_order_acquire) : 0;
}

int32_t MidiProvider::outputReferenceCount(int32_t index) noexcept
{
    return validIndex(index) ? gOutputCounts[index].load(std::memory_order_acquire) : 0;
}

int32_t MidiProvider::runningCount() noexcept { return gRunningProviders.load(std::memory_order_acquire); }

// ---------------------------------------------------------------- the sender

void carryOutRequest(SysexMessage& request)
{
    // Runs on the sender thread. A request whose device does not exist, or whose kind is not
    // listed, is dropped silently. A long message gives its bytes away, so the record cannot be
    // carried out twice.
    switch (request.kind) {
    case SysexMessage::LONG_MESSAGE:
        if (MidiOutput* output = getMidiOutputDevice(request.device))
            output->sendSysexMessage(std::move(request.bytes), request.time);
        break;
    case SysexMessage::SHORT_MESSAGE:
        if (MidiOutput* output = getMidiOutputDevice(request.device))
            output->sendShortMessage(request.message, request.time);
        break;
    case SysexMessage::OPEN_OUTPUT:
        if (MidiOutput* output = getMidiOutputDevice(request.device))
            output->open();
        break;
    case SysexMessage::CLOSE_OUTPUT:
        if (MidiOutput* output = getMidiOutputDevice(request.device))
            output->close();
        break;
    case SysexMessage::OPEN_INPUT:
        if (MidiInput* input = getMidiInputDevice(request.device))
            input->open();
        break;
    case SysexMessage::CLOSE_INPUT:
        if (MidiInput* input = getMidiInputDevice(request.device))
            input->close();
        break;
    default: break;
    }
}

MidiSenderThread::MidiSenderThread(MidiProvider::SharedState* state)
    : Thread(String("Midi Sender Thread"), MidiProvider::PRIORITY), mState(state)
{
}

void MidiSenderThread::executeRequests()
{
    // The flag is tested only between passes: a stop that arrives while requests are being carried
    // out takes effect once the queue has been found empty.
    while (mState->running.load(std::memory_order_acquire)) {
        waitForPass(gSenderSemaphore.get());
        while (SysexMessagePtr request = getRequestQueue().pop()) {
            try {
                if (request->kind == SysexMessage::OPEN_INPUT) {
                    // The lock is held across both the test and the open. The reader sets
                    // linkClosed and closes the inputs under the same lock, so an input is either
                    // opened in time to be closed there or not opened at all.
                    const std::lock_guard<std::mutex> guard(mState->inputsLock);
                    if (!mState->linkClosed)
                        carryOutRequest(*request);
                    continue;
                }
                carryOutRequest(*request);
            } catch (const base::core::Exception& e) {
                // Caught per request, so a device that fails to open or send does not keep the
                // requests behind it from being carried out.
                base::core::report(String("MIDI request failed: ") + e.getMessage());
            } catch (const std::exception& e) {
                base::core::report(String("MIDI request failed: ") + String(e.what()));
            }
        }
    }
    // Only outputs are closed here; the reader closes the inputs when its loop ends.
    for (int32_t i = 0; i < MAX_MIDI_DEVICES; ++i)
        if (MidiOutput* output = getMidiOutputDevice(i); output != nullptr && output->isOpen())
            output->close();
}

// ---------------------------------------------------------------- the reader

MidiProviderConnectionReaderThread::MidiProviderConnectionReaderThread(base::core::Socket& socket,
                                                                       MidiProvider::SharedState* state)
    : Thread(String("MIDI Server Reader"), MidiProvider::PRIORITY), mState(state)
{
    // The buffer sits beneath the decoding stream, so the many small reads of one message do not
    // each go to the socket. Text is read as UTF-8 and numbers as little-endian, matching the
    // client loop's output stream.
    const SmartPtr<base::core::AbstractInputStream> buffered(
        new base::core::BufferedInputStream(socket.inputStream(), INPUT_BUFFER_BYTES));
    mInput.reset(new base::core::DelegatingInputStream(buffered, &base::core::TextEncoding::utf8(),
                                                       base::core::LITTLE_ENDIAN_MODE));
}

void MidiProviderConnectionReaderThread::run()
{
    ServiceMessageReader reader(*mInput);
    try {
        for (;;) {
            const ServiceMessage& message = reader.read();
            String problem;
            // Keeps faults in applying a message apart from faults in reading one. A message that
            // cannot be applied is reported and skipped and the loop goes on, whereas an exception
            // from read() leaves the loop.
            try {
                problem = applyServiceMessage(message);
            } catch (const base::core::Exception& e) {
                problem = e.getMessage();
            } catch (const std::exception& e) {
                problem = String(e.what());
            }
            if (!problem.isEmpty())
                base::core::report(String("MIDI service message ") + String::valueOf(message.type) +
                                   String(" skipped: ") + problem);
        }
    } catch (const base::core::ConnectionClosedException&) {
    } catch (const base::core::EOSException&) {
    } catch (const base::core::Exception& e) {
        // A framing fault, or a failing read while running: the stream is
        // out of step, so the link ends here as a broken one would.
        if (mState->running.load(std::memory_order_acquire))
            base::core::report(String("MIDI service link closed: ") + e.getMessage());
        mState->socket->shutdown();
    } catch (const std::exception& e) {
        base::core::report(String("MIDI service link closed: ") + String(e.what()));
        mState->socket->shutdown();
    }
    // Reached from every handler above, whether the link ended quietly or by a fault. An open
    // request still queued will find linkClosed set and be skipped, so no input stays open without
    // a link.
    const std::lock_guard<std::mutex> guard(mState->inputsLock);
    mState->linkClosed = true;
    closeOpenInputs();
}

// ---------------------------------------------------------------- the provider

MidiProvider::MidiProvider(base::core::Socket* socket)
    : Thread(String("MIDI Client"), PRIORITY), mState(std::make_unique<SharedState>()), mSocket(socket)
{
    // Devices and counts start afresh with each provider. A count left above 0 would make the next
    // open look like a second one, and its request would never be pushed.
    clearMidiDeviceTables();
    for (int32_t i = 0; i < MAX_MIDI_DEVICES; ++i) {
        gInputCounts[i].store(0, std::memory_order_relaxed);
        gOutputCounts[i].store(0, std::memory_order_relaxed);
    }
    createServiceSemaphores();
    createServiceQueues();
    createFinishedSemaphore();
    // Raised last, since releaseServiceSemaphores() takes a count above 0 as leave to use the
    // semaphores created above.
    gRunningProviders.fetch_add(1, std::memory_order_acq_rel);
}

MidiProvider::~MidiProvider() { stop(); }

bool MidiProvider::onLastReferenceReleased()
{
    stop(); // the base joins this thread, which ends only once stopped
    return Thread::onLastReferenceReleased();
}

void MidiProvider::stop()
{
    // The state is freed at the end of the first stop, so the later call from the destructor finds
    // none and returns.
    if (!mState)
        return;
    // Cleared before the releases, so that a thread woken by them sees the flag and leaves its
    // loop.
    mState->running.store(false, std::memory_order_release);
    gSenderSemaphore.get().release(1);
    gClientSemaphore.get().release(1);
    // Only a started thread releases the finished semaphore; waiting for one that never ran would
    // not end.
    if (getState() == STATE_STARTED) {
        if (!gFinishedSemaphore.get().waitFor(CLIENT_END_WAIT_MILLIS)) {
            mSocket->shutdown(); // a write blocked on a peer that stopped reading
            gFinishedSemaphore.get().wait();
        }
    }
    // Comes after the client loop has ended, so that what it was writing can still go out. It also
    // frees the reader, which may be blocked in a read and does not wait on a semaphore.
    mSocket->shutdown();
    // This thread creates the sender and the reader in run(), so it must be joined before their
    // pointers are looked at.
    join();
    if (mState->sender) {
        mState->sender->join();
        mState->sender = nullptr;
    }
    if (mState->reader) {
        mState->reader->join();
        mState->reader = nullptr;
    }
    mState->socket = nullptr;
    // The sender and the reader hold plain pointers to this state, so it can be freed only now
    // that both are joined.
    mState.reset();
    mSocket = nullptr;
    gRunningProviders.fetch_sub(1, std::memory_order_acq_rel);
}

void MidiProvider::run()
{
    // Set before the reader starts, because the reader shuts the socket down through the shared
    // state when the stream fails.
    mState->socket = mSocket;
    mState->reader.reset(new MidiProviderConnectionReaderThread(*mSocket, mState.get()));
    mState->reader->start();
    mState->sender.reset(new MidiSenderThread(mState.get()));
    mState->sender->start();
    runClientLoop();
    // Tells stop() that nothing more will be written. It is reached after a failed write too,
    // because runClientLoop() catches the exception.
    gFinishedSemaphore.get().release(1);
}

void MidiProvider::runClientLoop()
{
    try {
        // Small writes gather in the buffer and go to the socket when it fills or is flushed.
        const SmartPtr<base::core::OutputStream> buffered(
            new base::core::BufferedOutputStream(mSocket->outputStream(), OUTPUT_BUFFER_BYTES));
        const SmartPtr<base::core::OutputStream> out(new base::core::DelegatingOutputStream(
            buffered, &base::core::TextEncoding::utf8(), base::core::LITTLE_ENDIAN_MODE));
        while (mState->running.load(std::memory_order_acquire)) {
            waitForPass(gClientSemaphore.get());
            // Tested again because stop() wakes the loop through the same semaphore; the loop then
            // leaves without starting another write.
            if (!mState->running.load(std::memory_order_acquire))
                break;
            // Device changes go out ahead of the records queued for the same pass.
            reportDeviceChanges(*out);
            while (SysexMessagePtr record = getIncomingQueue().pop())
                writeServiceRecord(*out, *record);
            // One flush per pass sends a burst of records together and leaves nothing in the
            // buffer while the loop waits.
            out->flush();
        }
    } catch (const base::core::Exception&) {
        // The link closed under a write: the loop ends quietly.
    } catch (const std::exception&) {
    }
}

void MidiProvider::reportDeviceChanges(base::core::OutputStream& out)
{
    if (!isConnectedHardwareChanged())
        return;
    // Cleared first: a change announced during the refresh is seen next pass.
    clearConnectedHardwareChanged();
    WindowsMidiApi& api = WindowsMidiApi::getInstance();
    // The system names are read only after the refresh, so that they reflect the change that was
    // announced.
    api.refreshDevices();
    std::vector<String> dummyInputs;
    std::vector<String> dummyOutputs;
    const bool dummiesChanged = takeDummyDeviceChanges(dummyInputs, dummyOutputs);
    std::vector<String> inputs = systemNames(api, true);
    std::vector<String> outputs = systemNames(api, false);
    // The lists are compared element by element, so a changed order counts as a change: with A, B
    // cached, a new list B, A is reported.
    const bool systemChanged = inputs != mCachedInputs || outputs != mCachedOutputs;
    // The caches are replaced before the early return because the report below is built from them,
    // even when only the dummy devices changed.
    mCachedInputs = std::move(inputs);
    mCachedOutputs = std::move(outputs);
    if (!dummiesChanged && !systemChanged)
        return;
    // Every report carries the dummy names before the system names.
    writeDeviceList(out, concatenated(std::move(dummyInputs), mCachedInputs),
                    concatenated(std::move(dummyOutputs), mCachedOutputs));
    out.flush();
}

} // namespace MidiSystem
