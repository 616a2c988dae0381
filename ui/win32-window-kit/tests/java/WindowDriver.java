import static com.vantor.testing.Checks.check;
import static com.vantor.testing.Checks.equal;
import static com.vantor.testing.Checks.expectThrows;
import static com.vantor.testing.Checks.fail;

import com.vantor.graphics.cairo.CairoBitmapSurface;
import com.vantor.graphics.cairo.CairoCanvasOutput;
import com.vantor.graphics.cairo.CairoFontFace;
import com.vantor.graphics.cairo.CairoSurface;
import com.vantor.win32_window_kit.Win32;
import com.vantor.win32_window_kit.Win32CairoFont;
import com.vantor.win32_window_kit.Win32CairoSurface;
import com.vantor.win32_window_kit.Win32DIBSectionMemoryBlock;
import com.vantor.win32_window_kit.Win32Display;
import com.vantor.win32_window_kit.Win32FileDialog;
import com.vantor.win32_window_kit.Win32DoubleBuffer;
import com.vantor.win32_window_kit.Win32PopupWindowHandle;
import com.vantor.win32_window_kit.Win32TitledWindowHandle;
import com.vantor.win32_window_kit.Win32WindowHandle;
import java.io.File;
import java.util.ArrayList;
import java.util.List;

/**
 * Drives the window natives under a private X server (first argument: the library, second: the scenario), with
 * the recording, barriers and other X clients of KitDriver.
 */
public final class WindowDriver {
    static final int CAIRO_FORMAT_ARGB32 = 0;

    public static void main(String[] args) throws Exception {
        System.loadLibrary(args[0]);
        System.loadLibrary("cairo-canvas");
        switch (args[1]) {
            case "windows" -> windows();
            case "window-state" -> windowState();
            case "managed-window-state" -> managedWindowState();
            case "cursors" -> cursors(args[2]);
            case "surfaces" -> surfaces();
            case "clipboard" -> clipboard();
            case "drag-out" -> dragOut();
            case "drag-in" -> dragIn();
            case "dialogs" -> dialogs(args[2]);
            default -> throw new IllegalArgumentException(args[1]);
        }
        System.out.println("OK");
        System.exit(0);
    }

    static final class Popup extends Win32PopupWindowHandle {
        long id;
    }

    static KitDriver.Window titled(String name, Win32WindowHandle owner, int x, int y, int width, int height,
            boolean maximize, boolean openGL) {
        KitDriver.Window w = new KitDriver.Window(name);
        w.id = onKit(
                () -> w.create(KitDriver.nativeDisplay, owner, x, y, width, height, 0, maximize, openGL));
        check(w.id != 0, "window " + name + " created");
        equal(w.id, w.getWindowId(), "mWindowId of the new window");
        equal(name + " interaction false", KitDriver.next(List.of()), "the interaction mode at creation");
        return w;
    }

    static KitDriver.Window shownTitled(String name, int x, int y, int width, int height) {
        KitDriver.Window w = titled(name, null, x, y, width, height, false, false);
        run(() -> Win32WindowHandle.show(w.id));
        KitDriver.expectEvents(w, "showing " + name, name + " shown", name + " exposed 0 0 " + width + " " + height);
        return w;
    }

    static void run(Runnable job) {
        onKit(() -> {
            job.run();
            return null;
        });
    }

    /**
     * Runs the job on the event thread and waits until the server has handled the kit's requests: what the other
     * client asks or sends next comes after them.
     */
    static <T> T onKit(java.util.concurrent.Callable<T> job) {
        return KitDriver.onEventThread(() -> {
            T result = job.call();
            KitTestNatives.syncKit();
            return result;
        });
    }

    static void expectWindowEvents(String what, String... expected) {
        List<String> seen = new ArrayList<>();
        for (int i = 0; i < expected.length; ++i) {
            String event = KitTestNatives.nextWindowEvent(5000);
            if (event == null)
                fail(what + ": no window event after " + seen);
            seen.add(event);
        }
        equal(List.of(expected), seen, what);
        equal(null, KitTestNatives.nextWindowEvent(100), what + ": nothing more");
    }

    // ---------------------------------------------------------------- windows

