// The splash thread owns its X connection and both windows; the main thread
// only writes the image and DPI before the thread starts and reads the owner
// id after the start semaphore. No request here can fail on a live server
// (sizes are clamped, the visual is one the server listed), so no X error
// handler is installed: the handler is process-wide and the user-interface
// libraries install their own.
#include "launcher/Splash.h"

#include "launcher/LauncherError.h"

#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "base/core/text/TextEncoding.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace launcher {

using base::core::String;

namespace {

constexpr int32_t kMaximumSide = 32767;
constexpr int32_t kMaximumNameLength = 200;

void initXlibThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

bool isSelectorName(const String& name)
{
    if (name.isEmpty() || name.length() > kMaximumNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' ||
               c == U'_';
    });
}

std::optional<int32_t> resourceDpi(Display* display)
{
    const char* resources = XResourceManagerString(display);
    if (!resources)
        return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database)
        return std::nullopt;
    std::optional<int32_t> dpi;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const std::string text(value.addr, value.size > 0 ? value.size - 1 : 0);
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::isfinite(parsed) && parsed >= 1 && parsed <= 10000)
            dpi = static_cast<int32_t>(std::lround(parsed));
    }
    XrmDestroyDatabase(database);
    return dpi;
}

// The primary monitor (RandR 1.5 monitors), else the first, else the screen.
SplashRect primaryMonitor(Display* display, Window root)
{
    const int screen = DefaultScreen(display);
    SplashRect rect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 5))
        return rect;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors)
        return rect;
    if (count > 0) {
        const XRRMonitorInfo* chosen = &monitors[0];
        for (int i = 0; i < count; ++i) {
            if (monitors[i].primary) {
                chosen = &monitors[i];
                break;
            }
        }
        if (chosen->width > 0 && chosen->height > 0)
            rect = SplashRect{chosen->x, chosen->y, chosen->width, chosen->height};
    }
    XRRFreeMonitors(monitors);
    return rect;
}

// What the splash thread makes and tears down.
struct SplashSession {
    Display* display = nullptr;
    Window owner = 0;
    Window splash = 0;
    Atom protocols = 0;
    Atom deleteWindow = 0;

    ~SplashSession()
    {
        if (!display)
            return;
        if (splash)
            XDestroyWindow(display, splash);
        if (owner)
            XDestroyWindow(display, owner);
        XCloseDisplay(display);
    }
};

// The picture scaled to the window, into a pixmap of the window's depth.
// cairo draws into memory (premultiplied ARGB in the processor's byte order,
// the layout of a 32-bit TrueColor visual); Xlib converts it to the server's
// pixmap format on the way.
Pixmap drawSplashImage(Display* display, Window root, int depth, cairo_surface_t* image, const SplashRect& rect)
{
    const auto width = static_cast<unsigned>(rect.width);
    const auto height = static_cast<unsigned>(rect.height);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect.width, rect.height);
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_scale(cr, static_cast<double>(rect.width) / cairo_image_surface_get_width(image),
                static_cast<double>(rect.height) / cairo_image_surface_get_height(image));
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);

    const Pixmap pixmap = XCreatePixmap(display, root, width, height, static_cast<unsigned>(depth));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XImage frame{};
    frame.width = rect.width;
    frame.height = rect.height;
    frame.format = ZPixmap;
    frame.data = reinterpret_cast<char*>(cairo_image_surface_get_data(target));
    frame.byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    frame.bitmap_unit = 32;
    frame.bitmap_bit_order = frame.byte_order;
    frame.bitmap_pad = 32;
    frame.depth = depth;
    frame.bytes_per_line = cairo_image_surface_get_stride(target);
    frame.bits_per_pixel = 32;
    frame.red_mask = 0xFF0000;
    frame.green_mask = 0x00FF00;
    frame.blue_mask = 0x0000FF;
    XInitImage(&frame);
    XPutImage(display, pixmap, gc, &frame, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    cairo_surface_destroy(target);
    return pixmap;
}

bool createSplashWindows(SplashSession& session, cairo_surface_t* image, int32_t dpi)
{
    session.display = XOpenDisplay(nullptr);
    if (!session.display)
        return false;
    Display* display = session.display;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const SplashRect rect = splashWindowRect(cairo_image_surface_get_width(image),
                                             cairo_image_surface_get_height(image), dpi, primaryMonitor(display, root));

    // A 32-bit visual carries the picture's alpha to a compositor; without
    // one the picture is shown on the screen's own visual.
    XVisualInfo info{};
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
        visual = info.visual;
        depth = info.depth;
    }

    session.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    session.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    session.owner =
        XCreateWindow(display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, 0, nullptr);
    XSetWMProtocols(display, session.owner, &session.deleteWindow, 1);

    const Pixmap picture = drawSplashImage(display, root, depth, image, rect);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixmap = picture;
    session.splash = XCreateWindow(display, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                   static_cast<unsigned>(rect.height), 0, depth, InputOutput, visual,
                                   CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixmap, &attributes);
    // The window keeps the pixmap and the colormap as long as it needs them.
    XFreePixmap(display, picture);
    XFreeColormap(display, attributes.colormap);

    XStoreName(display, session.splash, SPLASH_THREAD_NAME);
    XSetTransientForHint(display, session.splash, session.owner);
    XSetWMProtocols(display, session.splash, &session.deleteWindow, 1);
    const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom splashType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    XChangeProperty(display, session.splash, windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&splashType), 1);
    XMapRaised(display, session.splash);
    XSync(display, False);
    return true;
}

