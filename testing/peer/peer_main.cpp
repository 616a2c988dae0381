// vantor-peer: the stand-in user-interface peer as a program.
//   vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]
//   vantor-peer --serve DOCUMENT.json [--port N] [--refuse REASON] [--request-capacity N]
//               [--write-mirror OUT.json]
//   vantor-peer --engine CONFIGURATION.json [--port N] [--project ID=DOCUMENT.json]...
//               [--refuse-project ID=REASON]... [--write-mirror OUT.json]
//               [--activate ID [--activate-on-signal]] [--project-memory ID] [--hostile ID]
//               [--render-for-test ID,PATH,START,END]...
//               [--commands ID=PATH]
// Prints "Listening on port N", then one line per handshake. With --serve it
// serves the document to every client that logs in and logs each received
// object as JSON, one entry each; on SIGTERM or SIGINT it stops and, with
// --write-mirror, writes its mirror of the document as JSON. With --engine it
// is the user interface of an engine program (EnginePeer.h): the
// control-surface service, the engine configuration read from its JSON
// document (of the engine-configuration model), and the projects by id.
// --activate makes project ID the active one once the engine has opened its
// device (engine_opened_audio_device) and, with --activate-on-signal, the
// peer has received SIGUSR2; SIGUSR1 sets the active id to -1 again;
// SIGTERM then closes the links. --project-memory makes the shared
// memory that project ID's document names (ProjectMemory.h), and at the end
// prints how often the engine's status record changed. --render-for-test
// asks project ID's engine for test renders in the order given, once
// engine_connected has come, each after the one before has finished
// (TestRender.h). --hostile (with --project-memory of the same id) sends
// project ID the hostile input of HostileInputs.h once the engine is
// connected to it. --commands reads live edits of project ID from a file
// or FIFO (Commands.h).
#include "testing/handshake/PeerServer.h"
#include "testing/peer/Commands.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/HostileInputs.h"
#include "testing/peer/ProjectMemory.h"
#include "testing/peer/TestRender.h"

#include "testing/model/CommonAtomsModel.h"
#include "testing/model/EngineConfigurationModel.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gDeactivate = 0;
volatile std::sig_atomic_t gActivate = 0;

void onStopSignal(int) { gStop = 1; }
void onDeactivateSignal(int) { gDeactivate = 1; }
void onActivateSignal(int) { gActivate = 1; }

void printLine(const std::string& line)
{
    std::printf("peer: %s\n", line.c_str());
    std::fflush(stdout);
}

