/*
 * Lets the engine's audio threads run a plug-in that lives in another process, by sending short
 * binary commands over a worker pipe. The context claims a free worker when a call begins, sends
 * start, process or stop through it, and gives it back when the call ends. Errors travel as errno
 * values on this path; the first one marks the context failed and is handed to the host proxy,
 * after which the context sends nothing more. A worker has to be connected before it can carry
 * commands, and its shutdown drops the pipe for good.
 */
#include "pluginhost/core/RemotePluginAudioContext.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/system/SystemError.h"
#include "pluginhost/core/RemotePluginHostProxy.h"

#include <cerrno>
#include <chrono>

namespace pluginhost {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

// ---- the engine end of one worker pipe

PluginAudioThreadProxy::PluginAudioThreadProxy(SmartPtr<base::core::NamedServerPipe> pipe, int32_t index)
    : mPipe(std::move(pipe)), mIndex(index)
{
}

// The timeout set here is what bounds the wait for an answer in trySendProcess. mIn and mOut are
// plain pointers without a reference of their own, which is why shutdown clears them before it
// lets the connection go.
void PluginAudioThreadProxy::connect(int timeoutMillis, const base::core::NamedPipeClient& client,
                                     int answerBoundMillis)
{
    mConnection = mPipe->waitForConnection(timeoutMillis, &client);
    mConnection->setReadTimeout(answerBoundMillis);
    mIn = mConnection->getInputStream().get();
    mOut = mConnection->getOutputStream().get();
}

// Keeps mConnection and the stream pointers set, since the claimant may be inside a send or
// receive on another thread; its call then ends with an error instead of losing the object under
// it.
void PluginAudioThreadProxy::disconnect() noexcept
{
    if (mConnection)
        mConnection->disconnect();
}

void PluginAudioThreadProxy::shutdown()
{
    // mOut is null when connect never succeeded or shutdown already ran; the command is then
    // skipped and the resets below do nothing further.
    if (mOut != nullptr) {
        try {
            mOut->writeByte(COMMAND_SHUTDOWN);
            mOut->flush();
            mOut->close();
        } catch (const IOException& e) {
            base::core::report(String("Error shutting down the output pipe for remote audio thread: ") +
                               e.getMessage());
        }
    }
    mIn = nullptr;
    mOut = nullptr;
    mConnection.reset();
    mPipe.reset();
}

namespace {

// Little-endian, as the host reads them.
inline uint8_t* putInt32(uint8_t* at, int32_t value) noexcept VANTOR_NONBLOCKING
{
    // Shifting the unsigned form keeps negative values well defined. 258 is stored as the bytes 2,
    // 1, 0, 0.
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
    // Returning the position after the value lets calls nest, the innermost one writing first.
    return at + 4;
}

} // namespace

int PluginAudioThreadProxy::trySendStartOrStop(uint8_t command, int32_t processorIndex, int32_t instanceId) noexcept
{
    if (mConnection == nullptr || mOut == nullptr)
        return ENOTCONN;
    // One command byte and two int32 values, handed over in a single call.
    uint8_t bytes[9];
    bytes[0] = command;
    putInt32(putInt32(bytes + 1, processorIndex), instanceId);
    return mConnection->sendAll(bytes, sizeof(bytes));
}

int PluginAudioThreadProxy::trySendProcess(int32_t processorIndex, int32_t instanceId, int32_t frames, bool inputActive,
                                           bool realtime, int32_t& status) noexcept
{
    if (mConnection == nullptr || mOut == nullptr || mIn == nullptr)
        return ENOTCONN;
    // 1 command byte, 3 * 4 bytes of integers and 2 flag bytes make 15.
    uint8_t bytes[15];
    bytes[0] = COMMAND_PROCESS;
    uint8_t* at = putInt32(putInt32(putInt32(bytes + 1, processorIndex), instanceId), frames);
    at[0] = inputActive ? 1 : 0;
    at[1] = realtime ? 1 : 0;
    if (const int error = mConnection->sendAll(bytes, sizeof(bytes)); error != 0)
        return error;
    // This thread waits here until the host has processed the block or the read timeout strikes;
    // status stays untouched on an error.
    uint8_t answer[4];
    if (const int error = mConnection->receiveAll(answer, sizeof(answer)); error != 0)
        return error;
    // Each byte is widened before its shift, so a top byte of 128 or more does not run into a
    // signed int's sign bit. Four bytes of 255 give -1.
    status = static_cast<int32_t>(static_cast<uint32_t>(answer[0]) | static_cast<uint32_t>(answer[1]) << 8 |
                                  static_cast<uint32_t>(answer[2]) << 16 | static_cast<uint32_t>(answer[3]) << 24);
    return 0;
}

String PluginAudioThreadProxy::describeError(int error)
{
    // ENOTCONN is also what the send methods themselves return for a worker without a connection;
    // EAGAIN stands for an expired read timeout.
    switch (error) {
    case EPIPE: return String("Broken pipe");
    case ENOTCONN: return String("The remote audio thread is shut down");
    case EAGAIN: return String("Timed out reading from named pipe");
    default: return base::core::getSystemErrorMessage(error);
    }
}

void PluginAudioThreadProxy::sendStartOrStop(uint8_t command, int32_t processorIndex, int32_t instanceId)
{
    if (const int error = trySendStartOrStop(command, processorIndex, instanceId); error != 0)
        throw IOException(describeError(error));
}

int32_t PluginAudioThreadProxy::sendProcess(int32_t processorIndex, int32_t instanceId, int32_t frames,
                                            bool inputActive, bool realtime)
{
    int32_t status = 0;
    if (const int error = trySendProcess(processorIndex, instanceId, frames, inputActive, realtime, status); error != 0)
        throw IOException(describeError(error));
    return status;
}

// ---- the context of a remote instance

RemotePluginAudioContextProxy::RemotePluginAudioContextProxy(RemotePluginHostProxy& proxy, int32_t instanceId,
                                                             int32_t maxFrames, const PluginIOState& state)
    : PluginAudioContext(maxFrames, state), mProxy(&proxy), mInstanceId(instanceId)
{
}

bool RemotePluginAudioContextProxy::onBeginProcessing()
{
    RemotePluginHostProxy& proxy = *mProxy;
    if (hasFailed() || proxy.getWorkerCount() == 0)
        return false;
    // The holder of a worker gives it back within one call, which is itself
    // bounded: past that bound the host is as good as dead.
    const auto start = std::chrono::steady_clock::now();
    // Twice the answer bound: with a bound of 250 ms the claim is given up after about 500 ms.
    const auto bound = std::chrono::milliseconds(proxy.getProcessAnswerBoundMillis() * 2);
    for (uint32_t spin = 0;; ++spin) {
        // Tested on each round, so a thread waiting for a busy worker leaves soon after another
        // thread has recorded a failure.
        if (proxy.isDead() || proxy.hasAudioFailure())
            return false;
        for (int32_t i = 0, n = proxy.getWorkerCount(); i < n; ++i) {
            if (proxy.tryClaimWorker(i)) {
                mClaimedWorker = i;
                return true;
            }
        }
        // The clock is read once in 1024 rounds, first at spin 1023, to keep the loop cheap.
        if ((spin & 1023) == 1023 && std::chrono::steady_clock::now() - start > bound)
            return false;
    }
}

void RemotePluginAudioContextProxy::onEndProcessing()
{
    // The index is -1 when no worker was claimed, and then there is no claim to give back.
    if (mClaimedWorker >= 0)
        mProxy->releaseWorker(mClaimedWorker);
    mClaimedWorker = -1;
}

PluginAudioThreadProxy& RemotePluginAudioContextProxy::claimed() const { return mProxy->getWorker(mClaimedWorker); }

void RemotePluginAudioContextProxy::fail(uint8_t command, int error) noexcept
{
    // The worker stays claimed here; onEndProcessing still releases it after a failure.
    markFailed();
    mProxy->audioCallFailed(command, mProcessorIndex, mClaimedWorker, error);
}

void RemotePluginAudioContextProxy::startProcessing()
{
    if (mClaimedWorker < 0 || hasFailed())
        return; // not begun: nothing to do, as in process
    if (const int error =
            claimed().trySendStartOrStop(PluginAudioThreadProxy::COMMAND_START, mProcessorIndex, mInstanceId))
        fail(PluginAudioThreadProxy::COMMAND_START, error);
}

int32_t RemotePluginAudioContextProxy::process(int32_t frames, bool inputActive, bool realtime)
{
    // Comes before the range check, so a failed context answers PROCESS_FAILED even without a
    // claimed worker, where an intact one answers 0.
    if (hasFailed())
        return PROCESS_FAILED;
    if (mClaimedWorker < 0 || frames < 0 || frames > getMaxProcessFrames())
        return 0;
    int32_t status = 0;
    if (const int error =
            claimed().trySendProcess(mProcessorIndex, mInstanceId, frames, inputActive, realtime, status)) {
        fail(PluginAudioThreadProxy::COMMAND_PROCESS, error);
        return PROCESS_FAILED;
    }
    return status;
}

void RemotePluginAudioContextProxy::stopProcessing()
{
    // After a failed start or process no stop is sent, because that worker's connection has been
    // ended.
    if (mClaimedWorker < 0 || hasFailed())
        return; // not begun: nothing to do, as in process
    if (const int error =
            claimed().trySendStartOrStop(PluginAudioThreadProxy::COMMAND_STOP, mProcessorIndex, mInstanceId))
        fail(PluginAudioThreadProxy::COMMAND_STOP, error);
}

} // namespace pluginhost
