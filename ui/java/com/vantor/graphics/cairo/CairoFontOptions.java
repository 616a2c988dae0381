package com.vantor.graphics.cairo;

public final class CairoFontOptions {
    public static native long createDefault();
    public static native void destroy(long options);
    public static native void setAntialiasMode(long options, int mode);
    public static native void setHintMetrics(long options, int metrics);
    public static native void setHintStyle(long options, int style);
    public static native void setSubPixelOrder(long options, int order);
    public static native int getAntialiasMode(long options);
    public static native int getHintMetrics(long options);
    public static native int getHintStyle(long options);
    public static native int getSubPixelOrder(long options);
}