// Writes the mirror as JSON to the path (nothing for an empty path); the
// program's exit code.
int writeMirror(standin::Mirror& mirror, const std::string& path)
{
    if (path.empty())
        return 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << mirror.json();
    if (!out) {
        std::fprintf(stderr, "vantor-peer: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int serveDocument(const std::string& path, uint16_t port, const std::optional<std::string>& refusal,
                  int32_t requestCapacity, const std::string& mirrorPath)
{
    const auto root = standin::readJSONFile(path, standin::documentModel());
    standin::DocumentPeerOptions options;
    options.refusal = refusal.value_or("");
    options.requestQueueCapacity = requestCapacity;
    standin::DocumentPeer peer(root.get(), standin::documentModel(), options, port);
    peer.setLog(printLine);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    std::printf("Listening on port %u\n", peer.port());
    std::fflush(stdout);
    while (!gStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.stop();
    return writeMirror(peer.mirror(), mirrorPath);
}

struct ProjectOption {
    int32_t id;
    std::string value; // a document's path, or a refusal
    bool refuse;
};

struct EngineOptions {
    std::vector<ProjectOption> projects;
    std::string mirrorPath;
    std::optional<int32_t> activate;
    bool activateOnSignal = false;
    std::optional<int32_t> projectMemory;
    std::vector<standin::TestRenderRequest> renders;
    std::optional<int32_t> hostile;
    std::vector<ProjectOption> commands; // at most one: the project's id and the path
};

// The reader of --commands, with what it runs; empty without the option.
struct CommandsOption {
    std::unique_ptr<standin::PeerCommands> commands;
    std::unique_ptr<standin::CommandReader> reader;
};

CommandsOption startCommands(standin::EnginePeer& peer, const EngineOptions& options, standin::ProjectMemory* memory)
{
    CommandsOption started;
    if (options.commands.empty())
        return started;
    const ProjectOption& option = options.commands.back();
    standin::DocumentPeer* project = peer.project(option.id);
    if (project == nullptr)
        throw std::runtime_error("--commands names project " + std::to_string(option.id) + ", which is not served");
    started.commands = std::make_unique<standin::PeerCommands>(
        *project, options.projectMemory == option.id ? memory : nullptr, printLine);
    standin::PeerCommands* commands = started.commands.get();
    started.reader = std::make_unique<standin::CommandReader>(
        option.value, [commands](const std::string& line) { commands->run(line); },
        [commands](const std::string& text) { commands->print("error: " + text); });
    return started;
}

bool deviceOpened(const standin::EnginePeer& peer)
{
    for (const std::string& invocation : peer.invocations())
        if (invocation.rfind("engine_opened_audio_device(", 0) == 0)
            return true;
    return false;
}

// The test renders of the options (null without any); the peer's log lines
// drive them (serveEngine).
std::unique_ptr<standin::TestRenders> makeTestRenders(standin::EnginePeer& peer, const EngineOptions& options)
{
    if (options.renders.empty())
        return nullptr;
    return std::make_unique<standin::TestRenders>(peer, options.renders, printLine);
}

int serveEngine(const std::string& path, uint16_t port, const EngineOptions& options)
{
    ostrel::core::Model* model = standin::engineConfigurationModel();
    // Projects hold device graphs of the common atoms.
    standin::addCommonAtomsModule(model);
    const auto root = standin::readJSONFile(path, model);
    // Before the peer: the peer's log reaches it until the peer is gone.
    std::unique_ptr<standin::ProjectMemory> memory;
    standin::EnginePeer peer(root.get(), model, port);
    // After the peer: its cases stop before the peer goes.
    std::unique_ptr<standin::HostileInputs> hostile;
    peer.setLog(printLine);
    for (const ProjectOption& project : options.projects) {
        if (project.refuse) {
            peer.refuseProject(project.id, project.value);
            continue;
        }
        const auto document = standin::readJSONFile(project.value, model);
        if (options.projectMemory == project.id) {
            memory = std::make_unique<standin::ProjectMemory>(document.get());
            printLine("project " + std::to_string(project.id) + ": shared memory " + memory->name() +
                      ", status record " + std::to_string(memory->statusHandle()));
            if (options.hostile == project.id)
                hostile =
                    std::make_unique<standin::HostileInputs>(peer, project.id, document.get(), *memory, printLine);
        }
        peer.addProject(project.id, document.get());
    }
    const std::unique_ptr<standin::TestRenders> renders = makeTestRenders(peer, options);
    // One log for every watcher of the engine's calls: the project memory and
    // the hostile input hear engine_connected, the renders every line.
    const std::string connected =
        options.projectMemory ? "project " + std::to_string(*options.projectMemory) + ": invoked engine_connected()"
                              : std::string();
    peer.setLog([&memory, &hostile, &renders, connected](const std::string& line) {
        if (memory && line == connected) {
            memory->markConnected();
            if (hostile)
                hostile->connected();
        }
        if (renders)
            renders->observe(line);
        printLine(line);
    });
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGUSR1, onDeactivateSignal);
    std::signal(SIGUSR2, onActivateSignal);
    std::printf("Listening on port %u\n", peer.port());
    std::fflush(stdout);
    CommandsOption commands = startCommands(peer, options, memory.get());
    bool activated = false;
    bool deactivated = false;
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (options.activate && !activated && (gActivate || !options.activateOnSignal) && deviceOpened(peer))
            activated = peer.setActiveProject(*options.activate);
        if (gDeactivate && !deactivated)
            deactivated = peer.setActiveProject(-1);
        if (renders)
            renders->step();
    }
    commands.reader.reset();
    peer.stop();
    // The log no longer reaches the renders.
    peer.setLog(printLine);
    if (memory) {
        printLine(memory->summary());
        for (const std::string& line : memory->meterSummaries())
            printLine(line);
    }
    return writeMirror(peer.configuration().mirror(), options.mirrorPath);
}

// A project id; false when the text is not one.
bool parseId(const std::string& text, std::optional<int32_t>& id)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    id = static_cast<int32_t>(value);
    return true;
}

