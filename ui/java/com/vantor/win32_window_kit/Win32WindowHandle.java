package com.vantor.win32_window_kit;

public class Win32WindowHandle {
    protected long mWindowId;

    public long getWindowId() {
        return mWindowId;
    }

    public static native void dispose(long window);
    public static native void show(long window);
    public static native void hide(long window);
    /** The display count after the change, as ShowCursor answers it. */
    public static native int showCursor(long display, boolean show);
    public static native void setCursor(long display, int style);
    public static native void setWindowPos(long window, int x, int y, int width, int height, boolean move,
            boolean size);

    protected void handleWindowShownEvent() {
    }

    protected void handleWindowHiddenEvent() {
    }

    protected void handleWindowUserInteractionModeEvent(boolean touch) {
    }
}
