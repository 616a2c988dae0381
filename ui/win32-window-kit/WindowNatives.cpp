// JNI natives of the windows and what surrounds them: Win32TitledWindowHandle,
// Win32PopupWindowHandle, Win32WindowHandle, Win32, the surfaces and buffers,
// fonts, cursors, the clipboard, drag and drop and the file dialog.
//
// Window handles are X window ids; natives given 0, 0xFFFF or an id that is
// none of the kit's windows do nothing. Everything that touches a window's
// record runs on the event thread; GetDC, ReleaseDC, SwapBuffers,
// GetWindowRect, the surfaces, buffers, blits and fonts may run on any thread.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/FileDialog.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/Surfaces.h"
#include "ui/win32-window-kit/Text.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace ui::win32_window_kit;
using ui::jni::toHandle;

namespace {

// Win32 styles the records keep from creation.
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_NOPARENTNOTIFY = 0x00000004;
// GetLastError after a handle that names no window.
constexpr jint ERROR_INVALID_WINDOW_HANDLE = 1400;

thread_local jint gLastError = 0;
// Between openClipboard and closeClipboard (event thread).
bool gClipboardOpen = false;

// The display that requests go to: the running one, else the one created last.
NativeDisplay* anyDisplay()
{
    NativeDisplay* display = kit().display.load();
    return display ? display : kit().created.load();
}

// The record of a window of the running display (event thread).
NativeWindow* record(jlong hwnd)
{
    NativeDisplay* display = kit().display.load();
    if (!display || hwnd == 0 || hwnd == 0xFFFF)
        return nullptr;
    return display->find(static_cast<XId>(hwnd));
}

Display* connection()
{
    NativeDisplay* display = anyDisplay();
    return display ? display->connection() : nullptr;
}

std::optional<std::u16string> javaText(JNIEnv* env, jstring text)
{
    if (!text)
        return std::nullopt;
    ui::jni::StringChars chars(env, text);
    if (!chars.valid())
        return std::nullopt;
    return std::u16string(chars.data(), chars.size());
}

std::string javaUtf8(JNIEnv* env, jstring text)
{
    const std::optional<std::u16string> units = javaText(env, text);
    return units ? utf16ToUtf8(*units) : std::string();
}

std::optional<std::string> optionalUtf8(JNIEnv* env, jstring text)
{
    if (!text)
        return std::nullopt;
    return javaUtf8(env, text);
}

std::vector<std::string> javaUtf8s(JNIEnv* env, jobjectArray array)
{
    std::vector<std::string> out;
    for (jsize i = 0; array && i < env->GetArrayLength(array); ++i) {
        auto text = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(javaUtf8(env, text));
        env->DeleteLocalRef(text);
    }
    return out;
}

// Calls the dialog's result method, looked up on its class now.
void reportFileSelection(JNIEnv* env, jobject dialog, const FileDialogResult& result)
{
    jclass cls = env->GetObjectClass(dialog);
    jobjectArray paths = nullptr;
    if (result) {
        jclass stringClass = env->FindClass("java/lang/String");
        paths = stringClass ? env->NewObjectArray(static_cast<jsize>(result->size()), stringClass, nullptr) : nullptr;
        for (size_t i = 0; paths && i < result->size(); ++i) {
            const std::u16string path = utf8ToUtf16((*result)[i]);
            jstring text = env->NewString(reinterpret_cast<const jchar*>(path.data()), static_cast<jsize>(path.size()));
            env->SetObjectArrayElement(paths, static_cast<jsize>(i), text);
            env->DeleteLocalRef(text);
        }
        ui::jni::describePendingException(env);
    }
    const jmethodID method = paths ? env->GetMethodID(cls, "handleFileSelection", "([Ljava/lang/String;)V")
                                   : env->GetMethodID(cls, "handleCancel", "()V");
    if (method) {
        if (paths)
            env->CallVoidMethod(dialog, method, paths);
        else
            env->CallVoidMethod(dialog, method);
    }
    ui::jni::describePendingException(env);
}

jlong create(jobject handle, WindowRequest request)
{
    NativeDisplay* display = kit().display.load();
    if (!display)
        return 0;
    request.javaHandle = handle;
    return static_cast<jlong>(display->createWindow(request));
}

void initSurface(JNIEnv* env, jobject surface, Handle dc)
{
    const std::optional<DeviceContext> context = liveDeviceContext(dc);
    cairo_surface_t* cairo = context ? createWindowSurface(*context) : nullptr;
    env->SetLongField(surface, java().surfacePointer, toHandle(cairo));
    env->SetLongField(surface, java().deviceContext, dc);
    if (!cairo)
        throwError(env, "Could not create a surface on the window");
}

} // namespace

