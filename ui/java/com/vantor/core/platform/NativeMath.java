package com.vantor.core.platform;

import java.nio.ByteBuffer;

public final class NativeMath {
    public static native void calculateWaveformMinMaxPairsMono(float[] samples, int binCount, ByteBuffer out,
                                                               double start, double step);
    public static native void convertI8ToShort(ByteBuffer source, short[] target, int targetOffset, int count);
    public static native void convertI16LEToShort(ByteBuffer source, short[] target, int targetOffset, int count);
    public static native void convertI24LEToShort(ByteBuffer source, short[] target, int targetOffset, int count);
    public static native void convertI32LEToShort(ByteBuffer source, short[] target, int targetOffset, int count);
    public static native void convertF32LEToShort(ByteBuffer source, short[] target, int targetOffset, int count);
}
