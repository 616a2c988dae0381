// Natives of the drivers' class KitTestNatives.
//
// Plain windows for the input tests: createWindow makes a bare top-level X
// window on the kit's connection with a titled window's record (event
// thread only, like window creation), setSizeHints and addCaptionArea fill
// the record directly. The kit's state (event thread) is read back by
// resizePending and captionAreas.
//
// Everything else plays the other X clients on a connection of its own
// (the driver's main thread): input through XTest, the window manager (state
// properties, close requests, moves, an observer of the requests sent to the
// root window), the focus, resources and monitors, a clipboard owner on a
// thread of its own and a clipboard reader, an observer of windows (their
// properties, pixels and cursor) and the XDND peer of drags.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/FileDialog.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
    static Display* display = [] {
        XSetErrorHandler(countError);
        return XOpenDisplay(nullptr);
    }();
    return display;
}

Window root() { return DefaultRootWindow(other()); }

Atom atom(const char* name) { return XInternAtom(other(), name, False); }

std::string javaString(JNIEnv* env, jstring text)
{
    if (!text)
        return {};
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars ? chars : "";
    if (chars)
        env->ReleaseStringUTFChars(text, chars);
    return out;
}

std::vector<std::string> javaStrings(JNIEnv* env, jobjectArray array)
{
    std::vector<std::string> out;
    for (jsize i = 0; array && i < env->GetArrayLength(array); ++i) {
        auto text = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(javaString(env, text));
        env->DeleteLocalRef(text);
    }
    return out;
}

// Bytes of a Java byte array (the values, as a selection carries them).
std::string javaBytes(JNIEnv* env, jbyteArray array)
{
    std::string out(static_cast<size_t>(env->GetArrayLength(array)), '\0');
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
}

// Handles the connection's events until handle answers true or the time is up;
// answers whether it did.
bool handleEvents(Display* x, std::chrono::milliseconds timeout, const std::function<bool(XEvent&)>& handle)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (handle(e))
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
}

// Waits up to 5 s for the SelectionNotify of window, leaving other events queued.
bool awaitSelectionNotify(Display* x, Window window, XEvent& notify)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!XCheckTypedWindowEvent(x, window, SelectionNotify, &notify)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        ::poll(&fd, 1, 10);
    }
    return true;
}

// The SelectionNotify that answers a request, with the property it named.
XEvent selectionReply(const XSelectionRequestEvent& r)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = r.property;
    return reply;
}

// ---------------------------------------------------------------- the clipboard owner

struct Offer {
    std::string target;
    std::string data;
};

class ClipboardOwner {
public:
    ClipboardOwner(std::vector<Offer> offers, bool answer) : mOffers(std::move(offers)), mAnswer(answer)
    {
        std::future<void> ready = mOwned.get_future();
        mThread = std::thread([this] { serve(); });
        ready.wait();
    }
    ~ClipboardOwner()
    {
        mStop.store(true);
        mThread.join();
    }

private:
    static constexpr size_t kChunk = 16384;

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
        const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
        const Atom targets = XInternAtom(x, "TARGETS", False);
        const Atom incr = XInternAtom(x, "INCR", False);
        std::vector<Atom> offered;
        for (const Offer& o : mOffers)
            offered.push_back(XInternAtom(x, o.target.c_str(), False));
        XSetSelectionOwner(x, clipboard, window, CurrentTime);
        XSync(x, False);
        mOwned.set_value();
        std::vector<Transfer> transfers;
        while (!mStop.load()) {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type == SelectionRequest && mAnswer) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply = selectionReply(r);
                    size_t found = mOffers.size();
                    for (size_t i = 0; i < offered.size(); ++i) {
                        if (offered[i] == r.target)
                            found = i;
                    }
                    if (r.target == targets) {
                        std::vector<long> list{static_cast<long>(targets)};
                        for (Atom a : offered)
                            list.push_back(static_cast<long>(a));
                        XChangeProperty(x, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()),
                                        static_cast<int>(list.size()));
                    } else if (found == mOffers.size()) {
                        reply.xselection.property = None;
                    } else if (mOffers[found].data.size() > kChunk) {
                        XSelectInput(x, r.requestor, PropertyChangeMask);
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
                    XSendEvent(x, r.requestor, False, NoEventMask, &reply);
                } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                    for (auto t = transfers.begin(); t != transfers.end(); ++t) {
                        if (t->requestor != e.xproperty.window || t->property != e.xproperty.atom)
                            continue;
                        const size_t n = std::min(kChunk, t->data.size() - t->sent);
                        XChangeProperty(x, t->requestor, t->property, t->type, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(t->data.data() + t->sent),
                                        static_cast<int>(n));
                        t->sent += n;
                        if (n == 0)
                            transfers.erase(t);
                        break;
                    }
                }
                XFlush(x);
            }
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

