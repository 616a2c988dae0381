package com.vantor.graphics.cairo;

public final class CairoCanvasSystem {
    public static native long getToyFontFace(String family, int slant, int weight);
}
