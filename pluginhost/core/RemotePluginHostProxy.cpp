// Ownership: the proxy holds its manager, the host process, the pipes, the
// streams, the workers and the reply thread; the reply thread points back at
// the proxy without holding it (the proxy joins it before it goes). Pending
// requests hold their reply handlers.
//
// Order of the shut-down steps, whoever runs them: sockets disconnected
// first (any thread: the reply thread's read ends, the model thread's next
// write fails), the reply thread joined, only then the streams closed (model
// thread), so that no stream is closed while another thread is inside it;
// mPipeMutex keeps a late disconnect (killHost on an audio thread) off the
// descriptors that closing releases.
#include "pluginhost/core/RemotePluginHostProxy.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"
#include "pluginhost/core/RemotePluginAudioContext.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pluginhost {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Numbers the hosts this process starts.
std::atomic<int32_t> gHostCounter{0};

String decimal(int32_t value) { return String::valueOf(value); }

// An async id that no pending request has: the host broke the protocol.
class InvalidAsyncIdException final : public IOException {
public:
    // Derives from IOException, so dispatchAsyncReply has to catch it ahead of the general
    // IOException handler.
    explicit InvalidAsyncIdException(int32_t id) : IOException(String("Invalid async request id ") + decimal(id)) {}
    InvalidAsyncIdException(const InvalidAsyncIdException&) = default;
    BASE_EXCEPTION_CLONE(InvalidAsyncIdException)
};

} // namespace

// ---- the reply thread

class RemotePluginHostProxy::AsyncReplyThread final : public base::core::Thread {
public:
    explicit AsyncReplyThread(RemotePluginHostProxy& proxy) : Thread(String("Plugin async reply"), 4), mProxy(proxy) {}

    // Handles one message per round until dispatchAsyncReply returns false. An exception that
    // escapes it, such as one thrown by a handler, ends the loop and is logged, but does not leave
    // the thread.
    void run() override
    {
        try {
            while (mProxy.dispatchAsyncReply()) {}
        } catch (const base::core::Exception& e) {
            mProxy.log(String("Plugin host async reply reader thread crashed: ") + e.getMessage());
        } catch (...) {
            mProxy.log(String("Plugin host async reply reader thread crashed with unknown exception"));
        }
        // An audio thread's failure ends the read (it disconnects the pipes)
        // or came after the host died: reported here, off the audio thread.
        try {
            // Reached however the loop ended. If shutdown has already reported the failure, or
            // there was none, this does nothing.
            mProxy.reportAudioFailure();
        } catch (const base::core::Exception& e) {
            mProxy.log(e.getMessage());
        }
    }

private:
    RemotePluginHostProxy& mProxy;
};

// ---- the proxy

int RemotePluginHostProxy::processAnswerBoundMillis(int32_t sampleRate, int32_t blockSize)
{
    // Without a usable rate or block size the upper limit applies, which also keeps the division
    // below from dividing by zero.
    if (sampleRate <= 0 || blockSize <= 0)
        return 2000;
    // The length of 16 blocks in milliseconds, computed in 64 bits so that the product does not
    // overflow an int. 512 frames at 48000 Hz give 170, raised to 250; 4096 frames at 44100 Hz
    // give 1486, which stands.
    const int64_t periods = 16LL * blockSize * 1000 / sampleRate;
    return static_cast<int>(std::clamp<int64_t>(periods, 250, 2000));
}

RemotePluginHostProxy::RemotePluginHostProxy()
{
    mPendingRequests.max_load_factor(1.0f);
    mPendingRequests.rehash(8);
}

RemotePluginHostProxy::~RemotePluginHostProxy()
{
    // Skipped when the start never completed or the host's exit was already collected; an
    // exception must not leave a destructor, so it is reported instead.
    if (mIsStarted && !mExitLogged) {
        try {
            shutdown();
        } catch (const base::core::Exception& e) {
            base::core::report(String("Could not shut the plug-in host down: ") + e.getMessage());
        }
    }
    // Repeats the closing steps for the paths on which shutdown did not run or threw. The
    // disconnect has to come before the join, or the reply thread could stay in its read and the
    // join would not return.
    disconnectPipes();
    // A thread cannot join itself, and the last reference may be dropped on the reply thread.
    if (mReplyThread && !mReplyThread->isCurrentThread())
        mReplyThread->join();
    try {
        closePipes();
    } catch (const base::core::Exception&) {
        // Closing what is already broken.
    }
    mAudioThreads.clear();
    mProcess.reset(); // kills and reaps a host still running
    removePipeDirectory();
}

