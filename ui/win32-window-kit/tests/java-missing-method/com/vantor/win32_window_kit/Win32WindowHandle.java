package com.vantor.win32_window_kit;

/** The stand-in less handleWindowHiddenEvent: init must stop at that method. */
public class Win32WindowHandle {
    protected long mWindowId;

    protected void handleWindowShownEvent() {
    }

    protected void handleWindowUserInteractionModeEvent(boolean touch) {
    }
}
