package com.vantor.core.platform;

public final class NativeUTF8String {
    public static native long create(byte[] bytes);
    public static native void dispose(long address);
    public static native int compare(long a, int lengthA, long b, int lengthB);
    public static native int compareIgnoreCase(long a, int lengthA, long b, int lengthB);
}
