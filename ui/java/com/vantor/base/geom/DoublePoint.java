package com.vantor.base.geom;

public final class DoublePoint {
    public double mX;
    public double mY;

    public DoublePoint(double x, double y)
    {
        mX = x;
        mY = y;
    }
}
