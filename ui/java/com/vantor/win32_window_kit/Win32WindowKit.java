package com.vantor.win32_window_kit;

public final class Win32WindowKit {
    private Win32WindowKit() {
    }

    /** Resolves the classes and members the library calls; before any other native. */
    public static native void init();
}
