// libX11 is opened at run time (dlopen), so that the 32-bit build links
// against the C library alone. The helper keeps one display connection of its
// own for the process, opened on the first DPI query and never closed; a mutex
// serialises its use, since the process may not have initialised Xlib for
// threads. A window id that the server refuses is caught by a short-lived
// error handler (Xlib's default one would end the process); errors of other
// connections pass to the handler that was installed before.
#include "dpi-hook/DpiHook.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int DEFAULT_DPI = 96;

struct Xlib {
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&::XResourceManagerString) resourceManagerString = nullptr;
    decltype(&::XWidthOfScreen) widthOfScreen = nullptr;
    decltype(&::XWidthMMOfScreen) widthMMOfScreen = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    Display* display = nullptr;
};

pthread_once_t gBindOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t gDisplayLock = PTHREAD_MUTEX_INITIALIZER;
Xlib gXlib;
// Written under gDisplayLock by the error handler while a query runs.
XErrorHandler gPreviousHandler = nullptr;
bool gQueryFailed = false;

template <typename F>
bool bindSymbol(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// Once per process; a library or display that is missing is not retried.
void bind()
{
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    Xlib x;
    if (!bindSymbol(library, "XOpenDisplay", x.openDisplay) ||
        !bindSymbol(library, "XGetWindowAttributes", x.getWindowAttributes) ||
        !bindSymbol(library, "XResourceManagerString", x.resourceManagerString) ||
        !bindSymbol(library, "XWidthOfScreen", x.widthOfScreen) ||
        !bindSymbol(library, "XWidthMMOfScreen", x.widthMMOfScreen) ||
        !bindSymbol(library, "XSetErrorHandler", x.setErrorHandler))
        return;
    x.display = x.openDisplay(nullptr);
    if (x.display != nullptr)
        gXlib = x;
}

int catchQueryError(Display* display, XErrorEvent* error)
{
    if (display == gXlib.display) {
        gQueryFailed = true;
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

// The value of the "Xft.dpi" line of the resource text, or 0.
int xftDpi(const char* resources)
{
    static const char kName[] = "Xft.dpi:";
    for (const char* line = resources; line != nullptr && *line != '\0';) {
        if (strncmp(line, kName, sizeof(kName) - 1) == 0) {
            char* end = nullptr;
            const double dpi = strtod(line + sizeof(kName) - 1, &end);
            if (end != line + sizeof(kName) - 1 && dpi >= 1.0 && dpi <= 10000.0)
                return static_cast<int>(lround(dpi));
            return 0;
        }
        line = strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return 0;
}

} // namespace

bool supportsDpiAware() { return false; }

void setThreadToDpiAwareAndInstallCreateThreadTrap() {}

void setThreadToDpiUnawareAndUninstallCreateThreadTrap() {}

int getDPIForWindow(DpiWindowHandle window)
{
    if (window == 0)
        return DEFAULT_DPI;
    pthread_once(&gBindOnce, bind);
    if (gXlib.display == nullptr)
        return DEFAULT_DPI;
    pthread_mutex_lock(&gDisplayLock);
    gQueryFailed = false;
    gPreviousHandler = gXlib.setErrorHandler(catchQueryError);
    XWindowAttributes attributes;
    const Status status = gXlib.getWindowAttributes(gXlib.display, window, &attributes);
    gXlib.setErrorHandler(gPreviousHandler);
    int dpi = DEFAULT_DPI;
    if (status != 0 && !gQueryFailed && attributes.screen != nullptr) {
        const int resourceDpi = xftDpi(gXlib.resourceManagerString(gXlib.display));
        const int widthMM = gXlib.widthMMOfScreen(attributes.screen);
        if (resourceDpi > 0)
            dpi = resourceDpi;
        else if (widthMM > 0)
            dpi = static_cast<int>(lround(gXlib.widthOfScreen(attributes.screen) * 25.4 / widthMM));
    }
    pthread_mutex_unlock(&gDisplayLock);
    return dpi;
}

bool physicalToLogical(DpiWindowHandle, int32_t&, int32_t&) { return false; }

bool logicalToPhysical(DpiWindowHandle, int32_t&, int32_t&) { return false; }
