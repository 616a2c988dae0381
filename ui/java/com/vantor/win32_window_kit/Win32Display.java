package com.vantor.win32_window_kit;

import com.vantor.windowing_system.Display;

public class Win32Display extends Display {
    /** Allocates the native display and reports the screens to this object. */
    public native long create();
    /** The event loop: the calling thread becomes the native event thread until the loop ends. */
    public native void processEvents(long display);
    public static native void waitForNativeThreadToBeInitialized(long display);
    public native void asyncExecOnNativeEventThreadImpl(Runnable runnable);
    public static native boolean userInteractionModeIsTouch(long window);
    public static native void setUsePenAsMouseImpl(boolean usePenAsMouse);
    public static native int GetSystemMetrics(int index);
    public static native void setCursorPos(int x, int y);
    public static native void callDwmFlush();

    protected void handleUpdateClipboardContentsWithText(String text) {
    }

    protected void handleUpdateClipboardContentsWithFile(String[] files) {
    }

    protected void finishedDrop(int result) {
    }

    protected void handleDeviceAdded(long classLow, long classHigh) {
    }

    protected void handleDeviceRemoved(long classLow, long classHigh) {
    }
}
