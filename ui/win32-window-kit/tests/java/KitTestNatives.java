import com.vantor.win32_window_kit.Win32TopLevelWindowHandle;

/** Windows for the kit and the other X clients of the tests (natives in the test library). */
final class KitTestNatives {
    private KitTestNatives() {
    }

    // Event thread only.
    static native long createWindow(Win32TopLevelWindowHandle handle, int x, int y, int width, int height);
    static native void setSizeHints(long window, int minWidth, int minHeight, int maxWidth, int maxHeight);
    static native void addCaptionArea(long window, int key, int x, int y, int width, int height);
    static native void setDragState(int state);
    static native void ownClipboardHere();

    // The other client (the driver's main thread).
    static native void map(long window);
    static native void unmap(long window);
    static native void destroy(long window);
    static native void moveResize(long window, int x, int y, int width, int height);
    static native void focus(long window);
    static native void focusElsewhere();
    static native void key(int keysym, boolean press);
    static native void keycode(int keycode, boolean press);
    static native void setAutoRepeat(int delayMs, int intervalMs);
    static native int deadAcuteKeycode();
    static native void move(int x, int y);
    static native void button(int button, boolean press);
    static native void expose(long window, int x, int y, int width, int height, int count);
    static native boolean pointerGrabbed();
    static native int[] pointer();
    static native void watchRoot();
    static native String nextRootMessage(int timeoutMs);
    static native void setNetWmState(long window, String[] atoms);
    static native void setWmState(long window, int state);
    static native void sendDeleteWindow(long window);
    static native void clearArea(long window, int x, int y, int width, int height);
    static native void setResources(String text);
    static native void addMonitor(String name, int x, int y, int width, int height, int widthMm, int heightMm);
    static native void cycleCrtc();
    static native void ownClipboard(String[] targets, byte[][] values, boolean answer);
    static native void releaseClipboard();
}
