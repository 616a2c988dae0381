package com.vantor.graphics;

import java.nio.ByteBuffer;

public final class Bitmap {
    private Bitmap() {}

    public static native void convolute(ByteBuffer dst, ByteBuffer src, int width, int height, int stride,
                                        int kernelWidth, int kernelHeight, int shift, short[] kernel, int mode,
                                        int centerX, int centerY, float gamma);

    public static native void shiftArea(ByteBuffer buffer, int dx, int dy, int width, int height, int stride,
                                        int rowCount);
}
