/*
 * Starts the plug-in host process and picks what it does from the first argument. pluginHostMain
 * first sets up crash handling, the tie to the parent process and the plug-in APIs, since the
 * actions depend on them. The host action serves an engine through a handler, and the metadata
 * action serves a socket through a command thread; both run the PluginHost loop on the calling
 * thread. The remaining actions work on a path given as the last argument. Many paths end in
 * exitPluginHost, which does not return, so anything that must be released first is released
 * explicitly.
 */
#include "pluginhost/host32/HostMain.h"

#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "base/core/system/FileSystem.h"
#include "base/core/system/Process.h"
#include "base/core/system/Report.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/host32/PluginMetadataCommandThread.h"
#include "pluginhost/host32/PluginTests.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"
#include "pluginhost/host32/appd/APPDPrinter.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst3/Vst3Plugin.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pluginhost::host32 {

using base::core::SmartPtr;
using base::core::String;

namespace {

void printLine(const char* line) { writeOutputLine(String(line)); }

// The number at argv[i]; "Invalid number: ..." and exit -1 when malformed.
int32_t parseNumberArgument(char** argv, int i)
{
    // Callers need no error check: a malformed number ends the process here, so a returned value
    // was really parsed.
    try {
        return String(argv[i]).parseInt();
    } catch (const base::core::NumberFormatException& e) {
        writeErrorLine(String("PluginHost: ") + e.getMessage());
        exitPluginHost(-1);
    }
}

// Being noreturn, it lets the range checks stand as plain ifs; the code after them can rely on
// valid values.
[[noreturn]] void refuseArgument(const String& text)
{
    writeErrorLine(String("PluginHost: ") + text);
    exitPluginHost(-1);
}

// The process dies with the engine; a parent that is not the engine (it
// ended before the death signal was set) ends the host at once.
void bindToEngine(const String& baseName)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    pid_t engine = -1;
    try {
        engine = engineProcessIdOfBaseName(baseName);
    } catch (const base::core::IOException& e) {
        refuseArgument(e.getMessage());
    }
    if (::getppid() != engine) {
        writeErrorLine(String("PluginHost: The engine process ") + String::valueOf(static_cast<int32_t>(engine)) +
                       String(" is not this process's parent"));
        exitPluginHost(1);
    }
}

int hostAction(int argc, char** argv)
{
    // argc includes the program name, so 11 means the ten expected arguments, the action among
    // them, and 12 adds the options text. argv[2] is not read here.
    if (argc != 11 && argc != 12) {
        writeErrorLine(String("Expecting 10 arguments to the host action"));
        exitPluginHost(-1);
    }
    const int32_t sampleRate = parseNumberArgument(argv, 3);
    const int32_t blockSize = parseNumberArgument(argv, 4);
    const String baseName(argv[5]);
    const int32_t workerCount = parseNumberArgument(argv, 6);
    // Any other text means not aware; it is not an error.
    const bool dpiAware = String(argv[7]).equals("dpi-aware");
    const int32_t deviceCode = parseNumberArgument(argv, 8);
    const String deviceText1(argv[9]);
    const String deviceText2(argv[10]);
    if (sampleRate <= 0)
        refuseArgument(String("Invalid sample rate ") + String::valueOf(sampleRate));
    // Both ends are checked before a host exists, so the host's setters and the worker threads
    // never see a size outside the range.
    if (blockSize <= 0 || blockSize > MAXIMUM_BLOCK_SIZE)
        refuseArgument(String("Block size ") + String::valueOf(blockSize) + String(" outside 1 ... 1024"));
    if (workerCount < 1 || workerCount > 1024)
        refuseArgument(String("Invalid worker count ") + String::valueOf(workerCount));
    bool tracing = false;
    if (argc == 12) {
        const String options(argv[11]);
        // The options are searched as text, so one argument can switch on both, for example
        // "trace,debug".
        tracing = options.contains(String("trace"));
        if (options.contains(String("debug"))) {
            base::core::pushAssertMode(3);
            base::core::attachDebuggerDialog();
        }
    }
    // Done after the arguments are checked and before the host is built, so an orphaned process
    // ends without trying to reach the engine.
    bindToEngine(baseName);

    try {
        auto host = base::core::makeRef<PluginHost>(dpiAware);
        // The settings are in place before the handler is made, because making the handler sets up
        // the engine link.
        host->setSampleRate(sampleRate);
        host->setBlockSize(blockSize);
        host->setHostInfo(deviceCode, deviceText1, deviceText2);
        host->setTracing(tracing);
        auto handler = base::core::makeRef<RemotePluginHostProxyHandler>(*host, baseName, workerCount);
        // Failures of the running host end here with -1, so they do not reach the outer handler,
        // whose message speaks of a failed connection.
        try {
            host->run();
        } catch (...) {
            exitPluginHost(-1);
        }
        // Released by hand, since exitPluginHost does not return and the local would not be
        // destroyed before it. The host is still alive at this point, which the handler needs
        // because it was given a reference to it.
        handler.reset();
        exitPluginHost(0);
    } catch (const base::core::Exception& e) {
        // The engine link could not be made.
        writeErrorLine(String("PluginHost: Could not connect to the engine: ") + e.getMessage());
        exitPluginHost(1);
    }
}

