package com.vantor.win32_window_kit;

public class Win32WindowHandle {
    protected long mWindowId;

    public long getWindowId() {
        return mWindowId;
    }

    protected void handleWindowShownEvent() {
    }

    protected void handleWindowHiddenEvent() {
    }

    protected void handleWindowUserInteractionModeEvent(boolean touch) {
    }
}
