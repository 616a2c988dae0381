import static com.vantor.testing.Checks.check;
import static com.vantor.testing.Checks.equal;
import static com.vantor.testing.Checks.expectThrows;
import static com.vantor.testing.Checks.fail;

import com.vantor.win32_window_kit.Win32Display;
import com.vantor.win32_window_kit.Win32TitledWindowHandle;
import com.vantor.win32_window_kit.Win32WindowKit;
import com.vantor.windowing_system.Display.Screen;
import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.Callable;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Drives the window kit under a private X server: the first argument names the library to load, the second the
 * scenario. Every callback becomes one line of text in the order the event thread made it.
 */
public final class KitDriver {
    // X keysyms.
    static final int XK_A = 0x61;
    static final int XK_E = 0x65;
    static final int XK_RETURN = 0xff0d;
    static final int XK_TAB = 0xff09;
    static final int XK_BACKSPACE = 0xff08;
    static final int XK_F5 = 0xffc2;
    static final int XK_SHIFT_L = 0xffe1;
    static final int XK_SHIFT_R = 0xffe2;
    static final int XK_CONTROL_L = 0xffe3;
    static final int XK_CAPS_LOCK = 0xffe5;
    static final int XK_ALT_L = 0xffe9;

    static final BlockingQueue<String> events = new LinkedBlockingQueue<>();
    static volatile Thread eventThread;
    static Recorder display;
    static long nativeDisplay;

    public static void main(String[] args) throws Exception {
        System.loadLibrary(args[0]);
        switch (args[1]) {
            case "basics" -> basics();
            case "no-init" -> noInit();
            case "no-display" -> noDisplay();
            case "screens" -> screens();
            case "keys" -> keys();
            case "mouse" -> mouse();
            case "hit-testing" -> hitTesting();
            case "window-state" -> windowState();
            case "clipboard" -> clipboard();
            case "connection-lost" -> connectionLost(Long.parseLong(args[2]));
            default -> throw new IllegalArgumentException(args[1]);
        }
        System.out.println("OK");
        System.exit(0);
    }

    // ---------------------------------------------------------------- recording

    static String tag(String name, Object... args) {
        StringBuilder line = new StringBuilder(name);
        for (Object a : args)
            line.append(' ').append(a);
        if (Thread.currentThread() != eventThread)
            line.insert(0, "(not on the event thread) ");
        return line.toString();
    }

    static final class Recorder extends Win32Display {
        @Override
        protected void handleUpdateClipboardContentsWithText(String text) {
            events.add(tag("display clipboard-text", text.length() > 200 ? text.length() + " " + text.hashCode() : text));
        }

        @Override
        protected void handleUpdateClipboardContentsWithFile(String[] files) {
            events.add(tag("display clipboard-files", String.join("|", files)));
        }

        @Override
        protected void finishedDrop(int result) {
            events.add(tag("display finished-drop", result));
        }
    }

    static final class Window extends Win32TitledWindowHandle {
        final String name;
        long id;
        // What handleDragOverEvent and handleDropEvent answer.
        volatile int dragAnswer;

        Window(String name) {
            this.name = name;
        }

        private void record(String event, Object... args) {
            events.add(tag(name + " " + event, args));
        }

        @Override
        protected void handleWindowShownEvent() {
            record("shown");
        }

        @Override
        protected void handleWindowHiddenEvent() {
            record("hidden");
        }

        @Override
        protected void handleWindowUserInteractionModeEvent(boolean touch) {
            record("interaction", touch);
        }

        @Override
        protected void handleExposedEvent(int x, int y, int width, int height) {
            record("exposed", x, y, width, height);
        }

        @Override
        protected void handleMouseButtonPressedEvent(int modifiers, boolean capsLock, int button, int x, int y,
                int screenX, int screenY, int clickKind, boolean fromPen) {
            record("pressed", modifiers, capsLock, button, x, y, screenX, screenY, clickKind, fromPen);
        }

        @Override
        protected void handleMouseButtonReleasedEvent(int modifiers, boolean capsLock, int button, int x, int y,
                int screenX, int screenY, int clickKind, boolean fromPen) {
            record("released", modifiers, capsLock, button, x, y, screenX, screenY, clickKind, fromPen);
        }

