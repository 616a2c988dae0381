package com.vantor.win32_window_kit;

import com.vantor.graphics.cairo.CairoSurface;

/** A cairo surface on a window's drawing target. */
public class Win32CairoSurface extends CairoSurface {
    protected long mDC;

    public long getDC() {
        return mDC;
    }

    public native void init(long window);
    public native void initFromDC(long dc);
    public static native void dispose(long window, long dc);
}
