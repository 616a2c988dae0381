/*
 * Runs the host end of the engine link, from opening the pipes and shared audio memory to ending
 * the process. A reader thread takes requests off the main pipe and passes them to the main
 * thread, where their answers and the notification batches are written back. An answer goes to the
 * main or the async stream depending on its request. Audio threads are added as instances are
 * created, up to the worker count. A broken link ends the process with code 1, an orderly shutdown
 * with code 0, and both leave through the same exit function, so cleanup must be done before it is
 * called.
 */
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/host32/HostAudioThreads.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace pluginhost::host32 {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

// The base name follows "plugin" without a separator: base name "4711-2" and suffix "main" give
// "vantor/engine/plugin4711-2/main". The engine has to build the identical string, or the two
// sides do not meet.
String makePluginPipeName(const String& baseName, const String& suffix)
{
    return String("vantor/engine/plugin") + baseName + String("/") + suffix;
}

namespace {

int openEnd(const String& name, bool forReading)
{
    try {
        return base::core::NamedPipe::openClientEnd(name, forReading);
    } catch (const IOException& e) {
        // Rethrown as the same type, so callers still catch IOException, with the failed step put
        // before the system's text.
        throw IOException(String("Could open named pipe handle on client: ") + e.getMessage());
    }
}

} // namespace

namespace {

SmartPtr<base::core::AbstractInputStream> readStream(int fd)
{
    return SmartPtr<base::core::AbstractInputStream>(new base::core::BufferedInputStream(
        SmartPtr<base::core::AbstractInputStream>(new base::core::NamedPipeInputStream(fd, false)), PIPE_BUFFER_BYTES));
}

SmartPtr<base::core::OutputStream> writeStream(int fd)
{
    return SmartPtr<base::core::OutputStream>(new base::core::BufferedOutputStream(
        SmartPtr<base::core::OutputStream>(new base::core::NamedPipeOutputStream(fd, false)), PIPE_BUFFER_BYTES));
}

} // namespace

SmartPtr<base::core::AbstractInputStream> openPipeReadEnd(const String& name)
{
    return readStream(openEnd(name, true));
}

SmartPtr<base::core::OutputStream> openPipeWriteEnd(const String& name) { return writeStream(openEnd(name, false)); }

SmartPtr<base::core::NamedPipe> openNamedPipeClient(const String& name, bool withInput)
{
    SmartPtr<base::core::AbstractInputStream> input;
    // Without an input, the pipe gets a null input stream and -1 as its descriptor; the
    // async-replies pipe is opened this way, since the host just writes to it.
    int inputFd = -1;
    if (withInput) {
        inputFd = openEnd(name, true);
        input = readStream(inputFd);
    }
    const int outputFd = openEnd(name, false);
    SmartPtr<base::core::OutputStream> output = writeStream(outputFd);
    return base::core::makeRef<base::core::NamedPipe>(input, output, name, inputFd, outputFd);
}

// Reads the leading decimal digits, which must end at "-" or at the end of the text. "4711-2"
// gives 4711 and so does "4711"; "-2", "12x" and "0-1" throw.
pid_t engineProcessIdOfBaseName(const String& baseName)
{
    const std::string text = baseName.toStdString();
    int64_t pid = 0;
    size_t digits = 0;
    // The bound on pid is tested before each further digit, so the product stays far inside 64
    // bits however long the digit run is. A value that reaches 2^31, such as 2147483648, ends the
    // loop and is refused below, so the cast to pid_t keeps the value.
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && pid < (int64_t{1} << 31); ++digits)
        pid = pid * 10 + (text[digits] - '0');
    if (digits == 0 || pid <= 0 || pid >= (int64_t{1} << 31) || (digits < text.size() && text[digits] != '-'))
        throw IOException(String("The pipe base name names no engine process: ") + baseName);
    return static_cast<pid_t>(pid);
}

