// The record of one window of the kit: what the event handling keeps per
// window, and what window creation fills in.
//
// A window is created on the event thread (the code that creates it builds
// the record and hands it to NativeDisplay::attach, which stands where the
// record is stored at window creation); the record lives until the X server
// reports the window destroyed, which deletes the Java handle's global
// reference. Event thread only.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

struct _XIC;

namespace ui::win32_window_kit {

// An X resource id (Window, Atom), as Xlib declares them.
using XId = unsigned long;

// windowState
inline constexpr int32_t WINDOW_NORMAL = 0;
inline constexpr int32_t WINDOW_MAXIMIZED = 1;
inline constexpr int32_t WINDOW_MINIMIZED = 2;
inline constexpr int32_t WINDOW_FULLSCREEN = 3;
// windowKind
inline constexpr int32_t WINDOW_TITLED = 1;
inline constexpr int32_t WINDOW_POPUP = 2;

// An owned caption rectangle in client pixels; right and bottom exclusive.
struct CaptionArea {
    int32_t key = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Where a window was before it went fullscreen.
struct WindowPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
};

// The drop target of a window, defined with drag and drop; its owner sets
// the deleter.
struct DropTarget;

struct NativeWindow {
    // Set by the first motion after the pointer entered, cleared when it left.
    bool mouseInside = false;
    bool sizeHintsSet = false;
    int32_t windowState = WINDOW_NORMAL;
    // Pixels; all 0 until size hints are set.
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    uint32_t creationStyle = 0;
    uint32_t creationExStyle = 0;
    std::unique_ptr<DropTarget, void (*)(DropTarget*)> dropTarget{nullptr, nullptr};
    int32_t windowKind = WINDOW_TITLED;
    // Global reference to the Win32TopLevelWindowHandle; deleted with the record.
    jobject javaHandle = nullptr;
    WindowPlacement savedPlacement;
    uint32_t savedStyle = 0;
    uint32_t savedExStyle = 0;
    std::vector<CaptionArea> captionAreas;

    // ---- the X11 side
    XId window = 0;
    // The parent as last reparented: the root until a window manager frames it.
    XId parent = 0;
    _XIC* inputContext = nullptr;
    // The screen position of the client origin and the client size as last
    // reported (creation fills them with the geometry it asked for).
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Holds the keyboard focus (activated).
    bool active = false;
    // Maximized and hidden as _NET_WM_STATE says, iconic as WM_STATE says.
    bool maximized = false;
    bool netHidden = false;
    bool wmIconic = false;
    // Iconified as last reported to Java.
    bool iconic = false;
    // The window was unmapped by iconifying: its next map is no "shown".
    bool unmappedIconic = false;
    // The damage of a run of exposures, reported as one rectangle.
    bool exposePending = false;
    int32_t exposeLeft = 0;
    int32_t exposeTop = 0;
    int32_t exposeRight = 0;
    int32_t exposeBottom = 0;
};

} // namespace ui::win32_window_kit
