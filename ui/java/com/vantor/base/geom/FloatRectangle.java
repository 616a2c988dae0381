package com.vantor.base.geom;

public final class FloatRectangle {
    public final float mX;
    public final float mY;
    public final float mWidth;
    public final float mHeight;

    public FloatRectangle(float x, float y, float width, float height)
    {
        mX = x;
        mY = y;
        mWidth = width;
        mHeight = height;
    }

    @Override public String toString()
    {
        return "FloatRectangle(" + mX + ", " + mY + ", " + mWidth + ", " + mHeight + ")";
    }
}
