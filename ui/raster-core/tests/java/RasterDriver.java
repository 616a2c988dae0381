import static com.vantor.testing.Checks.check;
import static com.vantor.testing.Checks.equal;
import static com.vantor.testing.Checks.expectThrows;

import com.vantor.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Drives the bitmap natives; the first argument names the scenario. */
public final class RasterDriver {
    public static void main(String[] args)
    {
        System.loadLibrary("raster-core");
        switch (args[0]) {
            case "convolute" -> convolute();
            case "shift" -> shift();
            case "refusals" -> refusals();
            default -> throw new IllegalArgumentException(args[0]);
        }
        System.out.println("OK");
    }

    private static ByteBuffer filled(int size, int value) {
        ByteBuffer b = ByteBuffer.allocateDirect(size);
        for (int i = 0; i < size; ++i)
            b.put(i, (byte) value);
        return b;
    }

    private static short[] ones(int n) {
        short[] k = new short[n];
        java.util.Arrays.fill(k, (short) 1);
        return k;
    }

    private static void convolute() {
        ByteBuffer src = filled(5 * 4, 20);
        ByteBuffer dst = filled(5 * 4, 0);
        Bitmap.convolute(dst, src, 5, 4, 5, 3, 3, 0, ones(9), 1, 1, 1, 1.0f);
        equal(80, dst.get(0) & 0xFF, "corner");
        equal(180, dst.get(6) & 0xFF, "inside");
    }

    private static void shift() {
        ByteBuffer pixels = ByteBuffer.allocateDirect(4 * 4 * 3).order(ByteOrder.nativeOrder());
        for (int i = 0; i < 12; ++i)
            pixels.putInt(i * 4, i);
        Bitmap.shiftArea(pixels, 1, 1, 3, 2, 4, 3);
        equal(0, pixels.getInt((1 * 4 + 1) * 4), "row 0 moved to row 1, one pixel right");
        equal(5, pixels.getInt((2 * 4 + 2) * 4), "row 1 moved to row 2, one pixel right");
        equal(0, pixels.getInt(0), "the first row is left as it was");
    }

    private static void refusals() {
        ByteBuffer small = filled(19, 7);
        ByteBuffer enough = filled(20, 7);
        expectThrows(IllegalArgumentException.class,
                () -> Bitmap.convolute(enough, small, 5, 4, 5, 3, 3, 0, ones(9), 1, 1, 1, 1.0f), "short source");
        expectThrows(IllegalArgumentException.class,
                () -> Bitmap.convolute(small, enough, 5, 4, 5, 3, 3, 0, ones(9), 1, 1, 1, 1.0f), "short destination");
        expectThrows(IllegalArgumentException.class,
                () -> Bitmap.convolute(enough, enough, 5, 4, 5, 3, 3, 0, ones(8), 1, 1, 1, 1.0f), "short kernel");
        expectThrows(IllegalArgumentException.class,
                () -> Bitmap.convolute(enough, ByteBuffer.allocate(20), 5, 4, 5, 3, 3, 0, ones(9), 1, 1, 1, 1.0f),
                "heap buffer");
        expectThrows(IllegalArgumentException.class,
                () -> Bitmap.convolute(enough, enough, 5, 4, 5, 3, 3, 0, null, 1, 1, 1, 1.0f), "no kernel");
        for (int i = 0; i < 19; ++i)
            check(small.get(i) == 7, "a refused call writes nothing");
        expectThrows(IllegalArgumentException.class, () -> Bitmap.shiftArea(filled(4 * 4 * 3 - 1, 0), 1, 1, 3, 2, 4, 3),
                "short bitmap");
        expectThrows(IllegalArgumentException.class, () -> Bitmap.shiftArea(filled(4 * 4 * 3, 0), 1, 1, 5, 2, 4, 3),
                "area wider than the stride");
        expectThrows(IllegalArgumentException.class, () -> Bitmap.shiftArea(null, 1, 1, 3, 2, 4, 3), "no bitmap");
    }
}
