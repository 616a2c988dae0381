package com.vantor.graphics.cairo;

public class CairoFontFace {
    public static native void destroyFont(long face);
}
