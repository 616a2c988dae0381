// GetSystemMetrics for the indices the user interface asks: the screen
// sizes from the last screen report, the double-click rectangle and the drag
// threshold (4 pixels, the usual defaults; X11 has no setting for them).
// 0 for every other index. Pure; any thread.
#pragma once

#include "ui/win32-window-kit/Screens.h"

#include <cstdint>
#include <vector>

namespace ui::win32_window_kit {

namespace metric {
inline constexpr int32_t CXSCREEN = 0;
inline constexpr int32_t CYSCREEN = 1;
inline constexpr int32_t CXDOUBLECLK = 36;
inline constexpr int32_t CYDOUBLECLK = 37;
inline constexpr int32_t CXDRAG = 68;
inline constexpr int32_t CYDRAG = 69;
inline constexpr int32_t XVIRTUALSCREEN = 76;
inline constexpr int32_t YVIRTUALSCREEN = 77;
inline constexpr int32_t CXVIRTUALSCREEN = 78;
inline constexpr int32_t CYVIRTUALSCREEN = 79;
inline constexpr int32_t CMONITORS = 80;
} // namespace metric

int32_t systemMetric(int32_t index, const std::vector<Screen>& screens);

} // namespace ui::win32_window_kit
