// The engine end of the worker pipes of a plug-in host process, and the
// audio context of a remote instance that borrows a worker for each call.
//
// Worker-pipe commands (engine -> host, little-endian, each flushed at once):
//   0 start    int32 P, int32 instance id                          no answer
//   1 stop     int32 P, int32 instance id                          no answer
//   2 process  int32 P, int32 instance id, int32 frames,
//              bool inputActive, bool realtime (15 bytes in all)   int32 status
//   3 shutdown                                                     no answer
// P is the shared-memory block of the calling engine thread; the host binds
// the instance's own context to the same block, so the buffers, events,
// parameter changes and time info travel through the block, not the pipe.
//
// A call holds its worker from beginProcessing to endProcessing: the claim
// is a compare-and-swap over the proxy's worker flags, spinning (no sleep)
// while every worker is busy, and refused at once when the host is dead or
// has no worker, or after the process-answer bound. The process answer is
// read with that bound too: a host that hangs is killed like a broken pipe.
// A failed command throws nothing and allocates nothing: the context answers
// the call as failed (process answers PROCESS_FAILED, hasFailed() turns
// true) and records the failure in its proxy, which refuses every later
// claim and wakes its reply thread; that thread (or the proxy's shutdown,
// should the thread be gone) logs "Could not start audio processing on
// client audio thread ", "Could not process audio on client audio thread "
// or "Could not stop audio processing on client audio thread ", P, " using
// remote audio thread ", the worker index, ": " and the cause, and kills the
// host.
//
// Threads: PluginAudioThreadProxy is made and shut down on the model thread
// and used by one audio thread at a time (its claimant). The context's calls
// run on the engine's audio threads; start, process and stop make the pipe's
// two system calls by design and are therefore not marked non-blocking.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/ipc/NamedPipe.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "pluginhost/core/PluginAudioContext.h"

#include <cstdint>

namespace pluginhost {

class RemotePluginHostProxy;

class PluginAudioThreadProxy final : public base::core::Object {
public:
    static constexpr uint8_t COMMAND_START = 0;
    static constexpr uint8_t COMMAND_STOP = 1;
    static constexpr uint8_t COMMAND_PROCESS = 2;
    static constexpr uint8_t COMMAND_SHUTDOWN = 3;

    // Model thread: the pipe pair made, not yet connected.
    PluginAudioThreadProxy(base::core::SmartPtr<base::core::NamedServerPipe> pipe, int32_t index);

    // Model thread: waits (bounded) for the host's audio thread to connect
    // both directions; process answers are then read with answerBoundMillis.
    void connect(int timeoutMillis, const base::core::NamedPipeClient& client, int answerBoundMillis);
    // Model thread: command 3, flushed, the output closed; the pipe released
    // in every case. An IOException is reported ("Error shutting down the
    // output pipe for remote audio thread: " + the message).
    void shutdown();
    // Any thread: ends the connection at the sockets (the host died).
    void disconnect() noexcept;

    // The claimant's audio thread: 0 when the command went (and the answer
    // came), else the pipe's errno (NamedPipe::sendAll).
    int trySendStartOrStop(uint8_t command, int32_t processorIndex, int32_t instanceId) noexcept;
    int trySendProcess(int32_t processorIndex, int32_t instanceId, int32_t frames, bool inputActive, bool realtime,
                       int32_t& status) noexcept;
    // The same, IOException when the pipe fails (tests of the host).
    void sendStartOrStop(uint8_t command, int32_t processorIndex, int32_t instanceId);
    int32_t sendProcess(int32_t processorIndex, int32_t instanceId, int32_t frames, bool inputActive, bool realtime);
    // The text of a pipe errno: "Broken pipe", "Timed out reading from
    // named pipe" or the system's.
    static base::core::String describeError(int error);

    int32_t getIndex() const { return mIndex; }

private:
    base::core::SmartPtr<base::core::NamedServerPipe> mPipe;
    base::core::SmartPtr<base::core::NamedPipe> mConnection;
    int32_t mIndex;
    base::core::AbstractInputStream* mIn = nullptr;
    base::core::OutputStream* mOut = nullptr;
};

class RemotePluginAudioContextProxy final : public PluginAudioContext {
public:
    // Model thread, from the proxy's createAudioContext.
    RemotePluginAudioContextProxy(RemotePluginHostProxy& proxy, int32_t instanceId, int32_t maxFrames,
                                  const PluginIOState& state);

    // Audio thread, between begin and end (outside a begun call, or with
    // more frames than the buffers hold, nothing is sent and process
    // answers 0). A failed command, as described above.
    void startProcessing() override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) override;
    void stopProcessing() override;

    int32_t getInstanceId() const { return mInstanceId; }
    // The worker of the current call, -1 outside one.
    int32_t getClaimedWorker() const VANTOR_NONBLOCKING { return mClaimedWorker; }

protected:
    bool onBeginProcessing() VANTOR_NONBLOCKING override;
    void onEndProcessing() VANTOR_NONBLOCKING override;

private:
    // The failure recorded in the proxy, the context failed.
    void fail(uint8_t command, int error) noexcept;
    PluginAudioThreadProxy& claimed() const;

    base::core::SmartPtr<RemotePluginHostProxy> mProxy;
    int32_t mInstanceId;
    int32_t mClaimedWorker = -1;
};

} // namespace pluginhost