int metadataAction(int argc, char** argv)
{
    // Five are the program name, the action and the three numbers for port, service and
    // connection.
    if (argc != 5) {
        writeErrorLine(String("PluginHost: Expecting 3 arguments to the metadata action but got ") +
                       String::valueOf(argc));
        exitPluginHost(-1);
    }
    const int32_t port = parseNumberArgument(argv, 2);
    const int32_t serviceId = parseNumberArgument(argv, 3);
    const int32_t connectionId = parseNumberArgument(argv, 4);
    writeOutputLine(String("PluginHost: Connecting to metadata service with id ") + String::valueOf(serviceId) +
                    String(" on port ") + String::valueOf(port) + String(" using id ") + String::valueOf(connectionId));
    // Declared outside the try blocks, because the streams taken from it are used until the
    // process ends.
    SmartPtr<base::core::Socket> socket;
    try {
        socket = base::core::Socket::connectLocal(port);
    } catch (const base::core::IOException& e) {
        writeErrorLine(String("PluginHost: Could not open port ") + String::valueOf(port) +
                       String(" to medatadata service: ") + e.getMessage());
        return 1;
    }
    try {
        // The service id selects the service, and the int32 after it tells that service which
        // connection this is. The flush sends it before any command is awaited.
        socket->requestConnection(serviceId);
        socket->getOutputStream().writeInt32(connectionId);
        socket->getOutputStream().flush();
    } catch (const base::core::IOException& e) {
        writeErrorLine(String("PluginHost: Could not connect to metadata service: ") + e.getMessage());
        return 1;
    }
    writeOutputLine(String("PluginHost: Metadata connection established"));
    auto host = base::core::makeRef<PluginHost>(true);
    // The thread gets the host and both socket streams: commands arrive on it while the host's own
    // loop runs on the main thread.
    auto commands =
        base::core::makeRef<PluginMetadataCommandThread>(host, socket->inputStream(), socket->outputStream());
    // Has to start before run, which holds this thread until the host shuts down.
    commands->start();
    try {
        host->run();
    } catch (const base::core::Exception& e) {
        writeErrorLine(String("PluginHost: Metadata main thread failed: ") + e.getMessage());
        // After a failure the process ends without waiting for the command thread; only the normal
        // path joins it.
        exitPluginHost(1);
    }
    writeOutputLine(String("PluginHost: Metadata main thread shutdown"));
    commands->join();
    exitPluginHost(0);
}

} // namespace

void printPluginHostUsage()
{
    // The empty strings print as blank lines.
    for (const char* line :
         {"", "Usage:", "  plugin-host <action> <vstpath>", "",
          "  <action>  is one of test|test-local|host|metadata|appd-list|appd-scan", "  <vstpath> is either ...",
          "  ... the path to a VST directory for the action debug and list.",
          "  ... the path to a VST file for the actions info and host.", "",
          "Examples:", "  plugin-host debug /path/to/vstdir", "  plugin-host list /path/to/vstdir",
          "  plugin-host metadata port service-id id",
          "  plugin-host host sample-rate block-size num-worker-threads inputpipe outputpipe", ""})
        printLine(line);
}

void setupDummyPluginHost(PluginHost& host)
{
    host.setSampleRate(44100);
    host.setBlockSize(256);
    host.setHostInfo(0, String("Dummy"), String("Dummy"));
}

// Decides by name alone and does not look at the file. It expects a bare file name: "a.vst3" gives
// VST 3, but "./a.vst3" begins with a dot and gives null.
PluginApi* pluginApiFromExtension(const String& fileName)
{
    if (fileName.startsWith(String(".")))
        return nullptr;
    if (fileName.endsWith(String(".vst3")))
        return &PluginApi::get(PluginApi::VST3);
    if (fileName.endsWith(String(".vst")) || fileName.endsWith(String(".dll")) || fileName.endsWith(String(".so")))
        return &PluginApi::get(PluginApi::VST2);
    return nullptr;
}

