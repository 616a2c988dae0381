package com.vantor.core.platform;

public final class MemoryMappedFile {
    public static native long mapFile(String path, boolean writable);
    public static native long getAddress(long file);
    public static native long getLength(long file);
    public static native boolean unmap(long file);
}