void RemotePluginHostProxy::log(const String& line) const
{
    // A callback in mLog replaces the output stream. Lines come from the model thread as well as
    // the reply thread, so it has to cope with both.
    if (mLog) {
        mLog(line);
        return;
    }
    base::core::OutputStream& out = base::core::getOutputStream();
    out.println(line);
    out.flush();
}

String RemotePluginHostProxy::pipeName(const char* leaf) const { return String(PIPE_PREFIX) + mBaseName + "/" + leaf; }

void RemotePluginHostProxy::startHostProcess(SmartPtr<RemotePluginHostProxyManager> manager, const String& executable,
                                             const String& sandboxGroupName, int32_t sampleRate, int32_t blockSize,
                                             bool dpiAware, int32_t audioDeviceKind, const String& audioDeviceText1,
                                             const String& audioDeviceText2, PluginHostDebugSwitches switches)
{
    // mProcess stays set after a failed connection too, so such a proxy cannot be used for a
    // second attempt.
    if (mProcess)
        throw IOException("Plugin host process started twice");
    mManager = std::move(manager);
    mSampleRate = sampleRate;
    mBlockSize = blockSize;
    mTracing = switches.trace;
    mProcessAnswerBoundMillis = processAnswerBoundMillis(sampleRate, blockSize);
    // One worker at most for each block of the shared audio memory.
    mWorkerLimit = getPluginAudioMemory().blockCount;
    if (mWorkerLimit <= 0)
        throw IOException("No plug-in audio memory to share with a plug-in host process");
    // The table gets its full size before any worker exists and is not resized as workers are
    // added, so audio threads can index it while createPluginInstance fills further entries.
    mAudioThreads.assign(static_cast<size_t>(mWorkerLimit), nullptr);
    mWorkerClaims = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(mWorkerLimit));
    // 0 means free, 1 means claimed.
    for (int32_t i = 0; i < mWorkerLimit; ++i)
        mWorkerClaims[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);

    // Process id and a running number, such as 4711-0 and 4711-1, keep the pipes of several hosts
    // and several engine processes apart.
    mBaseName = String::valueOf(static_cast<int32_t>(::getpid())) + "-" +
                decimal(gHostCounter.fetch_add(1, std::memory_order_relaxed));
    // Made before the launch, so that both pipes exist by the time the host, which gets mBaseName
    // as an argument, looks for them.
    mMainPipe = base::core::makeRef<base::core::NamedServerPipe>(pipeName("main"), true, true);
    mAsyncPipe = base::core::makeRef<base::core::NamedServerPipe>(pipeName("async-replies"), false, true);

    // The arguments are told apart by position, so the order is part of the contract with the
    // host; the optional debug word has to stay last.
    std::vector<String> arguments{executable,
                                  String("host"),
                                  sandboxGroupName,
                                  decimal(sampleRate),
                                  decimal(blockSize),
                                  mBaseName,
                                  decimal(mWorkerLimit),
                                  String(dpiAware ? "dpi-aware" : "not-dpi-aware"),
                                  decimal(audioDeviceKind),
                                  audioDeviceText1,
                                  audioDeviceText2};
    if (switches.trace)
        arguments.emplace_back(switches.debug ? "debug-trace" : "trace");
    else if (switches.debug)
        arguments.emplace_back("debug");

    mProcess = base::core::makeRef<base::core::ChildProcess>();
    mProcess->launch(arguments);

    try {
        const base::core::NamedPipeClient client{mProcess->getProcessId(), mProcess.get()};
        const SmartPtr<base::core::NamedPipe> main = mMainPipe->waitForConnection(mConnectTimeoutMillis, &client);
        const SmartPtr<base::core::NamedPipe> async = mAsyncPipe->waitForConnection(mConnectTimeoutMillis, &client);
        // Bounds the wait for a synchronous answer. The async pipe gets no such limit here,
        // because its reader may have to wait for as long as the host has nothing to say.
        main->setReadTimeout(SYNC_ANSWER_TIMEOUT_MILLIS);
        mMainIn = main->getInputStream();
        mMainOut = main->getOutputStream();
        mAsyncIn = async->getInputStream();
    } catch (const IOException& e) {
        // The host ended or never came: no process is left behind.
        mProcess->terminate(1);
        // Collects the exit status, so that the ended process does not linger, and supplies the
        // code for the message below.
        const int32_t code = mProcess->waitForExit();
        mMainPipe.reset();
        mAsyncPipe.reset();
        removePipeDirectory();
        mIsDead.store(1, std::memory_order_release);
        // Tells the destructor and waitForHostExit that there is no exit left to wait for.
        mExitLogged = true;
        throw IOException(String("Plugin host process did not connect (exit code ") + decimal(code) +
                          "): " + e.getMessage());
    }

    // Started last, because the thread reads from mAsyncIn as soon as it runs.
    mReplyThread = base::core::makeRef<AsyncReplyThread>(*this);
    mReplyThread->start();
    mIsStarted = true;
}

