// The splash window: a borderless picture with per-pixel alpha, centred on
// the primary monitor while the Java virtual machine and the user interface
// start.
//
// The picture is a PNG of the installation; the first line of the file
// ".splash" in the user data folder may name another ("beta" selects
// "/resources/splash-vantor-beta.png"). Two X11 windows live on the "Splash"
// thread and its own X connection: an owner window that is never mapped,
// whose id the user interface receives and closes with a WM_DELETE_WINDOW
// client message (closeWindowImpl), and the override-redirect splash window
// of image size x DPI / 192, drawn once with cairo into its background
// pixmap, so that the server repaints it without the thread. The first
// WM_DELETE_WINDOW to either window destroys both and ends the thread; other
// events do not.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>

struct _cairo_surface;

namespace launcher {

inline constexpr int32_t SPLASH_SCALE_DENOMINATOR = 192;
inline constexpr int32_t DEFAULT_DPI = 96;
inline constexpr const char* SPLASH_SELECTOR_FILE = ".splash";
inline constexpr const char* SPLASH_THREAD_NAME = "Splash";

// The image path relative to the installation directory:
// "/resources/splash-vantor-" + the selector's first line + ".png", or
// "/resources/splash-vantor-studio.png" when the file is missing or
// unreadable, or its first line is empty or holds anything but ASCII letters,
// digits, '-' and '_'. The folder is a virtual path.
base::core::String getSplashImagePath(const base::core::String& userDataFolder);

// The DPI the desktop asks for: the display's "Xft.dpi" resource, else the
// screen's pixels per inch, rounded; 96 without a display. Any thread.
int32_t getPrimaryMonitorDpi();

struct SplashRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The splash window for an image at a DPI: image size x dpi / 192 (integer
// arithmetic, truncating; at least 1 and at most 32767 pixels a side),
// centred in the monitor.
SplashRect splashWindowRect(int32_t imageWidth, int32_t imageHeight, int32_t dpi, const SplashRect& monitor);

class SplashScreen : public base::core::NonCopyable {
public:
    SplashScreen();
    // Closes the windows if they are still open and waits for the thread.
    ~SplashScreen();

    // Main thread, once. Loads the image (a failure shows the box "Could not
    // load splash screen image." titled "Error"), starts the "Splash" thread
    // and waits until it has made both windows or given up. Answers the owner
    // window's id, or 0 when no splash could be made.
    uint64_t startSplashScreen(const base::core::String& imagePath, int32_t dpi);

    // Any thread but the splash thread: destroys the windows if they are
    // still open and waits for the thread to end.
    void close();
    // Any thread: whether the splash thread still runs.
    bool isRunning() const { return mRunning.load(std::memory_order_acquire); }
    uint64_t ownerWindow() const { return mOwner.load(std::memory_order_acquire); }

private:
    void runSplashThread();

    _cairo_surface* mImage = nullptr;
    int32_t mDpi = DEFAULT_DPI;
    std::atomic<uint64_t> mOwner{0};
    std::atomic<bool> mRunning{false};
    // Released by the splash thread once, with or without windows.
    base::core::Semaphore mStarted;
    // Written by close() to end the thread's wait for events.
    int mWakeFd = -1;
    base::core::SmartPtr<base::core::Thread> mThread;
};

} // namespace launcher
