package com.vantor.win32_window_kit;

/** The file dialog; showNative runs on the event thread and reports to this object. */
public class Win32FileDialog {
    public native void showNative(long display, long owner, String title, boolean save, boolean pickFolders,
            boolean multiSelect, String folder, String fileName, String defaultExtension, String[] filters,
            String[] places);

    protected void handleFileSelection(String[] paths) {
    }

    protected void handleCancel() {
    }
}
