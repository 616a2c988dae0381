#include "launcher/Launcher.h"

#include "launcher/Arguments.h"
#include "launcher/Folders.h"
#include "launcher/HandOver.h"
#include "launcher/JavaVm.h"
#include "launcher/JobObject.h"
#include "launcher/LauncherError.h"
#include "launcher/SingleInstance.h"
#include "launcher/Splash.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "base/core/threads/Thread.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace launcher {

using base::core::LocalFileSystem;
using base::core::String;

namespace {

void printLine(const String& line)
{
    base::core::OutputStream& out = base::core::getOutputStream();
    out.println(line);
    out.flush();
}

int handOver(const String& testBotId, const ArgumentList& arguments)
{
    const std::optional<String> localAppData = getLocalAppDataFolder();
    if (!localAppData) {
        showLauncherError(String("Couldn't get known folder path.\n"), true);
        return EXIT_FAILED;
    }
    // The folder of the first instance with this identifier.
    const String folder = getUserDataFolder(*localAppData, testBotId);
    forwardToRunningInstance(LocalFileSystem::fromNativePath(folder), arguments);
    return EXIT_OK;
}

String readDebugPort(const String& testBotId)
{
    const std::string name = debugPortVariableName(testBotId);
    const char* value = std::getenv(name.c_str());
    if (!value || !*value)
        return String();
    const String port(value);
    if (!debugAgentOption(port)) {
        printLine(String("Ignoring ") + String(name) +
                  String(": expected a port number, optionally followed by \"w\""));
        return String();
    }
    return port;
}

// Steps up to the machine, on the main thread.
int startUserInterface(JavaLaunch& launch)
{
    const String jvm = findJvm(launch.installationDirectory);
    if (jvm.isEmpty()) {
        showLauncherError(String("Couldn't locate JRE.\n"), false);
        return EXIT_FAILED;
    }
    if (!bindCreateJavaVm(jvm)) {
        showLauncherError(String("Couldn't load jvm.dll.\n"), true);
        return EXIT_FAILED;
    }
    if (::chdir(launch.installationDirectory.toStdString().c_str()) != 0) {
        showLauncherError(String("SetCurrentDirectory failed.\n"), true);
        return EXIT_FAILED;
    }
    if (launch.assertions)
        printLine(String("Assertions enabled"));
    launch.debugPort = readDebugPort(launch.testBotId);

    SplashScreen splash;
    if (shouldShowSplashScreen(launch.arguments)) {
        const String image =
            launch.installationDirectory + getSplashImagePath(LocalFileSystem::fromNativePath(launch.userDataFolder));
        launch.splashOwner = splash.startSplashScreen(image, getPrimaryMonitorDpi());
    }

    // The machine does not want the primordial thread: it gets a thread of its
    // own with a stack of the size the java launcher gives it.
    int exitCode = EXIT_FAILED;
    base::core::SmartPtr<base::core::Thread> machine(new base::core::LambdaThread(
        [&launch, &exitCode] {
            try {
                exitCode = runJavaVm(launch);
            } catch (...) {
                showLauncherError(String("exception"), false);
                exitCode = EXIT_FAILED;
            }
        },
        "Java main", 4));
    machine->setStackSize(JAVA_MAIN_STACK_SIZE);
    machine->start();
    machine->join();
    splash.close();
    return exitCode;
}

} // namespace

int launcherMain(int argc, const char* const argv[])
{
    ArgumentList arguments = makeArgumentList(argc, argv);
    const String testBotId = getTestBotId(arguments);
    const bool assertions = extractAssertsOption(arguments);

    SingleInstanceLock instance;
    if (instance.acquire(testBotId) == SingleInstanceLock::Outcome::AlreadyRunning)
        return handOver(testBotId, arguments);

    if (!createJobObject()) {
        showLauncherError(String("Couldn't set JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE flag on Job Object.\n"), true);
        return EXIT_FAILED;
    }

    const std::optional<String> modulePath = getModulePath();
    if (!modulePath) {
        showLauncherError(String("Couldn't get module filename.\n"), true);
        return EXIT_FAILED;
    }
    const std::optional<String> installationDirectory = getInstallationDirectory(*modulePath);
    if (!installationDirectory) {
        showLauncherError(String("Couldn't get module parent directory.\n"), false);
        return EXIT_FAILED;
    }
    const std::optional<String> localAppData = getLocalAppDataFolder();
    if (!localAppData) {
        showLauncherError(String("Couldn't get known folder path.\n"), true);
        return EXIT_FAILED;
    }

    JavaLaunch launch;
    launch.installationDirectory = *installationDirectory;
    launch.localAppDataFolder = *localAppData;
    launch.userDataFolder = getUserDataFolder(*localAppData, testBotId);
    launch.testBotId = testBotId;
    launch.assertions = assertions;
    launch.arguments = std::move(arguments);
    try {
        // An existing folder is the normal case; a missing one is not an error
        // of the start.
        LocalFileSystem::getInstance().createDirectories(LocalFileSystem::fromNativePath(launch.userDataFolder));
    } catch (const base::core::IOException&) {
    }

    const int exitCode = startUserInterface(launch);
    closeJobObject();
    instance.release();
    return exitCode;
}

} // namespace launcher