// Sends the creation request and, while there are fewer workers than instances and blocks, adds a
// worker pipe along with it. The id is chosen here and returned at once; success or failure of the
// creation itself arrives at the reply handler, possibly before this method has returned. A result
// of -1 means that the host was killed.
int32_t RemotePluginHostProxy::createPluginInstance(int32_t api, const String& location, const String& pluginId,
                                                    const String& initialState,
                                                    SmartPtr<PluginHostAsyncReplyHandler> replyHandler,
                                                    SmartPtr<PluginNotificationsHandler> notificationsHandler)
{
    const int32_t count = ++mInstanceCount;
    const int32_t index = mAudioThreadCount.load(std::memory_order_relaxed);
    // With 4 blocks, the first four instances bring a worker each and the fifth shares them.
    // Workers outlive their instances: after one of five is destroyed, the next creation finds
    // index 4 and adds none.
    const bool newWorker = index < mWorkerLimit && index < count;
    SmartPtr<PluginAudioThreadProxy> worker;
    if (newWorker) {
        try {
            worker = base::core::makeRef<PluginAudioThreadProxy>(
                base::core::makeRef<base::core::NamedServerPipe>(pipeName(("worker" + std::to_string(index)).c_str()),
                                                                 true, true),
                index);
        } catch (const IOException& e) {
            const String text =
                String("Could not create named pipe for new audio thread communication: ") + e.getMessage();
            // The request has not been entered as pending yet, so killHost would not reach this
            // handler.
            if (replyHandler)
                replyHandler->onError(text);
            killHost(text, true);
            return -1;
        }
    }

    const int32_t instanceId = mNextInstanceId++;
    auto request = base::core::makeRef<CreatePluginInstanceRequest>(instanceId, api, location, pluginId, initialState);
    request->mNotificationsHandler = std::move(notificationsHandler);
    // Goes out before connect starts to wait, so the host has the request in hand while this
    // thread blocks for its audio thread.
    send(std::move(request), std::move(replyHandler));

    // sendRequest turns a broken pipe into a dead host rather than an exception, hence the check
    // before waiting for a connection.
    if (newWorker && !isDead()) {
        log(String("Creating plugin audio thread proxy ") + decimal(index));
        try {
            const base::core::NamedPipeClient client{mProcess->getProcessId(), mProcess.get()};
            worker->connect(mConnectTimeoutMillis, client, mProcessAnswerBoundMillis);
        } catch (const IOException& e) {
            killHost(String("Could not create audio thread to communicate with plug-ins host: ") + e.getMessage(),
                     true);
            return -1;
        }
        // The entry has to be in place before the release store below raises the count, because
        // audio threads use the entries under the count without a further check.
        mAudioThreads[static_cast<size_t>(index)] = std::move(worker);
        mAudioThreadCount.store(index + 1, std::memory_order_release);
    }
    return instanceId;
}

void RemotePluginHostProxy::destroyPluginInstance(int32_t instanceId)
{
    --mInstanceCount;
    // Done before the request is sent, so that callers waiting on this instance are cancelled
    // first and later notifications find no handler.
    forgetPluginInstance(instanceId);
    send(base::core::makeRef<DestroyPluginInstanceRequest>(instanceId));
}

