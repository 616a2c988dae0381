// fake-plugin-host: a stand-in plug-in host program for the engine's remote
// proxy. It takes the real command line (host, group, rate, block size,
// base name, worker limit, DPI mode, device kind and texts, optional trace
// or debug word), maps the engine's plug-in audio memory, connects the main
// and async-replies pipes and serves the protocol as a host does, with no
// plug-in: instances are numbers, their processing doubles input channels
// 0 and 1 into output channels 0 and 1 of the call's block and answers the
// frame count.
//
// The test's script is VANTOR_FAKE_HOST_SCRIPT, comma-separated words:
//   exit-before-connect   exit with code 3 before connecting
//   never-connect         sleep without connecting
//   foreign-connect       a forked child connects to the main pipe first
//   bad-async-id          the create reply goes under async id 99
//   truncated-reply       half a create reply, then exit
//   bad-bool              the create reply's status byte is 2
//   bad-notification      a batch with notification type 17 after the reply
//   hold-text-replies     a parameter-text reply waits for the next request
//   crash-in-process      a SIGSEGV in the first process command
//   hang-in-process       sleeps 30 s in the first process command
//   no-op-process         process touches no buffer
//   exit-code-N           exit with code N after Shutdown
// Every create answer is framed by two notification batches of the new
// instance (PluginWindowMoved 1,1 before the reply, 2,2 after it).
//
// VANTOR_FAKE_HOST_RECORD names a file to which the program appends what it
// saw, one line each: "argv" and the arguments, "request N" per request,
// "worker N connected", "command C P I" per worker command, "shutdown".
#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/ipc/NamedPipe.h"
#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Process.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "testing/fake-plugin-host/FakeInstanceLayout.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;

std::set<std::string> gScript;
std::string gRecordPath;
std::string gPipeBase;
std::atomic<int32_t> gWorkersConnected{0};
uint8_t* gMemory = nullptr;
int32_t gBlockCount = 0;

bool scripted(const char* word) { return gScript.count(word) != 0; }

