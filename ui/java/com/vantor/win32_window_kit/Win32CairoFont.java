package com.vantor.win32_window_kit;

/** Font faces by name, as cairo font faces. */
public final class Win32CairoFont {
    private Win32CairoFont() {
    }

    public static native long create(String faceName);
}
