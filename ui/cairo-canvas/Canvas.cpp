/*
 * Converts UTF-16 text to UTF-8, words cairo status codes and draws text with separate coverage
 * for red, green and blue. drawSubpixelText first checks that the target's pixels can be written
 * directly and otherwise leaves the drawing to cairo. It then draws white text three times as wide
 * into the thread's own mask, and renderSubpixelText filters that mask and mixes the colour into
 * the target. Both steps rely on one layout: text origin at mask column 6, top of the ascent at
 * row 0. Direct pixel access needs a cairo flush before it and a dirty mark after it.
 */
#include "ui/cairo-canvas/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ui::cairo_canvas {

// ---------------------------------------------------------------- text and status

std::string utf16ToUtf8(const char16_t* units, size_t count)
{
    std::string out;
    // A single unit yields at most three bytes and a surrogate pair four for its two units, so the
    // string never has to grow in the loop.
    out.reserve(count * 3);
    for (size_t i = 0; i < count;) {
        char32_t c = units[i++];
        // Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written below as F0 9F 98
        // 80. Testing i against count keeps a high surrogate at the end from reading past the
        // text.
        if (c >= 0xD800 && c <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
        // A NUL would end the text early for cairo, which reads C strings, so it is replaced like
        // a lone surrogate.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string cairoStatusText(cairo_status_t status, int systemError)
{
    if (status == CAIRO_STATUS_SUCCESS)
        return {};
    if (status == CAIRO_STATUS_NO_MEMORY) {
        char text[1024];
        std::snprintf(text, sizeof text, "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: %i", systemError);
        return text;
    }
    return cairo_status_to_string(status);
}

// ---------------------------------------------------------------- sub-pixel text

namespace {

constexpr int kMaskColumns = 15360;
constexpr int kMaskRows = 256;
constexpr int kMaxTextPixels = kMaskColumns / 3;

// int(v) as the x86 conversion gives it: NaN and values out of range give INT32_MIN.
int32_t truncateToInt(double v)
{
    // NaN fails both comparisons and so lands here too. The bounds let -2147483648.5 through, as
    // truncation towards zero brings it back into range.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int clampTo(int v, int lo, int hi) { return v < lo ? lo : std::min(v, hi); }

// The mask of one thread; what it held before a call is overwritten where
// the call reads it.
struct ScratchTextSurface {
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;

    ~ScratchTextSurface() { release(); }

    void release()
    {
        if (context)
            cairo_destroy(context);
        if (surface)
            cairo_surface_destroy(surface);
        context = nullptr;
        surface = nullptr;
    }

    // A context left in an error state would refuse every later call: such
    // a mask is made anew.
    bool ready()
    {
        if (context && cairo_status(context) == CAIRO_STATUS_SUCCESS)
            return true;
        release();
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kMaskColumns, kMaskRows);
        // cairo answers with an error object instead of null, and the context takes over an error
        // of its surface, so one status test covers both creations.
        context = cairo_create(surface);
        return cairo_status(context) == CAIRO_STATUS_SUCCESS;
    }
};

ScratchTextSurface& scratchTextSurface()
{
    thread_local ScratchTextSurface scratch;
    return scratch;
}

bool blendsIntoTarget(cairo_t* cr)
{
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return false;
    // The mask is already drawn in device pixels, so it can be shifted but not scaled, turned or
    // sheared; hence the exact comparisons.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && std::isfinite(m.x0) && std::isfinite(m.y0);
}

void showPlainText(cairo_t* cr, const char* utf8, double x, double y, double r, double g, double b, double a)
{
    // This path takes no account of the device scale. It also changes the source and current point
    // of cr, which the sub-pixel path leaves alone.
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8);
}

// Blends the mask (white text coverage, three columns per pixel, text
// origin two pixels from the left) into the 32-bit target at (x0, y0).
void renderSubpixelText(cairo_t* cr, const uint8_t* mask, int maskStride, int x0, double y0, int width, int height,
                        double r, double g, double b, double a, int s)
{
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_flush(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    const int targetWidth = cairo_image_surface_get_width(target);
    const int targetHeight = cairo_image_surface_get_height(target);
    const int targetStride = cairo_image_surface_get_stride(target);

    double clipX1, clipY1, clipX2, clipY2;
    cairo_clip_extents(cr, &clipX1, &clipY1, &clipX2, &clipY2);
    const int cx1 = truncateToInt(clipX1), cy1 = truncateToInt(clipY1);
    const int cx2 = truncateToInt(clipX2), cy2 = truncateToInt(clipY2);
    // For text wholly to one side of the clip both ends are clamped to the same edge, and the
    // loops cover no column.
    const int xs = clampTo(x0, cx1, cx2);
    // At most the mask's columns (xs is never left of x0), so that the column table holds them.
    const int xe = static_cast<int>(
        std::min<int64_t>(clampTo(truncateToInt(double(x0) + width), cx1, cx2), int64_t{xs} + kMaxTextPixels));
    const int ys = clampTo(truncateToInt(y0), cy1, cy2);
    const int ye = clampTo(truncateToInt(y0 + height), cy1, cy2);

    const int red = clampTo(truncateToInt(r * 255), 0, 255);
    const int green = clampTo(truncateToInt(g * 255), 0, 255);
    const int blue = clampTo(truncateToInt(b * 255), 0, 255);
    const int alpha = clampTo(truncateToInt(a * 256), 0, 256);
    static constexpr int kUnscaled[5] = {32, 76, 100, 76, 32};
    static constexpr int kScaled[5] = {32, 56, 80, 56, 32};
    int weights[5];
    // kScaled sums to 256, so full coverage gives 256 * 256 * 255 >> 16 = 255. kUnscaled sums to
    // 316 and would give 314, which the cap at 256 cuts; partial coverage therefore comes out
    // stronger at scale 1.
    for (int k = 0; k < 5; ++k)
        weights[k] = (s == 1 ? kUnscaled : kScaled)[k] * alpha;

    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The target column of each text column, the same for every row (-1: outside).
    int targetColumn[kMaxTextPixels];
    for (int xx = xs; xx < xe; ++xx) {
        const int px = truncateToInt(xx + m.x0);
        targetColumn[xx - xs] = px >= 0 && px < targetWidth ? px : -1;
    }
    for (int yy = ys; yy < ye && pixels; ++yy) {
        const int py = truncateToInt(yy + m.y0);
        const int row = truncateToInt(yy - y0);
        if (py < 0 || py >= targetHeight || row < 0 || row >= kMaskRows)
            continue;
        const uint8_t* maskRow = mask + static_cast<ptrdiff_t>(row) * maskStride;
        uint8_t* pixelRow = pixels + static_cast<ptrdiff_t>(py) * targetStride;
        for (int xx = xs; xx < xe; ++xx) {
            const int px = targetColumn[xx - xs];
            const int column = xx - x0;
            if (px < 0 || column < 0)
                continue;
            // The three sub-pixels' taps cover the seven mask bytes from
            // 3c + 1 on; those past the row's end count as 0.
            const int first = 3 * column + 1;
            // For column 1 the red taps read mask bytes 4 to 8, with the text origin, byte 6, in
            // the middle. Green and blue are centred one and two bytes further on.
            uint8_t taps[8] = {};
            if (first + 8 <= kMaskColumns)
                std::memcpy(taps, maskRow + first, 8);
            else
                for (int k = 0; k < 7 && first + k < kMaskColumns; ++k)
                    taps[k] = maskRow[first + k];
            uint64_t any = 0;
            std::memcpy(&any, taps, 8);
            // The constant drops the eighth byte, which no tap uses: on a little-endian machine
            // taps[7] is the top byte.
            if ((any & 0x00FFFFFFFFFFFFFFull) == 0)
                continue;
            int v[3];
            for (int i = 0; i < 3; ++i) {
                int sum = 0;
                for (int k = 0; k < 5; ++k)
                    sum += weights[k] * taps[i + k];
                v[i] = std::min(sum >> 16, 256);
            }
            if (v[0] == 0 && v[1] == 0 && v[2] == 0)
                continue;
            // Bytes of a 32-bit pixel in memory: blue, green, red, alpha.
            uint8_t* pixel = pixelRow + 4 * px;
            // At v = 256 the old byte has no weight left; at v = 128, red 255 over 0 gives 128 *
            // 255 >> 8 = 127.
            pixel[2] = static_cast<uint8_t>((v[0] * red + (256 - v[0]) * pixel[2]) >> 8);
            pixel[1] = static_cast<uint8_t>((v[1] * green + (256 - v[1]) * pixel[1]) >> 8);
            pixel[0] = static_cast<uint8_t>((v[2] * blue + (256 - v[2]) * pixel[0]) >> 8);
        }
    }
    cairo_surface_mark_dirty(target);
}

} // namespace

void drawSubpixelText(cairo_t* cr, const char* utf8, double x, double y, double r, double g, double b, double a, int s)
{
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS || s < 1 || s > kMaskRows ||
        !blendsIntoTarget(cr)) {
        showPlainText(cr, utf8, x, y, r, g, b, a);
        return;
    }
    ScratchTextSurface& scratch = scratchTextSurface();
    if (!scratch.ready()) {
        showPlainText(cr, utf8, x, y, r, g, b, a);
        return;
    }
    cairo_t* sc = scratch.context;
    // Save and restore keep this call's scale and font off the context, which the thread's next
    // call uses again.
    cairo_save(sc);
    cairo_scale(sc, 3.0 * s, s);
    // With the default operator OVER the transparent fill below would change nothing; SOURCE lets
    // it wipe what earlier text left.
    cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(sc, font);

    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_scaled_font_text_extents(font, utf8, &te);
    cairo_scaled_font_extents(font, &fe);
    const double right = te.x_bearing + te.width;
    const int c3 = truncateToInt(std::ceil(3.0 * right));
    const int widthPx = std::min(truncateToInt(std::ceil(right)) + 1, kMaxTextPixels);
    const int heightPx = std::min(truncateToInt(std::ceil(fe.ascent + fe.descent)), kMaskRows);

    // The cleared area reaches beyond what is read: for right = 10 and s = 1 it spans (3 + 30 + 9)
    // * 3 = 126 mask columns, while the last of the 11 text pixels reads bytes 31 to 37.
    cairo_rectangle(sc, 0, 0, 3.0 / s + c3 + 9, heightPx);
    cairo_set_source_rgba(sc, 0, 0, 0, 0);
    cairo_fill(sc);
    cairo_set_source_rgba(sc, 1, 1, 1, 1);
    // The horizontal scale of 3 * s turns 2 / s into six mask columns whatever s is.
    cairo_move_to(sc, 2.0 / s, fe.ascent);
    cairo_show_text(sc, utf8);
    cairo_restore(sc);
    cairo_surface_flush(scratch.surface);

    // The origin stands two pixels into the mask and the filter reads one pixel ahead, which
    // leaves one pixel to the left of x.
    const int x0 = truncateToInt(x - 1);
    const double y0 = y - s * fe.ascent;
    const int width = std::clamp(widthPx * s, 0, kMaxTextPixels);
    const int height = std::clamp(heightPx * s, 0, kMaskRows);
    renderSubpixelText(cr, cairo_image_surface_get_data(scratch.surface),
                       cairo_image_surface_get_stride(scratch.surface), x0, y0, width, height, r, g, b, a, s);
}

} // namespace ui::cairo_canvas