SmartPtr<PluginHostRequest> readPluginHostRequest(RemotePluginHostProxyHandler& handler,
                                                  base::core::AbstractInputStream& in)
{
    const int type = in.readByte();
    SmartPtr<PluginHostRequest> request = createPluginHostRequest(type);
    request->mHandler = SmartPtr<PluginHostProxyHandler>(&handler);
    // The id is on the wire just for requests that are both answered and asynchronous. This
    // condition must match what the engine writes: reading the id in another case would take four
    // bytes from the body and misplace every later request on the pipe.
    if (request->expectsReply() && request->isAsync())
        request->mAsyncId = in.readInt32();
    request->readBody(in);
    return request;
}

void writeOutputLine(const String& line)
{
    base::core::OutputStream& out = base::core::getOutputStream();
    out.println(line);
    out.flush();
}

void writeErrorLine(const String& line)
{
    base::core::OutputStream& err = base::core::getErrorStream();
    err.println(line);
    err.flush();
}

void exitPluginHost(int code)
{
    try {
        writeOutputLine(String("PluginHost: exiting with code ") + String::valueOf(code));
        base::core::getErrorStream().flush();
    } catch (...) {
        // The streams are gone: end anyway.
    }
    // _exit skips the C library's own flushing, so whatever stdio still buffers is written here.
    std::fflush(nullptr);
    _exit(code);
}

void reportClientDied(const String& text)
{
    // The output stream may have gone together with the client; a failure to write the line must
    // not keep the process from ending with code 1.
    try {
        writeOutputLine(String("PluginHost: Client died: ") + text);
    } catch (...) {
    }
    exitPluginHost(1);
}

// ---- the reader

class RemotePluginHostProxyHandler::ReaderThread final : public base::core::Thread {
public:
    ReaderThread(RemotePluginHostProxyHandler& handler, SmartPtr<base::core::AbstractInputStream> input)
        : Thread(String("request-reader"), 4), mHandler(handler), mInput(std::move(input))
    {
    }

    void run() override
    {
        try {
            while (!mStopRequested.load(std::memory_order_acquire)) {
                SmartPtr<PluginHostRequest> request = readPluginHostRequest(mHandler, *mInput);
                PluginHost& host = mHandler.getHost();
                if (host.isTracing())
                    host.trace(String("PluginHost: >>>> ") + request->toString());
                const bool shutdown = request->getType() == ShutdownRequest::TYPE;
                request->asyncExec(host);
                // Drops the reader's reference as soon as the main thread has the request, so it
                // is not held through the next blocking read or the shutdown wait.
                request.reset();
                if (shutdown) {
                    // Set before the wait, so that once stopReading() wakes the reader the loop
                    // ends without another read. If the main thread does not get there within 2000
                    // ms, for instance because a plug-in call hangs, the process is ended from
                    // here with code 1.
                    mStopRequested.store(true, std::memory_order_release);
                    if (!mWake.waitFor(SHUTDOWN_WAIT_MILLIS)) {
                        writeErrorLine(String("PluginHost: Did not shutdown cleanly within 2 seconds - exiting..."));
                        exitPluginHost(1);
                    }
                }
            }
        } catch (const base::core::Exception& e) {
            // A read error after a stop request is the expected result of disconnecting the pipe
            // and ends the thread quietly. Without a stop request it means the link to the engine
            // broke, and the process ends.
            if (!mStopRequested.load(std::memory_order_acquire))
                reportClientDied(String("Error reading requests: ") + e.getMessage());
        }
        writeOutputLine(String("PluginHost: Request reader thread finished"));
    }

    // Main thread, at shutdown.
    void stopReading()
    {
        // The flag goes first, then the semaphore, so a reader woken by the release already sees
        // the stop. The release serves a reader waiting after a shutdown request; one blocked in a
        // read needs the pipe disconnected as well, which the callers do next.
        mStopRequested.store(true, std::memory_order_release);
        mWake.release();
    }

private:
    RemotePluginHostProxyHandler& mHandler;
    SmartPtr<base::core::AbstractInputStream> mInput;
    std::atomic<bool> mStopRequested{false};
    base::core::Semaphore mWake;
};

// ---- the handler

