package com.vantor.graphics.cairo;

import com.vantor.base.geom.DoublePoint;
import com.vantor.base.geom.DoubleRectangle;
import com.vantor.base.geom.FloatRectangle;
import com.vantor.graphics.FontExtents;
import com.vantor.graphics.TextExtents;

public final class CairoCanvasOutput {
    private CairoCanvasOutput() {}

    public static native void init();

    public static native long create(long surface);
    public static native void dispose(long cr);
    public static native void save(long cr);
    public static native void restore(long cr);

    public static native void clip(long cr);
    public static native void clipPreserve(long cr);
    public static native void resetClip(long cr);
    public static native DoubleRectangle getClipBounds(long cr);
    public static native FloatRectangle getFloatClipBounds(long cr);

    public static native void scale(long cr, double sx, double sy);
    public static native void translate(long cr, double tx, double ty);
    public static native void rotate(long cr, double angle);

    public static native void setColor(long cr, long pattern);
    public static native void setColor(long cr, double r, double g, double b, double a);
    public static native void setLineWidth(long cr, double width);
    public static native void setMiterLimit(long cr, double limit);
    public static native void setTolerance(long cr, double tolerance);
    public static native void setFillRule(long cr, int rule);
    public static native void setLineCap(long cr, int cap);
    public static native void setLineJoin(long cr, int join);
    public static native void setOperator(long cr, int operator);
    public static native void setAntialiasMode(long cr, int mode);
    public static native void setDash(long cr, double[] dashes, double offset);

    public static native void newPath(long cr);
    public static native void newSubPath(long cr);
    public static native void closePath(long cr);
    public static native long copyPath(long cr);
    public static native long copyPathFlat(long cr);
    public static native void appendPath(long cr, long path);
    public static native void moveTo(long cr, double x, double y);
    public static native void relMoveTo(long cr, double dx, double dy);
    public static native void lineTo(long cr, double x, double y);
    public static native void relLineTo(long cr, double dx, double dy);
    public static native void curveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    public static native void relCurveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    public static native void rectangle(long cr, double x, double y, double width, double height);
    public static native void arc(long cr, double xc, double yc, double radius, double angle1, double angle2);
    public static native void arcNegative(long cr, double xc, double yc, double radius, double angle1, double angle2);

    public static native void fill(long cr);
    public static native void fillPreserve(long cr);
    public static native void stroke(long cr);
    public static native void strokePreserve(long cr);
    public static native void paint(long cr);
    public static native void paintWithAlpha(long cr, double alpha);
    public static native void fillRectangle(long cr, double x, double y, double width, double height, double r,
                                            double g, double b, double a);
    public static native void mask(long cr, long surface, double x, double y);
    public static native void setSourceSurface(long cr, long surface, double x, double y);

    public static native boolean isInStroke(long cr, double x, double y);
    public static native boolean isInFill(long cr, double x, double y);
    public static native DoubleRectangle getStrokeExtents(long cr);
    public static native DoubleRectangle getFillExtents(long cr);

    public static native void setFontFace(long cr, long fontFace);
    public static native void setFontSize(long cr, double size);
    public static native void setScaledFont(long cr, long scaledFont);
    public static native FontExtents getFontExtents(long cr);
    public static native TextExtents getTextExtents(long cr, String text);
    public static native void showText(long cr, String text);
    public static native void drawText(long cr, String text, double x, double y, double r, double g, double b, double a,
                                       int scale);

    public static native void convertPositionToSurfacePosition(long cr, DoublePoint point);
}
