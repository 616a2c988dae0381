package com.vantor.graphics.cairo;

import com.vantor.graphics.FontExtents;
import com.vantor.graphics.TextExtents;

public final class CairoScaledFont {
    public static native long create(long face, long options, double size);
    public static native FontExtents getFontExtents(long scaledFont);
    public static native TextExtents getTextExtents(long scaledFont, String text);
    public static native void dispose(long scaledFont);
}
