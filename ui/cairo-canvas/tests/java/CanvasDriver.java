import static com.vantor.testing.Checks.check;
import static com.vantor.testing.Checks.equal;
import static com.vantor.testing.Checks.expectThrows;

import com.vantor.base.geom.DoublePoint;
import com.vantor.base.geom.DoubleRectangle;
import com.vantor.core.platform.NativeMemoryBlock;
import com.vantor.graphics.FontExtents;
import com.vantor.graphics.TextExtents;
import com.vantor.graphics.cairo.CairoBitmapSurface;
import com.vantor.graphics.cairo.CairoCanvasOutput;
import com.vantor.graphics.cairo.CairoCanvasSystem;
import com.vantor.graphics.cairo.CairoException;
import com.vantor.graphics.cairo.CairoFontFace;
import com.vantor.graphics.cairo.CairoFontOptions;
import com.vantor.graphics.cairo.CairoGradientPattern;
import com.vantor.graphics.cairo.CairoMeshPattern;
import com.vantor.graphics.cairo.CairoPath;
import com.vantor.graphics.cairo.CairoPattern;
import com.vantor.graphics.cairo.CairoPdfSurface;
import com.vantor.graphics.cairo.CairoSVGImage;
import com.vantor.graphics.cairo.CairoScaledFont;
import com.vantor.graphics.cairo.CairoSurface;
import com.vantor.graphics.cairo.freetype.CairoGlyphSystem;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;

/** Drives the drawing natives; the first argument names the scenario, the others are its inputs. */
public final class CanvasDriver {
    static final int ARGB32 = 0;
    static final int WIDTH = 240;
    static final int HEIGHT = 120;

    public static void main(String[] args) throws Exception
    {
        System.loadLibrary("core-platform");
        System.loadLibrary("cairo-canvas");
        System.loadLibrary("cairo-glyph-system");
        CairoCanvasOutput.init();
        switch (args[0]) {
            case "init" -> {
            }
            case "scene" -> scene(args[1]);
            case "errors" -> errors();
            case "surrogate" -> surrogate(args[1]);
            case "subpixel" -> subpixel(args[1], args[2]);
            case "fonts" -> fonts(args[1], args[2]);
            default -> throw new IllegalArgumentException(args[0]);
        }
        System.out.println("OK");
    }

    /** An ARGB32 surface over zeroed native memory; [0] surface, [1] memory. */
    static long[] bitmap() {
        int stride = CairoBitmapSurface.strideForWidthNative(ARGB32, WIDTH);
        equal(WIDTH * 4, stride, "stride");
        long memory = NativeMemoryBlock.allocateMemory(stride * HEIGHT);
        long surface = CairoBitmapSurface.createForAddress(memory, WIDTH, HEIGHT, stride, ARGB32);
        return new long[] {surface, memory};
    }

    static void release(long[] bitmap) {
        CairoSurface.dispose(bitmap[0]);
        NativeMemoryBlock.free(bitmap[1]);
    }

    static byte[] pixels(long[] bitmap) {
        CairoSurface.flush(bitmap[0]);
        ByteBuffer view = NativeMemoryBlock.allocateByteBuffer(bitmap[1], WIDTH * 4 * HEIGHT);
        byte[] out = new byte[WIDTH * 4 * HEIGHT];
        view.get(out);
        return out;
    }