void record(const std::string& line)
{
    if (gRecordPath.empty())
        return;
    const int fd = ::open(gRecordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

SmartPtr<base::core::AbstractInputStream> readingEnd(const String& name)
{
    const int fd = base::core::NamedPipe::openClientEnd(name, true);
    return SmartPtr<base::core::AbstractInputStream>(new base::core::BufferedInputStream(
        SmartPtr<base::core::AbstractInputStream>(new base::core::NamedPipeInputStream(fd, false)), 65536));
}

SmartPtr<base::core::OutputStream> writingEnd(const String& name)
{
    const int fd = base::core::NamedPipe::openClientEnd(name, false);
    return SmartPtr<base::core::OutputStream>(new base::core::BufferedOutputStream(
        SmartPtr<base::core::OutputStream>(new base::core::NamedPipeOutputStream(fd, false)), 65536));
}

String pipeName(const std::string& leaf) { return String(("vantor/engine/plugin" + gPipeBase + "/" + leaf).c_str()); }

float* channel(int32_t block, size_t offset, int32_t index)
{
    using namespace pluginhost::audio_layout;
    uint8_t* at =
        gMemory + static_cast<size_t>(block) * BLOCK_BYTES + offset + static_cast<size_t>(index) * BUFFER_BYTES;
    return static_cast<float*>(static_cast<void*>(at));
}

// One host audio thread: serves worker pipe n until command 3 or a broken pipe.
void serveWorker(int32_t index)
{
    SmartPtr<base::core::AbstractInputStream> in;
    SmartPtr<base::core::OutputStream> out;
    try {
        const String name = pipeName("worker" + std::to_string(index));
        in = readingEnd(name);
        out = writingEnd(name);
        record("worker " + std::to_string(index) + " connected");
        ++gWorkersConnected;
        bool crashed = false;
        for (;;) {
            const int command = in->readByte();
            if (command == 3) {
                record("command 3");
                return;
            }
            if (command > 3) {
                record("command " + std::to_string(command) + " ignored");
                continue;
            }
            const int32_t block = in->readInt32();
            const int32_t instance = in->readInt32();
            record("command " + std::to_string(command) + " " + std::to_string(block) + " " + std::to_string(instance));
            if (command != 2)
                continue;
            const int32_t frames = in->readInt32();
            in->readBool();
            in->readBool();
            if (scripted("crash-in-process") && !crashed) {
                crashed = true;
                std::signal(SIGSEGV, SIG_DFL);
                std::raise(SIGSEGV);
            }
            if (scripted("hang-in-process"))
                std::this_thread::sleep_for(std::chrono::seconds(30));
            int32_t answer = -1;
            if (scripted("no-op-process")) {
                answer = frames;
            } else if (block >= 0 && block < gBlockCount && frames >= 0 &&
                       frames <= pluginhost::audio_layout::FRAMES_PER_BUFFER) {
                using namespace pluginhost::audio_layout;
                for (int32_t c = 0; c < 2; ++c) {
                    const float* source = channel(block, INPUT_BUFFERS, c);
                    float* target = channel(block, OUTPUT_BUFFERS, c);
                    for (int32_t i = 0; i < frames; ++i)
                        target[i] = 2.0f * source[i];
                }
                answer = frames;
            }
            out->writeInt32(answer);
            out->flush();
        }
    } catch (const base::core::Exception& e) {
        record("worker " + std::to_string(index) + " ended: " + e.getMessage().toStdString());
    }
}

void writeEmptyInstanceState(base::core::OutputStream& out)
{
    out.writeInt32(0);    // parameters
    out.writeBool(false); // no values outside the list
    out.writeInt32(0);    // programs
    out.writeBool(false); // no key names
    out.writeBool(false); // MPE
    out.writeBool(false); // note expressions
}

void writeWindowMovedBatch(base::core::OutputStream& out, int32_t instanceId, int32_t where)
{
    out.writeInt32(0);
    out.writeInt32(instanceId);
    out.writeInt32(1);
    out.writeByte(4); // PluginWindowMovedNotification
    out.writeInt32(where);
    out.writeInt32(where);
}

// A held reply: async id and the text request's fields.
struct HeldTextReply {
    int32_t asyncId;
    int32_t instanceId;
    int32_t parameterIndex;
};

void writeTextReply(base::core::OutputStream& out, const HeldTextReply& held)
{
    out.writeInt32(held.asyncId);
    out.writeBool(true);
    out.writeInt32(held.parameterIndex);
    out.writeInt32(0);
    out.writeInt32(held.parameterIndex);
    out.writeString(String(("text of " + std::to_string(held.instanceId)).c_str()));
}

int serveRequests(base::core::AbstractInputStream& mainIn, base::core::OutputStream& mainOut,
                  base::core::OutputStream& asyncOut, int32_t workerLimit, std::vector<std::thread>& workers,
                  int32_t& instances, std::vector<HeldTextReply>& held);

void connectForeignProcess()
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            const int fd = base::core::NamedPipe::openClientEnd(pipeName("main"), true);
            ::close(fd);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    record("foreign connection made");
}

int serve(int32_t workerLimit)
{
    if (scripted("foreign-connect"))
        connectForeignProcess();
    SmartPtr<base::core::AbstractInputStream> mainIn = readingEnd(pipeName("main"));
    SmartPtr<base::core::OutputStream> mainOut = writingEnd(pipeName("main"));
    SmartPtr<base::core::OutputStream> async = writingEnd(pipeName("async-replies"));

    std::vector<std::thread> workers;
    int32_t instances = 0;
    std::vector<HeldTextReply> held;
    try {
        return serveRequests(*mainIn, *mainOut, *async, workerLimit, workers, instances, held);
    } catch (const base::core::Exception& e) {
        // The engine went away: the audio threads may still be blocked.
        record("failed: " + e.getMessage().toStdString());
        _exit(1);
    }
}

int serveRequests(base::core::AbstractInputStream& mainIn, base::core::OutputStream& mainOut,
                  base::core::OutputStream& asyncOut, int32_t workerLimit, std::vector<std::thread>& workers,
                  int32_t& instances, std::vector<HeldTextReply>& held)
{
    base::core::AbstractInputStream* const mainInPtr = &mainIn;
    base::core::OutputStream* const mainOutPtr = &mainOut;
    base::core::OutputStream* const async = &asyncOut;
    for (;;) {
        const int type = mainInPtr->readByte();
        const SmartPtr<pluginhost::PluginHostRequest> request = pluginhost::createPluginHostRequest(type);
        int32_t asyncId = 0;
        if (request->expectsReply() && request->isAsync())
            asyncId = mainInPtr->readInt32();
        request->readBody(*mainInPtr);
        record("request " + std::to_string(type));
        for (const HeldTextReply& reply : held)
            writeTextReply(*async, reply);
        held.clear();
        async->flush();

        switch (type) {
        case pluginhost::CreatePluginInstanceRequest::TYPE: {
            const auto& create = static_cast<const pluginhost::CreatePluginInstanceRequest&>(*request);
            ++instances;
            const auto index = static_cast<int32_t>(workers.size());
            if (index < workerLimit && index < instances)
                workers.emplace_back(serveWorker, index);
            writeWindowMovedBatch(*async, create.mInstanceId, 1);
            if (scripted("truncated-reply")) {
                // The engine waits for the new worker first: let it connect.
                for (int i = 0; i < 5000 && gWorkersConnected.load() < static_cast<int32_t>(workers.size()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                async->writeInt32(asyncId);
                async->writeBool(true);
                async->writeInt32(create.mInstanceId);
                async->flush();
                _exit(0);
            }
            async->writeInt32(scripted("bad-async-id") ? 99 : asyncId);
            async->writeByte(scripted("bad-bool") ? 2 : 1);
            async->writeInt32(create.mInstanceId);
            async->writeInt32(0);    // latency
            async->writeBool(false); // no editor
            writeEmptyInstanceState(*async);
            standin::writeFakeInstanceIOState(*async);
            if (scripted("bad-notification")) {
                async->writeInt32(0);
                async->writeInt32(create.mInstanceId);
                async->writeInt32(1);
                async->writeByte(17);
            } else {
                writeWindowMovedBatch(*async, create.mInstanceId, 2);
            }
            async->flush();
            break;
        }
        case pluginhost::DestroyPluginInstanceRequest::TYPE: --instances; break;
        case pluginhost::UnloadPluginRequest::TYPE: {
            --instances;
            async->writeInt32(asyncId);
            async->writeBool(true);
            async->flush();
            break;
        }
        case pluginhost::ComputeParameterTextFromNormalizedValueRequest::TYPE: {
            const auto& text = static_cast<const pluginhost::ComputeParameterTextFromNormalizedValueRequest&>(*request);
            const HeldTextReply reply{asyncId, text.mInstanceId, text.mParameterIndex};
            if (scripted("hold-text-replies")) {
                held.push_back(reply);
            } else {
                writeTextReply(*async, reply);
                async->flush();
            }
            break;
        }
        case pluginhost::LoadPresetRequest::TYPE:
            async->writeInt32(asyncId);
            async->writeBool(false);
            async->writeString(String("Could not load preset: no such file"));
            async->flush();
            break;
        case pluginhost::PingRequest::TYPE:
            mainOutPtr->writeBool(true);
            mainOutPtr->flush();
            break;
        case pluginhost::ShutdownRequest::TYPE: {
            record("shutdown");
            for (std::thread& worker : workers)
                worker.join();
            int code = 0;
            for (const std::string& word : gScript)
                if (word.rfind("exit-code-", 0) == 0)
                    code = std::atoi(word.c_str() + 10);
            return code;
        }
        default: break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    base::core::bindLifetimeToParentProcess();
    if (const char* script = std::getenv("VANTOR_FAKE_HOST_SCRIPT")) {
        std::stringstream words(script);
        for (std::string word; std::getline(words, word, ',');)
            if (!word.empty())
                gScript.insert(word);
    }
    if (const char* path = std::getenv("VANTOR_FAKE_HOST_RECORD"))
        gRecordPath = path;
    std::string line = "argv";
    for (int i = 1; i < argc; ++i)
        line += std::string(" [") + argv[i] + "]";
    record(line);
    if (argc < 11 || std::strcmp(argv[1], "host") != 0) {
        std::fprintf(stderr,
                     "usage: fake-plugin-host host GROUP RATE BLOCK BASE WORKERS DPI KIND TEXT1 TEXT2 [MODE]\n");
        return 2;
    }
    if (scripted("exit-before-connect"))
        return 3;
    if (scripted("never-connect")) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 4;
    }
    gPipeBase = argv[5];
    const int32_t workerLimit = std::atoi(argv[6]);
    try {
        const long enginePid = std::strtol(gPipeBase.c_str(), nullptr, 10);
        const auto memory =
            base::core::SharedMemory::open(String(pluginhost::audio_layout::memoryName(enginePid).c_str()),
                                           pluginhost::audio_layout::memorySize(workerLimit));
        gMemory = static_cast<uint8_t*>(memory->getView());
        gBlockCount = workerLimit;
        const int code = serve(workerLimit);
        record("exit " + std::to_string(code));
        return code;
    } catch (const base::core::Exception& e) {
        record("failed: " + e.getMessage().toStdString());
        return 1;
    }
}
