// Natives of the drivers' class KitTestNatives.
//
// Windows for the kit, until its window natives exist: createWindow makes a
// plain top-level X window on the kit's connection with a titled window's
// record (event thread only, like window creation), setSizeHints and
// addCaptionArea fill the record as the window natives will.
//
// Everything else plays the other X clients on a connection of its own
// (the driver's main thread): input through XTest, the window manager (state
// properties, close requests, moves, an observer of the requests sent to the
// root window), the focus, resources and monitors, and a clipboard owner on
// a thread of its own.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using namespace ui::win32_window_kit;

namespace {

int gOtherErrors = 0;

// Errors of the other client's requests (a window that went away) are counted, not fatal.
int countError(Display*, XErrorEvent*)
{
    ++gOtherErrors;
    return 0;
}

Display* other()
{
    // Opened on first use and kept for the life of the process. The display name is null, so Xlib
    // takes it from DISPLAY, and the error handler is in place before the first request goes out.
    static Display* display = [] {
        XSetErrorHandler(countError);
        return XOpenDisplay(nullptr);
    }();
    return display;
}

Window root() { return DefaultRootWindow(other()); }

// False makes the server create an atom that does not exist yet, so the answer can be used at
// once.
Atom atom(const char* name) { return XInternAtom(other(), name, False); }

std::string javaString(JNIEnv* env, jstring text)
{
    // A null string becomes an empty one, because GetStringUTFChars must not be called on null.
    if (!text)
        return {};
    // The characters belong to the JVM until they are released, so they are copied first. The
    // bytes are Java's modified UTF-8.
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars ? chars : "";
    if (chars)
        env->ReleaseStringUTFChars(text, chars);
    return out;
}

std::vector<std::string> javaStrings(JNIEnv* env, jobjectArray array)
{
    std::vector<std::string> out;
    // A null array gives an empty list, since the test on array comes before its length is asked
    // for.
    for (jsize i = 0; array && i < env->GetArrayLength(array); ++i) {
        auto text = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(javaString(env, text));
        // Local references would otherwise pile up until the native returns, one for each element.
        env->DeleteLocalRef(text);
    }
    return out;
}

// Bytes of a Java byte array (the values, as a selection carries them).
std::string javaBytes(JNIEnv* env, jbyteArray array)
{
    // The string is sized first and then filled in place, so zero bytes in the data are kept.
    std::string out(static_cast<size_t>(env->GetArrayLength(array)), '\0');
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
}

// ---------------------------------------------------------------- the clipboard owner

struct Offer {
    // The name of the target as text; serve turns it into an atom on its own connection.
    std::string target;
    std::string data;
};

// Owns CLIPBOARD for as long as the object lives. All X work happens in serve on the object's
// thread and connection, so requests are answered while the driver's thread is busy or blocked.
// The offers are not changed after construction, and the stop flag and the promise are what the
// two threads signal each other with.
class ClipboardOwner {
public:
    ClipboardOwner(std::vector<Offer> offers, bool answer) : mOffers(std::move(offers)), mAnswer(answer)
    {
        // The future is taken before the thread starts, and the wait below holds the caller until
        // the selection is owned. A test can therefore ask for the clipboard right after the
        // constructor returns.
        std::future<void> ready = mOwned.get_future();
        mThread = std::thread([this] { serve(); });
        ready.wait();
    }
    ~ClipboardOwner()
    {
        // serve looks at the flag between polls of at most 10 ms, so the join is short. The thread
        // must be finished before the members it uses are destroyed.
        mStop.store(true);
        mThread.join();
    }

private:
    // Data above this many bytes goes out in pieces by the INCR protocol. 40000 bytes take pieces
    // of 16384, 16384 and 7232, then an empty one that marks the end.
    static constexpr size_t kChunk = 16384;

    // One INCR transfer under way. The requestor and property together identify it, and the data
    // is a copy with sent as the position of the next piece.
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        size_t sent = 0;
    };

