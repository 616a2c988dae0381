// The host program's end of the worker pipes: one RemotePluginAudioThread
// per pipe "worker" + n, and the audio context through which an instance of
// this process processes in the engine's plug-in audio memory.
//
// Worker commands (engine -> host, little-endian int32 fields):
//   0 start    P, instance id                                   no answer
//   1 stop     P, instance id                                   no answer
//   2 process  P, instance id, frames, byte inputActive,
//              byte realtime                                    int32 status
//   3 shutdown                                                  no answer; the thread ends
// Any other byte is skipped. A command is checked before anything runs: P
// below the worker count, an instance of the host's registry with an audio
// context, frames within 0 ... min(1024, block size), the block's event and
// parameter-change counts within 0 ... 256 and 0 ... 65,536. A bad command
// runs nothing, answers 0 when it is a process command, and leaves one line
// for the error stream (through the host's audio report ring).
//
// The thread runs in the audio floating-point mode (MXCSR saved, the masks,
// DAZ and FTZ set, round to nearest, restored at the end). Its scheduling is
// priority kind 1, capped so that it is never above the engine's highest
// thread (engineCappedScheduling). A broken pipe ends the thread with "Lost
// connection on audio thread: " and the message; the process lives on.
//
// Threads: each audio thread is the only user of its pipe; the handler
// creates, starts and stops the threads on the host's main thread.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/ipc/NamedPipe.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/PluginAudioContext.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <sys/types.h>

namespace pluginhost {
class PluginHost;
class PluginInstance;
class PluginIOState;
} // namespace pluginhost

namespace pluginhost::host32 {

// The context of an instance of the host program: block P of the engine's
// memory (published with setPluginAudioMemory), the calls straight to the
// instance on the calling audio thread. A call while unbound or after the
// instance was destroyed does nothing (process answers 0).
class RemotePluginAudioContext final : public PluginAudioContext {
public:
    // Host main thread; maxFrames is the host's block size.
    RemotePluginAudioContext(PluginInstance& instance, int32_t maxFrames, const PluginIOState& state);

    void startProcessing() override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING override;
    void stopProcessing() override;

    // The instance while it can be called, else null.
    PluginInstance* getInstance() const VANTOR_NONBLOCKING;

private:
    base::core::SmartPtr<PluginInstanceLink> mInstance;
};

// Why a worker command is refused, or null when it may run; frames are
// checked for a process command only.
const char* checkWorkerCommand(int32_t processorIndex, int32_t workerCount, const PluginAudioContext* context,
                               bool isProcess, int32_t frames, int32_t blockSize) VANTOR_NONBLOCKING;
// Why the counts of the block a context is bound to are refused, or null.
const char* checkBlockCounts(const PluginAudioContext& context) VANTOR_NONBLOCKING;

// Priority kind 1 (SCHED_FIFO 70), but one real-time priority below the
// highest real-time thread of the engine process (ordinary at nice 0 when
// that is below 2), and the ordinary class at the engine's lowest nice value
// when the engine has no real-time thread. Reads /proc/<engine>/task.
base::core::ThreadScheduling engineCappedScheduling(pid_t engineProcessId);

class RemotePluginAudioThread final : public base::core::Thread {
public:
    static constexpr int32_t PRIORITY_KIND = 1;

    // "audio-" + (index + 1); index -1 is taken as 0. The pipe is opened by
    // the thread.
    RemotePluginAudioThread(PluginHost& host, const base::core::String& pipeBaseName, int32_t index,
                            int32_t workerCount);

    void run() override;
    // Main thread: ends the loop (the pipe is disconnected, so a blocked
    // read returns), joins, then closes both streams (errors ignored).
    void stop();

    int32_t getIndex() const { return mIndex; }
    // The pipe's logical name.
    base::core::String getPipeName() const;

private:
    // One command byte and its fields; false once the thread should end.
    bool serveCommand(int command);
    void report(std::string_view line) VANTOR_NONBLOCKING;

    PluginHost& mHost;
    base::core::String mPipeBaseName;
    int32_t mIndex;
    int32_t mWorkerCount;
    base::core::SmartPtr<base::core::NamedPipe> mWorkerPipe;
    base::core::SmartPtr<base::core::AbstractInputStream> mInput;
    base::core::SmartPtr<base::core::OutputStream> mOutput;
    std::atomic<bool> mStopRequested{false};
    // Guards mWorkerPipe between the thread's open and stop.
    std::mutex mPipeLock;
};

} // namespace pluginhost::host32
