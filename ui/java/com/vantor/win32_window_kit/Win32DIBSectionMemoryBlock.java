package com.vantor.win32_window_kit;

/** A 32-bit top-down back buffer. */
public final class Win32DIBSectionMemoryBlock {
    private Win32DIBSectionMemoryBlock() {
    }

    /** {bitmap handle, pixel address}, or null. */
    public static native long[] createNative(long window, int width, int height);
    public static native void releaseNative(long bitmap);
}