RemotePluginHostProxyHandler::RemotePluginHostProxyHandler(PluginHost& host, const String& pipeBaseName,
                                                           int32_t workerCount)
    : mHost(&host), mPipeBaseName(pipeBaseName), mWorkerCount(workerCount)
{
    // Checked before the host is touched, so a bad count leaves its handler unchanged. The count
    // later sizes the shared memory and the thread table.
    if (workerCount < 1 || workerCount > 1024)
        throw IOException(String("Invalid worker count ") + String::valueOf(workerCount));
    host.setHandler(this);
    const pid_t engine = engineProcessIdOfBaseName(pipeBaseName);
    mMemory =
        base::core::SharedMemory::open(String(audio_layout::memoryName(engine)), audio_layout::memorySize(workerCount));
    // The host code gets a plain view into the memory, so mMemory has to stay alive until the view
    // is withdrawn.
    setPluginAudioMemory(mMemory->getView(), workerCount);
    mMainPipe = openNamedPipeClient(makePluginPipeName(pipeBaseName, String("main")), true);
    // A borrowed pointer: the stream belongs to the pipe, so mMainPipe must be kept as long as
    // answers are written. The same holds for mAsyncOutput and its pipe.
    mMainOutput = mMainPipe->getOutputStream().get();
    mAsyncRepliesPipe = openNamedPipeClient(makePluginPipeName(pipeBaseName, String("async-replies")), false);
    mAsyncOutput = mAsyncRepliesPipe->getOutputStream().get();
    mReaderThread = base::core::makeRef<ReaderThread>(*this, mMainPipe->getInputStream());
    // Requests can arrive from here on, but they run on the main thread, which is still in this
    // constructor, so none of them meets the unsized thread table below.
    mReaderThread->start();
    mAudioThreads.resize(static_cast<size_t>(workerCount));
}

RemotePluginHostProxyHandler::~RemotePluginHostProxyHandler()
{
    // Only a test ends a handler this way; the program exits instead.
    if (mReaderThread) {
        // The stop request must precede the disconnect; otherwise the reader would take its
        // failing read for a dead client and end the process.
        mReaderThread->stopReading();
        mMainPipe->disconnect();
        mReaderThread->join();
    }
    for (const auto& thread : mAudioThreads)
        if (thread)
            thread->stop();
    // Withdrawn after the audio threads are stopped and before the members, mMemory among them,
    // are destroyed.
    setPluginAudioMemory(nullptr, 0);
    // Another handler may have been set in the meantime; that one is left in place.
    if (mHost->getHandler() == this)
        mHost->setHandler(nullptr);
}

base::core::OutputStream& RemotePluginHostProxyHandler::answerStream(const PluginHostRequest& request)
{
    return request.isAsync() ? *mAsyncOutput : *mMainOutput;
}

void RemotePluginHostProxyHandler::writeAnswerHead(base::core::OutputStream& out, const PluginHostRequest& request,
                                                   bool success)
{
    // An asynchronous answer with id 7 begins with int32 7 and byte 1, or byte 0 for an error. A
    // synchronous one has no id, so its caller must match it by order alone.
    if (request.isAsync())
        out.writeInt32(request.mAsyncId);
    out.writeBool(success);
}

void RemotePluginHostProxyHandler::sendReply(PluginHostRequest& request, SmartPtr<PluginHostReply> reply)
{
    try {
        base::core::OutputStream& out = answerStream(request);
        writeAnswerHead(out, request, true);
        // A null reply is allowed and sends the head alone, the same bytes as sendVoidReply.
        if (reply)
            reply->write(out);
        out.flush();
    } catch (const base::core::Exception& e) {
        // A failure may leave part of a frame on the stream, after which the engine could not find
        // the next one, so the process ends instead of going on.
        reportClientDied(String("Could not send reply to client: ") + e.getMessage());
    }
}

void RemotePluginHostProxyHandler::sendVoidReply(PluginHostRequest& request)
{
    try {
        base::core::OutputStream& out = answerStream(request);
        writeAnswerHead(out, request, true);
        out.flush();
    } catch (const base::core::Exception& e) {
        reportClientDied(String("Could not send void reply to client: ") + e.getMessage());
    }
}