// Answers whether the event ends the splash: the first WM_DELETE_WINDOW sent
// to either window.
bool splashWindowProc(const SplashSession& session, const XEvent& event)
{
    if (event.type != ClientMessage || event.xclient.message_type != session.protocols || event.xclient.format != 32 ||
        static_cast<Atom>(event.xclient.data.l[0]) != session.deleteWindow)
        return false;
    return event.xclient.window == session.owner || event.xclient.window == session.splash;
}

} // namespace

String getSplashImagePath(const String& userDataFolder)
{
    String name;
    try {
        base::core::LocalFileSystem& files = base::core::LocalFileSystem::getInstance();
        base::core::SmartPtr<base::core::AbstractInputStream> in = files.createInputStream(
            base::core::LocalFileSystem::childPath(userDataFolder, String(SPLASH_SELECTOR_FILE)));
        in->readUntil(name, U'\n', kMaximumNameLength + 1, base::core::TextEncoding::utf8());
        in->close();
    } catch (const base::core::IOException&) {
        name = String();
    }
    if (!isSelectorName(name))
        name = String("studio");
    return String("/resources/splash-vantor-") + name + String(".png");
}

int32_t getPrimaryMonitorDpi()
{
    initXlibThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return DEFAULT_DPI;
    int32_t dpi = DEFAULT_DPI;
    if (const std::optional<int32_t> resource = resourceDpi(display)) {
        dpi = *resource;
    } else {
        const int screen = DefaultScreen(display);
        const int millimetres = DisplayWidthMM(display, screen);
        if (millimetres > 0)
            dpi = static_cast<int32_t>(std::lround(DisplayWidth(display, screen) * 25.4 / millimetres));
    }
    XCloseDisplay(display);
    return dpi > 0 ? dpi : DEFAULT_DPI;
}

SplashRect splashWindowRect(int32_t imageWidth, int32_t imageHeight, int32_t dpi, const SplashRect& monitor)
{
    auto side = [dpi](int32_t pixels) {
        const int64_t scaled = int64_t{pixels} * dpi / SPLASH_SCALE_DENOMINATOR;
        return static_cast<int32_t>(std::clamp<int64_t>(scaled, 1, kMaximumSide));
    };
    SplashRect rect;
    rect.width = side(imageWidth);
    rect.height = side(imageHeight);
    rect.x = monitor.x + monitor.width / 2 - rect.width / 2;
    rect.y = monitor.y + monitor.height / 2 - rect.height / 2;
    return rect;
}

// ---------------------------------------------------------------- SplashScreen

SplashScreen::SplashScreen() : mWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SplashScreen::~SplashScreen()
{
    close();
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    if (mImage)
        cairo_surface_destroy(mImage);
}

uint64_t SplashScreen::startSplashScreen(const String& imagePath, int32_t dpi)
{
    if (mThread)
        return ownerWindow();
    initXlibThreads();
    cairo_surface_t* image = cairo_image_surface_create_from_png(imagePath.toStdString().c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        showMessageBox(String("Error"), String("Could not load splash screen image."));
        return 0;
    }
    mImage = image;
    mDpi = dpi;
    mRunning.store(true, std::memory_order_release);
    mThread.reset(new base::core::LambdaThread([this] { runSplashThread(); }, SPLASH_THREAD_NAME, 4));
    mThread->start();
    mStarted.wait();
    return ownerWindow();
}

void SplashScreen::runSplashThread()
{
    bool released = false;
    auto releaseStart = [this, &released](uint64_t owner) {
        if (released)
            return;
        mOwner.store(owner, std::memory_order_release);
        released = true;
        mStarted.release();
    };
    try {
        SplashSession session;
        if (mWakeFd >= 0 && createSplashWindows(session, mImage, mDpi)) {
            releaseStart(session.owner);
            const int connection = ConnectionNumber(session.display);
            for (bool done = false; !done;) {
                while (!done && XPending(session.display) > 0) {
                    XEvent event;
                    XNextEvent(session.display, &event);
                    done = splashWindowProc(session, event);
                }
                if (done)
                    break;
                pollfd waits[2] = {{connection, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                    break;
                if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLHUP)) != 0)
                    break;
            }
        }
        // The session's end destroys both windows.
    } catch (...) {
        // Nothing may keep the main thread waiting.
    }
    releaseStart(0);
    mRunning.store(false, std::memory_order_release);
}

void SplashScreen::close()
{
    if (!mThread)
        return;
    if (mRunning.load(std::memory_order_acquire) && mWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
    }
    mThread->join();
    mThread = nullptr;
}

} // namespace launcher
