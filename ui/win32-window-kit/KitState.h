// The library-wide state. Except where a member says otherwise, only the
// event thread touches it.
#pragma once

#include <atomic>
#include <cstdint>

namespace ui::win32_window_kit {

class NativeDisplay;

// dragState
inline constexpr int32_t DRAG_NONE = 0;
inline constexpr int32_t DRAG_BY_MOUSE = 1;
inline constexpr int32_t DRAG_BY_TOUCH = 2;

struct KitState {
    // The display whose loop runs (set by processEvents); any thread.
    std::atomic<NativeDisplay*> display{nullptr};
    // The display created last; any thread.
    std::atomic<NativeDisplay*> created{nullptr};

    // An internal drag and how it started (set and cleared by drag and drop).
    int32_t dragState = DRAG_NONE;
    // Whether pen input is handled as pen (setUsePenAsMouseImpl stores the
    // negation of its argument); any thread.
    std::atomic<bool> penAsPen{true};
    bool lastInputFromPen = false;
    // Screen position of the last touch or pen contact that went down.
    int32_t lastPointerScreenX = 0;
    int32_t lastPointerScreenY = 0;
    // The last synthesised move of a touch drag (-1, -1 when a drag starts).
    int32_t lastSynthesizedX = -1;
    int32_t lastSynthesizedY = -1;
    // The clipboard changed since the last report; true at start.
    bool clipboardChanged = true;
    // Java resized a window and the resize has not been reported yet.
    bool javaResizePending = false;
};

KitState& kit();

} // namespace ui::win32_window_kit
