package com.vantor.core.platform;

public final class NativeSearchTerm {
    public static native long create(String term, String firstVariant, String secondVariant);
    public static native void dispose(long term);
    public static native boolean isContainedIn(long term, long address, int length);
    public static native boolean isContainedInIgnoreCase(long term, long address, int length);
    public static native boolean isContainedAsWordIn(long term, long address, int length);
}