    // The same calls stand in the C++ test, made on cairo directly.
    static void scene(String png) {
        long[] bitmap = bitmap();
        long cr = CairoCanvasOutput.create(bitmap[0]);
        CairoCanvasOutput.setColor(cr, 1, 1, 1, 1);
        CairoCanvasOutput.paint(cr);
        CairoCanvasOutput.fillRectangle(cr, 10, 10, 60, 40, 0.8, 0.1, 0.1, 1);

        long linear = CairoGradientPattern.createLinearGradientPattern(80, 0, 160, 0);
        CairoGradientPattern.addColorStopRGB(linear, 0, 0, 0, 1);
        CairoGradientPattern.addColorStopRGBA(linear, 1, 0, 1, 0, 0.5);
        CairoCanvasOutput.setColor(cr, linear);
        CairoCanvasOutput.rectangle(cr, 80, 10, 80, 40);
        CairoCanvasOutput.fill(cr);
        CairoPattern.dispose(linear);

        long mesh = CairoMeshPattern.createMeshPattern();
        CairoMeshPattern.beginPatch(mesh);
        CairoMeshPattern.moveTo(mesh, 170, 10);
        CairoMeshPattern.lineTo(mesh, 230, 10);
        CairoMeshPattern.curveTo(mesh, 235, 20, 235, 40, 230, 50);
        CairoMeshPattern.lineTo(mesh, 170, 50);
        CairoMeshPattern.setCornerColor(mesh, 0, 1, 0, 0, 1);
        CairoMeshPattern.setCornerColor(mesh, 1, 0, 1, 0, 1);
        CairoMeshPattern.setCornerColor(mesh, 2, 0, 0, 1, 1);
        CairoMeshPattern.setCornerColor(mesh, 3, 1, 1, 0, 1);
        CairoMeshPattern.endPatch(mesh);
        CairoCanvasOutput.setColor(cr, mesh);
        CairoCanvasOutput.paint(cr);
        CairoPattern.dispose(mesh);

        CairoCanvasOutput.save(cr);
        CairoCanvasOutput.translate(cr, 40, 85);
        CairoCanvasOutput.rotate(cr, 0.2);
        CairoCanvasOutput.scale(cr, 1.5, 1);
        CairoCanvasOutput.setColor(cr, 0, 0, 0, 1);
        CairoCanvasOutput.setLineWidth(cr, 3);
        CairoCanvasOutput.setLineCap(cr, 1);
        CairoCanvasOutput.setLineJoin(cr, 1);
        CairoCanvasOutput.setDash(cr, new double[] {6, 3}, 1);
        CairoCanvasOutput.arc(cr, 0, 0, 20, 0, 4);
        CairoCanvasOutput.stroke(cr);
        CairoCanvasOutput.restore(cr);

        CairoCanvasOutput.setDash(cr, new double[0], 0);
        CairoCanvasOutput.setFillRule(cr, 1);
        CairoCanvasOutput.moveTo(cr, 90, 60);
        CairoCanvasOutput.relLineTo(cr, 40, 0);
        CairoCanvasOutput.relCurveTo(cr, 10, 10, 10, 30, 0, 40);
        CairoCanvasOutput.lineTo(cr, 90, 100);
        CairoCanvasOutput.closePath(cr);
        long path = CairoCanvasOutput.copyPath(cr);
        CairoCanvasOutput.newPath(cr);
        CairoCanvasOutput.appendPath(cr, path);
        CairoPath.dispose(path);
        DoubleRectangle fill = CairoCanvasOutput.getFillExtents(cr);
        equal(90.0, fill.mX, "fill extents x");
        equal(60.0, fill.mY, "fill extents y");
        equal(47.5, fill.mWidth, "fill extents width");
        equal(40.0, fill.mHeight, "fill extents height");
        check(CairoCanvasOutput.isInFill(cr, 100, 80), "inside the path");
        check(!CairoCanvasOutput.isInFill(cr, 50, 80), "outside the path");
        CairoCanvasOutput.setColor(cr, 0.2, 0.5, 0.2, 0.7);
        CairoCanvasOutput.setOperator(cr, 14);
        CairoCanvasOutput.fillPreserve(cr);
        CairoCanvasOutput.setColor(cr, 0, 0, 0, 1);
        CairoCanvasOutput.setLineWidth(cr, 1);
        CairoCanvasOutput.stroke(cr);

        CairoCanvasOutput.save(cr);
        CairoCanvasOutput.rectangle(cr, 150, 60, 80, 50);
        CairoCanvasOutput.clip(cr);
        DoubleRectangle clip = CairoCanvasOutput.getClipBounds(cr);
        equal(150.0, clip.mX, "clip x");
        equal(80.0, clip.mWidth, "clip width");
        equal(50.0f, CairoCanvasOutput.getFloatClipBounds(cr).mHeight, "float clip height");
        long radial = CairoGradientPattern.createRadialGradientPattern(190, 85, 5, 190, 85, 40);
        CairoGradientPattern.addColorStopRGB(radial, 0, 1, 1, 0);
        CairoGradientPattern.addColorStopRGB(radial, 1, 0, 0, 0.5);
        CairoCanvasOutput.setColor(cr, radial);
        CairoCanvasOutput.paintWithAlpha(cr, 0.8);
        CairoPattern.dispose(radial);
        CairoCanvasOutput.restore(cr);

        CairoCanvasOutput.translate(cr, 3, 4);
        DoublePoint point = new DoublePoint(10, 20);
        CairoCanvasOutput.convertPositionToSurfacePosition(cr, point);
        equal(13.0, point.mX, "device x");
        equal(24.0, point.mY, "device y");

        CairoCanvasOutput.dispose(cr);
        equal(0, CairoSurface.saveToPng(bitmap[0], png), "saveToPng status");
        release(bitmap);
    }

