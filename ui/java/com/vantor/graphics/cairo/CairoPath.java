package com.vantor.graphics.cairo;

public final class CairoPath {
    public static native void dispose(long path);
}
