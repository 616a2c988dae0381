package com.vantor.windowing_system;

import java.util.ArrayList;
import java.util.List;

/** A display: the screens it reports arrive between beginScreenEditing and endScreenEditing. */
public abstract class Display {
    public record Screen(boolean primary, int left, int top, int width, int height, double effectiveDpi, double rawDpi,
            double scale) {
    }

    private final List<Screen> mEditing = new ArrayList<>();
    private List<Screen> mScreens = List.of();

    protected void beginScreenEditing() {
        synchronized (this) {
            mEditing.clear();
        }
    }

    protected void addScreen(boolean primary, int left, int top, int width, int height, double effectiveDpi,
            double rawDpi, double scale) {
        synchronized (this) {
            mEditing.add(new Screen(primary, left, top, width, height, effectiveDpi, rawDpi, scale));
        }
    }

    protected void endScreenEditing() {
        synchronized (this) {
            mScreens = List.copyOf(mEditing);
            notifyAll();
        }
    }

    /** The screens of the last completed report. */
    public synchronized List<Screen> getScreens() {
        return mScreens;
    }
}