    static void windows() {
        KitDriver.start();
        KitDriver.Window owner = titled("O", null, 50, 50, 300, 200, false, false);
        KitDriver.Window t = titled("T", owner, 100, 100, 800, 600, false, false);
        run(() -> Win32TitledWindowHandle.changeTitle(t.id, "Mixer \u00e9"));
        equal("100 100 800 600 depth=24 override=0 transient=" + owner.id + " class=vantor/vantor input=1"
                + " _NET_WM_NAME=Mixer \u00e9 WM_NAME=Mixer \\xE9 _MOTIF_WM_HINTS=2,0,0,0,0 XdndAware=5"
                + " _NET_WM_STATE=-", KitTestNatives.windowFacts(t.id), "a titled window");
        run(() -> Win32TitledWindowHandle.changeTitle(t.id, null));
        check(KitTestNatives.windowFacts(t.id).contains(" _NET_WM_NAME= WM_NAME= "), "a null title is empty");

        run(() -> Win32WindowHandle.show(t.id));
        KitDriver.expectEvents(t, "show", "T shown", "T exposed 0 0 800 600");
        equal(new int[] {100, 100, 800, 600}, Win32.GetWindowRect(t.id), "GetWindowRect");
        equal(null, Win32.GetWindowRect(12345), "GetWindowRect of no window");
        equal(1400, Win32.GetLastError(), "its error");

        onKit(() -> {
            Win32WindowHandle.setWindowPos(t.id, 10, 10, 20, 20, false, false);
            check(!KitTestNatives.resizePending(), "neither move nor size sets no resize pending");
            return null;
        });
        KitDriver.expectEvents(t, "setWindowPos without move or size changes nothing");
        onKit(() -> {
            Win32WindowHandle.setWindowPos(t.id, 0, 0, 640, 480, false, true);
            check(KitTestNatives.resizePending(), "a size change is pending until it is reported");
            return null;
        });
        KitDriver.expectEvents(t, "a size change", "T resized 640 480", "T exposed 0 0 640 480");
        check(!onKit(KitTestNatives::resizePending), "reported");
        run(() -> Win32WindowHandle.setWindowPos(t.id, 120, 130, 1, 1, true, false));
        KitDriver.expectEvents(t, "a move", "T moved-to 120 130");
        run(() -> Win32WindowHandle.setWindowPos(t.id, 100, 100, 800, 600, true, true));
        KitDriver.expectEvents(t, "both", "T moved-to 100 100", "T resized 800 600", "T exposed 0 0 800 600");

        // Caption areas: replaced in place under their key, removed by key.
        run(() -> {
            Win32TitledWindowHandle.addOrRemoveCaptionArea(t.id, false, 1, 10, 0, 100, 30);
            Win32TitledWindowHandle.addOrRemoveCaptionArea(t.id, false, 2, 200, 0, 50, 30);
            Win32TitledWindowHandle.addOrRemoveCaptionArea(t.id, false, 1, 20, 5, 50, 25);
        });
        equal(new int[] {1, 20, 5, 70, 30, 2, 200, 0, 250, 30}, captionAreas(t.id), "a key added twice");
        run(() -> Win32TitledWindowHandle.addOrRemoveCaptionArea(t.id, true, 7, 0, 0, 0, 0));
        equal(new int[] {1, 20, 5, 70, 30, 2, 200, 0, 250, 30}, captionAreas(t.id), "removing a missing key");
        run(() -> Win32TitledWindowHandle.addOrRemoveCaptionArea(t.id, true, 1, 0, 0, 0, 0));
        equal(new int[] {2, 200, 0, 250, 30}, captionAreas(t.id), "removing a key");

        run(() -> Win32TitledWindowHandle.setSizeHints(t.id, 200, 150, 1000, 800));
        check(KitTestNatives.windowFacts(t.id).contains(" sizes=200x150-1000x800 "), "the size hints for the manager");

        // Activation: the focus, and nothing when it already has it.
        run(() -> Win32TitledWindowHandle.activate(t.id));
        KitDriver.expectEvents(t, "activate", "T activated");
        run(() -> Win32TitledWindowHandle.bringToFront(t.id));
        KitDriver.expectEvents(t, "bringing the active window to the front");

        run(() -> Win32WindowHandle.hide(t.id));
        KitDriver.expectEvents(t, "hide", "T hidden", "T deactivated");

        // Created maximized: the state is set before the window maps.
        KitDriver.Window m = new KitDriver.Window("M");
        m.id = onKit(() -> m.create(KitDriver.nativeDisplay, null, 10, 10, 200, 100, 0, true, false));
        expectNext("a maximized window's creation", "M interaction false", "M maximized");
        check(KitTestNatives.windowFacts(m.id)
                        .endsWith("_NET_WM_STATE=_NET_WM_STATE_MAXIMIZED_VERT,_NET_WM_STATE_MAXIMIZED_HORZ"),
                KitTestNatives.windowFacts(m.id));
        check(onKit(() -> Win32TitledWindowHandle.IsZoomed(m.id)), "IsZoomed");

        // OpenGL: a GLX visual with a depth buffer, double-buffered.
        KitDriver.Window g = titled("G", null, 300, 300, 64, 64, false, true);
        String glx = KitTestNatives.glxFacts(g.id);
        check(Integer.parseInt(glx.split(" ")[0]) >= 24 && glx.endsWith(" 1"), "the GLX visual: " + glx);
        long dc = Win32.GetDC(g.id);
        check(dc != 0, "GetDC");
        run(() -> Win32WindowHandle.show(g.id));
        KitDriver.expectEvents(g, "show G", "G shown", "G exposed 0 0 64 64");
        check(Win32.SwapBuffers(dc), "SwapBuffers");
        equal(1, Win32.ReleaseDC(g.id, dc), "ReleaseDC");
        equal(0, Win32.ReleaseDC(g.id, dc), "a released DC again");
        check(!Win32.SwapBuffers(dc), "SwapBuffers of a released DC");
        equal(0L, Win32.GetDC(12345), "GetDC of no window");

        // A popup: override-redirect, 32-bit, never taking the focus.
        Popup p = new Popup();
        p.id = onKit(() -> p.create(KitDriver.nativeDisplay, 400, 300, 120, 80, 0, false, false));
        check(p.id != 0, "a popup");
        equal("400 300 120 80 depth=32 override=1 transient=0 class=vantorpopup/vantorpopup input=0"
                + " _NET_WM_NAME=- WM_NAME=- _MOTIF_WM_HINTS=- XdndAware=5 _NET_WM_STATE=-",
                KitTestNatives.windowFacts(p.id), "a popup window");

        // Handles that name no window of the kit.
        run(() -> {
            for (long none : new long[] {0, 0xFFFF, 12345}) {
                Win32TitledWindowHandle.changeTitle(none, "x");
                Win32TitledWindowHandle.setWindowState(none, 1);
                Win32TitledWindowHandle.activate(none);
                Win32TitledWindowHandle.bringToFront(none);
                Win32WindowHandle.show(none);
                Win32WindowHandle.setWindowPos(none, 0, 0, 10, 10, true, true);
                check(!Win32TitledWindowHandle.IsZoomed(none) && !Win32TitledWindowHandle.IsIconic(none), "none");
            }
            check(!Win32TitledWindowHandle.renderPointerGesture(t.id, 1, 2, 3, 4), "no pointer gestures");
            check(!Win32TitledWindowHandle.renderPointerTether(t.id, 1, true, 3, 4), "no tethering");
        });

        run(() -> Win32WindowHandle.dispose(owner.id));
        KitDriver.expectEvents(t, "the destroyed owner says nothing");
        equal("gone", KitTestNatives.windowFacts(owner.id), "disposed");
    }

