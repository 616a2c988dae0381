package com.vantor.win32_window_kit;

/** The stand-in with its window id under another name: init must stop at the field mWindowId. */
public class Win32WindowHandle {
    protected long mId;

    protected void handleWindowShownEvent() {
    }

    protected void handleWindowHiddenEvent() {
    }

    protected void handleWindowUserInteractionModeEvent(boolean touch) {
    }
}
