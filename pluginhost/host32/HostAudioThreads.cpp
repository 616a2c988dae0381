/*
 * Runs the engine's audio commands against plug-in instances, one thread for each worker pipe. The
 * thread's loop hands each command byte to serveCommand, which reads the fields, looks up the
 * instance and its context, checks the command, binds a block of audio memory, runs the call and
 * releases the block. The context then forwards to the instance if it can still be called. The
 * stop flag and the pipe are shared with the thread that calls stop, and a lock orders the opening
 * of the pipe against it. The scheduling function stands apart and reads only /proc.
 */
#include "pluginhost/host32/HostAudioThreads.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/FloatMode.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

namespace pluginhost::host32 {

using base::core::SmartPtr;
using base::core::String;

// ---- the context

RemotePluginAudioContext::RemotePluginAudioContext(PluginInstance& instance, int32_t maxFrames,
                                                   const PluginIOState& state)
    : PluginAudioContext(maxFrames, state), mInstance(instance.getLink())
{
}

// The context keeps the instance's link and not the instance, so every call asks again whether it
// still exists and has not been destroyed.
PluginInstance* RemotePluginAudioContext::getInstance() const
{
    PluginInstance* instance = mInstance->get();
    if (instance == nullptr || instance->getProcessingState() == PluginInstance::STATE_DESTROYED)
        return nullptr;
    return instance;
}

void RemotePluginAudioContext::startProcessing()
{
    if (PluginInstance* instance = isBound() ? getInstance() : nullptr)
        instance->callStartProcessing();
}

int32_t RemotePluginAudioContext::process(int32_t frames, bool inputActive, bool realtime)
{
    // Zero frames pass and reach the instance; a negative count or one above the context's maximum
    // answers 0 without calling it.
    PluginInstance* instance = isBound() ? getInstance() : nullptr;
    if (instance == nullptr || frames < 0 || frames > getMaxProcessFrames())
        return 0;
    return instance->callProcess(frames, inputActive, realtime);
}

void RemotePluginAudioContext::stopProcessing()
{
    if (PluginInstance* instance = isBound() ? getInstance() : nullptr)
        instance->callStopProcessing();
}

const char* checkWorkerCommand(int32_t processorIndex, int32_t workerCount, const PluginAudioContext* context,
                               bool isProcess, int32_t frames, int32_t blockSize)
{
    // Indices count from zero: with 4 workers, 0 to 3 pass and 4 is refused.
    if (processorIndex < 0 || processorIndex >= workerCount)
        return "block index outside the worker count";
    // Has to come before the frame checks, which ask the context for its maximum.
    if (context == nullptr)
        return "no registered instance with an audio context";
    if (isProcess) {
        if (frames < 0)
            return "negative frame count";
        // The smallest of the three limits decides: with a block size of 256, 300 frames are
        // refused even if the other two would allow them.
        if (frames > audio_layout::FRAMES_PER_BUFFER || frames > blockSize || frames > context->getMaxProcessFrames())
            return "frame count above the block size";
    }
    return nullptr;
}

// The counts are reached through the context's pointers into the bound block, so this runs after
// beginProcessing and before process. A null pointer skips its check, and both limits are
// inclusive.
const char* checkBlockCounts(const PluginAudioContext& context)
{
    if (context.mInputEventCount != nullptr) {
        const int32_t events = *context.mInputEventCount;
        if (events < 0 || events > audio_layout::EVENT_CAPACITY)
            return "input event count outside 0 ... 256";
    }
    if (context.mParameterChangeCount != nullptr) {
        const int32_t changes = *context.mParameterChangeCount;
        if (changes < 0 || changes > audio_layout::PARAMETER_CHANGE_CAPACITY)
            return "parameter change count outside 0 ... 65536";
    }
    return nullptr;
}

namespace {

// The scheduling of one thread of /proc/PID/task/TID/stat: policy (field
// 41), real-time priority (40), nice (19). False when it cannot be read.
bool readThreadScheduling(const std::string& statPath, int& policy, int& rtPriority, int& nice)
{
    std::ifstream file(statPath);
    std::string text;
    if (!std::getline(file, text))
        return false;
    // The thread name in field 2 stands in parentheses and may itself contain spaces and
    // parentheses, as in "12 (a) b) S". Only the last closing one reliably ends it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    // Skips the parenthesis and the space after it, so the first token is field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields from 3 (state) on.
    for (int number = 3; fields >> field; ++number) {
        if (number == 19)
            nice = std::atoi(field.c_str());
        else if (number == 40)
            rtPriority = std::atoi(field.c_str());
        else if (number == 41) {
            // The last of the three wanted fields, so returning true here means all three outputs
            // were set.
            policy = std::atoi(field.c_str());
            return true;
        }
    }
    return false;
}

} // namespace

// If the engine's highest real-time priority is 50, the result is real-time 49; if it is 90, the
// result is 70. If the directory cannot be opened, nothing is counted and the result is the
// ordinary class at nice 0.
base::core::ThreadScheduling engineCappedScheduling(pid_t engineProcessId)
{
    const std::string tasks = "/proc/" + std::to_string(engineProcessId) + "/task";
    int topRealtime = 0;
    // INT_MAX stands for "no ordinary thread seen" and is turned into nice 0 at the end.
    int lowestNice = INT_MAX;
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            // Leaves out "." and ".."; the thread directories are named by number.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            int policy = 0, rtPriority = 0, nice = 0;
            // A thread may end between the listing and the read; it is then simply not counted.
            if (!readThreadScheduling(tasks + "/" + entry->d_name + "/stat", policy, rtPriority, nice))
                continue;
            // SCHED_FIFO 1, SCHED_RR 2.
            if (policy == 1 || policy == 2)
                topRealtime = std::max(topRealtime, rtPriority);
            else
                lowestNice = std::min(lowestNice, nice);
        }
        ::closedir(dir);
    }
    // Kind 1 is SCHED_FIFO 70.
    constexpr int32_t kindOnePriority = 70;
    if (topRealtime >= 2)
        return {true, std::min(kindOnePriority, topRealtime - 1)};
    // No real-time priority lies below 1, so the default scheduling is used.
    if (topRealtime == 1)
        return {};
    return {false, lowestNice == INT_MAX ? 0 : std::max(lowestNice, -20)};
}

