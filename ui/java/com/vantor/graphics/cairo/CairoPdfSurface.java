package com.vantor.graphics.cairo;

public class CairoPdfSurface extends CairoSurface {
    public static native long create(String path, double width, double height);
}
