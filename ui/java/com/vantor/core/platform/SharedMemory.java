package com.vantor.core.platform;

public final class SharedMemory {
    public static native long createServerNative(String name, long size);
    public static native long createClientNative(String name, long size);
    public static native long getSharedMemoryAddress(long memory);
    public static native void destroy(long memory);
}
