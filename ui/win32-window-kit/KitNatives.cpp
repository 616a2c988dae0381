// JNI natives of com.vantor.win32_window_kit: the set-up (Win32WindowKit) and
// the display (Win32Display).
//
// init runs first; create, processEvents and waitForNativeThreadToBeInitialized
// follow on the Java threads that own the display; the others are safe on
// any thread.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/SystemMetrics.h"

#include <X11/Xlib.h>

#include <string>

using namespace ui::win32_window_kit;
using ui::jni::fromHandle;
using ui::jni::toHandle;

namespace {

// The display that other threads' requests go to: the running one, else the
// one created last.
NativeDisplay* anyDisplay()
{
    NativeDisplay* display = kit().display.load();
    return display ? display : kit().created.load();
}

} // namespace

extern "C" {

// The connection is shared by the event thread and callers on other threads.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*)
{
    XInitThreads();
    return JNI_VERSION_1_8;
}

JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32WindowKit_init(JNIEnv* env, jclass) { bindJava(env); }

JNIEXPORT jlong JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_create(JNIEnv* env, jobject self)
{
    if (!javaBound()) {
        ui::jni::throwNew(env, "java/lang/Error", "Win32WindowKit.init has not run");
        return 0;
    }
    std::string failure;
    NativeDisplay* display = NativeDisplay::open(failure);
    if (!display) {
        throwError(env, failure.c_str());
        return 0;
    }
    kit().created.store(display);
    display->reportScreens(env, self);
    return toHandle(display);
}

JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_processEvents(JNIEnv* env, jobject self,
                                                                                     jlong display)
{
    if (!display) {
        throwError(env, "No native display");
        return;
    }
    fromHandle<NativeDisplay>(display)->run(env, self);
}

JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_waitForNativeThreadToBeInitialized(JNIEnv*,
                                                                                                          jclass,
                                                                                                          jlong display)
{
    if (display)
        fromHandle<NativeDisplay>(display)->waitUntilInitialised();
}

JNIEXPORT void JNICALL
Java_com_vantor_win32_1window_1kit_Win32Display_asyncExecOnNativeEventThreadImpl(JNIEnv* env, jobject, jobject runnable)
{
    if (!runnable) {
        ui::jni::throwNullPointer(env, "No runnable to run on the event thread");
        return;
    }
    NativeDisplay* display = kit().display.load();
    // A reference that could not be made leaves its OutOfMemoryError pending.
    if ((!display || !display->post(env, runnable)) && !env->ExceptionCheck())
        throwError(env, "Could not post async message to event loop thread");
}

// Tablet mode is a Windows setting: never on here.
JNIEXPORT jboolean JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_userInteractionModeIsTouch(JNIEnv*, jclass,
                                                                                                      jlong)
{
    return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_setUsePenAsMouseImpl(JNIEnv*, jclass,
                                                                                            jboolean usePenAsMouse)
{
    kit().penAsPen.store(usePenAsMouse != JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_GetSystemMetrics(JNIEnv*, jclass, jint index)
{
    NativeDisplay* display = anyDisplay();
    return display ? systemMetric(index, display->screens()) : systemMetric(index, {});
}

JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_setCursorPos(JNIEnv*, jclass, jint x, jint y)
{
    NativeDisplay* display = anyDisplay();
    if (!display)
        return;
    // Done when the call returns, as the system call is; events read
    // meanwhile wait for the loop, which is woken.
    XWarpPointer(display->connection(), None, display->root(), 0, 0, 0, 0, x, y);
    XSync(display->connection(), False);
    display->wake();
}

// Waiting for the compositor has no counterpart here.
JNIEXPORT void JNICALL Java_com_vantor_win32_1window_1kit_Win32Display_callDwmFlush(JNIEnv*, jclass) {}

} // extern "C"