#define KIT_NATIVE(cls, name) JNICALL Java_com_vantor_win32_1window_1kit_##cls##_##name

extern "C" {

// ---------------------------------------------------------------- titled and popup windows

JNIEXPORT jlong KIT_NATIVE(Win32TitledWindowHandle, create)(JNIEnv* env, jobject self, jlong, jobject owner, jint x,
                                                            jint y, jint width, jint height, jint, jboolean maximize,
                                                            jboolean openGL)
{
    WindowRequest request;
    request.kind = WINDOW_TITLED;
    request.style = WS_OVERLAPPEDWINDOW | 0x20;
    request.exStyle = WS_EX_APPWINDOW;
    request.owner = owner ? static_cast<XId>(env->GetLongField(owner, java().windowId)) : 0;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.maximize = maximize == JNI_TRUE;
    request.openGL = openGL == JNI_TRUE;
    return create(self, request);
}

JNIEXPORT jlong KIT_NATIVE(Win32PopupWindowHandle, create)(JNIEnv*, jobject self, jlong, jint x, jint y, jint width,
                                                           jint height, jint, jboolean, jboolean openGL)
{
    WindowRequest request;
    request.kind = WINDOW_POPUP;
    request.style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    request.exStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.openGL = openGL == JNI_TRUE;
    return create(self, request);
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, changeTitle)(JNIEnv* env, jclass, jlong hwnd, jstring title)
{
    NativeWindow* window = record(hwnd);
    if (!window)
        return;
    Display* x = kit().display.load()->connection();
    const NativeDisplay& display = *kit().display.load();
    std::string text = javaUtf8(env, title);
    // As a NUL-terminated copy reads.
    text.resize(std::min(text.size(), text.find('\0')));
    XChangeProperty(x, window->window, display.atoms().netWmName, display.atoms().utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    char* list[] = {text.data()};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(x, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(x, window->window, &property);
        XFree(property.value);
    }
    XFlush(x);
}

JNIEXPORT jboolean KIT_NATIVE(Win32TitledWindowHandle, IsZoomed)(JNIEnv*, jclass, jlong hwnd)
{
    const NativeWindow* window = record(hwnd);
    return window && window->maximized && !window->iconic ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean KIT_NATIVE(Win32TitledWindowHandle, IsIconic)(JNIEnv*, jclass, jlong hwnd)
{
    const NativeWindow* window = record(hwnd);
    return window && window->iconic ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, activate)(JNIEnv*, jclass, jlong hwnd)
{
    if (NativeWindow* window = record(hwnd))
        kit().display.load()->activate(*window);
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, bringToFront)(JNIEnv*, jclass, jlong hwnd)
{
    if (NativeWindow* window = record(hwnd))
        kit().display.load()->bringToFront(*window);
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, setSizeHints)(JNIEnv*, jclass, jlong hwnd, jint minWidth,
                                                                 jint minHeight, jint maxWidth, jint maxHeight)
{
    NativeWindow* window = record(hwnd);
    if (!window)
        return;
    window->minWidth = minWidth;
    window->minHeight = minHeight;
    window->maxWidth = maxWidth;
    window->maxHeight = maxHeight;
    window->sizeHintsSet = true;
    // A window manager keeps user resizes within them (0 for no bound).
    XSizeHints hints{};
    if (minWidth > 0 || minHeight > 0) {
        hints.flags |= PMinSize;
        hints.min_width = std::max(minWidth, 1);
        hints.min_height = std::max(minHeight, 1);
    }
    if (maxWidth > 0 && maxHeight > 0) {
        hints.flags |= PMaxSize;
        hints.max_width = maxWidth;
        hints.max_height = maxHeight;
    }
    Display* x = kit().display.load()->connection();
    XSetWMNormalHints(x, window->window, &hints);
    XFlush(x);
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, setWindowState)(JNIEnv*, jclass, jlong hwnd, jint state)
{
    if (NativeWindow* window = record(hwnd))
        kit().display.load()->setWindowState(*window, state);
}

JNIEXPORT void KIT_NATIVE(Win32TitledWindowHandle, addOrRemoveCaptionArea)(JNIEnv*, jclass, jlong hwnd, jboolean remove,
                                                                           jint key, jint x, jint y, jint width,
                                                                           jint height)
{
    NativeWindow* window = record(hwnd);
    if (!window)
        return;
    std::vector<CaptionArea>& areas = window->captionAreas;
    const auto same = std::find_if(areas.begin(), areas.end(), [&](const CaptionArea& a) { return a.key == key; });
    if (remove == JNI_TRUE) {
        if (same != areas.end())
            areas.erase(same);
        return;
    }
    const CaptionArea area{key, x, y, x + width, y + height};
    if (same != areas.end())
        *same = area;
    else
        areas.push_back(area);
}

// Pointer gestures and tethering have no counterpart on X11.
JNIEXPORT jboolean KIT_NATIVE(Win32TitledWindowHandle, renderPointerGesture)(JNIEnv*, jclass, jlong, jint, jint, jint,
                                                                             jint)
{
    return JNI_FALSE;
}

JNIEXPORT jboolean KIT_NATIVE(Win32TitledWindowHandle, renderPointerTether)(JNIEnv*, jclass, jlong, jint, jboolean,
                                                                            jint, jint)
{
    return JNI_FALSE;
}

// ---------------------------------------------------------------- every window

JNIEXPORT void KIT_NATIVE(Win32WindowHandle, dispose)(JNIEnv*, jclass, jlong hwnd)
{
    // The record goes when the server reports the window destroyed.
    if (NativeWindow* window = record(hwnd)) {
        XDestroyWindow(kit().display.load()->connection(), window->window);
        XFlush(kit().display.load()->connection());
    }
}

JNIEXPORT void KIT_NATIVE(Win32WindowHandle, show)(JNIEnv*, jclass, jlong hwnd)
{
    if (NativeWindow* window = record(hwnd)) {
        XMapWindow(kit().display.load()->connection(), window->window);
        XFlush(kit().display.load()->connection());
    }
}

JNIEXPORT void KIT_NATIVE(Win32WindowHandle, hide)(JNIEnv*, jclass, jlong hwnd)
{
    if (NativeWindow* window = record(hwnd)) {
        Display* x = kit().display.load()->connection();
        XWithdrawWindow(x, window->window, DefaultScreen(x));
        XFlush(x);
    }
}

JNIEXPORT jint KIT_NATIVE(Win32WindowHandle, showCursor)(JNIEnv*, jclass, jlong, jboolean show)
{
    NativeDisplay* display = kit().display.load();
    return display ? display->showCursor(show == JNI_TRUE) : 0;
}

JNIEXPORT void KIT_NATIVE(Win32WindowHandle, setCursor)(JNIEnv*, jclass, jlong, jint style)
{
    if (NativeDisplay* display = kit().display.load())
        display->setCursor(style);
}

JNIEXPORT void KIT_NATIVE(Win32WindowHandle, setWindowPos)(JNIEnv*, jclass, jlong hwnd, jint x, jint y, jint width,
                                                           jint height, jboolean move, jboolean size)
{
    NativeWindow* window = record(hwnd);
    if (!window || (move != JNI_TRUE && size != JNI_TRUE))
        return;
    Display* connection = kit().display.load()->connection();
    const auto w = static_cast<unsigned>(std::max(width, 1));
    const auto h = static_cast<unsigned>(std::max(height, 1));
    if (size == JNI_TRUE)
        kit().javaResizePending = true;
    if (move == JNI_TRUE && size == JNI_TRUE)
        XMoveResizeWindow(connection, window->window, x, y, w, h);
    else if (move == JNI_TRUE)
        XMoveWindow(connection, window->window, x, y);
    else
        XResizeWindow(connection, window->window, w, h);
    XFlush(connection);
}

JNIEXPORT void KIT_NATIVE(Win32Display, registerMouseCursorStyle)(JNIEnv* env, jclass, jlong, jstring path)
{
    if (NativeDisplay* display = kit().display.load())
        display->registerCursor(javaUtf8(env, path));
}

// ---------------------------------------------------------------- Win32

JNIEXPORT jlong KIT_NATIVE(Win32, GetDC)(JNIEnv*, jclass, jlong hwnd)
{
    const Handle dc = getDeviceContext(connection(), static_cast<XId>(hwnd));
    if (!dc)
        gLastError = ERROR_INVALID_WINDOW_HANDLE;
    return dc;
}

JNIEXPORT jint KIT_NATIVE(Win32, ReleaseDC)(JNIEnv*, jclass, jlong, jlong hdc)
{
    return releaseDeviceContext(hdc) ? 1 : 0;
}

JNIEXPORT jboolean KIT_NATIVE(Win32, SwapBuffers)(JNIEnv*, jclass, jlong hdc)
{
    const std::optional<DeviceContext> dc = liveDeviceContext(hdc);
    if (!dc)
        return JNI_FALSE;
    glXSwapBuffers(dc->display, static_cast<GLXDrawable>(dc->window));
    return JNI_TRUE;
}

JNIEXPORT jint KIT_NATIVE(Win32, GetLastError)(JNIEnv*, jclass) { return gLastError; }

JNIEXPORT jintArray KIT_NATIVE(Win32, GetWindowRect)(JNIEnv* env, jclass, jlong hwnd)
{
    Display* x = connection();
    XWindowAttributes attributes{};
    int left = 0;
    int top = 0;
    Window child = 0;
    if (!x || !hwnd || !XGetWindowAttributes(x, static_cast<Window>(hwnd), &attributes) ||
        !XTranslateCoordinates(x, static_cast<Window>(hwnd), attributes.root, 0, 0, &left, &top, &child)) {
        gLastError = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    jintArray rect = env->NewIntArray(4);
    const jint values[] = {left, top, attributes.width, attributes.height};
    if (rect)
        env->SetIntArrayRegion(rect, 0, 4, values);
    return rect;
}

// ---------------------------------------------------------------- surfaces, buffers, fonts

JNIEXPORT void KIT_NATIVE(Win32CairoSurface, init)(JNIEnv* env, jobject self, jlong hwnd)
{
    initSurface(env, self, getDeviceContext(connection(), static_cast<XId>(hwnd)));
}

JNIEXPORT void KIT_NATIVE(Win32CairoSurface, initFromDC)(JNIEnv* env, jobject self, jlong hdc)
{
    const std::optional<DeviceContext> given = liveDeviceContext(hdc);
    // The surface keeps a context of its own, released by dispose.
    initSurface(env, self, given ? getDeviceContext(given->display, given->window) : 0);
}

JNIEXPORT void KIT_NATIVE(Win32CairoSurface, dispose)(JNIEnv*, jclass, jlong, jlong hdc) { releaseDeviceContext(hdc); }

JNIEXPORT jlongArray KIT_NATIVE(Win32DIBSectionMemoryBlock, createNative)(JNIEnv* env, jclass, jlong, jint width,
                                                                          jint height)
{
    const Handle bitmap = createBitmap(width, height);
    jlong pixels = 0;
    withBitmap(bitmap, [&](const Bitmap& b) { pixels = toHandle(b.pixels); });
    jlongArray out = bitmap ? env->NewLongArray(2) : nullptr;
    if (!out) {
        releaseBitmap(bitmap);
        return nullptr;
    }
    const jlong values[] = {bitmap, pixels};
    env->SetLongArrayRegion(out, 0, 2, values);
    return out;
}

JNIEXPORT void KIT_NATIVE(Win32DIBSectionMemoryBlock, releaseNative)(JNIEnv*, jclass, jlong bitmap)
{
    releaseBitmap(bitmap);
}

JNIEXPORT void KIT_NATIVE(Win32DoubleBuffer, blitToScreenNative)(JNIEnv* env, jclass, jlong bitmap, jlong hwnd,
                                                                 jintArray rects)
{
    Display* x = connection();
    if (!x || !bitmap || !hwnd || !rects)
        return;
    std::vector<int32_t> values(static_cast<size_t>(env->GetArrayLength(rects)));
    env->GetIntArrayRegion(rects, 0, static_cast<jsize>(values.size()), reinterpret_cast<jint*>(values.data()));
    withBitmap(bitmap, [&](const Bitmap& pixels) {
        blitRectangles(x, static_cast<XId>(hwnd), pixels, values.data(), values.size());
    });
}

JNIEXPORT void KIT_NATIVE(Win32DoubleBuffer, blitToScreenWithAlphaNative)(JNIEnv*, jclass, jlong bitmap, jlong hwnd,
                                                                          jint x, jint y, jint width, jint height)
{
    Display* display = connection();
    if (!display || !hwnd)
        return;
    withBitmap(bitmap, [&](const Bitmap& pixels) {
        blitWithAlpha(display, static_cast<XId>(hwnd), pixels, x, y, width, height);
    });
}

JNIEXPORT jlong KIT_NATIVE(Win32CairoFont, create)(JNIEnv* env, jclass, jstring faceName)
{
    cairo_font_face_t* face = faceName ? createFontFace(javaUtf8(env, faceName)) : nullptr;
    if (!face)
        throwError(env, "Could not create font");
    return toHandle(face);
}

// ---------------------------------------------------------------- the clipboard

JNIEXPORT jboolean KIT_NATIVE(Win32Display, openClipboard)(JNIEnv*, jclass, jlong)
{
    if (!kit().display.load() || gClipboardOpen)
        return JNI_FALSE;
    gClipboardOpen = true;
    return JNI_TRUE;
}

JNIEXPORT jboolean KIT_NATIVE(Win32Display, clearClipboard)(JNIEnv*, jclass)
{
    NativeDisplay* display = kit().display.load();
    return display && gClipboardOpen && display->clearClipboard() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean KIT_NATIVE(Win32Display, closeClipboard)(JNIEnv*, jclass)
{
    const bool wasOpen = gClipboardOpen;
    gClipboardOpen = false;
    return wasOpen ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void KIT_NATIVE(Win32Display, setClipboardToInternalFormat)(JNIEnv*, jclass)
{
    NativeDisplay* display = kit().display.load();
    if (display && gClipboardOpen)
        display->offerClipboard(display->atoms().internalClipboardFormat, {});
}

JNIEXPORT jboolean KIT_NATIVE(Win32Display, copyTextToClipboard)(JNIEnv* env, jclass, jstring text)
{
    NativeDisplay* display = kit().display.load();
    std::optional<std::u16string> units = javaText(env, text);
    if (!display || !gClipboardOpen || !units)
        return JNI_FALSE;
    // As the NUL-terminated text reads.
    units->resize(std::min(units->size(), units->find(u'\0')));
    return display->offerClipboard(display->atoms().utf8String, utf16ToUtf8(*units)) ? JNI_TRUE : JNI_FALSE;
}

// ---------------------------------------------------------------- the file dialog

JNIEXPORT void KIT_NATIVE(Win32FileDialog, showNative)(JNIEnv* env, jobject self, jlong, jlong owner, jstring title,
                                                       jboolean save, jboolean pickFolders, jboolean multiSelect,
                                                       jstring folder, jstring fileName, jstring defaultExtension,
                                                       jobjectArray filters, jobjectArray places)
{
    NativeDisplay* display = kit().display.load();
    // The dialog object outlives the nested rounds of the loop under a reference of its own.
    jobject dialog = env->NewGlobalRef(self);
    if (!dialog)
        return;
    FileDialogRequest request;
    request.owner = record(owner) ? static_cast<XId>(owner) : 0;
    request.title = optionalUtf8(env, title);
    request.save = save == JNI_TRUE;
    request.pickFolders = pickFolders == JNI_TRUE;
    request.multiSelect = multiSelect == JNI_TRUE;
    request.folder = optionalUtf8(env, folder);
    request.fileName = optionalUtf8(env, fileName);
    request.defaultExtension = optionalUtf8(env, defaultExtension);
    request.filters = filterPairs(javaUtf8s(env, filters));
    request.places = javaUtf8s(env, places);
    ui::jni::describePendingException(env);
    const FileDialogResult result = display ? fileDialogProvider().choose(*display, request) : std::nullopt;
    reportFileSelection(env, dialog, result);
    env->DeleteGlobalRef(dialog);
}

// ---------------------------------------------------------------- drag and drop

JNIEXPORT void KIT_NATIVE(Win32Display, startDragAndDrop)(JNIEnv* env, jobject self, jlong, jlong, jstring text,
                                                          jstring files, jboolean touch)
{
    NativeDisplay* display = kit().display.load();
    if (!display)
        return;
    const int32_t result = display->dragAndDrop(javaText(env, text), javaText(env, files), touch == JNI_TRUE);
    env->CallVoidMethod(self, java().finishedDrop, jint(result));
}

// The on-screen keyboard is a Windows program: nothing here.
JNIEXPORT void KIT_NATIVE(Win32Display, showOnScreenKeyboard)(JNIEnv*, jclass) {}
JNIEXPORT void KIT_NATIVE(Win32Display, hideOnScreenKeyboard)(JNIEnv*, jclass) {}

} // extern "C"
