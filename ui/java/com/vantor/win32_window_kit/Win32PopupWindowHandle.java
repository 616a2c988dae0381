package com.vantor.win32_window_kit;

/** A popup window (menus, tool tips); created on the event thread. */
public class Win32PopupWindowHandle extends Win32TopLevelWindowHandle {
    /** Creates the window for this handle: its id, or 0. */
    public native long create(long display, int x, int y, int width, int height, int flags, boolean unused,
            boolean openGL);
}