// "ID=VALUE"; false when it is not.
bool parseProjectOption(const std::string& text, bool refuse, std::vector<ProjectOption>& projects)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    char* end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + equals || id < INT32_MIN || id > INT32_MAX)
        return false;
    projects.push_back(ProjectOption{static_cast<int32_t>(id), text.substr(equals + 1), refuse});
    return true;
}

bool parseRenderOption(const std::string& text, std::vector<standin::TestRenderRequest>& renders)
{
    standin::TestRenderRequest request;
    if (!standin::parseTestRender(text, request))
        return false;
    renders.push_back(request);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = 0;
    std::optional<std::string> refusal;
    standin::ReplyMode mode = standin::ReplyMode::Answer;
    uint8_t badByte = 7;
    size_t exitAfter = 0;
    std::string servePath;
    std::string mirrorPath;
    int32_t requestCapacity = 0;
    std::string enginePath;
    EngineOptions engine;
    bool badOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--refuse" && hasValue)
            refusal = argv[++i];
        else if (arg == "--bad-byte" && hasValue) {
            mode = standin::ReplyMode::BadByte;
            badByte = static_cast<uint8_t>(std::atoi(argv[++i]));
        } else if (arg == "--no-reply")
            mode = standin::ReplyMode::CloseWithoutReply;
        else if (arg == "--exit-after" && hasValue)
            exitAfter = static_cast<size_t>(std::atoi(argv[++i]));
        else if (arg == "--serve" && hasValue)
            servePath = argv[++i];
        else if (arg == "--write-mirror" && hasValue)
            mirrorPath = argv[++i];
        else if (arg == "--request-capacity" && hasValue)
            requestCapacity = std::atoi(argv[++i]);
        else if (arg == "--engine" && hasValue)
            enginePath = argv[++i];
        else if ((arg == "--project" || arg == "--refuse-project") && hasValue)
            badOption = !parseProjectOption(argv[++i], arg == "--refuse-project", engine.projects);
        else if (arg == "--activate" && hasValue)
            badOption = !parseId(argv[++i], engine.activate);
        else if (arg == "--activate-on-signal")
            engine.activateOnSignal = true;
        else if (arg == "--project-memory" && hasValue)
            badOption = !parseId(argv[++i], engine.projectMemory);
        else if (arg == "--render-for-test" && hasValue)
            badOption = !parseRenderOption(argv[++i], engine.renders);
        else if (arg == "--hostile" && hasValue)
            badOption = !parseId(argv[++i], engine.hostile);
        else if (arg == "--commands" && hasValue)
            badOption = !parseProjectOption(argv[++i], false, engine.commands) || engine.commands.size() > 1;
        else
            badOption = true;
        if (badOption) {
            std::fprintf(
                stderr, "usage: vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]\n"
                        "       vantor-peer --serve DOCUMENT.json [--port N] [--refuse REASON]"
                        " [--request-capacity N] [--write-mirror OUT.json]\n"
                        "       vantor-peer --engine CONFIGURATION.json [--port N] [--project ID=DOCUMENT.json]..."
                        " [--refuse-project ID=REASON]... [--write-mirror OUT.json]\n"
                        "                   [--activate ID [--activate-on-signal]] [--project-memory ID]"
                        " [--hostile ID]\n"
                        "                   [--render-for-test ID,PATH,START,END]... [--commands ID=PATH]\n");
            return 2;
        }
    }
    if (engine.hostile && engine.hostile != engine.projectMemory) {
        std::fprintf(stderr, "vantor-peer: --hostile ID needs --project-memory ID of the same project\n");
        return 2;
    }
    try {
        engine.mirrorPath = mirrorPath;
        if (!enginePath.empty())
            return serveEngine(enginePath, port, engine);
        if (!servePath.empty())
            return serveDocument(servePath, port, refusal, requestCapacity, mirrorPath);
        standin::PeerServer server([&](const standin::HandshakeRequest&) { return refusal; }, {}, port);
        server.log = printLine;
        server.setReplyMode(mode, badByte);
        std::printf("Listening on port %u\n", server.port());
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (exitAfter && server.requests().size() >= exitAfter) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return 0;
            }
        }
    } catch (const base::core::Exception& e) {
        std::fprintf(stderr, "vantor-peer: %s\n", e.getMessage().toStdString().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor-peer: %s\n", e.what());
        return 1;
    }
}
