#include "engine/runtime/EngineMain.h"

#include "engine/runtime/ActiveProject.h"
#include "engine/runtime/EngineArguments.h"
#include "engine/runtime/EngineClients.h"
#include "engine/runtime/EngineProcess.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/EngineStatics.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/model/core/rendering/StreamedData.h"
#include "engine/model/engine_configuration/LiveMidiInputs.h"
#include "engine/model/tresk/TreskModels.h"

#include "engine/dsp/ProcessorProbe.h"

#include "tresk/llvm/LlvmStartup.h"

#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/x11/X11PluginWindow.h"

#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/registry/Model.h"

#include "dpi-hook/DpiHook.h"

#include "base/core/ipc/Socket.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "base/core/system/Report.h"
#include "base/core/system/StopSignals.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

[[noreturn]] void failStartUp(const String& line)
{
    base::core::report(line);
    unlinkPluginAudioArea();
    std::fflush(stdout);
    std::_Exit(1);
}

String serverText(const String& host, int32_t port)
{
    return (host.isEmpty() ? String("127.0.0.1") : host) + String(":") + String::valueOf(port);
}

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// A stop signal that comes while the process already ends: the end is not
// waited for (the area's name removed first). Main thread.
[[noreturn]] void stopAtOnce(int signal)
{
    logLine(std::string("Stopping at once on another ") + signalName(signal));
    unlinkPluginAudioArea();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// A stop signal, read from its pipe by the plug-in host's loop: the first
// one has the model thread end the process in order. Main thread.
void onStopSignal(ostrel::core::EventDrivenThread& modelThread)
{
    static bool stopping = false;
    const int signal = base::core::takeStopSignal();
    if (signal == 0)
        return;
    if (stopping || EngineConfigurationClient::isEndingProcess())
        stopAtOnce(signal);
    stopping = true;
    logLine(std::string("Stopping on ") + signalName(signal) + "...");
    modelThread.post(
        std::make_unique<ostrel::core::FunctionRunnable>([] { EngineConfigurationClient::stopProcess(); }));
}

} // namespace

int engineMain(int argc, char** argv)
{
    // Before any thread starts: SIGTERM and SIGINT wait for the plug-in
    // host's loop on this thread, which ends the process in order; no other
    // thread takes them.
    int stopSignals = -1;
    try {
        stopSignals = base::core::installStopSignals();
    } catch (const base::core::IOException& e) {
        failStartUp(e.getMessage());
    }
    engine::initialiseEngineStatics();
    base::core::setProcessTag(String("VANTOR_ENGINE"));
    base::core::installUnhandledExceptionFilter(base::core::crashReportFilter);
    // COM, the priority class, the job object and the heap mode have nothing
    // to do here.
    engine::checkCpuFeatures();
    base::core::initPoolAllocator();
    tresk::llvm::initialiseLlvm();
    logLine(std::string("Detected instruction set: ") + instructionSetName(engine::instructionSetLevel()));

    const EngineArguments arguments = parseEngineArguments(argc, argv, supportsDpiAware());
    const String host; // the local host
    const int32_t port = arguments.port;

    SmartPtr<base::core::Socket> firstSocket;
    if (!arguments.render) {
        try {
            firstSocket = connectToServer(host, port);
            if (arguments.connectionId == -1)
                firstSocket->requestService(String("ControlSurfaceService"), String("ControlSurfaceService"));
            else
                firstSocket->requestConnection(arguments.connectionId);
        } catch (const base::core::IOException& e) {
            failStartUp(String("Could not connect to the user interface at ") + serverText(host, port) + String(": ") +
                        e.getMessage());
        }
    }
    // The direct MIDI input mappings listen to the inputs of the device table.
    static zrv::engine_configuration::MidiDeviceTableInputs liveMidiInputs;
    zrv::engine_configuration::setLiveMidiInputs(&liveMidiInputs);
    SmartPtr<MidiSystem::MidiProvider> midiProvider;
    if (firstSocket) {
        midiProvider.reset(new MidiSystem::MidiProvider(firstSocket.get()));
        midiProvider->start();
    }
    setServerAddress(host, port);
    zrv::core::setStreamedDataEndpoint(host, port);

    SmartPtr<ostrel::core::Model> model(new ostrel::core::Model());
    logLine("Registering modules...");
    tresk_cache::setEngineModel(model.get());
    registerEngineModules(*model);
    logLine("Connecting to server " + host.toStdString() + ":" + std::to_string(port));
    setEngineModel(model.get());

    if (const int32_t removed = removeStalePluginAudioAreas(); removed > 0)
        logLine("Removed " + std::to_string(removed) + " plug-in audio area(s) that no engine holds");
    try {
        // A block for the audio thread and each worker of the audio pool.
        createPluginAudioArea(std::max(base::core::getNumberOfProcessors(), engine::Engine::audioPoolSize() + 1));
    } catch (const base::core::IOException& e) {
        failStartUp(String("Could not create the plug-in audio area: ") + e.getMessage());
    }

    auto thread = std::make_unique<ostrel::core::EventDrivenThread>("Object Manager", 2);
    thread->setPeriod(0.015);

    ActiveProject::install();
    SmartPtr<ostrel::client::Client> client;
    try {
        if (arguments.render)
            client =
                createRenderClient(host, port, model.get(), arguments.projectId, arguments.sampleRate,
                                   arguments.blockSize, arguments.pluginHost32, arguments.pluginHost64, thread.get());
        else
            client = createEngineConfigurationClient(host, port, model.get(), thread.get());
    } catch (const base::core::IOException& e) {
        failStartUp(String("Could not connect to the user interface at ") + serverText(host, port) + String(": ") +
                    e.getMessage());
    }
    client->start();
    thread->start();

    pluginhost::vst2::Vst2PluginApi::install();
    pluginhost::Vst3PluginApi::install();
    pluginhost::x11::X11PluginWindow::install();
    SmartPtr<pluginhost::PluginHost> pluginHost(new pluginhost::PluginHost(supportsDpiAware() && arguments.dpiAware));
    ostrel::core::EventDrivenThread& modelThread = *thread;
    pluginHost->getLoop().addDescriptor(stopSignals, POLLIN, [&modelThread](int32_t) { onStopSignal(modelThread); });
    base::core::acceptStopSignals();
    pluginHost->run();
    // The end of the configuration's link stopped the loop and ends the
    // process on its own thread; everything here is still in use there.
    while (EngineConfigurationClient::isEndingProcess())
        if (const int signal = base::core::waitForStopSignal(1000); signal != 0)
            stopAtOnce(signal);
    pluginHost = nullptr;

    client->close();
    client->join();
    client = nullptr;
    thread->quit();
    thread.reset();
    setEngineModel(nullptr);
    model = nullptr;
    midiProvider = nullptr;
    firstSocket = nullptr;
    releasePluginAudioArea();
    return 0;
}

} // namespace zrv::core
