/*
 * Gives tests the surroundings of a fake plug-in host: shared audio memory named after this
 * process, a temporary record file, and a script. The record path and the script travel through
 * environment variables, so they must be set before a host is started. Results come back as lines
 * of the record file, or through recorders that append under a mutex and hand out copies. The
 * bounded waits poll that recorded state through waitFor.
 */
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "testing/fake-plugin-host/FakeInstanceLayout.h"

#include "base/core/io/Streams.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace standin {

using base::core::SmartPtr;
using base::core::String;

const char* fakePluginHostProgram() { return VANTOR_FAKE_PLUGIN_HOST; }

SmartPtr<pluginhost::PluginIOState> fakeInstanceIOState()
{
    // The state is written to bytes and read back through its stream constructor; writer and
    // reader must use the same byte order.
    base::core::VectorOutputStream out(0, base::core::LITTLE_ENDIAN_MODE);
    writeFakeInstanceIOState(out);
    base::core::VectorInputStream in(out.bytes(), nullptr, base::core::LITTLE_ENDIAN_MODE);
    return base::core::makeRef<pluginhost::PluginIOState>(in);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // zero. It runs on the calling thread, which must not already hold a mutex that the condition
    // locks.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- the run

FakePluginHostRun::FakePluginHostRun(int32_t blockCount, const std::string& script)
{
    namespace layout = pluginhost::audio_layout;
    // The name depends on the process id alone, so two runs alive at once in one process would ask
    // for the same name.
    mMemory = base::core::SharedMemory::create(String(layout::memoryName(::getpid()).c_str()),
                                               layout::memorySize(blockCount));
    pluginhost::setPluginAudioMemory(mMemory->getView(), blockCount);
    // mkstemp creates the file and overwrites the six X in place, which is why the path is a
    // writable array. Only the name is needed afterwards, so the descriptor is closed.
    char path[] = "/tmp/fake-plugin-host-record-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0)
        ::close(fd);
    mRecordPath = path;
    ::setenv("VANTOR_FAKE_HOST_RECORD", mRecordPath.c_str(), 1);
    setScript(script);
}

FakePluginHostRun::~FakePluginHostRun()
{
    // Withdrawn here because mMemory is released only after this body has ended; the published
    // view must not outlast it.
    pluginhost::setPluginAudioMemory(nullptr, 0);
    ::unsetenv("VANTOR_FAKE_HOST_RECORD");
    ::unsetenv("VANTOR_FAKE_HOST_SCRIPT");
    ::unlink(mRecordPath.c_str());
}

// Replaces the script for hosts started from now on; a process already running keeps the
// environment it was started with.
void FakePluginHostRun::setScript(const std::string& script) { ::setenv("VANTOR_FAKE_HOST_SCRIPT", script.c_str(), 1); }

std::vector<std::string> FakePluginHostRun::recordLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(mRecordPath);
    // The file is opened afresh for each call. A last line without its newline is returned too, so
    // a line still being written can show up cut short.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool FakePluginHostRun::recordHas(const std::string& line) const
{
    for (const std::string& l : recordLines())
        if (l == line)
            return true;
    return false;
}

namespace {

// Block 1, channel 1 lies at view + BLOCK_BYTES + offset + BUFFER_BYTES. Nothing is range-checked,
// so block and channel must fit the memory's layout.
float* channelAt(void* view, int32_t block, size_t offset, int32_t channel)
{
    namespace layout = pluginhost::audio_layout;
    auto* at = static_cast<uint8_t*>(view) + static_cast<size_t>(block) * layout::BLOCK_BYTES + offset +
               static_cast<size_t>(channel) * layout::BUFFER_BYTES;
    return static_cast<float*>(static_cast<void*>(at));
}

} // namespace

float* FakePluginHostRun::input(int32_t block, int32_t channel) const
{
    return channelAt(mMemory->getView(), block, pluginhost::audio_layout::INPUT_BUFFERS, channel);
}

float* FakePluginHostRun::output(int32_t block, int32_t channel) const
{
    return channelAt(mMemory->getView(), block, pluginhost::audio_layout::OUTPUT_BUFFERS, channel);
}

// ---- the log

std::function<void(const String&)> LogRecorder::sink()
{
    // The function holds a bare pointer to this recorder, which must outlive whoever keeps the
    // sink.
    return [this](const String& line) {
        const std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line.toStdString());
    };
}

std::vector<std::string> LogRecorder::lines() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

bool LogRecorder::has(const std::string& line) const
{
    for (const std::string& l : lines())
        if (l == line)
            return true;
    return false;
}

bool LogRecorder::hasPrefix(const std::string& prefix) const
{
    for (const std::string& l : lines())
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool LogRecorder::waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout) const
{
    return waitFor([&] { return hasPrefix(prefix); }, timeout);
}

// ---- the handlers

void RecordingReplyHandler::cancel()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    ++mCancels;
}

void RecordingReplyHandler::onReply(SmartPtr<pluginhost::PluginHostReply> reply)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mReplies.push_back(std::move(reply));
}

void RecordingReplyHandler::onError(const String& message)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mErrors.push_back(message.toStdString());
}

bool RecordingReplyHandler::waitForAnswer(std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&] {
            // Locked anew for each poll and released during the sleep, so that onReply and onError
            // can get in. Cancels do not count as an answer.
            const std::lock_guard<std::mutex> lock(mMutex);
            return !mReplies.empty() || !mErrors.empty();
        },
        timeout);
}

int32_t RecordingReplyHandler::cancels() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mCancels;
}

std::vector<SmartPtr<pluginhost::PluginHostReply>> RecordingReplyHandler::replies() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // Copies the list but not the replies: the pointers refer to the same objects the handler
    // keeps.
    return mReplies;
}

std::vector<std::string> RecordingReplyHandler::errors() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

void RecordingNotificationsHandler::onNotifications(SmartPtr<pluginhost::PluginNotifications> batch)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mBatches.push_back(std::move(batch));
}

std::vector<SmartPtr<pluginhost::PluginNotifications>> RecordingNotificationsHandler::batches() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mBatches;
}

void RecordingDeathManager::hostDied(pluginhost::RemotePluginHostProxy& proxy, const String& message,
                                     bool onModelThread)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // Only the proxy's address is kept. Compare it freely, but follow it only while the proxy
    // lives.
    mDeaths.push_back({&proxy, message.toStdString(), onModelThread});
}

std::vector<RecordingDeathManager::Death> RecordingDeathManager::deaths() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mDeaths;
}

bool RecordingDeathManager::waitForDeath(std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&] {
            const std::lock_guard<std::mutex> lock(mMutex);
            return !mDeaths.empty();
        },
        timeout);
}

} // namespace standin
