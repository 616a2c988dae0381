#include "pluginhost/core/RemotePluginAudioContext.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "pluginhost/core/RemotePluginHostProxy.h"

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

void PluginAudioThreadProxy::connect(int timeoutMillis, const base::core::NamedPipeClient& client,
                                     int answerBoundMillis)
{
    mConnection = mPipe->waitForConnection(timeoutMillis, &client);
    mConnection->setReadTimeout(answerBoundMillis);
    mIn = mConnection->getInputStream().get();
    mOut = mConnection->getOutputStream().get();
}

void PluginAudioThreadProxy::disconnect() noexcept
{
    if (mConnection)
        mConnection->disconnect();
}

void PluginAudioThreadProxy::shutdown()
{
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

void PluginAudioThreadProxy::sendStartOrStop(uint8_t command, int32_t processorIndex, int32_t instanceId)
{
    if (mOut == nullptr)
        throw IOException("The remote audio thread is shut down");
    mOut->writeByte(command);
    mOut->writeInt32(processorIndex);
    mOut->writeInt32(instanceId);
    mOut->flush();
}

int32_t PluginAudioThreadProxy::sendProcess(int32_t processorIndex, int32_t instanceId, int32_t frames,
                                            bool inputActive, bool realtime)
{
    if (mOut == nullptr || mIn == nullptr)
        throw IOException("The remote audio thread is shut down");
    mOut->writeByte(COMMAND_PROCESS);
    mOut->writeInt32(processorIndex);
    mOut->writeInt32(instanceId);
    mOut->writeInt32(frames);
    mOut->writeBool(inputActive);
    mOut->writeBool(realtime);
    mOut->flush();
    return mIn->readInt32();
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
    if (proxy.getWorkerCount() == 0)
        return false;
    // The holder of a worker gives it back within one call, which is itself
    // bounded: past that bound the host is as good as dead.
    const auto start = std::chrono::steady_clock::now();
    const auto bound = std::chrono::milliseconds(proxy.getProcessAnswerBoundMillis() * 2);
    for (uint32_t spin = 0;; ++spin) {
        if (proxy.isDead())
            return false;
        for (int32_t i = 0, n = proxy.getWorkerCount(); i < n; ++i) {
            if (proxy.tryClaimWorker(i)) {
                mClaimedWorker = i;
                return true;
            }
        }
        if ((spin & 1023) == 1023 && std::chrono::steady_clock::now() - start > bound)
            return false;
    }
}

void RemotePluginAudioContextProxy::onEndProcessing()
{
    if (mClaimedWorker >= 0)
        mProxy->releaseWorker(mClaimedWorker);
    mClaimedWorker = -1;
}

PluginAudioThreadProxy& RemotePluginAudioContextProxy::claimed() const { return mProxy->getWorker(mClaimedWorker); }

void RemotePluginAudioContextProxy::fail(const char* text, const base::core::Exception& cause)
{
    const String message = String(text) + String::valueOf(mProcessorIndex) + " using remote audio thread " +
                           String::valueOf(mClaimedWorker) + ": " + cause.getMessage();
    mProxy->killHost(message, false);
    throw;
}

void RemotePluginAudioContextProxy::startProcessing()
{
    if (mClaimedWorker < 0)
        return; // not begun: nothing to do, as in process
    try {
        claimed().sendStartOrStop(PluginAudioThreadProxy::COMMAND_START, mProcessorIndex, mInstanceId);
    } catch (const IOException& e) {
        fail("Could not start audio processing on client audio thread ", e);
    }
}

int32_t RemotePluginAudioContextProxy::process(int32_t frames, bool inputActive, bool realtime)
{
    if (mClaimedWorker < 0 || frames < 0 || frames > getMaxProcessFrames())
        return 0;
    try {
        return claimed().sendProcess(mProcessorIndex, mInstanceId, frames, inputActive, realtime);
    } catch (const IOException& e) {
        fail("Could not process audio on client audio thread ", e);
    }
}

void RemotePluginAudioContextProxy::stopProcessing()
{
    if (mClaimedWorker < 0)
        return; // not begun: nothing to do, as in process
    try {
        claimed().sendStartOrStop(PluginAudioThreadProxy::COMMAND_STOP, mProcessorIndex, mInstanceId);
    } catch (const IOException& e) {
        fail("Could not stop audio processing on client audio thread ", e);
    }
}

} // namespace pluginhost