        @Override
        protected void handleMouseMovedEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
                boolean fromPen) {
            record("moved", modifiers, capsLock, x, y, screenX, screenY, fromPen);
        }

        @Override
        protected void handleMouseEnterEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
                boolean fromPen) {
            record("enter", modifiers, capsLock, x, y, screenX, screenY, fromPen);
        }

        @Override
        protected void handleMouseExitEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
                boolean fromPen) {
            record("exit", modifiers, capsLock, x, y, screenX, screenY, fromPen);
        }

        @Override
        protected void handleMouseWheelEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY,
                int delta, boolean flag, boolean fromPen) {
            record("wheel", modifiers, capsLock, x, y, screenX, screenY, delta, flag, fromPen);
        }

        @Override
        protected void handleKeyPressedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode,
                int physicalKeyCode, int keyCharacter, boolean repeat, boolean producedCharacter) {
            record("keyPressed", modifiers, capsLock, virtualKey, keyCode, physicalKeyCode, keyCharacter, repeat,
                    producedCharacter);
        }

        @Override
        protected void handleKeyReleasedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode,
                int physicalKeyCode, int keyCharacter) {
            record("keyReleased", modifiers, capsLock, virtualKey, keyCode, physicalKeyCode, keyCharacter);
        }

        @Override
        protected void handleCharEvent(int modifiers, int character, int unused) {
            record("char", modifiers, character, unused);
        }

        @Override
        protected void handleWindowMovedEvent(int x, int y) {
            record("moved-to", x, y);
        }

        @Override
        protected void handleWindowResizedEvent(int width, int height) {
            record("resized", width, height);
        }

        @Override
        protected void handleActivatedEvent() {
            record("activated");
        }

        @Override
        protected void handleDeactivatedEvent() {
            record("deactivated");
        }

        @Override
        protected void handleWindowCloseRequestEvent() {
            record("close-request");
        }

        @Override
        protected void handleDragEnterEvent() {
            record("drag-enter");
        }

        @Override
        protected void startExternalDragText(String text) {
            record("drag-text", text);
        }

        @Override
        protected void startExternalDragFile(String files) {
            record("drag-files", files.replace('\0', '|'), files.length());
        }

        @Override
        protected int handleDragOverEvent(int screenX, int screenY, int action, int modifiers, boolean capsLock) {
            record("drag-over", screenX, screenY, action, modifiers, capsLock);
            return dragAnswer;
        }

        @Override
        protected void handleDragExitEvent() {
            record("drag-exit");
        }

        @Override
        protected int handleDropEvent(int action, int modifiers, boolean capsLock) {
            record("drop", action, modifiers, capsLock);
            return dragAnswer;
        }

        @Override
        protected void handleWindowIconifiedEvent() {
            record("iconified");
        }

        @Override
        protected void handleWindowMaximizedEvent() {
            record("maximized");
        }

        @Override
        protected void handleWindowRestoredEvent() {
            record("restored");
        }
    }

    static String next(List<String> seen) {
        try {
            String event = events.poll(5, TimeUnit.SECONDS);
            if (event == null)
                fail("no callback within 5 s after " + seen);
            return event;
        } catch (InterruptedException e) {
            throw new IllegalStateException(e);
        }
    }

    /** The callbacks made before the barrier sent now reaches the event thread. */
    static List<String> untilBarrier(Window w) {
        // An exposure no server would make: the mark that the kit has handled everything sent before it.
        KitTestNatives.expose(w.id, 9001, 9002, 1, 1, 0);
        List<String> seen = new ArrayList<>();
        String mark = w.name + " exposed 9001 9002 1 1";
        for (;;) {
            String event = next(seen);
            if (event.equals(mark))
                return seen;
            seen.add(event);
        }
    }

    /**
     * The callbacks up to a barrier. What another client causes (a window manager mapping a window, pointer
     * motion sent through the server) can reach us after the barrier, so barriers repeat until as many callbacks
     * as expected came, or 10 s passed.
     */
    static void expectEvents(Window w, String what, String... expected) {
        List<String> seen = new ArrayList<>();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        do {
            seen.addAll(untilBarrier(w));
        } while (seen.size() < expected.length && System.nanoTime() < deadline);
        equal(List.of(expected), seen, what);
    }

    // ---------------------------------------------------------------- set-up

    static void start() {
        Win32WindowKit.init();
        display = new Recorder();
        nativeDisplay = display.create();
        check(nativeDisplay != 0, "create answers the native display");
        Thread thread = new Thread(() -> display.processEvents(nativeDisplay), "native event thread");
        thread.setDaemon(true);
        eventThread = thread;
        thread.start();
        Win32Display.waitForNativeThreadToBeInitialized(nativeDisplay);
    }

    static <T> T onEventThread(Callable<T> job) {
        CompletableFuture<T> result = new CompletableFuture<>();
        display.asyncExecOnNativeEventThreadImpl(() -> {
            try {
                result.complete(job.call());
            } catch (Throwable t) {
                result.completeExceptionally(t);
            }
        });
        try {
            return result.get(5, TimeUnit.SECONDS);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    static Window window(String name, int x, int y, int width, int height) {
        Window w = new Window(name);
        w.id = onEventThread(() -> KitTestNatives.createWindow(w, x, y, width, height));
        equal(w.id, w.getWindowId(), "mWindowId of the new window");
        equal(name + " interaction false", next(List.of()), "the interaction mode at creation");
        return w;
    }

    static Window shown(String name, int x, int y, int width, int height) {
        Window w = window(name, x, y, width, height);
        KitTestNatives.map(w.id);
        expectEvents(w, "mapping " + name, name + " shown", name + " exposed 0 0 " + width + " " + height);
        return w;
    }

    static void activate(Window w) {
        KitTestNatives.focus(w.id);
        expectEvents(w, "activating " + w.name, w.name + " activated");
    }

    static void tap(int keysym) {
        KitTestNatives.key(keysym, true);
        KitTestNatives.key(keysym, false);
    }

    static void click(int button) {
        KitTestNatives.button(button, true);
        KitTestNatives.button(button, false);
    }

    // ---------------------------------------------------------------- scenarios

    /** The display natives of the library itself (no test natives): screens, metrics and the job queue. */
    static void basics() throws Exception {
        Win32WindowKit.init();
        display = new Recorder();
        Error early = expectThrows(Error.class, () -> display.asyncExecOnNativeEventThreadImpl(() -> {
        }), "a job before any display");
        equal("Could not post async message to event loop thread", early.getMessage(), "its text");

        nativeDisplay = display.create();
        equal(List.of(new Screen(true, 0, 0, 1920, 1080, 144.0, 96.0, 1.5)), display.getScreens(), "screens at create");
        equal(1920, Win32Display.GetSystemMetrics(0), "SM_CXSCREEN");
        equal(1080, Win32Display.GetSystemMetrics(1), "SM_CYSCREEN");
        equal(1, Win32Display.GetSystemMetrics(80), "SM_CMONITORS");
        equal(4, Win32Display.GetSystemMetrics(36), "SM_CXDOUBLECLK");
        equal(4, Win32Display.GetSystemMetrics(68), "SM_CXDRAG");
        equal(0, Win32Display.GetSystemMetrics(12345), "an index nobody answers");
        check(!Win32Display.userInteractionModeIsTouch(0), "never tablet mode");
        Win32Display.setUsePenAsMouseImpl(true);
        Win32Display.callDwmFlush();
        expectThrows(Error.class, () -> display.asyncExecOnNativeEventThreadImpl(() -> {
        }), "a job before the loop runs");

        Thread thread = new Thread(() -> display.processEvents(nativeDisplay), "native event thread");
        thread.setDaemon(true);
        eventThread = thread;
        thread.start();
        Win32Display.waitForNativeThreadToBeInitialized(nativeDisplay);
        Win32Display.waitForNativeThreadToBeInitialized(nativeDisplay);

        // Jobs from several threads run on the event thread, each thread's in its order.
        List<String> ran = Collections.synchronizedList(new ArrayList<>());
        int threads = 4;
        int jobs = 500;
        CountDownLatch posted = new CountDownLatch(threads);
        for (int t = 0; t < threads; ++t) {
            final int poster = t;
            new Thread(() -> {
                for (int i = 0; i < jobs; ++i) {
                    final int job = i;
                    display.asyncExecOnNativeEventThreadImpl(() -> ran.add(tag(poster + ":" + job)));
                }
                posted.countDown();
            }).start();
        }
        check(posted.await(10, TimeUnit.SECONDS), "posting done");
        display.asyncExecOnNativeEventThreadImpl(() -> {
            throw new IllegalStateException("thrown on the event thread");
        });
        CountDownLatch last = new CountDownLatch(1);
        display.asyncExecOnNativeEventThreadImpl(last::countDown);
        check(last.await(10, TimeUnit.SECONDS), "the loop goes on after a job threw");
        equal(threads * jobs, ran.size(), "every job ran");
        for (int t = 0; t < threads; ++t) {
            List<String> own = new ArrayList<>();
            for (String r : ran) {
                if (r.startsWith(t + ":"))
                    own.add(r);
            }
            List<String> expected = new ArrayList<>();
            for (int i = 0; i < jobs; ++i)
                expected.add(t + ":" + i);
            equal(expected, own, "the jobs of thread " + t + ", in order and on the event thread");
        }
        expectThrows(NullPointerException.class, () -> display.asyncExecOnNativeEventThreadImpl(null), "no job");
    }

    static void noInit() {
        Error e = expectThrows(Error.class, () -> new Recorder().create(), "create before init");
        equal("Win32WindowKit.init has not run", e.getMessage(), "its text");
    }

    static void noDisplay() {
        Win32WindowKit.init();
        Error e = expectThrows(Error.class, () -> new Recorder().create(), "create without a server");
        check(e.getMessage().startsWith("Could not open the X display"), "its text: " + e.getMessage());
    }

    static List<Screen> awaitScreens(List<Screen> expected) throws InterruptedException {
        List<Screen> sorted = List.of();
        for (int i = 0; i < 500; ++i) {
            sorted = new ArrayList<>(display.getScreens());
            sorted.sort(Comparator.comparingInt(Screen::left));
            if (sorted.equals(expected))
                return sorted;
            Thread.sleep(10);
        }
        fail("screens: expected " + expected + ", got " + sorted);
        return sorted;
    }

    static void screens() throws Exception {
        start();
        equal(List.of(new Screen(true, 0, 0, 1920, 1080, 144.0, 96.0, 1.5)), display.getScreens(), "screens at create");
        KitTestNatives.setResources("Xft.antialias:\t1\nXft.dpi:\t120\n");
        awaitScreens(List.of(new Screen(true, 0, 0, 1920, 1080, 120.0, 96.0, 1.25)));

        KitTestNatives.addMonitor("SECOND", 1920, 0, 1280, 1024, 226, 181);
        KitTestNatives.cycleCrtc();
        awaitScreens(List.of(new Screen(true, 0, 0, 1920, 1080, 120.0, 96.0, 1.25),
                new Screen(false, 1920, 0, 1280, 1024, 120.0, 144.0, 1.25)));
        equal(2, Win32Display.GetSystemMetrics(80), "SM_CMONITORS");
        equal(3200, Win32Display.GetSystemMetrics(78), "SM_CXVIRTUALSCREEN");
        equal(1920, Win32Display.GetSystemMetrics(0), "SM_CXSCREEN");

        KitTestNatives.setResources("");
        awaitScreens(List.of(new Screen(true, 0, 0, 1920, 1080, 144.0, 96.0, 1.5),
                new Screen(false, 1920, 0, 1280, 1024, 144.0, 144.0, 1.5)));

        Win32Display.setCursorPos(300, 400);
        equal(new int[] {300, 400}, KitTestNatives.pointer(), "the pointer after setCursorPos");
    }

    static void keys() throws InterruptedException {
        start();
        Window k = shown("K", 100, 100, 400, 300);
        activate(k);

        tap(XK_A);
        expectEvents(k, "a", "K char 0 97 0", "K keyPressed 0 false 65 1 1 65 false true",
                "K keyReleased 0 false 65 1 1 65");
        tap(XK_RETURN);
        expectEvents(k, "Enter", "K keyPressed 0 false 13 105 105 13 false false", "K keyReleased 0 false 13 105 105 13");
        tap(XK_TAB);
        expectEvents(k, "Tab", "K keyPressed 0 false 9 107 107 9 false false", "K keyReleased 0 false 9 107 107 9");
        tap(XK_BACKSPACE);
        expectEvents(k, "Backspace", "K keyPressed 0 false 8 108 108 8 false false",
                "K keyReleased 0 false 8 108 108 8");
        tap(XK_F5);
        expectEvents(k, "F5", "K keyPressed 0 false 116 135 135 0 false false", "K keyReleased 0 false 116 135 135 0");

        KitTestNatives.key(XK_SHIFT_L, true);
        tap(XK_A);
        KitTestNatives.key(XK_SHIFT_L, false);
        expectEvents(k, "Shift+a", "K keyPressed 1 false 16 96 96 0 false false", "K char 1 65 0",
                "K keyPressed 1 false 65 1 1 65 false true", "K keyReleased 1 false 65 1 1 65",
                "K keyReleased 0 false 16 96 96 0");
        tap(XK_SHIFT_R);
        expectEvents(k, "right Shift", "K keyPressed 1 false 16 96 97 0 false false",
                "K keyReleased 0 false 16 96 97 0");
        KitTestNatives.key(XK_CONTROL_L, true);
        tap(XK_A);
        KitTestNatives.key(XK_CONTROL_L, false);
        expectEvents(k, "Control+a", "K keyPressed 2 false 17 98 98 0 false false",
                "K keyPressed 2 false 65 1 1 65 false false", "K keyReleased 2 false 65 1 1 65",
                "K keyReleased 0 false 17 98 98 0");
        tap(XK_ALT_L);
        expectEvents(k, "left Alt", "K keyPressed 8 false 18 100 100 0 false false",
                "K keyReleased 0 false 18 100 100 0");

        // A held key repeats as presses without releases.
        KitTestNatives.setAutoRepeat(100, 40);
        KitTestNatives.key(XK_A, true);
        Thread.sleep(300);
        KitTestNatives.key(XK_A, false);
        List<String> held = untilBarrier(k);
        check(held.size() >= 5 && held.size() % 2 == 1, "a held: " + held);
        equal(List.of("K char 0 97 0", "K keyPressed 0 false 65 1 1 65 false true"), held.subList(0, 2), "a held");
        for (int i = 2; i + 1 < held.size(); i += 2)
            equal(List.of("K char 0 97 0", "K keyPressed 0 false 65 1 1 65 true true"), held.subList(i, i + 2),
                    "a repeating");
        equal("K keyReleased 0 false 65 1 1 65", held.get(held.size() - 1), "a released");

        tap(XK_CAPS_LOCK);
        tap(XK_A);
        tap(XK_CAPS_LOCK);
        expectEvents(k, "Caps Lock", "K keyPressed 0 true 20 103 103 0 false false",
                "K keyReleased 0 true 20 103 103 0", "K char 0 65 0", "K keyPressed 0 true 65 1 1 65 false true",
                "K keyReleased 0 true 65 1 1 65", "K keyPressed 0 false 20 103 103 0 false false",
                "K keyReleased 0 false 20 103 103 0");

        int dead = KitTestNatives.deadAcuteKeycode();
        expectEvents(k, "the new key map");
        KitTestNatives.keycode(dead, true);
        KitTestNatives.keycode(dead, false);
        tap(XK_E);
        expectEvents(k, "dead acute, e", "K char 0 233 0");
        tap(XK_E);
        expectEvents(k, "e after the composition", "K char 0 101 0", "K keyPressed 0 false 69 5 5 69 false true",
                "K keyReleased 0 false 69 5 5 69");
    }

    static void mouse() {
        start();
        Window m = shown("M", 100, 100, 400, 300);
        activate(m);
        KitTestNatives.move(50, 50);
        KitTestNatives.move(150, 150);
        expectEvents(m, "entering", "M enter 0 false 50 50 150 150 false");
        KitTestNatives.move(160, 170);
        expectEvents(m, "moving", "M moved 0 false 60 70 160 170 false");

        KitTestNatives.button(1, true);
        KitTestNatives.move(170, 180);
        KitTestNatives.button(3, true);
        KitTestNatives.button(1, false);
        expectEvents(m, "left down, move, right down, left up", "M pressed 1024 false 1 60 70 160 170 0 false",
                "M moved 1024 false 70 80 170 180 false", "M pressed 5120 false 3 70 80 170 180 0 false",
                "M released 4096 false 1 70 80 170 180 1 false");
        check(KitTestNatives.pointerGrabbed(), "the grab holds while the right button is down");
        KitTestNatives.move(600, 500);
        expectEvents(m, "moving out under the grab", "M moved 4096 false 500 400 600 500 false");
        KitTestNatives.button(3, false);
        expectEvents(m, "right up outside", "M released 0 false 3 500 400 600 500 1 false",
                "M exit 0 false 500 400 600 500 false");
        check(!KitTestNatives.pointerGrabbed(), "the grab ends with the last button");

        KitTestNatives.move(160, 170);
        expectEvents(m, "back in", "M enter 0 false 60 70 160 170 false");
        click(1);
        click(1);
        click(1);
        expectEvents(m, "three clicks", "M pressed 1024 false 1 60 70 160 170 0 false",
                "M released 0 false 1 60 70 160 170 1 false", "M pressed 1024 false 1 60 70 160 170 1 false",
                "M released 0 false 1 60 70 160 170 1 false", "M pressed 1024 false 1 60 70 160 170 0 false",
                "M released 0 false 1 60 70 160 170 1 false");

        for (int button = 4; button <= 7; ++button)
            click(button);
        expectEvents(m, "the wheels", "M wheel 0 false 60 70 160 170 -120 false false",
                "M wheel 0 false 60 70 160 170 120 false false", "M wheel 0 false 60 70 160 170 -120 true false",
                "M wheel 0 false 60 70 160 170 120 true false");
        KitTestNatives.key(XK_CONTROL_L, true);
        click(5);
        KitTestNatives.key(XK_CONTROL_L, false);
        expectEvents(m, "Control and the wheel", "M keyPressed 2 false 17 98 98 0 false false",
                "M wheel 2 false 60 70 160 170 120 true false", "M keyReleased 0 false 17 98 98 0");

        click(8);
        click(9);
        expectEvents(m, "the side buttons", "M pressed 8192 false 4 60 70 160 170 0 false",
                "M released 0 false 4 60 70 160 170 1 false", "M pressed 16384 false 5 60 70 160 170 0 false",
                "M released 0 false 5 60 70 160 170 1 false");
        check(!KitTestNatives.pointerGrabbed(), "no grab after the side buttons");
        expectEvents(m, "another client's grab takes the pointer away and gives it back",
                "M exit 0 false 60 70 160 170 false", "M enter 0 false 60 70 160 170 false");
        KitTestNatives.button(8, true);
        KitTestNatives.button(1, true);
        KitTestNatives.button(1, false);
        expectEvents(m, "left while a side button is held", "M pressed 8192 false 4 60 70 160 170 0 false",
                "M pressed 9216 false 1 60 70 160 170 0 false", "M released 8192 false 1 60 70 160 170 1 false");
        check(KitTestNatives.pointerGrabbed(), "the side button keeps the grab");
        KitTestNatives.button(8, false);
        expectEvents(m, "side button up", "M released 0 false 4 60 70 160 170 1 false");
        check(!KitTestNatives.pointerGrabbed(), "the grab ends with the side button");
        expectEvents(m, "the probe's own grab", "M exit 0 false 60 70 160 170 false",
                "M enter 0 false 60 70 160 170 false");

        // While an internal drag started by the mouse runs, presses are not reported; releases are.
        onEventThread(() -> {
            KitTestNatives.setDragState(1);
            return null;
        });
        click(1);
        expectEvents(m, "a click during a drag", "M released 0 false 1 60 70 160 170 1 false");
        onEventThread(() -> {
            KitTestNatives.setDragState(0);
            return null;
        });
    }

    static void expectRootMessage(String expected, String what) {
        equal(expected, KitTestNatives.nextRootMessage(5000), what);
    }

    static void hitTesting() {
        start();
        KitTestNatives.watchRoot();
        Window a = window("A", 100, 100, 400, 300);
        onEventThread(() -> {
            KitTestNatives.setSizeHints(a.id, 200, 200, 800, 600);
            KitTestNatives.addCaptionArea(a.id, 1, 50, 20, 150, 20);
            return null;
        });
        KitTestNatives.map(a.id);
        expectEvents(a, "mapping A", "A shown", "A exposed 0 0 400 300");
        String resize = "_NET_WM_MOVERESIZE " + a.id + " ";

        // 144 DPI: a border of 10 pixels.
        KitTestNatives.move(109, 250);
        click(1);
        expectRootMessage(resize + "109 250 7 1 1", "a press in the left border");
        expectEvents(a, "the border is no client area");
        KitTestNatives.move(110, 250);
        click(1);
        expectEvents(a, "just inside", "A enter 0 false 10 150 110 250 false",
                "A pressed 1024 false 1 10 150 110 250 0 false", "A released 0 false 1 10 150 110 250 1 false");
        KitTestNatives.move(100, 100);
        click(1);
        expectRootMessage(resize + "100 100 0 1 1", "the top-left corner");
        expectEvents(a, "leaving the client area", "A exit 0 false 0 0 100 100 false");
        KitTestNatives.move(499, 399);
        click(1);
        expectRootMessage(resize + "499 399 4 1 1", "the bottom-right corner");

        KitTestNatives.move(200, 130);
        click(1);
        expectRootMessage(resize + "200 130 8 1 1", "a press in the caption area");
        click(1);
        expectRootMessage("_NET_WM_STATE " + a.id
                + " 2 _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ 1 0", "a double-click in the caption");
        click(3);
        expectEvents(a, "the right button in the caption", "A pressed 4096 false 3 100 30 200 130 0 false",
                "A released 0 false 3 100 30 200 130 1 false");
        click(2);
        expectEvents(a, "the middle button in the caption does nothing");

        Window b = shown("B", 600, 100, 300, 200);
        KitTestNatives.move(602, 150);
        click(1);
        expectEvents(b, "a window without size hints has no resize zones", "B enter 0 false 2 50 602 150 false",
                "B pressed 1024 false 1 2 50 602 150 0 false", "B released 0 false 1 2 50 602 150 1 false");
        equal(null, KitTestNatives.nextRootMessage(100), "no request for a client press");
    }

    static WeakReference<Window> destroyedWindow() {
        Window d = window("D", 1000, 700, 50, 50);
        KitTestNatives.destroy(d.id);
        return new WeakReference<>(d);
    }

    static void windowState() throws InterruptedException {
        start();
        Window s = shown("S", 100, 100, 400, 300);
        KitTestNatives.moveResize(s.id, 150, 160, 500, 350);
        expectEvents(s, "moved and resized", "S moved-to 150 160", "S resized 500 350", "S exposed 0 0 500 350");
        KitTestNatives.moveResize(s.id, 170, 160, 500, 350);
        expectEvents(s, "moved only", "S moved-to 170 160");
        KitTestNatives.clearArea(s.id, 10, 20, 30, 40);
        expectEvents(s, "exposed", "S exposed 10 20 30 40");
        KitTestNatives.expose(s.id, 10, 10, 5, 5, 1);
        KitTestNatives.expose(s.id, 30, 40, 10, 10, 0);
        expectEvents(s, "a run of exposures as one rectangle", "S exposed 10 10 30 40");

        KitTestNatives.setNetWmState(s.id, new String[] {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
        expectEvents(s, "maximized", "S maximized");
        KitTestNatives.setNetWmState(s.id, new String[] {"_NET_WM_STATE_MAXIMIZED_VERT"});
        expectEvents(s, "one axis is not maximized", "S restored");
        KitTestNatives.setNetWmState(s.id, new String[] {"_NET_WM_STATE_HIDDEN"});
        expectEvents(s, "iconified", "S iconified");
        KitTestNatives.unmap(s.id);
        KitTestNatives.map(s.id);
        expectEvents(s, "an iconified window unmapped and mapped again", "S exposed 0 0 500 350");
        KitTestNatives.setNetWmState(s.id, new String[] {});
        expectEvents(s, "de-iconified", "S restored");
        // The kit reads a property when it hears of the change: one change at a time.
        KitTestNatives.setWmState(s.id, 3);
        expectEvents(s, "WM_STATE iconic", "S iconified");
        KitTestNatives.setWmState(s.id, 1);
        expectEvents(s, "WM_STATE normal", "S restored");

        KitTestNatives.unmap(s.id);
        KitTestNatives.map(s.id);
        expectEvents(s, "hidden and shown", "S hidden", "S shown", "S exposed 0 0 500 350");
        KitTestNatives.sendDeleteWindow(s.id);
        expectEvents(s, "the close request", "S close-request");
        activate(s);
        KitTestNatives.focusElsewhere();
        expectEvents(s, "deactivated", "S deactivated");

        WeakReference<Window> gone = destroyedWindow();
        expectEvents(s, "the destroyed window says nothing");
        for (int i = 0; i < 100 && gone.get() != null; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        check(gone.get() == null, "a destroyed window's Java handle is let go");
    }

    static byte[][] bytes(String... values) {
        byte[][] out = new byte[values.length][];
        for (int i = 0; i < values.length; ++i)
            out[i] = values[i].getBytes(StandardCharsets.UTF_8);
        return out;
    }

    static void reactivate(Window w, String what, String... reports) {
        KitTestNatives.focusElsewhere();
        KitTestNatives.focus(w.id);
        List<String> expected = new ArrayList<>(List.of(w.name + " deactivated", w.name + " activated"));
        expected.addAll(Arrays.asList(reports));
        equal(expected, untilBarrier(w), what);
    }

    static void clipboard() {
        start();
        Window c = shown("C", 100, 100, 400, 300);
        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, bytes("copied \u00e9lsewhere"), true);
        KitTestNatives.focus(c.id);
        expectEvents(c, "the first activation", "C activated", "display clipboard-text copied \u00e9lsewhere");
        reactivate(c, "no change, no report");

        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, bytes("second"), true);
        reactivate(c, "a new owner", "display clipboard-text second");
        KitTestNatives.ownClipboard(new String[] {"internalClipboardFormat", "UTF8_STRING"}, bytes("", "ours"), true);
        reactivate(c, "the internal target");
        KitTestNatives.ownClipboard(new String[] {"text/uri-list", "UTF8_STRING"},
                bytes("file:///tmp/a%20b\r\nfile:///tmp/c\r\n", "/tmp/a b\n/tmp/c\n"), true);
        reactivate(c, "files", "display clipboard-files /tmp/a b|/tmp/c");
        KitTestNatives.ownClipboard(new String[] {"text/uri-list", "UTF8_STRING"},
                bytes("http://example.org/\r\n", "http://example.org/"), true);
        reactivate(c, "a list without local files is text", "display clipboard-text http://example.org/");
        KitTestNatives.ownClipboard(new String[] {"STRING"}, new byte[][] {{'c', 'a', 'f', (byte) 0xE9}}, true);
        reactivate(c, "Latin-1 text", "display clipboard-text caf\u00e9");
        String large = "0123456789".repeat(100000);
        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, bytes(large), true);
        reactivate(c, "an incremental transfer", "display clipboard-text " + large.length() + " " + large.hashCode());
        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, bytes("silent"), false);
        reactivate(c, "an owner that does not answer");
        KitTestNatives.ownClipboard(new String[] {"UTF8_STRING"}, bytes("after"), true);
        reactivate(c, "the next owner", "display clipboard-text after");
        KitTestNatives.releaseClipboard();
        onEventThread(() -> {
            KitTestNatives.ownClipboardHere();
            return null;
        });
        reactivate(c, "what the application copied itself");
    }

    static void connectionLost(long serverProcess) throws InterruptedException {
        start();
        shown("L", 100, 100, 200, 200);
        ProcessHandle.of(serverProcess).ifPresent(ProcessHandle::destroy);
        eventThread.join(10000);
        check(!eventThread.isAlive(), "the loop ends with the connection");
        expectThrows(Error.class, () -> display.asyncExecOnNativeEventThreadImpl(() -> {
        }), "a job after the loop ended");
    }
}
