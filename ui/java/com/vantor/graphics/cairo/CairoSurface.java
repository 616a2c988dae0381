package com.vantor.graphics.cairo;

public class CairoSurface {
    protected long mSurfacePtr;

    public long getSurfacePtr() { return mSurfacePtr; }

    public static native void dispose(long surface);
    public static native void flush(long surface);
    public static native void markDirty(long surface);
    public static native void markDirtyRect(long surface, int x, int y, int width, int height);
    public static native int saveToPng(long surface, String path);
}