void RemotePluginHostProxy::unloadPlugin(int32_t instanceId, SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    --mInstanceCount;
    // Unlike destroyPluginInstance this forgets nothing: pending replies and notifications for the
    // instance still reach their handlers until forgetPluginInstance is called.
    send(base::core::makeRef<UnloadPluginRequest>(instanceId), std::move(replyHandler));
}

void RemotePluginHostProxy::forgetPluginInstance(int32_t instanceId)
{
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> cancelled;
    {
        const std::lock_guard<std::mutex> lock(mPendingMutex);
        // Takes away the handlers but leaves the requests in the map. The host still answers them,
        // and dispatchAsyncReply needs the request to read that answer; a missing id would count
        // as a broken protocol and kill the host.
        for (auto& [id, request] : mPendingRequests)
            if (request->isForInstance(instanceId) && request->mReplyHandler)
                cancelled.push_back(std::exchange(request->mReplyHandler, nullptr));
    }
    // Called without the lock, since a handler may call back into the proxy and std::mutex must
    // not be locked twice by one thread.
    for (const auto& handler : cancelled)
        handler->cancel();
    if (instanceId >= 0)
        mNotificationHandlers.erase(instanceId);
}

SmartPtr<PluginAudioContext> RemotePluginHostProxy::createAudioContext(int32_t instanceId, PluginIOState& ioState)
{
    // The block size given to startHostProcess becomes the largest number of frames one process
    // call may carry.
    return base::core::makeRef<RemotePluginAudioContextProxy>(*this, instanceId, mBlockSize, ioState);
}

void RemotePluginHostProxy::writeRequest(PluginHostRequest& request, bool withAsyncId)
{
    // The stream is empty before the start and after closePipes.
    if (!mMainOut)
        throw IOException("Attempting to send requst to plug-in host process with no output stream");
    base::core::OutputStream& out = *mMainOut;
    out.writeByte(static_cast<uint8_t>(request.getType()));
    if (withAsyncId)
        out.writeInt32(request.mAsyncId);
    // The body follows the type byte and the optional async id, and the flush after it keeps the
    // request from sitting in a buffer while this side waits for the answer.
    request.writeBody(out);
    out.flush();
}

// Handles three kinds of request: without a reply it returns after writing, an async one returns
// empty and is answered through its handler, and a synchronous one blocks for its answer on the
// main pipe. An IOException kills the host and also gives an empty result, so callers have to
// expect null even for a synchronous request.
SmartPtr<PluginHostReply> RemotePluginHostProxy::sendRequest(SmartPtr<PluginHostRequest> request,
                                                             SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    const bool expects = request->expectsReply();
    const bool async = request->isAsync();
    // Registered before a byte is written, because the reply thread may read the answer before
    // writeRequest has returned here.
    if (expects && async) {
        request->mReplyHandler = std::move(replyHandler);
        const std::lock_guard<std::mutex> lock(mPendingMutex);
        request->mAsyncId = mNextAsyncId++;
        mPendingRequests[request->mAsyncId] = request;
    }
    try {
        // shutdown marks the proxy dead before it calls the base class, so the shutdown request
        // has to be let through.
        if (isDead() && request->getType() != ShutdownRequest::TYPE)
            throw IOException("Communication lost with plugin host process");
        if (mTracing)
            log(String("PluginHost: >>>> ") + request->toString());
        writeRequest(*request, expects && async);
        if (!expects || async)
            return {};
        // A false flag is followed by an error text in place of a reply body; reading it leaves
        // the stream at the start of the next answer.
        if (!mMainIn->readBool())
            throw PluginException(wire::readString(*mMainIn));
        return request->readReply(*mMainIn);
    } catch (const IOException& e) {
        // An async request entered above is still in the pending map unless it was answered, so
        // killHost also delivers the error to its handler.
        killHost(String("Error sending request to plug-in host: ") + e.getMessage(), true);
        return {};
    }
}

