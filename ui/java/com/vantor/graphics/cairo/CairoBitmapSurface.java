package com.vantor.graphics.cairo;

public class CairoBitmapSurface extends CairoSurface {
    public static native int strideForWidthNative(int format, int width);
    public static native long createForAddress(long address, int width, int height, int stride, int format);
}
