import com.vantor.win32_window_kit.Win32WindowKit;

/** Loads the library and runs its set-up; with a class or member missing the set-up ends the machine. */
public final class InitDriver {
    public static void main(String[] args) {
        System.loadLibrary("win32-window-kit");
        Win32WindowKit.init();
        Win32WindowKit.init();
        System.out.println("OK");
    }
}
