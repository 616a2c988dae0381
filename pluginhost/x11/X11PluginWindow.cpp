/*
 * Makes and runs the X11 window that holds a plug-in's editor. install registers create, which
 * opens the loop's display, builds the object and lets open make the server's window. The display
 * handler then looks up the window an event belongs to among the host's instances and passes the
 * event to handleEvent, from where moves, sizes, keys and close requests reach the instance. mX,
 * mY, mSeenWidth and mSeenHeight hold what the next ConfigureNotify is compared with, to tell a
 * real change from a repeat. The trap variables and the window count are plain globals without a
 * lock, so everything here depends on a single thread.
 */
#include "pluginhost/x11/X11PluginWindow.h"

#include "base/core/system/Report.h"
#include "base/core/system/SystemUtilities.h"
#include "dpi-hook/DpiHook.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/x11/X11WorkArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cmath>
#include <string>

namespace pluginhost::x11 {

using base::core::Rect;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Handed to the server as a raw pixel value, without a colormap lookup; on a 24-bit TrueColor
// visual it is 0xC0 in each channel.
constexpr unsigned long BACKGROUND_GREY = 0xC0C0C0;

// Windows alive, for the work-area provider's display.
int gWindows = 0;

// An error of the display's requests from serial on, while a creation is
// checked; others go to the handler that was there before.
Display* gTrapDisplay = nullptr;
// Taken from NextRequest just before the guarded requests. A late error of an older request has a
// lower serial and so still goes to the previous handler.
unsigned long gTrapSerial = 0;
bool gTrapped = false;
// Holds one handler only, so traps must not be nested: a second XSetErrorHandler(trapError) would
// store trapError as its own predecessor, and an error it passes on would recurse without end.
XErrorHandler gPreviousHandler = nullptr;

// Xlib calls this while it reads replies or events, and ignores the result. It only sets gTrapped;
// the code that set the trap reads that flag after an XSync, when every error of its requests has
// arrived.
int trapError(Display* display, XErrorEvent* error)
{
    if (display == gTrapDisplay && error->serial >= gTrapSerial) {
        gTrapped = true;
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

// False lets the server create a name it does not know yet, so setting a property works even when
// no other client has used the name before.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Turns position and size into edges. The sums are made in 64 bits, where they cannot overflow,
// and narrowed afterwards.
Rect rectOf(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return Rect{x, y, static_cast<int32_t>(int64_t{x} + width), static_cast<int32_t>(int64_t{y} + height)};
}

// The window's top-left corner on the screen; false when it is gone.
bool screenPosition(Display* display, Window window, int32_t& x, int32_t& y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // The server is asked for the place relative to the root, since under a window manager the
    // window may sit inside a frame. On failure x and y keep the caller's values. A window that is
    // gone also raises an error through the current handler, which is why open traps this call for
    // the parent.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

// _MOTIF_WM_HINTS: functions and decorations a window manager offers.
void setMotifHints(Display* display, Window window, bool resizable, bool maximizable)
{
    constexpr long FUNCTIONS = 1L << 0, DECORATIONS = 1L << 1;
    constexpr long F_RESIZE = 1L << 1, F_MOVE = 1L << 2, F_MINIMIZE = 1L << 3, F_MAXIMIZE = 1L << 4, F_CLOSE = 1L << 5;
    constexpr long D_BORDER = 1L << 1, D_RESIZEH = 1L << 2, D_TITLE = 1L << 3, D_MENU = 1L << 4, D_MINIMIZE = 1L << 5,
                   D_MAXIMIZE = 1L << 6;
    long functions = F_MOVE | F_CLOSE;
    long decorations = D_BORDER | D_TITLE | D_MENU;
    if (resizable) {
        functions |= F_RESIZE;
        decorations |= D_RESIZEH;
    }
    if (maximizable) {
        functions |= F_MINIMIZE | F_MAXIMIZE;
        decorations |= D_MINIMIZE | D_MAXIMIZE;
    }
    // The first field says which of the following ones count, here functions and decorations; the
    // last two stay zero and are not flagged. Xlib takes format 32 data as an array of long, also
    // where long has 64 bits, so the element type must not become int32_t.
    const long hints[5] = {FUNCTIONS | DECORATIONS, functions, decorations, 0, 0};
    const Atom motif = atom(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    5);
}

// The editor window of the event's window among the host's instances, in
// creation order.
SmartPtr<PluginInstance> ownerOf(PluginHost& host, uint64_t window, X11PluginWindow*& found)
{
    for (const auto& instance : host.getInstances().getObjects()) {
        PluginWindow* candidate = instance->getWindow();
        if (candidate != nullptr && candidate->getNativeHandle() == window) {
            // A match of another window class is not accepted; the search goes on and ends with a
            // null instance and a null found.
            found = dynamic_cast<X11PluginWindow*>(candidate);
            if (found != nullptr)
                return instance;
        }
    }
    found = nullptr;
    return {};
}

} // namespace

// Registering opens no display. The provider answers false until create has set a display for it.
void X11PluginWindow::install()
{
    PluginWindow::setFactory(&X11PluginWindow::create);
    base::core::setMonitorWorkAreaProvider(&findMonitorWorkArea);
}

// Only stores its arguments. Everything that talks to the server is in open, which can report
// failure with its result, so that create can return null.
X11PluginWindow::X11PluginWindow(PluginHost& host, PluginInstance& instance, uint64_t parent, int32_t width,
                                 int32_t height)
    : PluginWindow(width, height), mHost(host), mInstance(instance), mParent(parent)
{
}

std::unique_ptr<PluginWindow> X11PluginWindow::create(PluginHost& host, PluginInstance& instance, uint64_t parent,
                                                      int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* display = nullptr;
    try {
        display = host.getLoop().openDisplay();
    } catch (const base::core::Exception& e) {
        base::core::report(String("PluginHost: No display for the editor window: ") + e.getMessage());
        return {};
    }
    // The constructor is private, which std::make_unique could not reach. The display for the work
    // area is set before open runs, because open already moves its rectangle into the monitor's
    // work area.
    std::unique_ptr<X11PluginWindow> window(new X11PluginWindow(host, instance, parent, width, height));
    if (getWorkAreaDisplay() == nullptr || gWindows == 0)
        setWorkAreaDisplay(display);
    // Counted before open, since the destructor counts down for a refused window too. Counting
    // only after success would let the number fall below the windows alive.
    ++gWindows;
    if (!window->open(x, y))
        return {};
    PluginHost* owner = &host;
    // Captures the host and not the window, so the handler serves all of the host's windows and
    // never holds a pointer to a destroyed one: an event that arrives late finds no owner and is
    // dropped. held keeps the instance referenced while handleEvent runs, as a close request
    // destroys the window in the middle of it.
    host.getLoop().setDisplayHandler([owner](const XEvent& event) {
        X11PluginWindow* target = nullptr;
        const SmartPtr<PluginInstance> held = ownerOf(*owner, event.xany.window, target);
        if (target != nullptr)
            target->handleEvent(event);
    });
    return window;
}

bool X11PluginWindow::open(int32_t x, int32_t y)
{
    Display* display = mHost.getLoop().getDisplay();
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    // Asked once, here. The Motif hints, the size hints and onConfigure all go by this value for
    // the window's whole life.
    mResizable = mInstance.canResizeEditor();
    String vendor;
    mInstance.getVendor(vendor);
    // The comparison is exact: "roland" or a VST 3 plug-in gives an owned utility window.
    // mTopLevel decides the transient hint, the window type and the minimize and maximize buttons
    // below.
    mTopLevel = mInstance.getApiKind() == PluginApi::VST2 && vendor == String("Roland");

    // At 0.8 / 0.4 of the parent's free space when no position is given.
    XWindowAttributes parentAttributes;
    int32_t parentX = 0, parentY = 0;
    // Only x decides, so a given y is replaced as well. For a parent of 1000 x 800 at (100, 50)
    // and an editor of 200 x 100 this gives x = 100 + 800 * 0.8 = 740 and y = 50 + 700 * 0.4 =
    // 330. An editor larger than its parent gets the parent's corner, because the free space is
    // held at 0 or more. If the parent cannot be read, x and y stay as passed.
    if (x == 0 && width >= 1 && height >= 1 && mParent != 0) {
        gTrapDisplay = display;
        gTrapSerial = NextRequest(display);
        gTrapped = false;
        gPreviousHandler = XSetErrorHandler(trapError);
        const bool known = XGetWindowAttributes(display, static_cast<Window>(mParent), &parentAttributes) != 0 &&
                           screenPosition(display, static_cast<Window>(mParent), parentX, parentY);
        // Waits until the server has handled the requests, so that their errors arrive while
        // trapError is still installed. Restored earlier, the previous handler would get them, and
        // Xlib's default one ends the process.
        XSync(display, False);
        XSetErrorHandler(gPreviousHandler);
        gTrapDisplay = nullptr;
        if (known && !gTrapped) {
            x = parentX + static_cast<int32_t>(std::max(0.0, (parentAttributes.width - width) * 0.8));
            y = parentY + static_cast<int32_t>(std::max(0.0, (parentAttributes.height - height) * 0.4));
        }
    }
    // The rectangle is corrected before the window exists, so it is created at its final place and
    // mX and mY match it from the start.
    Rect rect = rectOf(x, y, width, height);
    base::core::moveRectIntoMonitorWorkArea(rect);
    mX = rect.left;
    mY = rect.top;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BACKGROUND_GREY;
    // Asks for ConfigureNotify and the keys. ClientMessage needs no mask; it is delivered
    // regardless.
    attributes.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    gTrapDisplay = display;
    gTrapSerial = NextRequest(display);
    gTrapped = false;
    gPreviousHandler = XSetErrorHandler(trapError);
    // Xlib picks the window id on the client's side and returns it at once, so a nonzero result
    // does not mean the server accepted the window. A width of 0, for instance, comes back as an
    // error only with the XSync below.
    const Window window = XCreateWindow(display, DefaultRootWindow(display), mX, mY, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWEventMask, &attributes);
    XSync(display, False);
    const bool refused = gTrapped || window == 0;
    XSetErrorHandler(gPreviousHandler);
    gTrapDisplay = nullptr;
    if (refused) {
        base::core::report(String("PluginHost: The X server refused the editor window of ") + String::valueOf(width) +
                           String(" x ") + String::valueOf(height));
        return false;
    }
    // Set only after the server accepted the window. For a refused one it stays 0, and the
    // destructor then neither destroys a window nor queues the closed notification.
    mWindow = window;
    // Starts at the requested size, so the first ConfigureNotify that repeats it is not taken for
    // a resize.
    mSeenWidth = width;
    mSeenHeight = height;

    // With this protocol set, a window manager sends a message when the user closes the window,
    // which handleEvent turns into closeEditor. Without it, window managers usually cut the
    // client's whole connection.
    Atom deleteWindow = atom(display, "WM_DELETE_WINDOW");
    XSetWMProtocols(display, window, &deleteWindow, 1);
    if (!mTopLevel && mParent != 0)
        XSetTransientForHint(display, window, static_cast<Window>(mParent));
    const Atom type = atom(display, mTopLevel ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_UTILITY");
    XChangeProperty(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    setMotifHints(display, window, mResizable, mTopLevel);
    XClassHint classHint;
    char name[] = "vantor-plugin-editor";
    char className[] = "vst3window";
    classHint.res_name = name;
    classHint.res_class = className;
    XSetClassHint(display, window, &classHint);
    setFixedSizeHints(width, height);

    // Checked when the window opens and again at each tick. An instance that needs no idle now
    // gets no timer from this window later. The callback holds the instance and not the window,
    // and the destructor removes the timer.
    if (mInstance.needsEditorIdle()) {
        PluginInstance* instance = &mInstance;
        mIdleTimer = mHost.getLoop().addTimer(IDLE_INTERVAL_MILLIS, [instance](int32_t) {
            // The instance may close the editor inside: nothing after.
            if (instance->needsEditorIdle())
                instance->editorIdle();
        });
    }
    return true;
}

X11PluginWindow::~X11PluginWindow()
{
    // Goes first, so that no tick reaches the instance for a window that is being taken down.
    if (mIdleTimer != 0)
        mHost.getLoop().remove(mIdleTimer);
    Display* display = mHost.getLoop().getDisplay();
    const bool existed = mWindow != 0;
    if (existed && display != nullptr) {
        // The server destroys the children too, and with them a view the editor placed inside. The
        // flush sends the request now instead of with the next traffic on the connection.
        XDestroyWindow(display, static_cast<Window>(mWindow));
        XFlush(display);
    }
    mWindow = 0;
    if (--gWindows == 0)
        setWorkAreaDisplay(nullptr);
    // Not for a window the server refused, nor while the instance itself is
    // being destroyed.
    if (existed && mInstance.getRefCount() > 0)
        mInstance.queueNotification(base::core::makeRef<PluginWindowClosedNotification>());
}

void X11PluginWindow::setFixedSizeHints(int32_t width, int32_t height)
{
    Display* display = mHost.getLoop().getDisplay();
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // Marks the position as wanted by user and program; many window managers otherwise choose a
    // place of their own when the window is mapped.
    hints->flags = USPosition | PPosition | PSize;
    hints->x = mX;
    hints->y = mY;
    hints->width = width;
    hints->height = height;
    // Equal minimum and maximum sizes are how a window manager learns that a window cannot be
    // resized. They must follow each size the host sets.
    if (!mResizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
    }
    XSetWMNormalHints(display, static_cast<Window>(mWindow), hints);
    XFree(hints);
}

void X11PluginWindow::show()
{
    if (mWindow == 0)
        return;
    Display* display = mHost.getLoop().getDisplay();
    XMapRaised(display, static_cast<Window>(mWindow));
    XFlush(display);
}

void X11PluginWindow::hide()
{
    if (mWindow == 0)
        return;
    Display* display = mHost.getLoop().getDisplay();
    XUnmapWindow(display, static_cast<Window>(mWindow));
    XFlush(display);
}

void X11PluginWindow::activate()
{
    if (mWindow == 0)
        return;
    Display* display = mHost.getLoop().getDisplay();
    const Window root = DefaultRootWindow(display);
    XRaiseWindow(display, static_cast<Window>(mWindow));
    // A window manager activates on request; without one the focus is set
    // directly, which needs a viewable window.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = static_cast<Window>(mWindow);
    request.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    request.xclient.format = 32;
    // In the EWMH protocol, 2 marks the request as a direct user action. It goes to the root
    // window with the two substructure masks because that is where a window manager listens.
    request.xclient.data.l[0] = 2;
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XWindowAttributes attributes;
    // Setting the focus to a window that is not viewable is a protocol error, so the map state is
    // asked first. A window that was never shown is only raised and requested.
    if (XGetWindowAttributes(display, static_cast<Window>(mWindow), &attributes) != 0 &&
        attributes.map_state == IsViewable)
        XSetInputFocus(display, static_cast<Window>(mWindow), RevertToParent, CurrentTime);
    XFlush(display);
}

void X11PluginWindow::setTitle(const String& title)
{
    if (mWindow == 0)
        return;
    Display* display = mHost.getLoop().getDisplay();
    const std::string utf8 = title.toStdString();
    // Written as UTF-8 with its length in bytes. XStoreName below sets the older WM_NAME for
    // window managers that do not read _NET_WM_NAME.
    XChangeProperty(display, static_cast<Window>(mWindow), atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XStoreName(display, static_cast<Window>(mWindow), utf8.c_str());
    XFlush(display);
}

void X11PluginWindow::place(int32_t x, int32_t y, int32_t width, int32_t height, bool resize)
{
    if (mWindow == 0)
        return;
    Display* display = mHost.getLoop().getDisplay();
    Rect rect = rectOf(x, y, width, height);
    base::core::moveRectIntoMonitorWorkArea(rect);
    // Stored before the server moves the window. The ConfigureNotify that follows then finds the
    // window where mX and mY say, and the host's own move is not reported to the instance as the
    // user's.
    mX = rect.left;
    mY = rect.top;
    if (resize) {
        // The hints change before the resize, since a window manager that still saw the old fixed
        // minimum and maximum could hold the window to the old size.
        setFixedSizeHints(width, height);
        XMoveResizeWindow(display, static_cast<Window>(mWindow), mX, mY, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    } else {
        XMoveWindow(display, static_cast<Window>(mWindow), mX, mY);
    }
    XFlush(display);
}

void X11PluginWindow::setPosition(int32_t x, int32_t y) { place(x, y, getWidth(), getHeight(), false); }

void X11PluginWindow::setSize(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return;
    storeSize(width, height);
    place(mX, mY, width, height, true);
}

float X11PluginWindow::getScaleFactor() const
{
    // The factor is 1 / 96, so 144 dpi gives 1.5 and 96 dpi gives 1.
    return static_cast<float>(getDPIForWindow(static_cast<DpiWindowHandle>(mWindow))) * 0.010416667f;
}

bool X11PluginWindow::isEditorAttached() const
{
    if (mWindow == 0)
        return false;
    if (isEditorAttachedMarked())
        return true;
    Display* display = mHost.getLoop().getDisplay();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    // Any child counts as the editor's view, whoever made it. Xlib allocates the list of children,
    // so it is freed even though only the count is used.
    const bool has =
        XQueryTree(display, static_cast<Window>(mWindow), &root, &parent, &children, &count) != 0 && count > 0;
    if (children != nullptr)
        XFree(children);
    return has;
}

// ---- events

void X11PluginWindow::handleEvent(const XEvent& event)
{
    Display* display = mHost.getLoop().getDisplay();
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.window == static_cast<Window>(mWindow))
            onConfigure(event.xconfigure.width, event.xconfigure.height);
        return;
    case ClientMessage:
        if (event.xclient.message_type == atom(display, "WM_PROTOCOLS") && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == atom(display, "WM_DELETE_WINDOW")) {
            // Destroys this window.
            mInstance.closeEditor();
        }
        return;
    case KeyPress: onKey(event, true); return;
    case KeyRelease: onKey(event, false); return;
    default: return;
    }
}

void X11PluginWindow::onConfigure(int32_t width, int32_t height)
{
    Display* display = mHost.getLoop().getDisplay();
    int32_t x = mX, y = mY;
    // The event's own x and y are not used, since they can be relative to a window manager's
    // frame. If the window is already gone, nothing is recorded or reported.
    if (!screenPosition(display, static_cast<Window>(mWindow), x, y))
        return;
    const bool moved = x != mX || y != mY;
    const bool sized = width != mSeenWidth || height != mSeenHeight;
    // Recorded before the checks below that return early, so a repeat of the same event does not
    // ask the editor about the same size again.
    mSeenWidth = width;
    mSeenHeight = height;
    if (moved) {
        Rect rect = rectOf(x, y, width, height);
        base::core::keepRectOnMonitor(rect);
        // Takes the place the server reported even if it is about to be undone. The event of the
        // corrective move then differs from mX and mY, counts as a move and reports the final
        // place, also when that is where the window stood before.
        mX = x;
        mY = y;
        if (rect.left != x || rect.top != y) {
            // Put back; the move that follows reports the place.
            XMoveWindow(display, static_cast<Window>(mWindow), rect.left, rect.top);
            XFlush(display);
        } else {
            mInstance.onWindowMoved(x, y);
        }
    }
    if (!sized || !mResizable)
        return;
    // With an editor that takes multiples of 50, a drag to 420 x 330 is answered with a resize to
    // 400 x 300 and no report. The event for 400 x 300 then passes unchanged and is stored and
    // reported. A constraint result below 1 is ignored, and the dragged size is used.
    int32_t accepted[2] = {width, height};
    if (mInstance.checkEditorSizeConstraint(accepted[0], accepted[1]) &&
        (accepted[0] != width || accepted[1] != height) && accepted[0] >= 1 && accepted[1] >= 1) {
        // The size the editor takes; its own ConfigureNotify reports it.
        XResizeWindow(display, static_cast<Window>(mWindow), static_cast<unsigned>(accepted[0]),
                      static_cast<unsigned>(accepted[1]));
        XFlush(display);
        return;
    }
    storeSize(width, height);
    mInstance.onWindowResized(width, height);
}

void X11PluginWindow::onKey(const XEvent& event, bool down)
{
    XKeyEvent key = event.xkey;
    char text[8] = {};
    KeySym typed = NoSymbol;
    const int length = XLookupString(&key, text, sizeof text, &typed, nullptr);
    // Only a single byte counts as a character; dead keys, function keys and longer results give
    // 0. The cast keeps bytes above 127 positive.
    const int32_t character = length == 1 ? static_cast<unsigned char>(text[0]) : 0;
    const KeySym base = XLookupKeysym(&key, 0);
    // The keysym with modifiers applied comes first, so the keypad's 7 gives 0x24 (Home) without
    // Num Lock and 0x67 with it. If it has no code, the unshifted key decides: on a US layout
    // Shift+1 types an exclamation mark, which is not listed, and falls back to 1, code 0x31.
    int32_t keyCode = virtualKeyOf(typed);
    if (keyCode == 0)
        keyCode = virtualKeyOf(base);
    // X reports the state just before the event, so pressing Shift alone does not yet carry 0x1,
    // while releasing it does. Mod1, usually Alt, is 0x8; bit 0x4 is not set here.
    int32_t modifiers = 0;
    if ((key.state & ShiftMask) != 0)
        modifiers |= 0x1;
    if ((key.state & ControlMask) != 0)
        modifiers |= 0x2;
    if ((key.state & Mod1Mask) != 0)
        modifiers |= 0x8;
    mInstance.editorKeyFromWindow(down, character, keyCode, modifiers);
}

int32_t X11PluginWindow::virtualKeyOf(unsigned long keysym) noexcept
{
    // Both letter cases give the capital's code, because a virtual key names the key and not the
    // character. The ranges work by offset since these keysyms are consecutive: F5 gives 0x70 + 4
    // = 0x74.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<int32_t>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<int32_t>('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<int32_t>('0' + (keysym - XK_0));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<int32_t>(0x60 + (keysym - XK_KP_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<int32_t>(0x70 + (keysym - XK_F1));
    struct Pair {
        unsigned long keysym;
        int32_t key;
    };
    // Several keysyms may share a code: left and right modifiers, the keypad's navigation keys and
    // their main counterparts, and Tab with XK_ISO_Left_Tab, which Shift+Tab usually produces.
    static constexpr Pair KEYS[] = {
        {XK_BackSpace, 0x08},    {XK_Tab, 0x09},          {XK_ISO_Left_Tab, 0x09}, {XK_Clear, 0x0C},
        {XK_Return, 0x0D},       {XK_KP_Enter, 0x0D},     {XK_Shift_L, 0x10},      {XK_Shift_R, 0x10},
        {XK_Control_L, 0x11},    {XK_Control_R, 0x11},    {XK_Alt_L, 0x12},        {XK_Alt_R, 0x12},
        {XK_Pause, 0x13},        {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},       {XK_space, 0x20},
        {XK_Prior, 0x21},        {XK_Next, 0x22},         {XK_End, 0x23},          {XK_Home, 0x24},
        {XK_Left, 0x25},         {XK_Up, 0x26},           {XK_Right, 0x27},        {XK_Down, 0x28},
        {XK_Select, 0x29},       {XK_Print, 0x2A},        {XK_Execute, 0x2B},      {XK_Insert, 0x2D},
        {XK_Delete, 0x2E},       {XK_Help, 0x2F},         {XK_KP_Multiply, 0x6A},  {XK_KP_Add, 0x6B},
        {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D},  {XK_KP_Decimal, 0x6E},   {XK_KP_Divide, 0x6F},
        {XK_KP_Home, 0x24},      {XK_KP_Left, 0x25},      {XK_KP_Up, 0x26},        {XK_KP_Right, 0x27},
        {XK_KP_Down, 0x28},      {XK_KP_Prior, 0x21},     {XK_KP_Next, 0x22},      {XK_KP_End, 0x23},
        {XK_KP_Insert, 0x2D},    {XK_KP_Delete, 0x2E},    {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},
        {XK_semicolon, 0xBA},    {XK_equal, 0xBB},        {XK_comma, 0xBC},        {XK_minus, 0xBD},
        {XK_period, 0xBE},       {XK_slash, 0xBF},        {XK_grave, 0xC0},        {XK_bracketleft, 0xDB},
        {XK_backslash, 0xDC},    {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},
    };
    for (const Pair& pair : KEYS)
        if (pair.keysym == keysym)
            return pair.key;
    return 0;
}

} // namespace pluginhost::x11