void RemotePluginHostProxyHandler::sendErrorMessage(PluginHostRequest& request, const String& message)
{
    writeOutputLine(String("PluginHost: Sending error message: ") + message);
    try {
        base::core::OutputStream& out = answerStream(request);
        writeAnswerHead(out, request, false);
        out.writeString(message);
        out.flush();
    } catch (const base::core::Exception& e) {
        reportClientDied(String("Could not send error message to client: ") + e.getMessage());
    }
}

void RemotePluginHostProxyHandler::sendNotifications(SmartPtr<PluginNotifications> batch)
{
    if (mHost->isTracing())
        mHost->trace(String("PluginHost: <<<< ") + batch->toString());
    try {
        // Zero stands where an answer has its async id, which is how a batch is told from a reply
        // on the shared stream. No asynchronous request may therefore use id 0.
        mAsyncOutput->writeInt32(0);
        batch->write(*mAsyncOutput);
        mAsyncOutput->flush();
    } catch (const base::core::Exception& e) {
        reportClientDied(e.getMessage());
    }
}

// Runs on the main thread and has to reach stopReading() within the reader's 2000 ms wait. The
// reader is joined before its input stream is closed, so no read is under way on it then.
void RemotePluginHostProxyHandler::shutdown()
{
    writeOutputLine(String("PluginHost: Shutting down..."));
    mHost->quit();
    writeOutputLine(String("PluginHost: Shutting down request reader thread"));
    mReaderThread->stopReading();
    mMainPipe->disconnect();
    mReaderThread->join();
    try {
        mMainPipe->getInputStream()->close();
    } catch (const base::core::Exception&) {
    }
    for (base::core::OutputStream* out : {mAsyncOutput, mMainOutput}) {
        // Each close has its own try, so a stream whose other end is gone does not keep the next
        // from being closed.
        try {
            out->close();
        } catch (const base::core::Exception&) {
        }
    }
    writeOutputLine(String("PluginHost: Shutting down audio threads"));
    for (const auto& thread : mAudioThreads)
        if (thread)
            thread->stop();
    // What the audio threads left for the error stream.
    mHost->drainAudioReports();
    writeOutputLine(String("PluginHost: Exiting due to shutdown"));
    exitPluginHost(0);
}

void RemotePluginHostProxyHandler::beginCreateInstance()
{
    // Counted before the test, so the instance being created is included. With 4 workers, the
    // first two creations start threads 0 and 1. If one instance is then destroyed and another
    // created, the count is 2 again with two threads present, and none is added.
    ++mInstanceCount;
    if (mAudioThreadCount >= mWorkerCount || mAudioThreadCount >= mInstanceCount)
        return;
    const int32_t index = mAudioThreadCount;
    writeOutputLine(String("PluginHost: Starting new audio thread for processing plugin ") + String::valueOf(index));
    auto thread = base::core::makeRef<RemotePluginAudioThread>(*mHost, mPipeBaseName, index, mWorkerCount);
    thread->setScheduling(engineCappedScheduling(engineProcessIdOfBaseName(mPipeBaseName)));
    thread->start();
    // The table was sized to the worker count in the constructor, and the test above keeps index
    // below it.
    mAudioThreads[static_cast<size_t>(index)] = std::move(thread);
    ++mAudioThreadCount;
}

// Must be called once for each counted creation. The audio threads stay; a count that drifts would
// make this side and the engine disagree on when the next thread is due.
void RemotePluginHostProxyHandler::instanceDestroyed() { --mInstanceCount; }

SmartPtr<PluginAudioContext> RemotePluginHostProxyHandler::createAudioContext(PluginInstance& instance,
                                                                              PluginIOState& state)
{
    // The block size is the one the host has at the time of this call.
    return base::core::makeRef<RemotePluginAudioContext>(instance, mHost->getBlockSize(), state);
}

} // namespace pluginhost::host32