    static int[] captionAreas(long window) {
        return onKit(() -> KitTestNatives.captionAreas(window));
    }

    static void windowState() {
        KitDriver.start();
        KitDriver.Window s = shownTitled("S", 100, 100, 800, 600);
        KitTestNatives.watchWindow(s.id);
        // The pointer rests where only the fullscreen window covers it.
        KitTestNatives.move(1900, 1000);
        String state = "_NET_WM_STATE=";
        String maximized = "_NET_WM_STATE_MAXIMIZED_VERT,_NET_WM_STATE_MAXIMIZED_HORZ";

        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 3));
        expectWindowEvents("fullscreen", "state", "configure 0 0 1920 1080");
        check(KitTestNatives.windowFacts(s.id).endsWith(state + "_NET_WM_STATE_FULLSCREEN"), "fullscreen state");
        KitDriver.expectEvents(s, "fullscreen", "S moved-to 0 0", "S resized 1920 1080", "S exposed 0 0 1920 1080",
                "S enter 0 false 1900 1000 1900 1000 false");

        // Leaving fullscreen restores the saved placement first, then maximizes.
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 1));
        expectWindowEvents("fullscreen to maximized", "state", "configure 100 100 800 600", "state");
        check(KitTestNatives.windowFacts(s.id).endsWith(state + maximized), "maximized state");
        KitDriver.expectEvents(s, "fullscreen to maximized", "S maximized", "S moved-to 100 100", "S resized 800 600",
                "S exposed 0 0 800 600", "S exit 0 false 1800 900 1900 1000 false");
        check(onKit(() -> Win32TitledWindowHandle.IsZoomed(s.id)), "IsZoomed");

        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 2));
        expectWindowEvents("minimized", "state");
        check(KitTestNatives.windowFacts(s.id).endsWith(state + maximized + ",_NET_WM_STATE_HIDDEN"), "iconic state");
        KitDriver.expectEvents(s, "minimized", "S iconified");
        check(onKit(() -> Win32TitledWindowHandle.IsIconic(s.id)), "IsIconic");

        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 0));
        expectWindowEvents("normal", "state");
        check(KitTestNatives.windowFacts(s.id).endsWith(state), "normal state");
        KitDriver.expectEvents(s, "normal", "S restored");
        check(!onKit(() -> Win32TitledWindowHandle.IsIconic(s.id) || Win32TitledWindowHandle.IsZoomed(s.id)),
                "neither iconic nor zoomed");

        // Fullscreen from maximized comes back maximized.
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 1));
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 3));
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 7));
        check(KitTestNatives.windowFacts(s.id).endsWith(state + maximized), "maximized again after fullscreen");
        KitDriver.untilBarrier(s);
    }

    /** Under a window manager (the test plays one): the requests go to the root window. */
    static void managedWindowState() {
        KitDriver.start();
        KitDriver.Window s = shownTitled("S", 100, 100, 800, 600);
        KitTestNatives.pretendWindowManager();
        KitTestNatives.watchRoot();
        String message = "_NET_WM_STATE " + s.id + " ";
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 3));
        KitDriver.expectRootMessage(message + "1 _NET_WM_STATE_FULLSCREEN 0 1 0", "fullscreen");
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 1));
        KitDriver.expectRootMessage(message + "0 _NET_WM_STATE_FULLSCREEN 0 1 0", "out of fullscreen first");
        KitDriver.expectRootMessage(message + "1 _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ 1 0",
                "then maximized");
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 0));
        KitDriver.expectRootMessage(message + "0 _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ 1 0",
                "restored");
        run(() -> Win32TitledWindowHandle.setWindowState(s.id, 2));
        KitDriver.expectRootMessage("WM_CHANGE_STATE " + s.id + " 3 0 0 0 0", "iconified");
        run(() -> Win32TitledWindowHandle.activate(s.id));
        KitDriver.expectRootMessage("_NET_ACTIVE_WINDOW " + s.id + " 1 0 0 0 0", "activated");
        KitDriver.expectEvents(s, "the callbacks of the system commands", "S maximized", "S restored", "S iconified");
        check(KitTestNatives.windowFacts(s.id).endsWith("_NET_WM_STATE=-"), "the kit leaves the state to the manager");
    }

    // ---------------------------------------------------------------- cursors

    /** Waits for the cursor the server shows to begin with expected ("name width height"). */
    static void awaitCursor(String expected, String what) throws InterruptedException {
        String seen = null;
        for (int i = 0; i < 200; ++i) {
            seen = KitTestNatives.cursorImage();
            if (seen.startsWith(expected))
                return;
            Thread.sleep(10);
        }
        fail(what + ": the cursor is " + seen + ", not " + expected);
    }

    static void cursors(String folder) throws InterruptedException {
        KitDriver.start();
        KitDriver.Window c = shownTitled("C", 100, 100, 400, 300);
        KitTestNatives.move(200, 200);
        String arrow = KitTestNatives.cursorImage();
        check(arrow.startsWith("left_ptr "), "the arrow at first: " + arrow);
        run(() -> Win32WindowHandle.setCursor(0, 1));
        awaitCursor("crosshair ", "style 1");
        run(() -> Win32WindowHandle.setCursor(0, 2));
        awaitCursor(arrow, "style 2");

        String file = new File(folder, "seven-by-five.cursor").getPath();
        KitTestNatives.writeCursorFile(file, 7, 5);
        run(() -> {
            Win32Display.registerMouseCursorStyle(0, file);
            Win32Display.registerMouseCursorStyle(0, new File(folder, "missing").getPath());
            Win32WindowHandle.setCursor(0, 3);
        });
        awaitCursor("- 7 5", "the first registered cursor");
        run(() -> Win32WindowHandle.setCursor(0, 4));
        awaitCursor("none 1 1", "a cursor file that did not load");
        run(() -> Win32WindowHandle.setCursor(0, 5));
        awaitCursor("none 1 1", "an id past the list");
        run(() -> Win32WindowHandle.setCursor(0, -1));
        awaitCursor(arrow, "a negative id");

        equal(-1, onKit(() -> Win32WindowHandle.showCursor(0, false)), "the count hidden");
        awaitCursor("none 1 1", "hidden");
        run(() -> Win32WindowHandle.setCursor(0, 1));
        awaitCursor("none 1 1", "a style chosen while hidden stays hidden");
        equal(0, onKit(() -> Win32WindowHandle.showCursor(0, true)), "the count shown");
        check(!KitTestNatives.cursorImage().startsWith("none"), "shown again");
        run(() -> Win32WindowHandle.setCursor(0, 2));
        awaitCursor(arrow, "the arrow again");
        KitDriver.untilBarrier(c);
    }

    // ---------------------------------------------------------------- surfaces

    static void surfaces() {
        KitDriver.start();
        CairoCanvasOutput.init();
        KitDriver.Window w = shownTitled("W", 300, 200, 200, 100);
        Win32CairoSurface surface = new Win32CairoSurface();
        surface.init(w.id);
        check(surface.getSurfacePtr() != 0 && surface.getDC() != 0, "a surface and its DC");
        long cr = CairoCanvasOutput.create(surface.getSurfacePtr());
        CairoCanvasOutput.setColor(cr, 1, 0, 0, 1);
        CairoCanvasOutput.rectangle(cr, 10, 20, 30, 40);
        CairoCanvasOutput.fill(cr);
        CairoCanvasOutput.dispose(cr);
        CairoSurface.flush(surface.getSurfacePtr());
        KitTestNatives.syncKit();
        equal(0xff0000, KitTestNatives.pixel(w.id, 15, 25), "drawn");
        equal(0, KitTestNatives.pixel(w.id, 5, 5), "not drawn");
        CairoSurface.dispose(surface.getSurfacePtr());
        Win32CairoSurface.dispose(w.id, surface.getDC());

        long dc = Win32.GetDC(w.id);
        Win32CairoSurface fromDC = new Win32CairoSurface();
        fromDC.initFromDC(dc);
        check(fromDC.getSurfacePtr() != 0 && fromDC.getDC() != 0 && fromDC.getDC() != dc, "a surface of a DC");
        CairoSurface.dispose(fromDC.getSurfacePtr());
        Win32CairoSurface.dispose(w.id, fromDC.getDC());
        equal(1, Win32.ReleaseDC(w.id, dc), "the DC is still the caller's");
        Error noWindow = expectThrows(Error.class, () -> new Win32CairoSurface().init(12345), "no window");
        equal("Could not create a surface on the window", noWindow.getMessage(), "its text");

        // A back buffer, all green, blitted in rectangles.
        long[] block = Win32DIBSectionMemoryBlock.createNative(w.id, 200, 100);
        check(block != null && block[0] != 0 && block[1] != 0, "a back buffer");
        long image = CairoBitmapSurface.createForAddress(block[1], 200, 100, 800, CAIRO_FORMAT_ARGB32);
        long bcr = CairoCanvasOutput.create(image);
        CairoCanvasOutput.setColor(bcr, 0, 1, 0, 1);
        CairoCanvasOutput.paint(bcr);
        CairoCanvasOutput.dispose(bcr);
        CairoSurface.flush(image);
        Win32DoubleBuffer.blitToScreenNative(block[0], w.id, new int[] {0, 0, 5, 5, 100, 50, 20, 10, 190, 90, 50, 50, 1, 1, 100});
        KitTestNatives.syncKit();
        equal(0x00ff00, KitTestNatives.pixel(w.id, 4, 4), "in the first rectangle");
        equal(0, KitTestNatives.pixel(w.id, 5, 5), "just past it");
        equal(0x00ff00, KitTestNatives.pixel(w.id, 119, 59), "in the second");
        equal(0, KitTestNatives.pixel(w.id, 120, 60), "past the second");
        equal(0x00ff00, KitTestNatives.pixel(w.id, 199, 99), "the third, clipped to the buffer");
        equal(0xff0000, KitTestNatives.pixel(w.id, 15, 25), "an incomplete quadruple draws nothing");
        check(Win32DIBSectionMemoryBlock.createNative(w.id, 0, 10) == null, "no pixels");
        check(Win32DIBSectionMemoryBlock.createNative(w.id, 40000, 10) == null, "too wide");

        // The alpha blit of a popup: the window takes the size, the pixels come from (x, y).
        Popup p = new Popup();
        p.id = onKit(() -> p.create(KitDriver.nativeDisplay, 600, 400, 50, 50, 0, false, false));
        run(() -> Win32WindowHandle.show(p.id));
        bcr = CairoCanvasOutput.create(image);
        CairoCanvasOutput.setOperator(bcr, 1);
        CairoCanvasOutput.setColor(bcr, 0, 0.5, 0, 0.5);
        CairoCanvasOutput.paint(bcr);
        CairoCanvasOutput.setColor(bcr, 0, 0, 1, 1);
        CairoCanvasOutput.rectangle(bcr, 10, 5, 1, 1);
        CairoCanvasOutput.fill(bcr);
        CairoCanvasOutput.dispose(bcr);
        CairoSurface.flush(image);
        Win32DoubleBuffer.blitToScreenWithAlphaNative(block[0], p.id, 10, 5, 100, 60);
        KitTestNatives.syncKit();
        equal(new int[] {600, 400, 100, 60}, Win32.GetWindowRect(p.id), "the popup's new size");
        equal(0xff0000ff, KitTestNatives.pixel(p.id, 0, 0), "the pixel from (10, 5)");
        equal(0x80004000, KitTestNatives.pixel(p.id, 1, 1), "premultiplied alpha");
        CairoSurface.dispose(image);
        Win32DIBSectionMemoryBlock.releaseNative(block[0]);
        Win32DIBSectionMemoryBlock.releaseNative(block[0]);
        Win32DoubleBuffer.blitToScreenNative(block[0], w.id, new int[] {0, 0, 10, 10});

        // Fonts by face name.
        long face = Win32CairoFont.create("DejaVu Sans");
        check(face != 0, "a font face");
        CairoFontFace.destroyFont(face);
        Error noFont = expectThrows(Error.class, () -> Win32CairoFont.create(null), "no face name");
        equal("Could not create font", noFont.getMessage(), "its text");
        KitDriver.untilBarrier(w);
    }

    // ---------------------------------------------------------------- the clipboard

    static void clipboard() {
        KitDriver.start();
        KitDriver.Window c = shownTitled("C", 100, 100, 400, 300);
        check(!onKit(() -> Win32Display.copyTextToClipboard("closed")), "copying while closed");
        check(onKit(() -> Win32Display.openClipboard(c.id) && !Win32Display.openClipboard(c.id)
                && Win32Display.clearClipboard() && Win32Display.copyTextToClipboard("copied h\u00e9re\u0000not this")
                && Win32Display.closeClipboard() && !Win32Display.closeClipboard()), "copying text");
        equal(new String[] {"UTF8_STRING", "copied h\u00e9re"}, KitTestNatives.readSelection("CLIPBOARD", "UTF8_STRING"),
                "the text as UTF8_STRING");
        equal(new String[] {"text/plain;charset=utf-8", "copied h\u00e9re"},
                KitTestNatives.readSelection("CLIPBOARD", "text/plain;charset=utf-8"), "and as text/plain");
        equal(new String[] {"ATOM", "TARGETS UTF8_STRING text/plain;charset=utf-8"},
                KitTestNatives.readSelection("CLIPBOARD", "TARGETS"), "the targets");
        equal(null, KitTestNatives.readSelection("CLIPBOARD", "image/png"), "a target not offered");

        // What the application copied itself is not reported back.
        KitTestNatives.focus(c.id);
        KitDriver.expectEvents(c, "activation after copying", "C activated");

        check(onKit(() -> {
            boolean ok = Win32Display.openClipboard(c.id) && Win32Display.clearClipboard();
            Win32Display.setClipboardToInternalFormat();
            return ok && Win32Display.closeClipboard();
        }), "the internal format");
        equal(new String[] {"ATOM", "TARGETS internalClipboardFormat"}, KitTestNatives.readSelection("CLIPBOARD", "TARGETS"),
                "only the internal target");
        equal(new String[] {"internalClipboardFormat", ""},
                KitTestNatives.readSelection("CLIPBOARD", "internalClipboardFormat"), "with no data");
        KitDriver.reactivate(c, "the internal format reports nothing");

        // Another client takes the clipboard: its text is reported on activation again.
        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, KitDriver.bytes("theirs"), true);
        KitDriver.reactivate(c, "another owner", "display clipboard-text theirs");
        equal(null, KitTestNatives.readSelection("CLIPBOARD", "internalClipboardFormat"), "ours is gone");
        KitTestNatives.releaseClipboard();
    }

    // ---------------------------------------------------------------- drag and drop

    /** The next callbacks, exactly these. */
    static void expectNext(String what, String... expected) {
        List<String> seen = new ArrayList<>();
        try {
            for (int i = 0; i < expected.length; ++i) {
                String event = KitDriver.events.poll(5, java.util.concurrent.TimeUnit.SECONDS);
                if (event == null)
                    fail(what + ": expected " + List.of(expected) + ", got only " + seen);
                seen.add(event);
            }
        } catch (InterruptedException e) {
            throw new IllegalStateException(e);
        }
        equal(List.of(expected), seen, what);
    }

    static void startDrag(String text, String files) {
        KitDriver.display.asyncExecOnNativeEventThreadImpl(
                () -> KitDriver.display.startDragAndDrop(KitDriver.nativeDisplay, 0, text, files, false));
    }

    /**
     * Presses the left button at (x, y) in A (at 100, 100), whose callbacks are pressEvents, and starts a drag
     * there: A is entered and offered copy, and the drag's grab takes the pointer from it.
     */
    static void dragFromA(KitDriver.Window a, String what, int x, int y, String text, String files,
            String... pressEvents) {
        KitTestNatives.move(x, y);
        KitTestNatives.button(1, true);
        KitDriver.expectEvents(a, what + ": the press", pressEvents);
        startDrag(text, files);
        expectNext(what, "A drag-enter", "A drag-over " + x + " " + y + " 2 1024 false",
                "A exit 1024 false " + (x - 100) + " " + (y - 100) + " " + x + " " + y + " false");
    }

    static void dragOut() {
        KitDriver.start();
        KitDriver.Window a = shownTitled("A", 100, 100, 400, 300);
        KitDriver.Window b = shownTitled("B", 600, 100, 300, 300);
        String files = "/tmp/a b\0/tmp/c\0\0";

        // Over another client's window: three targets, internal first; the drop reads them.
        KitTestNatives.startXdndTarget(1200, 100, 300, 300, true,
                new String[] {"text/uri-list", "UTF8_STRING", "internalClipboardFormat", "image/png"});
        dragFromA(a, "the first drag", 200, 200, "dragged text", files, "A enter 0 false 100 100 200 200 false",
                "A pressed 1024 false 1 100 100 200 200 0 false");
        KitTestNatives.move(1300, 200);
        expectNext("leaving A", "A drag-exit");
        List<String> heard = List.of(KitTestNatives.xdndTargetLines(2, 5000));
        equal(List.of("enter version 5 internalClipboardFormat text/plain;charset=utf-8 text/uri-list",
                "position 1300 200 XdndActionCopy"), heard, "the other client's target");
        KitTestNatives.button(1, false);
        expectNext("copied", "display finished-drop 2");
        heard = List.of(KitTestNatives.xdndTargetLines(6, 5000));
        equal(List.of("enter version 5 internalClipboardFormat text/plain;charset=utf-8 text/uri-list",
                "position 1300 200 XdndActionCopy", "drop",
                "data text/uri-list text/uri-list [file:///tmp/a%20b\r\nfile:///tmp/c\r\n]",
                "data UTF8_STRING UTF8_STRING [dragged text]", "data internalClipboardFormat internalClipboardFormat []",
                "data image/png refused"), heard, "the drop");

        // Escape cancels: nothing is dropped.
        dragFromA(a, "the second drag", 250, 250, "escaped", null, "A enter 0 false 150 150 250 250 false",
                "A pressed 1024 false 1 150 150 250 250 0 false");
        KitTestNatives.key(0xff1b, true);
        KitTestNatives.key(0xff1b, false);
        expectNext("Escape leaves A", "A drag-exit");
        expectNext("not dropped", "display finished-drop 0");
        KitTestNatives.button(1, false);
        KitDriver.expectEvents(a, "the pointer back and the release after the drag",
                "A enter 1024 false 150 150 250 250 false", "A released 0 false 1 150 150 250 250 1 false");

        // From one of our windows to another: the target's answer decides.
        b.dragAnswer = 4;
        dragFromA(a, "the third drag", 300, 200, null, files, "A moved 0 false 200 100 300 200 false",
                "A pressed 1024 false 1 200 100 300 200 0 false");
        KitTestNatives.key(0xffe3, true);
        expectNext("Control still copies", "A drag-over 300 200 2 1026 false");
        KitTestNatives.key(0xffe3, false);
        expectNext("Control let go", "A drag-over 300 200 2 1024 false");
        KitTestNatives.move(700, 200);
        expectNext("into B", "A drag-exit", "B drag-enter", "B drag-over 700 200 2 1024 false");
        KitTestNatives.button(1, false);
        expectNext("linked by B", "B drop 2 1024 false", "display finished-drop 4");

        // A drag whose button is already up drops at once. The kit lets go of
        // the pointer after the drop: B hears it enter before the pointer
        // moves on (a move sent earlier could reach the server first).
        a.dragAnswer = 2;
        KitDriver.expectEvents(a, "the pointer over B after the drag", "B enter 0 false 100 100 700 200 false");
        KitTestNatives.move(200, 200);
        KitDriver.expectEvents(a, "the pointer back in A", "B exit 0 false -400 100 200 200 false",
                "A enter 0 false 100 100 200 200 false");
        startDrag("at once", null);
        expectNext("dropped where it started", "A drag-enter", "A drag-over 200 200 2 0 false", "A drop 2 0 false", "display finished-drop 2");
        KitDriver.untilBarrier(a);

        // Another client holds the pointer: the drag cannot run.
        KitTestNatives.holdPointerGrab(true);
        expectNext("the other client's grab", "A exit 0 false 100 100 200 200 false");
        startDrag("refused", null);
        expectNext("no drag without the pointer", "display finished-drop 0");
        KitTestNatives.holdPointerGrab(false);
        KitDriver.expectEvents(a, "the grab let go", "A enter 0 false 100 100 200 200 false");
    }

    static void dragIn() {
        KitDriver.start();
        KitDriver.Window w = shownTitled("W", 100, 100, 400, 300);
        String[] uris = {"text/uri-list", "UTF8_STRING"};

        // Two files: one string, NUL-separated, without a final NUL; a malformed entry is skipped.
        w.dragAnswer = 2;
        String[] answers = KitTestNatives.dragInto(w.id, 150, 160, uris,
                KitDriver.bytes("file:///tmp/a%20b\r\nfile:///bad%zz\r\nfile:///tmp/c\r\n", "as text"),
                "XdndActionCopy", true);
        equal(List.of("request text/uri-list", "XdndStatus 1 XdndActionCopy", "XdndFinished 1 XdndActionCopy"),
                List.of(answers), "the source's view of a copy");
        KitDriver.expectEvents(w, "two files", "W drag-files /tmp/a b|/tmp/c 15", "W drag-enter",
                "W drag-over 150 160 2 0 false", "W drop 2 0 false");

        // Text; a move proposed and answered with move.
        w.dragAnswer = 3;
        answers = KitTestNatives.dragInto(w.id, 200, 210, new String[] {"UTF8_STRING"}, KitDriver.bytes("h\u00e9llo"),
                "XdndActionMove", true);
        equal(List.of("request UTF8_STRING", "XdndStatus 1 XdndActionMove", "XdndFinished 1 XdndActionMove"),
                List.of(answers), "a move");
        KitDriver.expectEvents(w, "text", "W drag-text h\u00e9llo", "W drag-enter", "W drag-over 200 210 3 0 false",
                "W drop 3 0 false");

        // A move answered where only copy is allowed becomes copy; 0 refuses.
        answers = KitTestNatives.dragInto(w.id, 200, 210, new String[] {"UTF8_STRING"}, KitDriver.bytes("x"),
                "XdndActionCopy", false);
        equal(List.of("request UTF8_STRING", "XdndStatus 1 XdndActionCopy"), List.of(answers), "move as copy");
        KitDriver.expectEvents(w, "left again", "W drag-text x", "W drag-enter", "W drag-over 200 210 2 0 false",
                "W drag-exit");
        w.dragAnswer = 0;
        answers = KitTestNatives.dragInto(w.id, 200, 210, new String[] {"text/uri-list"},
                KitDriver.bytes("http://example.org/\r\n"), "XdndActionCopy", true);
        equal(List.of("request text/uri-list", "XdndStatus 0 None", "XdndFinished 0 None"), List.of(answers), "refused");
        KitDriver.expectEvents(w, "no local files, no text: nothing but the drag", "W drag-enter",
                "W drag-over 200 210 2 0 false", "W drop 2 0 false");
    }

    // ---------------------------------------------------------------- the file dialog

    static final class Dialog extends Win32FileDialog {
        @Override
        protected void handleFileSelection(String[] paths) {
            KitDriver.events.add(KitDriver.tag("dialog selection", String.join("|", paths)));
        }

        @Override
        protected void handleCancel() {
            KitDriver.events.add(KitDriver.tag("dialog cancel"));
        }
    }

    /** folder holds a stand-in "zenity" that is first on PATH. */
    static void dialogs(String folder) throws Exception {
        KitDriver.start();
        KitDriver.Window o = shownTitled("O", 100, 100, 400, 300);

        onKit(() -> {
            KitTestNatives.scriptFileDialog(new String[] {"/tmp/one", "/tmp/tw\u00f6"});
            new Dialog().showNative(0, o.id, "Open \u00e9", false, false, true, "/tmp", null, "wav",
                    new String[] {"Audio", "*.wav;*.aif", "Odd one out"}, new String[] {"/home", "/media"});
            return null;
        });
        expectNext("the scripted dialog", "dialog selection /tmp/one|/tmp/tw\u00f6");
        equal(List.of("owner " + o.id, "title Open \u00e9", "save 0 folders 0 multiple 1", "folder /tmp",
                "name (null)", "extension wav", "filters Audio=*.wav;*.aif", "places /home,/media"),
                List.of(KitTestNatives.lastFileDialogRequest()), "the request, the odd filter element ignored");
        onKit(() -> {
            KitTestNatives.scriptFileDialog(null);
            new Dialog().showNative(0, 12345, null, true, false, false, null, null, null, null, null);
            return null;
        });
        expectNext("a cancel", "dialog cancel");
        equal(List.of("owner 0", "title (null)", "save 1 folders 0 multiple 0", "folder (null)", "name (null)",
                "extension (null)", "filters ", "places "), List.of(KitTestNatives.lastFileDialogRequest()),
                "nulls everywhere, and an owner that is no window");

        // zenity (the stand-in): an argument vector, and the loop runs while it waits.
        onKit(() -> {
            KitTestNatives.useZenity();
            return null;
        });
        // Both jobs are queued before the first runs: the second runs in the dialog's nested loop.
        File go = new File(folder, "go");
        Runnable dialog = () -> new Dialog().showNative(0, o.id, "Save -as", true, false, false, "/tmp/start", "mix",
                "wav", new String[] {"Audio", "*.wav; *.aif", "All|files", "*"}, null);
        Runnable goAhead = () -> {
            try {
                check(go.createNewFile(), "the go-ahead");
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        };
        KitDriver.display.asyncExecOnNativeEventThreadImpl(() -> {
            KitDriver.display.asyncExecOnNativeEventThreadImpl(dialog);
            KitDriver.display.asyncExecOnNativeEventThreadImpl(goAhead);
        });
        expectNext("saved", "dialog selection /tmp/saved name.wav");
        equal(List.of("--file-selection", "--title=Save -as", "--modal", "--attach=" + o.id, "--save",
                "--confirm-overwrite", "--filename=/tmp/start/mix", "--file-filter=Audio | *.wav *.aif",
                "--file-filter=All/files | *"),
                java.nio.file.Files.readAllLines(new File(folder, "arguments").toPath()), "zenity's arguments");
        onKit(() -> {
            new Dialog().showNative(0, 0, null, false, true, false, null, null, null, null, null);
            return null;
        });
        expectNext("zenity cancelled", "dialog cancel");
        equal(List.of("--file-selection", "--directory"),
                java.nio.file.Files.readAllLines(new File(folder, "arguments").toPath()), "a folder dialog");
        KitDriver.untilBarrier(o);
    }
}
