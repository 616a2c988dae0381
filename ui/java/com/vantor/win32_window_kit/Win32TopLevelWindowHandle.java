package com.vantor.win32_window_kit;

/** The callbacks of a top-level window; the event thread makes every one of them. */
public class Win32TopLevelWindowHandle extends Win32WindowHandle {
    protected void handleExposedEvent(int x, int y, int width, int height) {
    }

    protected void handleMouseButtonPressedEvent(int modifiers, boolean capsLock, int button, int x, int y,
            int screenX, int screenY, int clickKind, boolean fromPen) {
    }

    protected void handleMouseButtonReleasedEvent(int modifiers, boolean capsLock, int button, int x, int y,
            int screenX, int screenY, int clickKind, boolean fromPen) {
    }

    protected void handleMouseMovedEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
            boolean fromPen) {
    }

    protected void handleMouseEnterEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
            boolean fromPen) {
    }

    protected void handleMouseExitEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
            boolean fromPen) {
    }

    protected void handleMouseWheelEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
            int delta, boolean flag, boolean fromPen) {
    }

    protected void handleTouchPressedEvent(int modifiers, boolean capsLock, int pointerId, int x, int y, int screenX,
            int screenY, int contactLeft, int contactRight, int contactTop, int contactBottom, boolean hasPressure,
            int pressure) {
    }

    protected void handleTouchReleasedEvent(int modifiers, boolean capsLock, int pointerId, int x, int y, int screenX,
            int screenY, int contactLeft, int contactRight, int contactTop, int contactBottom, boolean hasPressure,
            int pressure) {
    }

    protected void handleTouchUpdateEvent(int modifiers, boolean capsLock, int pointerId, int x, int y, int screenX,
            int screenY, int contactLeft, int contactRight, int contactTop, int contactBottom, boolean hasPressure,
            int pressure) {
    }

    protected void handlePenPressedEvent(int modifiers, boolean capsLock, int penFlags, int pointerId, int x, int y,
            int screenX, int screenY, boolean hasPressure, int pressure) {
    }

    protected void handlePenReleasedEvent(int modifiers, boolean capsLock, int penFlags, int pointerId, int x, int y,
            int screenX, int screenY, boolean hasPressure, int pressure) {
    }

    protected void handlePenUpdateEvent(int modifiers, boolean capsLock, int penFlags, int pointerId, int x, int y,
            int screenX, int screenY, boolean hasPressure, int pressure) {
    }

    protected void handleKeyPressedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode,
            int physicalKeyCode, int keyCharacter, boolean repeat, boolean producedCharacter) {
    }

    protected void handleKeyReleasedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode,
            int physicalKeyCode, int keyCharacter) {
    }

    protected void handleCharEvent(int modifiers, int character, int unused) {
    }

    protected void handleWindowMovedEvent(int x, int y) {
    }

    protected void handleWindowResizedEvent(int width, int height) {
    }

    protected void handleDragEnterEvent() {
    }

    protected void startExternalDragText(String text) {
    }

    protected void startExternalDragFile(String files) {
    }

    protected int handleDragOverEvent(int screenX, int screenY, int action, int modifiers, boolean capsLock) {
        return 0;
    }

    protected void handleDragExitEvent() {
    }

    protected int handleDropEvent(int action, int modifiers, boolean capsLock) {
        return 0;
    }

    protected void handleActivatedEvent() {
    }

    protected void handleDeactivatedEvent() {
    }

    protected void handleWindowCloseRequestEvent() {
    }

    protected void handleWindowIconifiedEvent() {
    }

    protected void handleWindowMaximizedEvent() {
    }

    protected void handleWindowRestoredEvent() {
    }

    protected void handleWindowFullscreenEvent() {
    }

    protected int handleDpiChanged(int dpi, int x, int y, int width, int height, int flags) {
        return 0;
    }
}