// Reads one message from the async pipe, either the answer to a pending request or a batch of
// notifications, and returns whether the reply thread should go on. Handlers run on that thread
// and hold up the next read until they return.
bool RemotePluginHostProxy::dispatchAsyncReply()
{
    if (isDead())
        return false;
    // The request whose answer is being read: out of the pending map, so a
    // failing read must fail it here.
    SmartPtr<PluginHostRequest> request;
    try {
        base::core::AbstractInputStream& in = *mAsyncIn;
        const int32_t id = in.readInt32();
        // Id 0 introduces a notification batch; other values have to match a pending request.
        if (id != 0) {
            {
                const std::lock_guard<std::mutex> lock(mPendingMutex);
                const auto found = mPendingRequests.find(id);
                if (found == mPendingRequests.end())
                    throw InvalidAsyncIdException(id);
                // Moved out under the lock, which is released before the body is read and handlers
                // run, so the model thread can enter new requests meanwhile.
                request = std::move(found->second);
                mPendingRequests.erase(found);
            }
            // Null when the instance was forgotten: the answer is read and dropped.
            const SmartPtr<PluginHostAsyncReplyHandler> handler = request->mReplyHandler;
            if (in.readBool()) {
                // The body is read even without a handler, or the next message would be read from
                // the middle of this one.
                SmartPtr<PluginHostReply> reply = request->readReply(in);
                if (mTracing && reply)
                    log(String("PluginHost: <<<< ") + reply->toString());
                // The notifications handler is entered before onReply and before the next message
                // is read, so a batch that directly follows the creation already finds it.
                if (!isDead() && reply && reply->getType() == CreatePluginInstanceReply::TYPE) {
                    if (auto* create = dynamic_cast<CreatePluginInstanceRequest*>(request.get())) {
                        const auto& created = static_cast<const CreatePluginInstanceReply&>(*reply);
                        mNotificationHandlers.enter(created.mInstanceId, create->mNotificationsHandler);
                    }
                }
                // Asked again because another thread may have shut the proxy down while the reply
                // was being read.
                if (handler && !isDead())
                    handler->onReply(std::move(reply));
            } else {
                const String message = wire::readString(in);
                if (handler && !isDead())
                    handler->onError(message);
            }
            request.reset();
            return !isDead();
        }
        const auto batch = base::core::makeRef<PluginNotifications>(in);
        if (isDead())
            return false;
        if (mTracing)
            log(String("PluginHost: <<<< ") + batch->toString());
        const SmartPtr<PluginNotificationsHandler> handler = mNotificationHandlers.find(batch->mInstanceId);
        if (handler && !isDead())
            handler->onNotifications(batch);
        return !isDead();
    } catch (const InvalidAsyncIdException& e) {
        // Passes false because this runs on the reply thread.
        killHost(e.getMessage(), false);
        return false;
    } catch (const IOException& e) {
        // A read that ends because the proxy shut down or died is no news;
        // one that an audio thread's failure ended is reported as that.
        if (isDead() || hasAudioFailure())
            return false;
        const String message = String("Could not read async reply: ") + e.getMessage();
        killHost(message, false);
        // This request has left the pending map, so killHost could not fail it. The exchange
        // empties the field, so the handler is not told twice.
        if (request && request->mReplyHandler)
            std::exchange(request->mReplyHandler, nullptr)->onError(String("Plugin host died: ") + message);
        return false;
    }
}

// Fails the pending requests, then marks the host dead, cuts its pipes, tells the manager and
// terminates the process. It may be called repeatedly and from the model or the reply thread; the
// steps after the exchange on mIsDead run for the first caller alone.
void RemotePluginHostProxy::killHost(const String& message, bool onModelThread)
{
    log(message);
    std::vector<SmartPtr<PluginHostRequest>> failed;
    {
        const std::lock_guard<std::mutex> lock(mPendingMutex);
        // Comes before the test for an already dead host on purpose: sendRequest enters an async
        // request first and then finds the host dead, and this is where that late request gets its
        // error. Handlers are called after the lock is gone, as they may send again.
        for (auto& [id, request] : mPendingRequests)
            failed.push_back(std::move(request));
        mPendingRequests.clear();
    }
    const String text = String("Plugin host died: ") + message;
    for (const auto& request : failed)
        if (const SmartPtr<PluginHostAsyncReplyHandler> handler = std::exchange(request->mReplyHandler, nullptr))
            handler->onError(text);

    int32_t alive = 0;
    if (!mIsDead.compare_exchange_strong(alive, 1, std::memory_order_acq_rel))
        return;
    // Ends the reply thread's blocking read and makes further writes on the main pipe fail.
    disconnectPipes();
    for (int32_t i = 0, n = getWorkerCount(); i < n; ++i)
        getWorker(i).disconnect();
    if (mManager)
        mManager->hostDied(*this, message, onModelThread);
    log(String("Killing pluginhost process"));
    // Does not wait for the end of the process; the exit status is collected in waitForHostExit.
    if (mProcess)
        mProcess->terminate(1);
}

