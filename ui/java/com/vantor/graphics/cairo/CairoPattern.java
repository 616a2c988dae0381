package com.vantor.graphics.cairo;

public class CairoPattern {
    public static native void dispose(long pattern);
}
