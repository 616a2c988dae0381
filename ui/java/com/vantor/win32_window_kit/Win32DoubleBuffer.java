package com.vantor.win32_window_kit;

/** Copies a back buffer to its window. */
public final class Win32DoubleBuffer {
    private Win32DoubleBuffer() {
    }

    /** rects: quadruples {x, y, width, height}. */
    public static native void blitToScreenNative(long bitmap, long window, int[] rects);
    public static native void blitToScreenWithAlphaNative(long bitmap, long window, int x, int y, int width,
            int height);
}