void RemotePluginHostProxy::audioCallFailed(uint8_t command, int32_t processorIndex, int32_t worker, int error) noexcept
{
    int32_t none = 0;
    // The state goes from 0, none, through 1, being written, and 2, recorded, to 3, reported. When
    // several audio threads fail together, the first one's details are kept and the others return
    // here.
    if (!mAudioFailure.state.compare_exchange_strong(none, 1, std::memory_order_acq_rel))
        return;
    mAudioFailure.command = command;
    mAudioFailure.processorIndex = processorIndex;
    mAudioFailure.worker = worker;
    mAudioFailure.error = error;
    // The release store publishes the four fields; reportAudioFailure reads them after it has seen
    // the 2.
    mAudioFailure.state.store(2, std::memory_order_release);
    // The sockets' shutdown only (no descriptor is closed here): the reply
    // thread's read ends and reports the failure. closePipes waits for this.
    mAudioDisconnects.fetch_add(1, std::memory_order_seq_cst);
    // The counter is raised before this flag is read, while closePipes sets the flag before it
    // reads the counter. In the single order of seq_cst operations at least one side sees the
    // other: either the pipes are left alone here, or closePipes waits. The audio thread thus
    // needs no mutex.
    if (!mPipesClosing.load(std::memory_order_seq_cst)) {
        if (mMainPipe && mMainPipe->getPipe())
            mMainPipe->getPipe()->disconnect();
        if (mAsyncPipe && mAsyncPipe->getPipe())
            mAsyncPipe->getPipe()->disconnect();
    }
    mAudioDisconnects.fetch_sub(1, std::memory_order_seq_cst);
    if (worker >= 0 && worker < getWorkerCount())
        getWorker(worker).disconnect();
}

void RemotePluginHostProxy::reportAudioFailure()
{
    int32_t recorded = 2;
    // Both the reply thread and shutdown come here; the step from 2 to 3 lets one of them report.
    // A failure still being written, state 1, is passed over.
    if (!mAudioFailure.state.compare_exchange_strong(recorded, 3, std::memory_order_acq_rel))
        return;
    const AudioFailure& failure = mAudioFailure;
    const char* text = failure.command == PluginAudioThreadProxy::COMMAND_START
                           ? "Could not start audio processing on client audio thread "
                           : (failure.command == PluginAudioThreadProxy::COMMAND_STOP
                                  ? "Could not stop audio processing on client audio thread "
                                  : "Could not process audio on client audio thread ");
    killHost(String(text) + String::valueOf(failure.processorIndex) + " using remote audio thread " +
                 String::valueOf(failure.worker) + ": " + PluginAudioThreadProxy::describeError(failure.error),
             false);
}

// Ends the host in an orderly way if it is alive, and in either case joins the reply thread,
// closes the pipes and collects the exit. A later call finds these steps done and has little left
// to do.
void RemotePluginHostProxy::shutdown()
{
    // Has to precede the exchange below: a recorded failure kills the host and marks it dead, so
    // that the farewell messages are not sent into broken pipes.
    reportAudioFailure();
    int32_t alive = 0;
    // Set before the pipes are cut, so the reply thread takes the end of its read for a normal one
    // and does not report a lost host.
    if (mIsDead.compare_exchange_strong(alive, 1, std::memory_order_acq_rel)) {
        log(String("Sending a shutdown request to the plugin host"));
        for (int32_t i = 0, n = getWorkerCount(); i < n; ++i)
            getWorker(i).shutdown();
        PluginHostProxy::shutdown();
        {
            const std::lock_guard<std::mutex> lock(mPendingMutex);
            // Unlike in killHost, the handlers of requests still open are dropped without a call.
            mPendingRequests.clear();
        }
        mNotificationHandlers.clear();
        disconnectPipes();
    }
    // The pipes were disconnected above or by killHost, so the thread's read ends and the join can
    // return.
    if (mReplyThread && !mReplyThread->isCurrentThread())
        mReplyThread->join();
    // On the reply thread itself the streams are still in use further up the stack; closing them
    // is then left to the destructor.
    if (!mReplyThread || !mReplyThread->isCurrentThread())
        closePipes();
    // Also needed after killHost, which terminates the process without collecting it.
    waitForHostExit();
}