std::unique_ptr<ClipboardOwner> gClipboardOwner;
Window gOtherWindow = 0;

// ---------------------------------------------------------------- the XDND peer

// A drop target of another client on a thread of its own: a mapped
// XdndAware window that accepts with XdndActionCopy (or refuses), and on a
// drop reads each target it names before XdndFinished. Every message it
// hears, and the data it read, becomes one line.
class XdndTarget {
public:
    XdndTarget(int x, int y, int width, int height, bool accept, std::vector<std::string> reads)
        : mAccept(accept), mReads(std::move(reads))
    {
        std::future<void> ready = mReady.get_future();
        mThread = std::thread([=, this] { serve(x, y, width, height); });
        ready.wait();
    }
    ~XdndTarget()
    {
        mStop.store(true);
        mThread.join();
    }

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mLines;
    }

private:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.push_back(std::move(line));
    }

    static std::string name(Display* x, Atom a)
    {
        if (a == None)
            return "None";
        char* n = XGetAtomName(x, a);
        std::string out = n ? n : "?";
        if (n)
            XFree(n);
        return out;
    }

    void send(Display* x, Window to, const char* type, long a, long b, long c, long d, long e)
    {
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.window = to;
        m.xclient.message_type = XInternAtom(x, type, False);
        m.xclient.format = 32;
        const long data[5] = {a, b, c, d, e};
        for (int i = 0; i < 5; ++i)
            m.xclient.data.l[i] = data[i];
        XSendEvent(x, to, False, NoEventMask, &m);
        XFlush(x);
    }

    void serve(int left, int top, int width, int height)
    {
        Display* x = XOpenDisplay(nullptr);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = PropertyChangeMask;
        const Window window = XCreateWindow(x, DefaultRootWindow(x), left, top, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        const long version = 5;
        XChangeProperty(x, window, XInternAtom(x, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(x, window);
        XSync(x, False);
        mReady.set_value();
        const Atom property = XInternAtom(x, "DROPPED", False);
        while (!mStop.load()) {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type != ClientMessage)
                    continue;
                const XClientMessageEvent& m = e.xclient;
                const std::string type = name(x, m.message_type);
                const auto source = static_cast<Window>(m.data.l[0]);
                if (type == "XdndEnter") {
                    std::string line = "enter version " + std::to_string((m.data.l[1] >> 24) & 0xFF);
                    for (int i = 2; i < 5; ++i)
                        line += " " + name(x, static_cast<Atom>(m.data.l[i]));
                    add(line);
                } else if (type == "XdndPosition") {
                    add("position " + std::to_string((m.data.l[2] >> 16) & 0xFFFF) + " " +
                        std::to_string(m.data.l[2] & 0xFFFF) + " " + name(x, static_cast<Atom>(m.data.l[4])));
                    send(x, source, "XdndStatus", static_cast<long>(window), mAccept ? 3 : 2, 0, 0,
                         mAccept ? static_cast<long>(XInternAtom(x, "XdndActionCopy", False)) : None);
                } else if (type == "XdndLeave") {
                    add("leave");
                } else if (type == "XdndDrop") {
                    add("drop");
                    for (const std::string& target : mReads) {
                        XConvertSelection(x, XInternAtom(x, "XdndSelection", False),
                                          XInternAtom(x, target.c_str(), False), property, window,
                                          static_cast<Time>(m.data.l[2]));
                        XSync(x, False);
                        XEvent notify;
                        const bool got = awaitSelectionNotify(x, window, notify);
                        std::string line = "data " + target;
                        if (!got || notify.xselection.property == None) {
                            line += " refused";
                        } else {
                            Atom actual = None;
                            int format = 0;
                            unsigned long items = 0;
                            unsigned long after = 0;
                            unsigned char* bytes = nullptr;
                            XGetWindowProperty(x, window, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format,
                                               &items, &after, &bytes);
                            line += " " + name(x, actual) + " [" +
                                    std::string(reinterpret_cast<const char*>(
                                                    bytes ? bytes : reinterpret_cast<const unsigned char*>("")),
                                                items) +
                                    "]";
                            if (bytes)
                                XFree(bytes);
                        }
                        add(line);
                    }
                    send(x, source, "XdndFinished", static_cast<long>(window), mAccept ? 1 : 0,
                         mAccept ? static_cast<long>(XInternAtom(x, "XdndActionCopy", False)) : None, 0, 0);
                }
            }
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        XDestroyWindow(x, window);
        XCloseDisplay(x);
    }

    bool mAccept;
    std::vector<std::string> mReads;
    std::mutex mLock;
    std::vector<std::string> mLines;
    std::atomic<bool> mStop{false};
    std::promise<void> mReady;
    std::thread mThread;
};

std::unique_ptr<XdndTarget> gXdndTarget;

// The file dialog of the tests: answers what it was given, and keeps the
// request it saw (event thread).
class ScriptedFileDialog final : public FileDialogProvider {
public:
    explicit ScriptedFileDialog(FileDialogResult answer) : mAnswer(std::move(answer)) {}

    FileDialogResult choose(NativeDisplay&, const FileDialogRequest& request) override
    {
        const auto text = [](const std::optional<std::string>& value) { return value ? *value : "(null)"; };
        std::string filters;
        for (const auto& [name, pattern] : request.filters)
            filters += (filters.empty() ? "" : ",") + name + "=" + pattern;
        std::string places;
        for (const std::string& place : request.places)
            places += (places.empty() ? "" : ",") + place;
        gLastRequest = {"owner " + std::to_string(request.owner),
                        "title " + text(request.title),
                        std::string("save ") + (request.save ? "1" : "0") + " folders " +
                            (request.pickFolders ? "1" : "0") + " multiple " + (request.multiSelect ? "1" : "0"),
                        "folder " + text(request.folder),
                        "name " + text(request.fileName),
                        "extension " + text(request.defaultExtension),
                        "filters " + filters,
                        "places " + places};
        return mAnswer;
    }

    static std::vector<std::string> gLastRequest;

private:
    FileDialogResult mAnswer;
};

std::vector<std::string> ScriptedFileDialog::gLastRequest;

// Another client drags into a window: XdndEnter with the offered targets,
// one XdndPosition at (x, y) with the action, then XdndDrop (or XdndLeave),
// serving XdndSelection meanwhile. Answers what came back, one line each.
std::vector<std::string> dragInto(Window target, int x, int y, const std::vector<Offer>& offers,
                                  const std::string& action, bool drop)
{
    Display* d = XOpenDisplay(nullptr);
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    const auto send = [&](const char* type, long b, long c, long e) {
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.window = target;
        m.xclient.message_type = XInternAtom(d, type, False);
        m.xclient.format = 32;
        const long data[5] = {static_cast<long>(source), b, c, CurrentTime, e};
        for (int i = 0; i < 5; ++i)
            m.xclient.data.l[i] = data[i];
        if (std::strcmp(type, "XdndDrop") == 0)
            m.xclient.data.l[2] = CurrentTime;
        XSendEvent(d, target, False, NoEventMask, &m);
        XFlush(d);
    };
    std::vector<Atom> types;
    for (const Offer& o : offers)
        types.push_back(XInternAtom(d, o.target.c_str(), False));
    long enter[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i)
        enter[i] = static_cast<long>(types[i]);
    XEvent m{};
    m.xclient.type = ClientMessage;
    m.xclient.window = target;
    m.xclient.message_type = XInternAtom(d, "XdndEnter", False);
    m.xclient.format = 32;
    m.xclient.data.l[0] = static_cast<long>(source);
    m.xclient.data.l[1] = 5L << 24;
    for (int i = 0; i < 3; ++i)
        m.xclient.data.l[2 + i] = enter[i];
    XSendEvent(d, target, False, NoEventMask, &m);
    send("XdndPosition", 0, (long{x} << 16) | y, static_cast<long>(XInternAtom(d, action.c_str(), False)));
    std::vector<std::string> lines;
    bool sentEnd = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply = selectionReply(r);
                reply.xselection.property = None;
                for (size_t i = 0; i < types.size(); ++i) {
                    if (types[i] == r.target) {
                        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(offers[i].data.data()),
                                        static_cast<int>(offers[i].data.size()));
                        reply.xselection.property = r.property;
                    }
                }
                char* n = XGetAtomName(d, r.target);
                lines.push_back(std::string("request ") + n);
                XFree(n);
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (e.type == ClientMessage) {
                char* n = XGetAtomName(d, e.xclient.message_type);
                const std::string type = n;
                XFree(n);
                const long l1 = e.xclient.data.l[1];
                const auto actionAtom =
                    static_cast<Atom>(type == "XdndStatus" ? e.xclient.data.l[4] : e.xclient.data.l[2]);
                char* an = actionAtom ? XGetAtomName(d, actionAtom) : nullptr;
                lines.push_back(type + " " + std::to_string(l1 & 1) + " " + (an ? an : "None"));
                if (an)
                    XFree(an);
                if (type == "XdndStatus" && !sentEnd) {
                    sentEnd = true;
                    send(drop ? "XdndDrop" : "XdndLeave", 0, 0, 0);
                    if (!drop) {
                        XSync(d, False);
                        XCloseDisplay(d);
                        return lines;
                    }
                } else if (type == "XdndFinished") {
                    XCloseDisplay(d);
                    return lines;
                }
            }
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, 10);
    }
    lines.push_back("timed out");
    XCloseDisplay(d);
    return lines;
}