    static void errors() {
        long[] bitmap = bitmap();
        long cr = CairoCanvasOutput.create(bitmap[0]);
        CairoException e = expectThrows(CairoException.class, () -> CairoCanvasOutput.restore(cr), "restore without save");
        equal("cairo_restore() without matching cairo_save()", e.getMessage(), "cairo's text");
        expectThrows(CairoException.class, () -> CairoCanvasOutput.moveTo(cr, 1, 1), "a context in error stays in error");
        CairoCanvasOutput.rotate(cr, 1);
        CairoCanvasOutput.dispose(cr);
        CairoException stride = expectThrows(CairoException.class,
                () -> CairoBitmapSurface.createForAddress(bitmap[1], WIDTH, HEIGHT, 3, ARGB32), "a bad stride");
        equal("invalid value for stride", stride.getMessage(), "stride text");
        release(bitmap);

        long[] second = bitmap();
        long other = CairoCanvasOutput.create(second[0]);
        CairoCanvasOutput.scale(other, 0, 0);
        expectThrows(CairoException.class, () -> CairoCanvasOutput.lineTo(other, 1, 1), "a singular matrix");
        CairoCanvasOutput.dispose(other);
        release(second);

        equal(0L, CairoSVGImage.loadSvgWithFilePath("x.svg"), "SVG images are not supported");
        equal(0.0, CairoSVGImage.getWidth(0), "SVG width");
    }

    static void surrogate(String fontPath) {
        CairoGlyphSystem.init();
        long face = CairoGlyphSystem.loadFontFaceWithPath(fontPath);
        byte[][] drawn = new byte[2][];
        String[] texts = {"a\uD834b", "a\uFFFDb"};
        for (int i = 0; i < 2; ++i) {
            long[] bitmap = bitmap();
            long cr = CairoCanvasOutput.create(bitmap[0]);
            CairoCanvasOutput.setFontFace(cr, face);
            CairoCanvasOutput.setFontSize(cr, 20);
            CairoCanvasOutput.setColor(cr, 0, 0, 0, 1);
            CairoCanvasOutput.moveTo(cr, 10, 40);
            CairoCanvasOutput.showText(cr, texts[i]);
            CairoCanvasOutput.drawText(cr, texts[i], 10, 80, 0, 0, 0, 1, 1);
            TextExtents extents = CairoCanvasOutput.getTextExtents(cr, texts[i]);
            check(extents.mWidth > 0, "text extents");
            CairoCanvasOutput.dispose(cr);
            drawn[i] = pixels(bitmap);
            release(bitmap);
        }
        equal(drawn[1], drawn[0], "an unpaired surrogate draws as U+FFFD");
        CairoFontFace.destroyFont(face);
    }