// ---- the thread

RemotePluginAudioThread::RemotePluginAudioThread(PluginHost& host, const String& pipeBaseName, int32_t index,
                                                 int32_t workerCount)
    : Thread(String("audio-") + String::valueOf((index < 0 ? 0 : index) + 1), PRIORITY_KIND),
      mHost(host),
      mPipeBaseName(pipeBaseName),
      mIndex(index < 0 ? 0 : index),
      mWorkerCount(workerCount)
{
}

// Index 0 gives "worker0", although the same thread is named "audio-1".
String RemotePluginAudioThread::getPipeName() const
{
    return makePluginPipeName(mPipeBaseName, String("worker") + String::valueOf(mIndex));
}

void RemotePluginAudioThread::report(std::string_view line) { mHost.reportFromAudioThread(line); }

void RemotePluginAudioThread::run()
{
    const base::core::ScopedAudioFloatMode floatMode;
    try {
        {
            // Opened before the lock is taken, so a slow open does not keep stop from setting its
            // flag.
            SmartPtr<base::core::NamedPipe> pipe = openNamedPipeClient(getPipeName(), true);
            const std::lock_guard<std::mutex> lock(mPipeLock);
            // If stop came during the open, it found no pipe to disconnect, so the thread has to
            // leave by itself instead of blocking in a read.
            if (mStopRequested.load(std::memory_order_acquire))
                return;
            mWorkerPipe = pipe;
            mInput = pipe->getInputStream();
            mOutput = pipe->getOutputStream();
        }
        while (!mStopRequested.load(std::memory_order_acquire)) {
            if (!serveCommand(mInput->readByte()))
                break;
        }
    } catch (const base::core::Exception& e) {
        // A stop disconnects the pipe and can make the read throw; that is an expected end and is
        // not reported.
        if (!mStopRequested.load(std::memory_order_acquire))
            writeErrorLine(String("Lost connection on audio thread: ") + e.getMessage());
    }
}

bool RemotePluginAudioThread::serveCommand(int command)
{
    if (command == 3) {
        mStopRequested.store(true, std::memory_order_release);
        return false;
    }
    if (command < 0 || command > 3)
        return true;
    // All fields are read before anything is checked, so a refused command still leaves the stream
    // at the next command byte.
    const int32_t processorIndex = mInput->readInt32();
    const int32_t instanceId = mInput->readInt32();
    int32_t frames = 0;
    bool inputActive = false;
    bool realtime = false;
    if (command == 2) {
        frames = mInput->readInt32();
        inputActive = mInput->readByte() != 0;
        realtime = mInput->readByte() != 0;
    }
    // Held in a local reference until the command is done, because the context is reached through
    // the instance.
    const SmartPtr<PluginInstance> instance = mHost.getPluginInstance(instanceId);
    PluginAudioContext* context = instance ? instance->getAudioContext() : nullptr;
    const char* refused =
        checkWorkerCommand(processorIndex, mWorkerCount, context, command == 2, frames, mHost.getBlockSize());
    int32_t result = 0;
    if (refused == nullptr) {
        // A failed bind must not be followed by endProcessing, whereas every path in the other
        // branches reaches it, including refused counts.
        if (!context->beginProcessing(processorIndex)) {
            refused = "block not mapped";
        } else if (command == 0) {
            context->startProcessing();
            context->mIsProcessing = true;
        } else if (command == 1) {
            context->stopProcessing();
            context->mIsProcessing = false;
        } else if ((refused = checkBlockCounts(*context)) == nullptr) {
            result = context->process(frames, inputActive, realtime);
        }
        context->endProcessing();
    }
    if (refused != nullptr) {
        // A fixed buffer on the stack avoids an allocation on the audio thread; snprintf cuts a
        // longer line.
        char line[160];
        std::snprintf(line, sizeof line, "PluginHost: Refused worker command %d (block %d, instance %d): %s", command,
                      processorIndex, instanceId, refused);
        report(line);
    }
    // Answered with 0 even when refused, because the engine expects one int32 for each process
    // command. An answer to start or stop would be taken for the next one's.
    if (command == 2) {
        mOutput->writeInt32(result);
        mOutput->flush();
    }
    return true;
}

void RemotePluginAudioThread::stop()
{
    SmartPtr<base::core::NamedPipe> pipe;
    {
        const std::lock_guard<std::mutex> lock(mPipeLock);
        // Set under the lock, so either the thread sees the flag after opening or stop sees the
        // pipe; neither can miss the other.
        mStopRequested.store(true, std::memory_order_release);
        pipe = mWorkerPipe;
    }
    if (pipe)
        pipe->disconnect();
    // Joined after the lock is released, since the starting thread may still need it.
    join();
    if (!pipe)
        return;
    // Closed only after the join, when the thread no longer uses the streams. The plus signs turn
    // both lambdas into the same function pointer type, which the list needs.
    for (auto close : {+[](base::core::NamedPipe& p) { p.getOutputStream()->close(); },
                       +[](base::core::NamedPipe& p) { p.getInputStream()->close(); }}) {
        // Each close has its own try, so a failing output stream does not keep the input stream
        // open.
        try {
            close(*pipe);
        } catch (const base::core::Exception&) {
        }
    }
}

} // namespace pluginhost::host32