    void serve()
    {
        Display* x = XOpenDisplay(nullptr);
        // Never mapped; a selection needs a window as its owner, and the requests arrive there.
        const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
        const Atom targets = XInternAtom(x, "TARGETS", False);
        const Atom incr = XInternAtom(x, "INCR", False);
        std::vector<Atom> offered;
        for (const Offer& o : mOffers)
            offered.push_back(XInternAtom(x, o.target.c_str(), False));
        XSetSelectionOwner(x, clipboard, window, CurrentTime);
        // Waits until the server has handled the ownership request. Signalling before this would
        // let the constructor return too early.
        XSync(x, False);
        mOwned.set_value();
        std::vector<Transfer> transfers;
        while (!mStop.load()) {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                // With mAnswer false the request is still taken off the queue but gets no reply,
                // so the requestor has to run into its own time-out.
                if (e.type == SelectionRequest && mAnswer) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    // A reply repeats the request's selection, target and time, so that the
                    // requestor can match it to what it asked for.
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = r.property;
                    // The size of the list stands for not found. If a target is offered twice, the
                    // later offer wins.
                    size_t found = mOffers.size();
                    for (size_t i = 0; i < offered.size(); ++i) {
                        if (offered[i] == r.target)
                            found = i;
                    }
                    if (r.target == targets) {
                        // TARGETS lists itself first and then the offers. The elements are long
                        // because Xlib takes items of format 32 as longs, even where a long has 64
                        // bits.
                        std::vector<long> list{static_cast<long>(targets)};
                        for (Atom a : offered)
                            list.push_back(static_cast<long>(a));
                        XChangeProperty(x, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()),
                                        static_cast<int>(list.size()));
                    } else if (found == mOffers.size()) {
                        // A property of None tells the requestor that the target is refused.
                        reply.xselection.property = None;
                    } else if (mOffers[found].data.size() > kChunk) {
                        // Deletions of the property drive the transfer, so they must be selected
                        // before the INCR property is written, or the first one could be missed.
                        XSelectInput(x, r.requestor, PropertyChangeMask);
                        // The INCR property carries the total size and no data; the first piece
                        // goes out when the requestor deletes it.
                        const long size = static_cast<long>(mOffers[found].data.size());
                        XChangeProperty(x, r.requestor, r.property, incr, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        transfers.push_back({r.requestor, r.property, r.target, mOffers[found].data});
                    } else {
                        const std::string& data = mOffers[found].data;
                        XChangeProperty(x, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
                    }
                    // Sent after the property is written, because the requestor reads the property
                    // as soon as this event arrives.
                    XSendEvent(x, r.requestor, False, NoEventMask, &reply);
                } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                    // A deleted property means that the requestor has taken the last piece and
                    // wants the next.
                    for (auto t = transfers.begin(); t != transfers.end(); ++t) {
                        // Other properties of the same window also report deletions here, so both
                        // the window and the atom must match.
                        if (t->requestor != e.xproperty.window || t->property != e.xproperty.atom)
                            continue;
                        // Once everything is sent this is 0, and the write below leaves an empty
                        // property, which is the end mark of INCR. A last piece of exactly 16384
                        // bytes is followed by that empty one too.
                        const size_t n = std::min(kChunk, t->data.size() - t->sent);
                        XChangeProperty(x, t->requestor, t->property, t->type, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(t->data.data() + t->sent),
                                        static_cast<int>(n));
                        t->sent += n;
                        if (n == 0)
                            transfers.erase(t);
                        // Leaving the loop is required after erase, which makes the iterator
                        // invalid.
                        break;
                    }
                }
                XFlush(x);
            }
            // The time-out lets the loop look at mStop even when no event comes.
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        XCloseDisplay(x);
    }

    std::vector<Offer> mOffers;
    bool mAnswer;
    std::atomic<bool> mStop{false};
    std::promise<void> mOwned;
    std::thread mThread;
};

// At most one owner at a time, made by ownClipboard and ended by releaseClipboard or by the next
// ownClipboard.
std::unique_ptr<ClipboardOwner> gClipboardOwner;
// Made by the first focusElsewhere and used again by later calls.
Window gOtherWindow = 0;

} // namespace