String getCurrentWorkingDirectory()
{
    // With a null buffer and size 0, glibc allocates a buffer that fits the path, and the caller
    // has to free it.
    char* directory = ::getcwd(nullptr, 0);
    if (directory == nullptr)
        throw base::core::IOException(String("Could not determine the current working directory"));
    // Copied before the buffer is freed.
    const String path(directory);
    std::free(directory);
    return base::core::LocalFileSystem::fromNativePath(path);
}

// The result becomes the exit status: 1 for aware, 0 for not, and 253 to 255 for the kinds of
// failure, well apart from the two answers.
int checkDpiAware(bool isVst3, const String& nativePath, const String& pluginId)
{
    writeOutputLine(String("Checking if ") + nativePath + String(" is DPI aware for device with id ") + pluginId +
                    String("..."));
    try {
        auto host = base::core::makeRef<PluginHost>(true);
        setupDummyPluginHost(*host);
        const int32_t api = isVst3 ? PluginApi::VST3 : PluginApi::VST2;
        // The instance is really created, so a plug-in that cannot be loaded gives a failure code
        // and not a plain 0.
        SmartPtr<PluginInstance> instance = host->createPluginInstance(1, api, nativePath, pluginId);
        // What a VST 2 plug-in tells of its editor's scaling; VST 3 modules
        // report none here.
        const SmartPtr<PluginMetadata> metadata = host->getPlugin(api, nativePath)->createMetadata(pluginId);
        // Null for metadata of another kind, so a VST 3 plug-in always ends up with 0.
        const auto* vst2 = dynamic_cast<const Vst2PluginMetadata*>(metadata.get());
        const bool scales = vst2 != nullptr && vst2->supportsDpiScaling();
        // The instance goes before the host that created it.
        instance.reset();
        host.reset();
        return scales ? 1 : 0;
    } catch (const base::core::Exception& e) {
        writeOutputLine(String("Exception Thrown:") + e.getMessage());
        return 255;
    } catch (const std::exception& e) {
        writeOutputLine(String("Exception thrown: ") + String(e.what()));
        return 253;
    } catch (...) {
        writeOutputLine(String("Unknown exception thrown."));
        return 254;
    }
}

int pluginHostMain(int argc, char** argv)
{
    base::core::setProcessTag(String(PROCESS_TAG));
    base::core::installUnhandledExceptionFilter(base::core::crashReportFilter);
    base::core::bindLifetimeToParentProcess();
    PluginHost::setPluginHostProcess(true);
    vst2::Vst2PluginApi::install();
    Vst3PluginApi::install();
    // Every action needs at least one argument after its name, and this check also makes argv[1]
    // and the last argument valid below.
    if (argc < 3) {
        printPluginHostUsage();
        return -1;
    }
    // The high priority class: refused without the right, and harmless then.
    errno = 0;
    [[maybe_unused]] const int raised = ::setpriority(PRIO_PROCESS, 0, -5);

    const String action(argv[1]);
    // These two are handled before the path check, because their last argument is not a path: for
    // metadata it is the connection id.
    if (action.equals("host"))
        return hostAction(argc, argv);
    if (action.equals("metadata"))
        return metadataAction(argc, argv);

    // Taken from the end, so an action may have arguments in between: check-dpi-aware reads the
    // plug-in id from argv[2] and the path after it.
    const String nativePath(argv[argc - 1]);
    const String path = base::core::LocalFileSystem::fromNativePath(nativePath);
    // A missing path is reported once for all remaining actions, before any plug-in code is
    // loaded.
    if (!base::core::LocalFileSystem::getInstance().exists(path)) {
        printLine("Error: file does not exists.");
        printPluginHostUsage();
        return -1;
    }
    if (action.equals("test"))
        return runPluginTests(TestProxyKind::Sandboxed, String(argv[0]), path);
    if (action.equals("test-local"))
        return runPluginTests(TestProxyKind::Local, String(argv[0]), path);
    if (action.equals("check-dpi-aware")) {
        const bool isVst3 = nativePath.endsWith(String("vst3"));
        exitPluginHost(checkDpiAware(isVst3, nativePath, String(argv[2])));
    }
    if (action.equals("appd-list") || action.equals("appd-scan")) {
        // One function serves both actions, and the flag is true for appd-scan. It gets the native
        // path, unlike the tests, which get the converted one.
        exitPluginHost(printAppdLibrary(nativePath, action.equals("appd-scan")));
    }
    // Reached by an unknown action whose last argument does exist.
    printPluginHostUsage();
    exitPluginHost(-1);
}

} // namespace pluginhost::host32
