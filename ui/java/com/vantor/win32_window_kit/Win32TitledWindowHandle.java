package com.vantor.win32_window_kit;

/** A top-level window with a title; its natives run on the event thread. */
public class Win32TitledWindowHandle extends Win32TopLevelWindowHandle {
    /** Creates the window for this handle: its id, or 0. */
    public native long create(long display, Win32WindowHandle owner, int x, int y, int width, int height, int flags,
            boolean maximize, boolean openGL);
    public static native void changeTitle(long window, String title);
    public static native boolean IsZoomed(long window);
    public static native boolean IsIconic(long window);
    public static native void activate(long window);
    public static native void bringToFront(long window);
    public static native void setSizeHints(long window, int minWidth, int minHeight, int maxWidth, int maxHeight);
    public static native void setWindowState(long window, int state);
    public static native void addOrRemoveCaptionArea(long window, boolean remove, int key, int x, int y, int width,
            int height);
    public static native boolean renderPointerGesture(long window, int pointerId, int gestureType, int x, int y);
    public static native boolean renderPointerTether(long window, int pointerId, boolean enable, int x, int y);
}