void RemotePluginHostProxy::waitForHostExit()
{
    if (!mProcess || mExitLogged)
        return;
    log(String("Waiting for plugin host process to exit"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mExitTimeoutMillis);
    // Polls every 5 ms until the process ends or mExitTimeoutMillis has passed, and then resorts
    // to force.
    while (mProcess->isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (mProcess->isRunning()) {
        log(String("Plugin host process did not exit in time: killing it"));
        mProcess->terminate(1);
    }
    // Returns soon, as the process has either ended or just been terminated. Setting mExitLogged
    // afterwards turns later calls into no-ops.
    const int32_t code = mProcess->waitForExit();
    mExitLogged = true;
    log(String("Plugin host process exited with code: ") + decimal(code));
    removePipeDirectory();
}

void RemotePluginHostProxy::disconnectPipes() noexcept
{
    // A concurrent closePipes either waits for this lock or has already reset the pipes, in which
    // case the null checks skip them. Disconnecting leaves the objects in place, so repeated calls
    // are possible.
    const std::lock_guard<std::mutex> lock(mPipeMutex);
    if (mMainPipe && mMainPipe->getPipe())
        mMainPipe->getPipe()->disconnect();
    if (mAsyncPipe && mAsyncPipe->getPipe())
        mAsyncPipe->getPipe()->disconnect();
}

void RemotePluginHostProxy::closePipes()
{
    mPipesClosing.store(true, std::memory_order_seq_cst);
    // Waits for audio threads that entered audioCallFailed before the flag was set; they do not
    // take mPipeMutex, so the lock below would not hold them off.
    while (mAudioDisconnects.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    // Each stream gets its own try block, so that a failure on one does not keep the others open.
    const auto quietly = [](auto& stream) {
        if (!stream)
            return;
        try {
            stream->close();
        } catch (const IOException&) {
            // Already broken.
        }
    };
    const std::lock_guard<std::mutex> lock(mPipeMutex);
    quietly(mMainOut);
    quietly(mAsyncIn);
    quietly(mMainIn);
    mMainOut.reset();
    mAsyncIn.reset();
    mMainIn.reset();
    // The pipes go after their streams. Once all are null, a second call finds nothing to close.
    mMainPipe.reset();
    mAsyncPipe.reset();
}

void RemotePluginHostProxy::removePipeDirectory() const
{
    // The name is empty until startHostProcess has set it, and there is no directory to remove
    // before that.
    if (mBaseName.isEmpty())
        return;
    try {
        // The path of one pipe, cut at its last slash, gives the directory that the pipes of this
        // host share.
        std::string path = base::core::namedPipePath(pipeName("main"), false);
        path.erase(path.rfind('/'));
        ::rmdir(path.c_str()); // only when empty: the pipes unlink their own files
    } catch (const IOException&) {
        // No such directory.
    }
}

size_t RemotePluginHostProxy::getPendingRequestCount() const
{
    // The count includes requests of forgotten instances, which stay in the map until the host has
    // answered them.
    const std::lock_guard<std::mutex> lock(mPendingMutex);
    return mPendingRequests.size();
}

bool RemotePluginHostProxy::hasNotificationsHandler(int32_t instanceId) const
{
    return mNotificationHandlers.contains(instanceId);
}

bool RemotePluginHostProxy::tryClaimWorker(int32_t index) noexcept
{
    // The strong form fails only when the worker really is taken. Acquire pairs with the release
    // in releaseWorker, so the new holder sees what the previous one did with the worker. The
    // index is not checked and must lie below the worker count.
    int32_t free = 0;
    return mWorkerClaims[static_cast<size_t>(index)].compare_exchange_strong(free, 1, std::memory_order_acquire,
                                                                             std::memory_order_relaxed);
}

void RemotePluginHostProxy::releaseWorker(int32_t index) noexcept
{
    // Does not test who holds the claim: a call by anyone but the claimant would let two audio
    // threads mix their commands on one pipe.
    mWorkerClaims[static_cast<size_t>(index)].store(0, std::memory_order_release);
}

} // namespace pluginhost
