package com.vantor.graphics.cairo.freetype;

public final class CairoGlyphSystem {
    private CairoGlyphSystem() {}

    public static native void init();

    public static native long loadFontFaceWithPath(String path);

    public static native long loadFontFaceWithData(byte[] data);
}
