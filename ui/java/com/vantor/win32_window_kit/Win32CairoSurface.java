package com.vantor.win32_window_kit;

import com.vantor.graphics.cairo.CairoSurface;

/** A cairo surface on a window's drawing target. */
public class Win32CairoSurface extends CairoSurface {
    protected long mDC;
}
