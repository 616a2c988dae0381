// The engine's end of the control-surface service link: three threads over
// one socket and two queues.
//
// - "MIDI Client" (MidiProvider): once per release of the client semaphore
//   it reports a changed device list and writes every record of the
//   incoming queue to the service, then flushes once.
// - "MIDI Server Reader" (MidiProviderConnectionReaderThread): reads the
//   service's messages and carries them out (MidiServiceProtocol.h). A
//   closed link or a framing fault ends it: the link is shut down and the
//   open inputs are closed. Nothing it reads ends the process.
// - "Midi Sender Thread" (MidiSenderThread): once per release of the sender
//   semaphore it carries out every queued request towards the devices.
//
// Pacing: after every engine block the engine releases the sender and then
// the client semaphore (releaseServiceSemaphores); while no engine runs the
// configuration's 15 ms tick does. A loop takes every unit waiting when it
// wakes, so it runs at most once per release and never falls behind.
//
// Reference counts: openInput and openOutput count per index; the first
// open pushes the open request, the close that brings the count back to 0
// pushes the close. A count never goes below 0: a close without an open is
// ignored.
//
// Queues: the request queue (towards the devices) and the incoming queue
// (towards the service, SysexMessage.h) hold 4096 records each; a full
// queue drops the new record and counts it, producers never wait.
#pragma once

#include "base/core/ipc/Socket.h"
#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"
#include "engine/io/midi/SysexMessage.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace MidiSystem {

class MidiProviderConnectionReaderThread;
class MidiSenderThread;

class MidiProvider final : public base::core::Thread {
public:
    static constexpr int32_t PRIORITY = 2;

    // Empties the device tables and the reference counts and holds the
    // socket. Main thread, before start().
    explicit MidiProvider(base::core::Socket* socket);
    // Stops in order: the running flag, one release of each semaphore, the
    // client loop's end, the socket shut down (the reader ends and closes
    // the open inputs), this thread joined, then the sender (it closes the
    // open outputs) and the reader. Main thread.
    ~MidiProvider() override;

    void run() override;
    // Releasing the last reference stops the provider as its deletion does.
    bool onLastReferenceReleased() override;

    // Reference-counted opens and closes; indices outside 0-127 are
    // ignored. Any thread but the audio threads (the first open creates the
    // device object).
    static void openInput(const base::core::String& name, int32_t index);
    static void closeInput(int32_t index);
    static void openOutput(const base::core::String& name, int32_t index);
    static void closeOutput(int32_t index);
    // Pushes a short-message request (kind 1); false when the queue was
    // full. Any thread; allocates its record from the small-object pool.
    static bool sendShortMessage(int32_t device, uint32_t message, uint64_t time) noexcept VANTOR_NONBLOCKING;

    static int32_t inputReferenceCount(int32_t index) noexcept;
    static int32_t outputReferenceCount(int32_t index) noexcept;

    // Providers running in the process (tests).
    static int32_t runningCount() noexcept;

private:
    friend class MidiProviderConnectionReaderThread;
    friend class MidiSenderThread;

    struct SharedState {
        base::core::SmartPtr<base::core::Socket> socket;
        base::core::SmartPtr<MidiProviderConnectionReaderThread> reader;
        base::core::SmartPtr<MidiSenderThread> sender;
        std::atomic<bool> running{true};
        // Set by the reader when the link ends, under the lock that the
        // sender holds while it opens an input: an open still queued then
        // is dropped instead of opening an input that nothing closes.
        std::mutex inputsLock;
        bool linkClosed = false;
    };

    // The ordered stop; once.
    void stop();
    void runClientLoop();
    void reportDeviceChanges(base::core::OutputStream& out);

    std::unique_ptr<SharedState> mState;
    base::core::SmartPtr<base::core::Socket> mSocket;
    // The system device names last reported; the client thread.
    std::vector<base::core::String> mCachedInputs;
    std::vector<base::core::String> mCachedOutputs;
};

// Reads and carries out the service's messages (MidiServiceProtocol.h).
class MidiProviderConnectionReaderThread final : public base::core::Thread {
public:
    MidiProviderConnectionReaderThread(base::core::Socket& socket, MidiProvider::SharedState* state);
    void run() override;

private:
    base::core::SmartPtr<base::core::AbstractInputStream> mInput;
    MidiProvider::SharedState* mState;
};

class MidiSenderThread final : public base::core::Thread {
public:
    explicit MidiSenderThread(MidiProvider::SharedState* state);
    void run() override { executeRequests(); }
    // The loop; ends when the running flag is clear, closing every open
    // output.
    void executeRequests();

private:
    MidiProvider::SharedState* mState;
};

// Carries out one request towards the devices (kinds 0-5); a request for
// an empty table entry is dropped. The sender thread.
void carryOutRequest(SysexMessage& request);

// The request queue: what the service and the engine ask of the devices.
SysexMessageQueue& getRequestQueue() VANTOR_NONBLOCKING;

// The per-block releases: the sender semaphore, then the client semaphore,
// once each, while a provider runs (none: nothing, so that no count grows).
// Any thread, the audio thread included.
void releaseServiceSemaphores() noexcept VANTOR_NONBLOCKING;

// The process-wide objects, made in the engine's ordered initialisation
// (EngineStatics.h) or on first use; each answers whether it made them.
bool createServiceSemaphores(); // the client and sender semaphores
bool createServiceQueues();     // the request and incoming queues
bool createFinishedSemaphore(); // the client loop's end

} // namespace MidiSystem
