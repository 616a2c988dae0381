package com.vantor.core.platform;

public final class WindowsPlatform {
    public static native boolean ShellExecute(long hwnd, String operation, String file, String parameters,
                                              String directory, int showCommand);
    public static native boolean closeWindowImpl(long hwnd);
    public static native boolean SetProcessDpiAwareness();
}
