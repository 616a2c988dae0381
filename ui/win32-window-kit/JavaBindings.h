// The Java classes, methods and fields the library calls, resolved once by
// init (Win32WindowKit.init) in a fixed order. A missing one ends the process
// with exit code 1 after its "Could not find ..." line on the standard error
// stream. Read-only afterwards: any thread.
#pragma once

#include <jni.h>

namespace ui::win32_window_kit {

struct JavaBindings {
    jclass error = nullptr;
    jclass runnable = nullptr;
    jmethodID run = nullptr;

    jclass display = nullptr;
    jmethodID beginScreenEditing = nullptr;
    jmethodID addScreen = nullptr;
    jmethodID endScreenEditing = nullptr;

    jclass win32Display = nullptr;
    jmethodID clipboardText = nullptr;
    jmethodID clipboardFiles = nullptr;
    jmethodID finishedDrop = nullptr;
    jmethodID deviceAdded = nullptr;
    jmethodID deviceRemoved = nullptr;

    jclass windowHandle = nullptr;
    jfieldID windowId = nullptr;
    jmethodID shown = nullptr;
    jmethodID hidden = nullptr;
    jmethodID userInteractionMode = nullptr;

    jclass topLevelWindow = nullptr;
    jmethodID exposed = nullptr;
    jmethodID buttonPressed = nullptr;
    jmethodID buttonReleased = nullptr;
    jmethodID mouseMoved = nullptr;
    jmethodID mouseEnter = nullptr;
    jmethodID mouseExit = nullptr;
    jmethodID mouseWheel = nullptr;
    jmethodID touchPressed = nullptr;
    jmethodID touchReleased = nullptr;
    jmethodID touchUpdate = nullptr;
    jmethodID penPressed = nullptr;
    jmethodID penReleased = nullptr;
    jmethodID penUpdate = nullptr;
    jmethodID keyPressed = nullptr;
    jmethodID keyReleased = nullptr;
    jmethodID character = nullptr;
    jmethodID windowMoved = nullptr;
    jmethodID windowResized = nullptr;
    jmethodID dragEnter = nullptr;
    jmethodID externalDragText = nullptr;
    jmethodID externalDragFile = nullptr;
    jmethodID dragOver = nullptr;
    jmethodID dragExit = nullptr;
    jmethodID drop = nullptr;
    jmethodID activated = nullptr;
    jmethodID deactivated = nullptr;
    jmethodID closeRequest = nullptr;
    jmethodID iconified = nullptr;
    jmethodID maximized = nullptr;
    jmethodID restored = nullptr;
    jmethodID fullscreen = nullptr;
    jmethodID dpiChanged = nullptr;

    jclass cairoSurface = nullptr;
    jfieldID surfacePointer = nullptr;
    jclass win32CairoSurface = nullptr;
    jfieldID deviceContext = nullptr;
};

// Runs the lookups (the first call only; later calls do nothing).
void bindJava(JNIEnv* env);
// Answers whether bindJava has run.
bool javaBound();
const JavaBindings& java();

// Throws java/lang/Error with the message (the class bound by init).
void throwError(JNIEnv* env, const char* message);

} // namespace ui::win32_window_kit
