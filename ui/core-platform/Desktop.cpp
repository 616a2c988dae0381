/*
 * Starts the desktop's opener, asks X11 windows to close and reads facts from the system. The
 * functions do not depend on one another, and only sendCloseRequest keeps state between calls: the
 * libX11 function table that x11() loads once, and the error bookkeeping that countOwnErrors
 * updates while gErrorLock is held. A refusal by the system is answered as false, -1 or no value.
 */
#include "ui/core-platform/Desktop.h"

#include "base/core/object/Exception.h"
#include "base/core/system/DynamicLibrary.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ui::core_platform {

// ---------------------------------------------------------------- opening files

bool openWithDesktop(const std::string& operation, const std::string& file, const std::string& parameters,
                     const std::string& folder)
{
    if (!(operation.empty() || operation == "open" || operation == "explore") || file.empty() || !parameters.empty())
        return false;
    std::string program = "xdg-open";
    std::string target = file[0] == '-' ? "./" + file : file;
    char* argv[] = {program.data(), target.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, so the opener cannot read from this process's
    // terminal or pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The directory change happens in the child alone; this process keeps its own, which all its
    // threads share.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = -1;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    // The desktop's opener may wait for the program it starts: reap it
    // whenever it ends, without holding up the caller.
    std::thread([child] {
        int status = 0;
        // Repeats only when a signal interrupted the wait; any other failure ends the thread.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

// ---------------------------------------------------------------- closing windows

namespace {

class X11Library final : public base::core::DynamicLibrary {
public:
    // The types come from the Xlib header, but the functions are reached only through these
    // pointers, so this code needs no link to libX11.
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;

private:
    template <typename F>
    void bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(getSymbol(name));
    }

    void onLoaded() override
    {
        bind(openDisplay, "XOpenDisplay");
        bind(closeDisplay, "XCloseDisplay");
        bind(internAtom, "XInternAtom");
        bind(sendEvent, "XSendEvent");
        bind(sync, "XSync");
        bind(setErrorHandler, "XSetErrorHandler");
    }
};

// Loaded once; null when it cannot be.
X11Library* x11()
{
    // The static's initialiser runs once even when several threads call, so a failed load is
    // remembered as null and not tried again.
    static X11Library* library = [] {
        auto* candidate = new X11Library();
        try {
            candidate->load("libX11.so.6");
            return candidate;
        } catch (const base::core::Exception&) {
            delete candidate;
            return static_cast<X11Library*>(nullptr);
        }
    }();
    return library;
}

// X errors arrive through one process-wide handler. Errors on the display
// that sendCloseRequest opened are counted here; all others go on to the
// handler that was installed before.
std::mutex gErrorLock;
Display* gOwnDisplay = nullptr;
int gOwnErrors = 0;
XErrorHandler gPreviousHandler = nullptr;

// Runs during sendCloseRequest's sync, with gErrorLock already held, so it must not take that
// lock. Counting the error instead of passing it on matters because Xlib's default handler ends
// the process.
int countOwnErrors(Display* display, XErrorEvent* event)
{
    if (display == gOwnDisplay) {
        ++gOwnErrors;
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

} // namespace

bool sendCloseRequest(uint64_t windowId)
{
    X11Library* library = x11();
    if (!library || windowId == 0)
        return false;
    Display* display = library->openDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(windowId);
    event.xclient.message_type = library->internAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(library->internAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;

    int errors = 0;
    {
        std::lock_guard<std::mutex> guard(gErrorLock);
        gOwnDisplay = display;
        gOwnErrors = 0;
        gPreviousHandler = library->setErrorHandler(countOwnErrors);
        library->sendEvent(display, static_cast<Window>(windowId), False, NoEventMask, &event);
        // XSendEvent only queues the request. The sync waits until the server has handled it, so a
        // BadWindow for an unknown window is counted before the former handler is put back;
        // without it the error could come too late for the answer.
        library->sync(display, False);
        library->setErrorHandler(gPreviousHandler);
        errors = gOwnErrors;
        gOwnDisplay = nullptr;
    }
    library->closeDisplay(display);
    return errors == 0;
}

// ---------------------------------------------------------------- process facts

int64_t processMemoryUsage()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return -1;
    int64_t anonymous = -1;
    int64_t swapped = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        long long kib = 0;
        if (std::sscanf(line, "RssAnon: %lld kB", &kib) == 1)
            anonymous = kib;
        else if (std::sscanf(line, "VmSwap: %lld kB", &kib) == 1)
            swapped = kib;
    }
    std::fclose(status);
    if (anonymous < 0)
        return -1;
    // RssAnon 2000 kB and VmSwap 500 kB give 2500 * 1024 = 2560000 bytes. A missing VmSwap line
    // leaves -1, which counts as 0 here; a missing RssAnon line has already answered -1.
    return (anonymous + (swapped > 0 ? swapped : 0)) * 1024;
}

bool setBackgroundIoPriority()
{
    // ioprio_set(IOPRIO_WHO_PROCESS, 0 = the calling thread, class idle << 13).
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    // 3 << 13 is 24576, with the level bits below the class left at 0.
    return ::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift) == 0;
}

std::optional<std::string> computerName()
{
    // Zero-filled and one byte longer than gethostname is told, so the name is terminated even if
    // the call fills its whole range.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    return std::string(name);
}

} // namespace ui::core_platform
