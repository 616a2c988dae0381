package com.vantor.core.platform;

import java.io.IOException;

public final class Platform {
    public static native boolean supportsWindowsDpiAwareFunctionality();
    public static native void initThreadForBackgroundIONative();
    public static native long getProcessMemoryUsage();
    public static native String getNativeComputerName() throws IOException;
    public static native void simulateCrashInNativeCode();
}
