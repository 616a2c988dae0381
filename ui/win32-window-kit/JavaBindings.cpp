/*
 * Fills one process-wide table of JNI classes, method IDs and field IDs, and gives the rest of the
 * library read access to it. bindJava does the lookups under a lock and raises a flag at the end;
 * javaBound reads that flag. java and throwError use the table without looking at the flag, so
 * bindJava has to come first.
 */
#include "ui/win32-window-kit/JavaBindings.h"

#include "ui/jni/Jni.h"

#include <atomic>
#include <mutex>

namespace ui::win32_window_kit {

namespace {

// Written only inside bindJava; the handles are null until then.
JavaBindings gJava;
// Becomes true once the whole table is filled, and is not reset here.
std::atomic<bool> gBound{false};
std::mutex gBindLock;

using ui::jni::findClassOrExit;
using ui::jni::findFieldOrExit;
using ui::jni::findMethodOrExit;

} // namespace

void bindJava(JNIEnv* env)
{
    // Two threads calling at once are put in sequence: the second waits until the table is
    // complete, then finds the flag set and leaves.
    std::lock_guard<std::mutex> guard(gBindLock);
    if (gBound.load(std::memory_order_acquire))
        return;
    JavaBindings& j = gJava;
    // Bound first because throwError depends on it.
    j.error = findClassOrExit(env, "java/lang/Error");
    j.runnable = findClassOrExit(env, "java/lang/Runnable");
    // A method is found by its exact name and descriptor, so renaming it or changing its
    // parameters in Java means changing the string here too. Each class is looked up before its
    // members, since the lookups take it as an argument.
    j.run = findMethodOrExit(env, j.runnable, "run", "()V");

    j.display = findClassOrExit(env, "com/vantor/windowing_system/Display");
    j.beginScreenEditing = findMethodOrExit(env, j.display, "beginScreenEditing", "()V");
    // One boolean, four ints and three doubles; a variadic JNI call does not check its arguments
    // against this, so callers must pass the same types in the same order.
    j.addScreen = findMethodOrExit(env, j.display, "addScreen", "(ZIIIIDDD)V");
    j.endScreenEditing = findMethodOrExit(env, j.display, "endScreenEditing", "()V");

    j.win32Display = findClassOrExit(env, "com/vantor/win32_window_kit/Win32Display");
    j.clipboardText =
        findMethodOrExit(env, j.win32Display, "handleUpdateClipboardContentsWithText", "(Ljava/lang/String;)V");
    // Takes a String array, where the text variant above takes a single String.
    j.clipboardFiles =
        findMethodOrExit(env, j.win32Display, "handleUpdateClipboardContentsWithFile", "([Ljava/lang/String;)V");
    j.finishedDrop = findMethodOrExit(env, j.win32Display, "finishedDrop", "(I)V");
    j.deviceAdded = findMethodOrExit(env, j.win32Display, "handleDeviceAdded", "(JJ)V");
    j.deviceRemoved = findMethodOrExit(env, j.win32Display, "handleDeviceRemoved", "(JJ)V");

    j.windowHandle = findClassOrExit(env, "com/vantor/win32_window_kit/Win32WindowHandle");
    // J is a Java long, so the field has to be read and written with the long accessors.
    j.windowId = findFieldOrExit(env, j.windowHandle, "mWindowId", "J");
    j.shown = findMethodOrExit(env, j.windowHandle, "handleWindowShownEvent", "()V");
    j.hidden = findMethodOrExit(env, j.windowHandle, "handleWindowHiddenEvent", "()V");
    j.userInteractionMode = findMethodOrExit(env, j.windowHandle, "handleWindowUserInteractionModeEvent", "(Z)V");

    // t is shorthand for the class that owns the method IDs up to dpiChanged.
    const jclass t = j.topLevelWindow = findClassOrExit(env, "com/vantor/win32_window_kit/Win32TopLevelWindowHandle");
    j.exposed = findMethodOrExit(env, t, "handleExposedEvent", "(IIII)V");
    j.buttonPressed = findMethodOrExit(env, t, "handleMouseButtonPressedEvent", "(IZIIIIIIZ)V");
    j.buttonReleased = findMethodOrExit(env, t, "handleMouseButtonReleasedEvent", "(IZIIIIIIZ)V");
    j.mouseMoved = findMethodOrExit(env, t, "handleMouseMovedEvent", "(IZIIIIZ)V");
    j.mouseEnter = findMethodOrExit(env, t, "handleMouseEnterEvent", "(IZIIIIZ)V");
    j.mouseExit = findMethodOrExit(env, t, "handleMouseExitEvent", "(IZIIIIZ)V");
    j.mouseWheel = findMethodOrExit(env, t, "handleMouseWheelEvent", "(IZIIIIIZZ)V");
    // The three touch methods share one descriptor, so the same argument list fits each; the three
    // pen methods below share a shorter one.
    j.touchPressed = findMethodOrExit(env, t, "handleTouchPressedEvent", "(IZIIIIIIIIIZI)V");
    j.touchReleased = findMethodOrExit(env, t, "handleTouchReleasedEvent", "(IZIIIIIIIIIZI)V");
    j.touchUpdate = findMethodOrExit(env, t, "handleTouchUpdateEvent", "(IZIIIIIIIIIZI)V");
    j.penPressed = findMethodOrExit(env, t, "handlePenPressedEvent", "(IZIIIIIIZI)V");
    j.penReleased = findMethodOrExit(env, t, "handlePenReleasedEvent", "(IZIIIIIIZI)V");
    j.penUpdate = findMethodOrExit(env, t, "handlePenUpdateEvent", "(IZIIIIIIZI)V");
    // A press carries two booleans more than a release, so the two calls cannot share an argument
    // list.
    j.keyPressed = findMethodOrExit(env, t, "handleKeyPressedEvent", "(IZIIIIZZ)V");
    j.keyReleased = findMethodOrExit(env, t, "handleKeyReleasedEvent", "(IZIIII)V");
    j.character = findMethodOrExit(env, t, "handleCharEvent", "(III)V");
    j.windowMoved = findMethodOrExit(env, t, "handleWindowMovedEvent", "(II)V");
    j.windowResized = findMethodOrExit(env, t, "handleWindowResizedEvent", "(II)V");
    j.dragEnter = findMethodOrExit(env, t, "handleDragEnterEvent", "()V");
    j.externalDragText = findMethodOrExit(env, t, "startExternalDragText", "(Ljava/lang/String;)V");
    j.externalDragFile = findMethodOrExit(env, t, "startExternalDragFile", "(Ljava/lang/String;)V");
    // Returns an int, as drop and dpiChanged do, and so needs CallIntMethod, not the void call
    // that suits the other methods of this class.
    j.dragOver = findMethodOrExit(env, t, "handleDragOverEvent", "(IIIIZ)I");
    j.dragExit = findMethodOrExit(env, t, "handleDragExitEvent", "()V");
    j.drop = findMethodOrExit(env, t, "handleDropEvent", "(IIZ)I");
    j.activated = findMethodOrExit(env, t, "handleActivatedEvent", "()V");
    j.deactivated = findMethodOrExit(env, t, "handleDeactivatedEvent", "()V");
    j.closeRequest = findMethodOrExit(env, t, "handleWindowCloseRequestEvent", "()V");
    j.iconified = findMethodOrExit(env, t, "handleWindowIconifiedEvent", "()V");
    j.maximized = findMethodOrExit(env, t, "handleWindowMaximizedEvent", "()V");
    j.restored = findMethodOrExit(env, t, "handleWindowRestoredEvent", "()V");
    j.fullscreen = findMethodOrExit(env, t, "handleWindowFullscreenEvent", "()V");
    j.dpiChanged = findMethodOrExit(env, t, "handleDpiChanged", "(IIIIII)I");

    j.cairoSurface = findClassOrExit(env, "com/vantor/graphics/cairo/CairoSurface");
    j.surfacePointer = findFieldOrExit(env, j.cairoSurface, "mSurfacePtr", "J");
    j.win32CairoSurface = findClassOrExit(env, "com/vantor/win32_window_kit/Win32CairoSurface");
    j.deviceContext = findFieldOrExit(env, j.win32CairoSurface, "mDC", "J");
    // Must stay the last step: the release store pairs with the acquire load in javaBound, so a
    // thread that sees true also sees every handle written above.
    gBound.store(true, std::memory_order_release);
}

bool javaBound() { return gBound.load(std::memory_order_acquire); }

// Makes no check of its own; the reference stays valid for the life of the process.
const JavaBindings& java() { return gJava; }

// Only leaves the exception pending: control comes back to the native caller, which should clean
// up and return to Java. Before bindJava there is no class to throw, which is why the display's
// create tests javaBound first and throws by class name instead.
void throwError(JNIEnv* env, const char* message) { env->ThrowNew(gJava.error, message); }

} // namespace ui::win32_window_kit
