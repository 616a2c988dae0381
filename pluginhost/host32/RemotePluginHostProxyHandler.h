// The host program's end of the engine link (action "host"): the pipes
// "vantor/engine/plugin" + base name + "/main", "/async-replies" and
// "/worker" + n opened as client, the engine's plug-in audio memory
// ("vantor-plugin-audio-" + the engine's process id, the base name's first
// number) opened and its size checked, the "request-reader" thread, and
// what the host writes back.
//
// Framing (every frame flushed at once):
//   reply of an asynchronous request   asyncOutput: int32 asyncId, byte 1, body
//   Ping's reply                       mainOutput:  byte 1
//   error                              the same stream: [int32 asyncId,] byte 0, String
//   notification batch                 asyncOutput: int32 0, int32 instance, int32 count, notifications
// A failed write ends the process through reportClientDied (exit code 1).
//
// Audio threads on demand: each instance being created adds one while fewer
// than the worker count exist and fewer than the instances alive; the engine
// counts alike when it makes worker pipes. They are never stopped before
// shutdown.
//
// Threads: the reader only reads the main pipe and hands each request to
// the main thread (PluginHost::asyncExec); everything else, writes
// included, runs on the host's main thread.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/ipc/NamedPipe.h"
#include "base/core/ipc/SharedMemory.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <atomic>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace pluginhost {
class PluginHost;
}

namespace pluginhost::host32 {

class RemotePluginAudioThread;
class RemotePluginHostProxyHandler;

inline constexpr int32_t PIPE_BUFFER_BYTES = 65536;
// The reader's wait for the main thread after a Shutdown request.
inline constexpr int64_t SHUTDOWN_WAIT_MILLIS = 2000;

// "vantor/engine/plugin" + base name + "/" + suffix.
base::core::String makePluginPipeName(const base::core::String& baseName, const base::core::String& suffix);
// One end of a logical pipe ("-to-client" for reading, "-from-client" for
// writing) in a 64 KB buffered stream. IOException "Could open named pipe
// handle on client: " + the system's text.
base::core::SmartPtr<base::core::AbstractInputStream> openPipeReadEnd(const base::core::String& name);
base::core::SmartPtr<base::core::OutputStream> openPipeWriteEnd(const base::core::String& name);
// The pair: the reading end first (withInput), then the writing end.
base::core::SmartPtr<base::core::NamedPipe> openNamedPipeClient(const base::core::String& name, bool withInput);
// The engine's process id: the base name's digits before "-"; IOException
// when there are none.
pid_t engineProcessIdOfBaseName(const base::core::String& baseName);

// One request read from the main pipe: type byte, async id when it expects
// an asynchronous answer, body. IOException on a short body or an unknown
// type ("Unknown request type N").
base::core::SmartPtr<PluginHostRequest> readPluginHostRequest(RemotePluginHostProxyHandler& handler,
                                                              base::core::AbstractInputStream& in);

// Writes "PluginHost: exiting with code " + code, flushes the output and
// error streams and ends the process at once (_exit): no destructor runs.
[[noreturn]] void exitPluginHost(int code);
// "PluginHost: Client died: " + text, then exitPluginHost(1).
[[noreturn]] void reportClientDied(const base::core::String& text);
// A line on the output or error stream, flushed.
void writeOutputLine(const base::core::String& line);
void writeErrorLine(const base::core::String& line);

class RemotePluginHostProxyHandler final : public PluginHostProxyHandler {
public:
    // Main thread. Opens the memory, the main and async-replies pipes and
    // starts the reader; becomes the host's handler. IOException of a pipe
    // or the memory.
    RemotePluginHostProxyHandler(PluginHost& host, const base::core::String& pipeBaseName, int32_t workerCount);
    ~RemotePluginHostProxyHandler() override;

    void sendReply(PluginHostRequest& request, base::core::SmartPtr<PluginHostReply> reply) override;
    void sendVoidReply(PluginHostRequest& request) override;
    void sendErrorMessage(PluginHostRequest& request, const base::core::String& message) override;
    void sendNotifications(base::core::SmartPtr<PluginNotifications> batch) override;
    // The orderly end: the loop, the reader, the streams, the audio threads;
    // exits with 0. Does not return.
    void shutdown() override;
    void beginCreateInstance() override;
    void instanceDestroyed() override;
    base::core::SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance,
                                                                PluginIOState& state) override;
    PluginHost& getHost() const override { return *mHost; }

    const base::core::String& getPipeBaseName() const { return mPipeBaseName; }
    int32_t getWorkerCount() const { return mWorkerCount; }
    int32_t getAudioThreadCount() const { return mAudioThreadCount; }
    int32_t getInstanceCount() const { return mInstanceCount; }

private:
    class ReaderThread;

    // The stream of a request's answer: async for asynchronous requests.
    base::core::OutputStream& answerStream(const PluginHostRequest& request);
    void writeAnswerHead(base::core::OutputStream& out, const PluginHostRequest& request, bool success);

    PluginHost* mHost;
    base::core::String mPipeBaseName;
    int32_t mWorkerCount;
    base::core::SmartPtr<base::core::SharedMemory> mMemory;
    base::core::SmartPtr<base::core::NamedPipe> mMainPipe;
    base::core::SmartPtr<base::core::NamedPipe> mAsyncRepliesPipe;
    base::core::OutputStream* mMainOutput = nullptr;
    base::core::OutputStream* mAsyncOutput = nullptr;
    std::vector<base::core::SmartPtr<RemotePluginAudioThread>> mAudioThreads;
    int32_t mAudioThreadCount = 0;
    base::core::SmartPtr<ReaderThread> mReaderThread;
    int32_t mInstanceCount = 0;
};

} // namespace pluginhost::host32