jobjectArray javaLines(JNIEnv* env, const std::vector<std::string>& lines)
{
    jobjectArray out =
        env->NewObjectArray(static_cast<jsize>(lines.size()), env->FindClass("java/lang/String"), nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring line = env->NewStringUTF(lines[i].c_str());
        env->SetObjectArrayElement(out, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    return out;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- the kit's windows (event thread)

JNIEXPORT jlong JNICALL Java_KitTestNatives_createWindow(JNIEnv* env, jclass, jobject handle, jint x, jint y,
                                                         jint width, jint height)
{
    NativeDisplay* display = kit().display.load();
    Display* connection = display->connection();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(connection, DefaultScreen(connection));
    const Window window =
        XCreateWindow(connection, display->root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    auto record = std::make_unique<NativeWindow>();
    record->window = window;
    record->windowKind = WINDOW_TITLED;
    record->javaHandle = env->NewGlobalRef(handle);
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    env->SetLongField(handle, java().windowId, static_cast<jlong>(window));
    display->attach(std::move(record));
    XFlush(connection);
    return static_cast<jlong>(window);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setSizeHints(JNIEnv*, jclass, jlong window, jint minWidth, jint minHeight,
                                                        jint maxWidth, jint maxHeight)
{
    NativeWindow* record = kit().display.load()->find(static_cast<XId>(window));
    record->minWidth = minWidth;
    record->minHeight = minHeight;
    record->maxWidth = maxWidth;
    record->maxHeight = maxHeight;
    record->sizeHintsSet = true;
}

JNIEXPORT void JNICALL Java_KitTestNatives_addCaptionArea(JNIEnv*, jclass, jlong window, jint key, jint x, jint y,
                                                          jint width, jint height)
{
    NativeWindow* record = kit().display.load()->find(static_cast<XId>(window));
    record->captionAreas.push_back({key, x, y, x + width, y + height});
}

// Whether Java's last resize waits to be reported.
JNIEXPORT jboolean JNICALL Java_KitTestNatives_resizePending(JNIEnv*, jclass)
{
    return kit().javaResizePending ? JNI_TRUE : JNI_FALSE;
}

// The caption areas of the record as {key, left, top, right, bottom} quintuples.
JNIEXPORT jintArray JNICALL Java_KitTestNatives_captionAreas(JNIEnv* env, jclass, jlong window)
{
    std::vector<jint> values;
    for (const CaptionArea& a : kit().display.load()->find(static_cast<XId>(window))->captionAreas)
        values.insert(values.end(), {a.key, a.left, a.top, a.right, a.bottom});
    jintArray out = env->NewIntArray(static_cast<jsize>(values.size()));
    env->SetIntArrayRegion(out, 0, static_cast<jsize>(values.size()), values.data());
    return out;
}

// Waits until the server has handled every request of the kit's connection (any thread).
JNIEXPORT void JNICALL Java_KitTestNatives_syncKit(JNIEnv*, jclass)
{
    NativeDisplay* display = kit().display.load();
    XSync(display->connection(), False);
}

// An internal drag as drag and drop will set it.
JNIEXPORT void JNICALL Java_KitTestNatives_setDragState(JNIEnv*, jclass, jint state) { kit().dragState = state; }

// The kit's own message window takes CLIPBOARD, as copying inside the application will.
JNIEXPORT void JNICALL Java_KitTestNatives_ownClipboardHere(JNIEnv*, jclass)
{
    NativeDisplay* display = kit().display.load();
    XSetSelectionOwner(display->connection(), display->atoms().clipboard, display->messageWindow(), CurrentTime);
    XSync(display->connection(), False);
}

// ---------------------------------------------------------------- the other client

JNIEXPORT void JNICALL Java_KitTestNatives_map(JNIEnv*, jclass, jlong window)
{
    XMapWindow(other(), static_cast<Window>(window));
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
    XSetInputFocus(other(), static_cast<Window>(window), RevertToPointerRoot, CurrentTime);
    XSync(other(), False);
}

// Gives the focus to a window of the other client, away from the kit's.
JNIEXPORT void JNICALL Java_KitTestNatives_focusElsewhere(JNIEnv*, jclass)
{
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
    const KeyCode code = XKeysymToKeycode(other(), static_cast<KeySym>(keysym));
    XTestFakeKeyEvent(other(), code, press, CurrentTime);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_keycode(JNIEnv*, jclass, jint keycode, jboolean press)
{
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
    XDisplayKeycodes(other(), &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(other(), static_cast<KeyCode>(first), last - first + 1, &perCode);
    int free = 0;
    for (int code = last; code >= first && !free; --code) {
        bool none = true;
        for (int i = 0; i < perCode; ++i)
            none = none && map[(code - first) * perCode + i] == NoSymbol;
        if (none)
            free = code;
    }
    XFree(map);
    KeySym dead[] = {XK_dead_acute, XK_dead_acute};
    XChangeKeyboardMapping(other(), free, 2, dead, 1);
    XSync(other(), False);
    return free;
}

JNIEXPORT void JNICALL Java_KitTestNatives_move(JNIEnv*, jclass, jint x, jint y)
{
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
    e.xexpose.count = count;
    XSendEvent(other(), static_cast<Window>(window), False, ExposureMask, &e);
    XSync(other(), False);
}

// Answers whether some client holds the pointer grab.
JNIEXPORT jboolean JNICALL Java_KitTestNatives_pointerGrabbed(JNIEnv*, jclass)
{
    const int status =
        XGrabPointer(other(), root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(other(), CurrentTime);
    XSync(other(), False);
    return status == AlreadyGrabbed ? JNI_TRUE : JNI_FALSE;
}

// Takes (or lets go of) the pointer grab for the other client.
JNIEXPORT void JNICALL Java_KitTestNatives_holdPointerGrab(JNIEnv*, jclass, jboolean hold)
{
    if (hold == JNI_TRUE)
        XGrabPointer(other(), root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(other(), CurrentTime);
    XSync(other(), False);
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
    const jint values[] = {rootX, rootY};
    env->SetIntArrayRegion(out, 0, 2, values);
    return out;
}

// The root names a window of the other client as the window manager's
// check window (_NET_SUPPORTING_WM_CHECK on both).
JNIEXPORT void JNICALL Java_KitTestNatives_pretendWindowManager(JNIEnv*, jclass)
{
    const Window check = XCreateSimpleWindow(other(), root(), -10, -10, 1, 1, 0, 0, 0);
    const long id = static_cast<long>(check);
    for (const Window w : {root(), check})
        XChangeProperty(other(), w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_watchRoot(JNIEnv*, jclass)
{
    XSelectInput(other(), root(), SubstructureNotifyMask);
    XSync(other(), False);
}

// The next client message sent to the root window as text, or null after
// the time-out.
JNIEXPORT jstring JNICALL Java_KitTestNatives_nextRootMessage(JNIEnv* env, jclass, jint timeoutMs)
{
    std::string text;
    const bool found = handleEvents(other(), std::chrono::milliseconds(timeoutMs), [&](XEvent& e) {
        if (e.type != ClientMessage)
            return false;
        const XClientMessageEvent& m = e.xclient;
        char* name = XGetAtomName(other(), m.message_type);
        text = std::string(name) + " " + std::to_string(m.window);
        XFree(name);
        for (int i = 0; i < 5; ++i) {
            const long value = m.data.l[i];
            char* atomName = m.message_type == atom("_NET_WM_STATE") && (i == 1 || i == 2) && value
                                 ? XGetAtomName(other(), static_cast<Atom>(value))
                                 : nullptr;
            text += " " + (atomName ? std::string(atomName) : std::to_string(value));
            if (atomName)
                XFree(atomName);
        }
        return true;
    });
    return found ? env->NewStringUTF(text.c_str()) : nullptr;
}

JNIEXPORT void JNICALL Java_KitTestNatives_setNetWmState(JNIEnv* env, jclass, jlong window, jobjectArray names)
{
    std::vector<long> atoms;
    for (const std::string& name : javaStrings(env, names))
        atoms.push_back(static_cast<long>(atom(name.c_str())));
    XChangeProperty(other(), static_cast<Window>(window), atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setWmState(JNIEnv*, jclass, jlong window, jint state)
{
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
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(other(), static_cast<Window>(window), False, NoEventMask, &e);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_clearArea(JNIEnv*, jclass, jlong window, jint x, jint y, jint width,
                                                     jint height)
{
    XClearArea(other(), static_cast<Window>(window), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
               True);
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_setResources(JNIEnv* env, jclass, jstring text)
{
    const std::string resources = javaString(env, text);
    XChangeProperty(other(), root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(other(), False);
}

JNIEXPORT void JNICALL Java_KitTestNatives_addMonitor(JNIEnv* env, jclass, jstring name, jint x, jint y, jint width,
                                                      jint height, jint widthMm, jint heightMm)
{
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
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(other(), resources, resources->crtcs[0]);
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
    gClipboardOwner.reset();
    std::vector<Offer> offers;
    const std::vector<std::string> names = javaStrings(env, targets);
    for (size_t i = 0; i < names.size(); ++i) {
        auto bytes = static_cast<jbyteArray>(env->GetObjectArrayElement(values, static_cast<jsize>(i)));
        offers.push_back({names[i], javaBytes(env, bytes)});
        env->DeleteLocalRef(bytes);
    }
    gClipboardOwner = std::make_unique<ClipboardOwner>(std::move(offers), answer == JNI_TRUE);
}

JNIEXPORT void JNICALL Java_KitTestNatives_releaseClipboard(JNIEnv*, jclass) { gClipboardOwner.reset(); }

// ---------------------------------------------------------------- what the other client sees of windows

namespace {

std::string atomName(Atom a)
{
    if (a == None)
        return "None";
    char* name = XGetAtomName(other(), a);
    std::string out = name ? name : "?";
    if (name)
        XFree(name);
    return out;
}

std::string propertyText(Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(other(), window, atom(name), 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success ||
        type == None)
        return "-";
    std::string out;
    if (format == 8) {
        // Bytes of other types than UTF8_STRING above 0x7F as \xNN.
        for (unsigned long i = 0; i < items; ++i) {
            const unsigned char c = data[i];
            if (c < 0x80 || type == atom("UTF8_STRING")) {
                out.push_back(static_cast<char>(c));
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            }
        }
    } else if (format == 32) {
        // XdndAware holds its version under the type ATOM.
        const bool atoms = type == XA_ATOM && std::strcmp(name, "XdndAware") != 0;
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            if (i)
                out += ",";
            out += atoms ? atomName(static_cast<Atom>(values[i])) : std::to_string(values[i]);
        }
    }
    XFree(data);
    return out;
}

} // namespace

// "x y width height depth override-redirect" and the properties a window
// manager reads, one "name=value" each.
JNIEXPORT jstring JNICALL Java_KitTestNatives_windowFacts(JNIEnv* env, jclass, jlong window)
{
    const auto w = static_cast<Window>(window);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(other(), w, &a))
        return env->NewStringUTF("gone");
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(other(), w, root(), 0, 0, &x, &y, &child);
    std::string text = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(a.width) + " " +
                       std::to_string(a.height) + " depth=" + std::to_string(a.depth) +
                       " override=" + (a.override_redirect ? "1" : "0");
    Window transient = 0;
    text += " transient=" + std::to_string(XGetTransientForHint(other(), w, &transient) ? transient : 0);
    XClassHint hint{};
    if (XGetClassHint(other(), w, &hint)) {
        text += std::string(" class=") + hint.res_name + "/" + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XSizeHints size{};
    long supplied = 0;
    if (XGetWMNormalHints(other(), w, &size, &supplied) && (size.flags & (PMinSize | PMaxSize)))
        text += " sizes=" + std::to_string(size.min_width) + "x" + std::to_string(size.min_height) + "-" +
                std::to_string(size.max_width) + "x" + std::to_string(size.max_height);
    XWMHints* hints = XGetWMHints(other(), w);
    text += " input=" + std::string(hints && (hints->flags & InputHint) ? (hints->input ? "1" : "0") : "-");
    if (hints)
        XFree(hints);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME", "_MOTIF_WM_HINTS", "XdndAware", "_NET_WM_STATE"})
        text += std::string(" ") + name + "=" + propertyText(w, name);
    return env->NewStringUTF(text.c_str());
}

// The depth buffer and double buffering of the window's visual under GLX: "depth doubleBuffer".
JNIEXPORT jstring JNICALL Java_KitTestNatives_glxFacts(JNIEnv* env, jclass, jlong window)
{
    XWindowAttributes a{};
    XGetWindowAttributes(other(), static_cast<Window>(window), &a);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(a.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(other(), VisualIDMask, &wanted, &count);
    int depth = -1;
    int doubleBuffer = -1;
    if (info) {
        glXGetConfig(other(), info, GLX_DEPTH_SIZE, &depth);
        glXGetConfig(other(), info, GLX_DOUBLEBUFFER, &doubleBuffer);
        XFree(info);
    }
    return env->NewStringUTF((std::to_string(depth) + " " + std::to_string(doubleBuffer)).c_str());
}

JNIEXPORT void JNICALL Java_KitTestNatives_watchWindow(JNIEnv*, jclass, jlong window)
{
    XSelectInput(other(), static_cast<Window>(window), StructureNotifyMask | PropertyChangeMask);
    XSync(other(), False);
}

// The next configure or _NET_WM_STATE change of a watched window as text
// ("configure x y width height", "state"), or null after the time-out.
JNIEXPORT jstring JNICALL Java_KitTestNatives_nextWindowEvent(JNIEnv* env, jclass, jint timeoutMs)
{
    std::string text;
    const bool found = handleEvents(other(), std::chrono::milliseconds(timeoutMs), [&](XEvent& e) {
        if (e.type == ConfigureNotify) {
            const XConfigureEvent& c = e.xconfigure;
            text = "configure " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.width) +
                   " " + std::to_string(c.height);
            return true;
        }
        text = "state";
        return e.type == PropertyNotify && e.xproperty.atom == atom("_NET_WM_STATE");
    });
    return found ? env->NewStringUTF(text.c_str()) : nullptr;
}

// The cursor the server shows: "name width height".
JNIEXPORT jstring JNICALL Java_KitTestNatives_cursorImage(JNIEnv* env, jclass)
{
    int eventBase = 0;
    int errorBase = 0;
    XFixesQueryExtension(other(), &eventBase, &errorBase);
    int major = 4;
    int minor = 0;
    XFixesQueryVersion(other(), &major, &minor);
    XFixesCursorImage* image = XFixesGetCursorImage(other());
    if (!image)
        return nullptr;
    const std::string text = std::string(image->name && *image->name ? image->name : "-") + " " +
                             std::to_string(image->width) + " " + std::to_string(image->height);
    XFree(image);
    return env->NewStringUTF(text.c_str());
}

// Writes an Xcursor file of one opaque image of that size (the file format
// written out here: a header, one table entry, one image chunk).
JNIEXPORT void JNICALL Java_KitTestNatives_writeCursorFile(JNIEnv* env, jclass, jstring path, jint width, jint height)
{
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    constexpr uint32_t kImageType = 0xFFFD0002;
    const uint32_t nominal = std::max(w, h);
    std::vector<uint32_t> words{
        0x72756358 /* "Xcur" */, 16, 0x10000, 1, kImageType, nominal, 28, 36, kImageType, nominal, 1, w, h, 0, 0, 0};
    words.insert(words.end(), size_t{w} * h, 0xFF00FF00);
    std::FILE* file = std::fopen(javaString(env, path).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(words.data(), sizeof(uint32_t), words.size(), file);
    std::fclose(file);
}

// The pixel at (x, y) of the window as the server holds it (alpha included for 32-bit windows).
JNIEXPORT jint JNICALL Java_KitTestNatives_pixel(JNIEnv*, jclass, jlong window, jint x, jint y)
{
    XImage* image = XGetImage(other(), static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const auto value = static_cast<jint>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value;
}

// A drop target of another client at that rectangle; it reads the named
// targets on a drop. Replaces the one before.
JNIEXPORT void JNICALL Java_KitTestNatives_startXdndTarget(JNIEnv* env, jclass, jint x, jint y, jint width, jint height,
                                                           jboolean accept, jobjectArray reads)
{
    gXdndTarget.reset();
    gXdndTarget = std::make_unique<XdndTarget>(x, y, width, height, accept == JNI_TRUE, javaStrings(env, reads));
}

// What the drop target heard so far, waiting up to timeoutMs for at least count lines.
JNIEXPORT jobjectArray JNICALL Java_KitTestNatives_xdndTargetLines(JNIEnv* env, jclass, jint count, jint timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> lines = gXdndTarget->lines();
    while (lines.size() < static_cast<size_t>(count) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = gXdndTarget->lines();
    }
    return javaLines(env, lines);
}

JNIEXPORT jobjectArray JNICALL Java_KitTestNatives_dragInto(JNIEnv* env, jclass, jlong window, jint x, jint y,
                                                            jobjectArray targets, jobjectArray values, jstring action,
                                                            jboolean drop)
{
    std::vector<Offer> offers;
    const std::vector<std::string> names = javaStrings(env, targets);
    for (size_t i = 0; i < names.size(); ++i) {
        auto bytes = static_cast<jbyteArray>(env->GetObjectArrayElement(values, static_cast<jsize>(i)));
        offers.push_back({names[i], javaBytes(env, bytes)});
        env->DeleteLocalRef(bytes);
    }
    return javaLines(env,
                     dragInto(static_cast<Window>(window), x, y, offers, javaString(env, action), drop == JNI_TRUE));
}

// Reads a selection as another client: the bytes and their type, or null.
JNIEXPORT jobjectArray JNICALL Java_KitTestNatives_readSelection(JNIEnv* env, jclass, jstring selection, jstring target)
{
    if (!gOtherWindow) {
        gOtherWindow = XCreateSimpleWindow(other(), root(), 1800, 1000, 20, 20, 0, 0, 0);
        XMapWindow(other(), gOtherWindow);
    }
    const Atom property = atom("READ_BACK");
    XConvertSelection(other(), atom(javaString(env, selection).c_str()), atom(javaString(env, target).c_str()),
                      property, gOtherWindow, CurrentTime);
    XSync(other(), False);
    XEvent notify;
    const bool got = awaitSelectionNotify(other(), gOtherWindow, notify);
    if (!got || notify.xselection.property == None)
        return nullptr;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    XGetWindowProperty(other(), gOtherWindow, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &items,
                       &after, &bytes);
    std::string data;
    if (format == 32) {
        const auto* atoms = reinterpret_cast<const long*>(bytes);
        for (unsigned long i = 0; i < items; ++i)
            data += (i ? " " : "") + atomName(static_cast<Atom>(atoms[i]));
    } else if (bytes) {
        data.assign(reinterpret_cast<const char*>(bytes), items);
    }
    if (bytes)
        XFree(bytes);
    return javaLines(env, {atomName(actual), data});
}

// The file dialog answers these paths, or cancels for null (event thread).
JNIEXPORT void JNICALL Java_KitTestNatives_scriptFileDialog(JNIEnv* env, jclass, jobjectArray paths)
{
    FileDialogResult answer;
    if (paths)
        answer = javaStrings(env, paths);
    setFileDialogProvider(std::make_unique<ScriptedFileDialog>(std::move(answer)));
}

// The zenity dialog again (event thread).
JNIEXPORT void JNICALL Java_KitTestNatives_useZenity(JNIEnv*, jclass) { setFileDialogProvider(nullptr); }

// The request the scripted dialog saw last, one line a field.
JNIEXPORT jobjectArray JNICALL Java_KitTestNatives_lastFileDialogRequest(JNIEnv* env, jclass)
{
    return javaLines(env, ScriptedFileDialog::gLastRequest);
}

} // extern "C"
