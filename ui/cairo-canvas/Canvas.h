// The parts of the drawing library that stand apart from JNI: Java text to
// UTF-8, cairo status texts, and sub-pixel text on image surfaces.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>

namespace ui::cairo_canvas {

// UTF-16 units to UTF-8: a high surrogate followed by a low one is one code
// point; 0, an unpaired surrogate (the unit after an unpaired high surrogate
// is converted on its own) and anything above U+10FFFF become U+FFFD.
std::string utf16ToUtf8(const char16_t* units, size_t count);

// The text of a CairoException for a status, empty for success. No memory
// keeps the original wording with the system error number.
std::string cairoStatusText(cairo_status_t status, int systemError);

// Horizontal RGB sub-pixel text at (x, y) in colour (r, g, b, a) for a
// device scale of s, blended straight into the pixels of cr's target: the
// text is drawn three times as wide into a per-thread A8 mask (15360 x 256,
// made on the thread's first call and destroyed at its end), filtered with
// five taps per sub-pixel and mixed into the red, green and blue bytes.
// Only a 32-bit image target (ARGB32, RGB24) under a pure translation can
// take that; on any other target, matrix, scale below 1 or without a usable
// scaled font the text is drawn with cairo_show_text instead. Text wider
// than 5120 pixels or taller than 256 rows is cut there. The caller checks
// cr's status afterwards.
void drawSubpixelText(cairo_t* cr, const char* utf8, double x, double y, double r, double g, double b, double a,
                      int scale);

} // namespace ui::cairo_canvas