    static void subpixel(String fontPath, String pdfPath) {
        CairoGlyphSystem.init();
        long face = CairoGlyphSystem.loadFontFaceWithPath(fontPath);
        long[] bitmap = bitmap();
        long cr = CairoCanvasOutput.create(bitmap[0]);
        CairoCanvasOutput.setColor(cr, 1, 1, 1, 1);
        CairoCanvasOutput.paint(cr);
        byte[] before = pixels(bitmap);
        CairoCanvasOutput.setFontFace(cr, face);
        CairoCanvasOutput.setFontSize(cr, 16);
        CairoCanvasOutput.drawText(cr, "Sub-pixel", 10, 40, 0, 0, 0, 0, 1);
        equal(before, pixels(bitmap), "alpha 0 changes nothing");
        CairoCanvasOutput.drawText(cr, "Sub-pixel", 10, 40, 0, 0, 0, 1, 1);
        byte[] after = pixels(bitmap);
        int changed = 0;
        boolean coloured = false;
        for (int i = 0; i < after.length; i += 4) {
            if (after[i] != before[i] || after[i + 1] != before[i + 1] || after[i + 2] != before[i + 2])
                ++changed;
            coloured |= after[i] != after[i + 1] || after[i + 1] != after[i + 2];
        }
        check(changed > 50, "the text changed pixels");
        check(coloured, "sub-pixel text colours its edges");
        CairoCanvasOutput.dispose(cr);
        release(bitmap);

        long pdf = CairoPdfSurface.create(pdfPath, 200, 100);
        long pcr = CairoCanvasOutput.create(pdf);
        CairoCanvasOutput.setFontFace(pcr, face);
        CairoCanvasOutput.drawText(pcr, "PDF text", 10, 40, 0, 0, 0, 1, 1);
        CairoCanvasOutput.dispose(pcr);
        CairoSurface.dispose(pdf);
        check(new File(pdfPath).length() > 0, "the PDF was written");
        CairoFontFace.destroyFont(face);
    }

    static void fonts(String fontPath, String brokenPath) throws Exception {
        CairoGlyphSystem.init();
        CairoGlyphSystem.init();
        long fromPath = CairoGlyphSystem.loadFontFaceWithPath(fontPath);
        check(fromPath != 0, "a face from the path");
        long fromData = CairoGlyphSystem.loadFontFaceWithData(Files.readAllBytes(new File(fontPath).toPath()));
        check(fromData != 0, "a face from the data");
        equal(0L, CairoGlyphSystem.loadFontFaceWithPath(brokenPath), "a broken file");
        equal(0L, CairoGlyphSystem.loadFontFaceWithPath(brokenPath + ".missing"), "a missing file");
        equal(0L, CairoGlyphSystem.loadFontFaceWithData(new byte[] {1, 2, 3, 4}), "broken data");

        long options = CairoFontOptions.createDefault();
        CairoFontOptions.setAntialiasMode(options, 4);
        CairoFontOptions.setHintMetrics(options, 1);
        CairoFontOptions.setHintStyle(options, 2);
        CairoFontOptions.setSubPixelOrder(options, 1);
        equal(4, CairoFontOptions.getAntialiasMode(options), "antialias mode");
        equal(1, CairoFontOptions.getHintMetrics(options), "hint metrics");
        equal(2, CairoFontOptions.getHintStyle(options), "hint style");
        equal(1, CairoFontOptions.getSubPixelOrder(options), "sub-pixel order");
        double[] widths = new double[2];
        long[] faces = {fromPath, fromData};
        for (int i = 0; i < 2; ++i) {
            long font = CairoScaledFont.create(faces[i], options, 20);
            FontExtents fe = CairoScaledFont.getFontExtents(font);
            check(fe.mAscent > 10 && fe.mDescent > 0, "font extents");
            widths[i] = CairoScaledFont.getTextExtents(font, "Vantor").mWidth;
            equal(0.0, CairoScaledFont.getTextExtents(font, null).mWidth, "no text");
            long[] bitmap = bitmap();
            long cr = CairoCanvasOutput.create(bitmap[0]);
            CairoCanvasOutput.setScaledFont(cr, font);
            check(CairoCanvasOutput.getFontExtents(cr).mHeight > 0, "the context's font extents");
            equal(widths[i], CairoCanvasOutput.getTextExtents(cr, "Vantor").mWidth, "the context measures the same");
            CairoCanvasOutput.dispose(cr);
            release(bitmap);
            CairoScaledFont.dispose(font);
        }
        check(widths[0] > 30, "measured text");
        equal(widths[0], widths[1], "path and data give the same face");
        long noOptions = CairoScaledFont.create(fromPath, 0, 12);
        check(CairoScaledFont.getFontExtents(noOptions).mAscent > 0, "a font without options");
        CairoScaledFont.dispose(noOptions);
        CairoFontOptions.destroy(options);
        long toy = CairoCanvasSystem.getToyFontFace(null, 0, 0);
        check(toy != 0, "toy face");
        CairoFontFace.destroyFont(toy);
        CairoFontFace.destroyFont(fromPath);
        CairoFontFace.destroyFont(fromData);
    }
}
