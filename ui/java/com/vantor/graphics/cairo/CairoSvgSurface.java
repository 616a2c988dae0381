package com.vantor.graphics.cairo;

public class CairoSvgSurface extends CairoSurface {
    public static native long create(String path, double width, double height);
}