extern "C" {

// ---------------------------------------------------------------- the kit's windows (event thread)

JNIEXPORT jlong JNICALL Java_KitTestNatives_createWindow(JNIEnv* env, jclass, jobject handle, jint x, jint y,
                                                         jint width, jint height)
{
    NativeDisplay* display = kit().display.load();
    Display* connection = display->connection();
    // The background is the one attribute set, as CWBackPixel says; the rest keeps the server's
    // defaults.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(connection, DefaultScreen(connection));
    // The window stays unmapped, so a test decides when it appears by calling map.
    const Window window =
        XCreateWindow(connection, display->root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    auto record = std::make_unique<NativeWindow>();
    record->window = window;
    record->windowKind = WINDOW_TITLED;
    // The handle passed in is a local reference that ends with this call, while the record needs
    // it for longer.
    record->javaHandle = env->NewGlobalRef(handle);
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    // The Java object learns its window id before the record is attached, so the id is in place
    // once the kit can find the window.
    env->SetLongField(handle, java().windowId, static_cast<jlong>(window));
    // The record is moved away here, so the lines below use the local window and not the record.
    display->attach(std::move(record));
    XFlush(connection);
    return static_cast<jlong>(window);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setSizeHints(JNIEnv*, jclass, jlong window, jint minWidth, jint minHeight,
                                                        jint maxWidth, jint maxHeight)
{
    // The window must already be attached through createWindow, since the result of find is used
    // directly.
    NativeWindow* record = kit().display.load()->find(static_cast<XId>(window));
    record->minWidth = minWidth;
    record->minHeight = minHeight;
    record->maxWidth = maxWidth;
    record->maxHeight = maxHeight;
    // Set last, with the four limits already in the record.
    record->sizeHintsSet = true;
}

JNIEXPORT void JNICALL Java_KitTestNatives_addCaptionArea(JNIEnv*, jclass, jlong window, jint key, jint x, jint y,
                                                          jint width, jint height)
{
    NativeWindow* record = kit().display.load()->find(static_cast<XId>(window));
    // Stored as edges and not as a size: x = 10 with a width of 30 gives a right edge of 40.
    record->captionAreas.push_back({key, x, y, x + width, y + height});
}

// An internal drag as drag and drop will set it.
JNIEXPORT void JNICALL Java_KitTestNatives_setDragState(JNIEnv*, jclass, jint state) { kit().dragState = state; }

// The kit's own message window takes CLIPBOARD, as copying inside the application will.
JNIEXPORT void JNICALL Java_KitTestNatives_ownClipboardHere(JNIEnv*, jclass)
{
    NativeDisplay* display = kit().display.load();
    XSetSelectionOwner(display->connection(), display->atoms().clipboard, display->messageWindow(), CurrentTime);
    // On return the server has recorded the new owner, so another client that asks for the
    // selection is sent to the kit.
    XSync(display->connection(), False);
}

// ---------------------------------------------------------------- the other client

JNIEXPORT void JNICALL Java_KitTestNatives_map(JNIEnv*, jclass, jlong window)
{
    XMapWindow(other(), static_cast<Window>(window));
    // XSync returns after the server has processed the request, so its effects and events are on
    // their way before the driver goes on. The other natives of this client end the same way for
    // the same reason.
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_unmap(JNIEnv*, jclass, jlong window)
{
    XUnmapWindow(other(), static_cast<Window>(window));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_destroy(JNIEnv*, jclass, jlong window)
{
    XDestroyWindow(other(), static_cast<Window>(window));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_moveResize(JNIEnv*, jclass, jlong window, jint x, jint y, jint width,
                                                      jint height)
{
    XMoveResizeWindow(other(), static_cast<Window>(window), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_focus(JNIEnv*, jclass, jlong window)
{
    // X gives the focus only to a window that is viewable, so it has to be mapped first. If the
    // window later goes away, the focus reverts to the root under the pointer.
    XSetInputFocus(other(), static_cast<Window>(window), RevertToPointerRoot, CurrentTime);
    XSync(other(), False);
}

// Gives the focus to a window of the other client, away from the kit's.
JNIEXPORT void JNICALL Java_KitTestNatives_focusElsewhere(JNIEnv*, jclass)
{
    // The window lies at (1800, 1000) with 20 pixels a side, near the corner of a 1920 x 1080
    // screen and out of the way of windows near the origin.
    if (!gOtherWindow) {
        gOtherWindow = XCreateSimpleWindow(other(), root(), 1800, 1000, 20, 20, 0, 0, 0);
        XMapWindow(other(), gOtherWindow);
        XSync(other(), False);
    }
    XSetInputFocus(other(), gOtherWindow, RevertToPointerRoot, CurrentTime);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_key(JNIEnv*, jclass, jint keysym, jboolean press)
{
    // This finds the key and not the shift state: XK_a and XK_A give the same code, so a capital
    // needs Shift pressed by a call of its own.
    const KeyCode code = XKeysymToKeycode(other(), static_cast<KeySym>(keysym));
    XTestFakeKeyEvent(other(), code, press, CurrentTime);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_keycode(JNIEnv*, jclass, jint keycode, jboolean press)
{
    // Takes the key code as it is, for keys that are not looked up by keysym, such as the one
    // deadAcuteKeycode answers.
    XTestFakeKeyEvent(other(), static_cast<unsigned>(keycode), press, CurrentTime);
    XSync(other(), False);
}

// The server's key repeat: held keys repeat after delayMs every intervalMs.
JNIEXPORT void JNICALL Java_KitTestNatives_setAutoRepeat(JNIEnv*, jclass, jint delayMs, jint intervalMs)
{
    XkbSetAutoRepeatRate(other(), XkbUseCoreKbd, static_cast<unsigned>(delayMs), static_cast<unsigned>(intervalMs));
    XSync(other(), False);
}

// Puts dead_acute on a key code that has no symbols and answers it.
JNIEXPORT jint JNICALL Java_KitTestNatives_deadAcuteKeycode(JNIEnv*, jclass)
{
    int first = 0;
    int last = 0;
    // The codes that the server knows, both ends included, hence the + 1 in the count below.
    XDisplayKeycodes(other(), &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(other(), static_cast<KeyCode>(first), last - first + 1, &perCode);
    int free = 0;
    // Searches from the top down and stops at the first code found, with 0 meaning none so far.
    // The table has perCode entries a code: with first = 8 and perCode = 7, code 10 has entries 14
    // to 20.
    for (int code = last; code >= first && !free; --code) {
        bool none = true;
        for (int i = 0; i < perCode; ++i)
            none = none && map[(code - first) * perCode + i] == NoSymbol;
        if (none)
            free = code;
    }
    XFree(map);
    // The symbol goes on both the plain and the shifted level, so the state of Shift makes no
    // difference.
    KeySym dead[] = {XK_dead_acute, XK_dead_acute};
    XChangeKeyboardMapping(other(), free, 2, dead, 1);
    XSync(other(), False);
    return free;
}

JNIEXPORT void JNICALL Java_KitTestNatives_move(JNIEnv*, jclass, jint x, jint y)
{
    // The position is absolute on the screen, in root coordinates, and not relative to a window.
    XTestFakeMotionEvent(other(), DefaultScreen(other()), x, y, CurrentTime);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_button(JNIEnv*, jclass, jint button, jboolean press)
{
    XTestFakeButtonEvent(other(), static_cast<unsigned>(button), press, CurrentTime);
    XSync(other(), False);
}

// An exposure as the server sends them, count being the number that follow.
JNIEXPORT void JNICALL Java_KitTestNatives_expose(JNIEnv*, jclass, jlong window, jint x, jint y, jint width,
                                                  jint height, jint count)
{
    XEvent e{};
    e.xexpose.type = Expose;
    e.xexpose.window = static_cast<Window>(window);
    e.xexpose.x = x;
    e.xexpose.y = y;
    e.xexpose.width = width;
    e.xexpose.height = height;
    // Zero marks the last of a series. A receiver that gathers the rectangles can wait for it
    // before it paints.
    e.xexpose.count = count;
    // The mask limits delivery to clients that selected exposures on this window.
    XSendEvent(other(), static_cast<Window>(window), False, ExposureMask, &e);
    XSync(other(), False);
}

// Answers whether some client holds the pointer grab.
JNIEXPORT jboolean JNICALL Java_KitTestNatives_pointerGrabbed(JNIEnv*, jclass)
{
    // Finds out by trying: the grab fails with AlreadyGrabbed while another client, such as the
    // kit, holds the pointer. A grab that succeeds is given back at once, or it would take the
    // pointer from the windows under test.
    const int status =
        XGrabPointer(other(), root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(other(), CurrentTime);
    XSync(other(), False);
    // Other reasons for a refused grab count as not grabbed.
    return status == AlreadyGrabbed ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jintArray JNICALL Java_KitTestNatives_pointer(JNIEnv* env, jclass)
{
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(other(), root(), &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    jintArray out = env->NewIntArray(2);
    // The root coordinates are answered, so they compare directly with those given to move.
    const jint values[] = {rootX, rootY};
    env->SetIntArrayRegion(out, 0, 2, values);
    return out;
}

JNIEXPORT void JNICALL Java_KitTestNatives_watchRoot(JNIEnv*, jclass)
{
    // Requests to a window manager are sent to the root as substructure events. Selecting the
    // notify mask is open to several clients at once, while the redirect mask is for one client
    // only, the window manager. Call this before the action that sends the request, as earlier
    // messages are not delivered here.
    XSelectInput(other(), root(), SubstructureNotifyMask);
    XSync(other(), False);
}

// The next client message sent to the root window as text, or null after
// the time-out.
JNIEXPORT jstring JNICALL Java_KitTestNatives_nextRootMessage(JNIEnv* env, jclass, jint timeoutMs)
{
    // A fixed end time, so that unrelated events that wake the loop do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Xlib may have read events into its own queue already, and poll does not see those. The
        // queue is therefore emptied before each wait, and a message that is already there is
        // answered even with a time-out of 0.
        while (XPending(other())) {
            XEvent e;
            XNextEvent(other(), &e);
            // Events of other kinds, such as windows being mapped or moved, are dropped for good.
            if (e.type != ClientMessage)
                continue;
            const XClientMessageEvent& m = e.xclient;
            char* name = XGetAtomName(other(), m.message_type);
            std::string text = std::string(name) + " " + std::to_string(m.window);
            XFree(name);
            for (int i = 0; i < 5; ++i) {
                // The text is the type, the window and five values, with state atoms by name.
                // Adding fullscreen to window 123 could read: _NET_WM_STATE 123 1
                // _NET_WM_STATE_FULLSCREEN 0 1 0. The second state may be 0 for none, which stays
                // a number because it names no atom.
                const long value = m.data.l[i];
                char* atomName = m.message_type == atom("_NET_WM_STATE") && (i == 1 || i == 2) && value
                                     ? XGetAtomName(other(), static_cast<Atom>(value))
                                     : nullptr;
                text += " " + (atomName ? std::string(atomName) : std::to_string(value));
                if (atomName)
                    XFree(atomName);
            }
            return env->NewStringUTF(text.c_str());
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left counts as time up. This also keeps a negative
        // time-out away from poll, which would wait without end.
        if (left.count() <= 0)
            return nullptr;
        pollfd fd{ConnectionNumber(other()), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

JNIEXPORT void JNICALL Java_KitTestNatives_setNetWmState(JNIEnv* env, jclass, jlong window, jobjectArray names)
{
    // No names give an empty property, which clears all states. The list replaces the old one, so
    // states that should stay must be named again.
    std::vector<long> atoms;
    for (const std::string& name : javaStrings(env, names))
        atoms.push_back(static_cast<long>(atom(name.c_str())));
    // Writes the property straight onto the window, as a window manager does after it has granted
    // a request.
    XChangeProperty(other(), static_cast<Window>(window), atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setWmState(JNIEnv*, jclass, jlong window, jint state)
{
    // The property has two items, the state and an icon window, and there is no icon window here.
    const long value[] = {state, None};
    XChangeProperty(other(), static_cast<Window>(window), atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_sendDeleteWindow(JNIEnv*, jclass, jlong window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(window);
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    // The close button of a window manager sends this same message. It asks the client to close
    // and does not destroy the window, unlike destroy above.
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window, whatever that
    // client has selected.
    XSendEvent(other(), static_cast<Window>(window), False, NoEventMask, &e);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_clearArea(JNIEnv*, jclass, jlong window, jint x, jint y, jint width,
                                                     jint height)
{
    // True asks the server for exposures of the cleared part. They come from the server itself,
    // unlike the made-up event of expose, and only for what is visible. A width or height of 0
    // reaches to the window's edge.
    XClearArea(other(), static_cast<Window>(window), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
               True);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setResources(JNIEnv* env, jclass, jstring text)
{
    const std::string resources = javaString(env, text);
    // Replaces the whole resource text on the root window, so entries that should stay must be
    // given again. The text has lines such as Xft.dpi, a colon, a tab and 144.
    XChangeProperty(other(), root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_addMonitor(JNIEnv* env, jclass, jstring name, jint x, jint y, jint width,
                                                      jint height, jint widthMm, jint heightMm)
{
    // The monitor is made with no outputs, so it needs no hardware behind it. The sizes in
    // millimetres are those from which a raw DPI can be worked out.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(other(), 0);
    monitor->name = atom(javaString(env, name).c_str());
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = widthMm;
    monitor->mheight = heightMm;
    XRRSetMonitor(other(), root(), monitor);
    XRRFreeMonitors(monitor);
    XSync(other(), False);
}

// Switches the first CRTC off and on again: a screen change as a new
// configuration makes it.
JNIEXPORT void JNICALL Java_KitTestNatives_cycleCrtc(JNIEnv*, jclass)
{
    XRRScreenResources* resources = XRRGetScreenResources(other(), root());
    // Read before the CRTC is switched off, because the second call below needs the old position,
    // mode and outputs to put them back.
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(other(), resources, resources->crtcs[0]);
    // No mode and no outputs switch the CRTC off.
    XRRSetCrtcConfig(other(), resources, resources->crtcs[0], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    XRRSetCrtcConfig(other(), resources, resources->crtcs[0], CurrentTime, crtc->x, crtc->y, crtc->mode, crtc->rotation,
                     crtc->outputs, crtc->noutput);
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    XSync(other(), False);
}

// Another client takes CLIPBOARD, offering each target with its bytes; one
// that does not answer lets every request go unanswered.
JNIEXPORT void JNICALL Java_KitTestNatives_ownClipboard(JNIEnv* env, jclass, jobjectArray targets, jobjectArray values,
                                                        jboolean answer)
{
    // The old owner is ended first, with its thread joined and its connection closed. Assigning
    // the new one alone would build it while the old one still runs.
    gClipboardOwner.reset();
    std::vector<Offer> offers;
    const std::vector<std::string> names = javaStrings(env, targets);
    // The two arrays run in parallel, so values needs an entry with bytes for each target.
    for (size_t i = 0; i < names.size(); ++i) {
        auto bytes = static_cast<jbyteArray>(env->GetObjectArrayElement(values, static_cast<jsize>(i)));
        offers.push_back({names[i], javaBytes(env, bytes)});
        env->DeleteLocalRef(bytes);
    }
    // Returns once the new owner holds the selection, since the constructor waits for that.
    gClipboardOwner = std::make_unique<ClipboardOwner>(std::move(offers), answer == JNI_TRUE);
}

// Closing the owner's connection destroys its window, and CLIPBOARD is then left without an owner.
// Calling this with no owner does nothing.
JNIEXPORT void JNICALL Java_KitTestNatives_releaseClipboard(JNIEnv*, jclass) { gClipboardOwner.reset(); }

} // extern "C"
