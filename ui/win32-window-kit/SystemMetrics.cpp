/*
 * Answers a metric index from the given screens or from fixed values. Each call first finds the
 * primary screen and the box around all screens, then the switch picks one figure. Without
 * screens, the sizes, origins and monitor count are 0.
 */
#include "ui/win32-window-kit/SystemMetrics.h"

#include "ui/win32-window-kit/Input.h"

#include <algorithm>

namespace ui::win32_window_kit {

int32_t systemMetric(int32_t index, const std::vector<Screen>& screens)
{
    const auto primary = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const Screen& s = screens[i];
        // The first screen seeds the box, since starting from 0 would wrongly include the origin.
        // Screens spanning -1920 to 0 and 0 to 2560 give left -1920 and width 4480.
        left = i == 0 ? s.left : std::min(left, s.left);
        top = i == 0 ? s.top : std::min(top, s.top);
        right = i == 0 ? s.left + s.width : std::max(right, s.left + s.width);
        bottom = i == 0 ? s.top + s.height : std::max(bottom, s.top + s.height);
    }
    switch (index) {
    case metric::CXSCREEN: return primary == screens.end() ? 0 : primary->width;
    case metric::CYSCREEN: return primary == screens.end() ? 0 : primary->height;
    case metric::CXDOUBLECLK: return DoubleClickDetector::WIDTH;
    case metric::CYDOUBLECLK: return DoubleClickDetector::HEIGHT;
    case metric::CXDRAG:
    case metric::CYDRAG: return 4;
    case metric::XVIRTUALSCREEN: return left;
    case metric::YVIRTUALSCREEN: return top;
    case metric::CXVIRTUALSCREEN: return right - left;
    case metric::CYVIRTUALSCREEN: return bottom - top;
    case metric::CMONITORS: return static_cast<int32_t>(screens.size());
    default: return 0;
    }
}

} // namespace ui::win32_window_kit
