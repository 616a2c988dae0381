package com.vantor.win32_window_kit;

/** The system calls of windows and their drawing targets. */
public final class Win32 {
    private Win32() {
    }

    public static native long GetDC(long window);
    public static native int ReleaseDC(long window, long dc);
    public static native boolean SwapBuffers(long dc);
    public static native int GetLastError();
    /** {left, top, width, height}, or null. */
    public static native int[] GetWindowRect(long window);
}
