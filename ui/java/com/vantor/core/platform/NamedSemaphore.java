package com.vantor.core.platform;

import java.io.IOException;

public final class NamedSemaphore {
    public static native long createServerNative(String name, int initialCount) throws IOException;
    public static native long createClientNative(String name) throws IOException;
    public static native void aquire(long semaphore);
    public static native boolean tryAquire(long semaphore);
    public static native boolean timedAquire(long semaphore, double seconds);
    public static native void release(long semaphore, int count);
    public static native void dispose(long semaphore);
}
