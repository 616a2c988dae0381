/*
 * Tests the canvas code in process: UTF-16 conversion, status texts and, for the most part,
 * drawSubpixelText. Each Scene starts from the same background, font and size, so the pixels of
 * two scenes with equal dimensions and format can be compared directly. referenceDraw() works out
 * on a copy what the blend should give, plainText() supplies what cairo_show_text gives, and
 * changedPixels() counts the difference, where 0 means identical.
 */
#include "ui/cairo-canvas/Canvas.h"
#include "ui/cairo-glyph-system/GlyphSystem.h"

#include "gtest/gtest.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ui::cairo_canvas::drawSubpixelText;

TEST(JavaText, UnpairedSurrogatesZeroAndPairsConvertAsStated)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    // An unpaired surrogate becomes U+FFFD, bytes EF BF BD, and the unit after it is still
    // converted. In D834 D834 DD1E the first has no trail unit next to it and is replaced, while
    // the second pairs with DD1E to give U+1D11E. A zero unit is replaced as well, so it can't end
    // a C string early.
    const Case cases[] = {
        {u"Abc", "Abc"},
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {std::u16string{0xD834, u'a'}, "\xEF\xBF\xBD"
                                       "a"},
        {std::u16string{0xDD1E, u'b'}, "\xEF\xBF\xBD"
                                       "b"},
        {std::u16string{u'c', 0xD834}, "c\xEF\xBF\xBD"},
        {std::u16string{0xD834, 0xD834, 0xDD1E}, "\xEF\xBF\xBD\xF0\x9D\x84\x9E"},
        {std::u16string{u'x', 0, u'y'}, "x\xEF\xBF\xBDy"},
        {u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::cairo_canvas::utf16ToUtf8(c.in.data(), c.in.size()), c.out);
}

TEST(CairoStatus, TextsFollowCairoAndNoMemoryKeepsItsWording)
{
    EXPECT_EQ(ui::cairo_canvas::cairoStatusText(CAIRO_STATUS_SUCCESS, 0), "");
    EXPECT_EQ(ui::cairo_canvas::cairoStatusText(CAIRO_STATUS_NO_MEMORY, ENOMEM),
              "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: 12");
    EXPECT_EQ(ui::cairo_canvas::cairoStatusText(CAIRO_STATUS_INVALID_RESTORE, 0),
              cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE));
}

// ---------------------------------------------------------------- sub-pixel text

cairo_font_face_t* dejaVu()
{
    // The static initialiser runs once, even with threads calling at the same time, and FreeType
    // is set up before the face is loaded. The scenes share this one face and don't own it.
    static cairo_font_face_t* face = [] {
        ui::cairo_glyph_system::initFreeType();
        return ui::cairo_glyph_system::loadFontFace(std::string(VANTOR_DEJAVU_SANS));
    }();
    return face;
}

// Owns both handles and frees them in the destructor, so a copy would free them twice; pass it by
// reference.
struct Scene {
    Scene(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32)
        : surface(cairo_image_surface_create(format, width, height)), cr(cairo_create(surface))
    {
        cairo_set_source_rgb(cr, 0.9, 0.8, 0.7);
        cairo_paint(cr);
        cairo_set_font_face(cr, dejaVu());
        cairo_set_font_size(cr, 14);
    }
    ~Scene()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::vector<uint8_t> pixels()
    {
        cairo_surface_flush(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        // Braces around two pointers pick the iterator-range constructor, as pointers don't
        // convert to bytes. The result is a copy, row padding included, so it keeps its content
        // while drawing goes on.
        return {data, data + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
    }

    cairo_surface_t* surface;
    cairo_t* cr;
};

int clampInt(int v, int lo, int hi) { return v < lo ? lo : std::min(v, hi); }

// The steps as stated, on a mask of the test's own.
std::vector<uint8_t> referenceDraw(Scene& scene, const char* text, double x, double y, double r, double g, double b,
                                   double a, int s)
{
    // Starts from the scene's current pixels, so it has to run before the tested call draws on
    // them. The scene's own image is left as it is: its font, clip and matrix are only read.
    std::vector<uint8_t> out = scene.pixels();
    cairo_scaled_font_t* font = cairo_get_scaled_font(scene.cr);
    // Three mask columns stand for one pixel: 15360 columns are 5120 pixels, with 256 rows.
    cairo_surface_t* maskSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 15360, 256);
    cairo_t* sc = cairo_create(maskSurface);
    cairo_scale(sc, 3.0 * s, s);
    cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(sc, font);
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_scaled_font_text_extents(font, text, &te);
    cairo_scaled_font_extents(font, &fe);
    const int c3 = static_cast<int>(std::ceil(3 * (te.x_bearing + te.width)));
    const int widthPx = std::min(static_cast<int>(std::ceil(te.x_bearing + te.width)) + 1, 5120);
    const int heightPx = std::min(static_cast<int>(std::ceil(fe.ascent + fe.descent)), 256);
    cairo_rectangle(sc, 0, 0, 3.0 / s + c3 + 9, heightPx);
    cairo_set_source_rgba(sc, 0, 0, 0, 0);
    cairo_fill(sc);
    cairo_set_source_rgba(sc, 1, 1, 1, 1);
    // The pen starts at mask column 2 / s * 3 * s = 6. For x = 10, x0 is 9, so pixel 10 has c = 1
    // and red's middle tap is 3 * 1 + 1 + 0 + 2 = 6, the pen's column: the text lands on x despite
    // the margin on its left.
    cairo_move_to(sc, 2.0 / s, fe.ascent);
    cairo_show_text(sc, text);
    cairo_destroy(sc);
    cairo_surface_flush(maskSurface);
    const uint8_t* mask = cairo_image_surface_get_data(maskSurface);
    const int maskStride = cairo_image_surface_get_stride(maskSurface);

    const int x0 = static_cast<int>(x - 1);
    const double y0 = y - s * fe.ascent;
    const int W = std::min(widthPx * s, 5120);
    const int H = std::min(heightPx * s, 256);
    double c1x, c1y, c2x, c2y;
    // The extents come in user space, like x and y, so the limits are clamped there and the
    // translation is added per pixel afterwards.
    cairo_clip_extents(scene.cr, &c1x, &c1y, &c2x, &c2y);
    const int xs = clampInt(x0, int(c1x), int(c2x)), xe = clampInt(int(x0 + W), int(c1x), int(c2x));
    const int ys = clampInt(int(y0), int(c1y), int(c2y)), ye = clampInt(int(y0 + H), int(c1y), int(c2y));
    const int R = clampInt(int(r * 255), 0, 255), G = clampInt(int(g * 255), 0, 255),
              B = clampInt(int(b * 255), 0, 255);
    // Alpha is scaled to 256, not 255, so full alpha is a power of two that the later shift
    // removes exactly; 0.6 gives 153.
    const int A = clampInt(int(a * 256), 0, 256);
    // The first set adds up to 316, the second to 256. With full coverage and alpha, scale 1
    // therefore hits the cap of 256, while scale 2 gives 256 * 256 * 255 >> 16 = 255 and keeps a
    // trace of the background.
    const int w1[5] = {32, 76, 100, 76, 32};
    const int w2[5] = {32, 56, 80, 56, 32};
    cairo_matrix_t m;
    cairo_get_matrix(scene.cr, &m);
    const int width = cairo_image_surface_get_width(scene.surface);
    const int height = cairo_image_surface_get_height(scene.surface);
    const int stride = cairo_image_surface_get_stride(scene.surface);
    for (int yy = ys; yy < ye; ++yy) {
        for (int xx = xs; xx < xe; ++xx) {
            const int px = int(xx + m.x0), py = int(yy + m.y0);
            if (px < 0 || py < 0 || px >= width || py >= height)
                continue;
            const int row = int(yy - y0), c = int(xx - x0);
            int v[3];
            for (int i = 0; i < 3; ++i) {
                int sum = 0;
                for (int k = 0; k < 5; ++k) {
                    // Taps can leave the mask on the right: the last pixel, c = 5119, with i = 2
                    // and k = 4 asks for column 15364. Those count as no coverage.
                    const int tap = 3 * c + 1 + i + k;
                    if (tap >= 0 && tap < 15360)
                        sum += (s == 1 ? w1 : w2)[k] * A * mask[row * maskStride + tap];
                }
                v[i] = std::min(sum >> 16, 256);
            }
            if (!v[0] && !v[1] && !v[2])
                continue;
            uint8_t* p = out.data() + py * stride + 4 * px;
            // Bytes lie as blue, green, red, alpha on a little-endian machine, and the leftmost
            // third of a pixel drives red. Alpha isn't written. With v = 256 the old value drops
            // out and the byte becomes exactly R.
            p[2] = uint8_t((v[0] * R + (256 - v[0]) * p[2]) >> 8);
            p[1] = uint8_t((v[1] * G + (256 - v[1]) * p[1]) >> 8);
            p[0] = uint8_t((v[2] * B + (256 - v[2]) * p[0]) >> 8);
        }
    }
    cairo_surface_destroy(maskSurface);
    return out;
}

int changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int n = 0;
    // Four bytes are one pixel in both ARGB32 and RGB24. The first vector's size rules the loop,
    // so both must come from images of the same size.
    for (size_t i = 0; i < a.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

TEST(SubpixelText, MatchesTheStatedBlendAtBothScalesAndUnderATranslation)
{
    struct Case {
        const char* text;
        double x, y, r, g, b, a;
        int s;
        double tx, ty;
        cairo_format_t format;
    };
    const Case cases[] = {
        {"Vantor Studio 123", 10, 30, 0.1, 0.2, 0.9, 1.0, 1, 0, 0, CAIRO_FORMAT_ARGB32},
        {"Mixer", 20.5, 40.25, 1.0, 0.0, 0.0, 0.6, 2, 0, 0, CAIRO_FORMAT_ARGB32},
        {"Translated", 5, 20, 0.0, 0.5, 0.0, 0.8, 1, 13.5, 7, CAIRO_FORMAT_RGB24},
        {"Edge", -8, 12, 0.3, 0.3, 0.3, 1.0, 1, 0, 0, CAIRO_FORMAT_ARGB32},
        {"\xEF\xBF\xBD", 30, 30, 0.0, 0.0, 0.0, 1.0, 1, 0, 0, CAIRO_FORMAT_ARGB32},
    };
    for (const Case& c : cases) {
        Scene scene(320, 120, c.format);
        cairo_translate(scene.cr, c.tx, c.ty);
        const std::vector<uint8_t> expected = referenceDraw(scene, c.text, c.x, c.y, c.r, c.g, c.b, c.a, c.s);
        const std::vector<uint8_t> before = scene.pixels();
        drawSubpixelText(scene.cr, c.text, c.x, c.y, c.r, c.g, c.b, c.a, c.s);
        EXPECT_EQ(cairo_status(scene.cr), CAIRO_STATUS_SUCCESS);
        const std::vector<uint8_t> after = scene.pixels();
        // Without this floor, a text that neither side draws would count as a match.
        EXPECT_GT(changedPixels(before, after), 20) << c.text;
        EXPECT_EQ(changedPixels(expected, after), 0) << c.text;
    }
}

TEST(SubpixelText, NoAlphaChangesNothingAndFullAlphaSaturatesAtTheTextColour)
{
    Scene scene(200, 60);
    const std::vector<uint8_t> before = scene.pixels();
    drawSubpixelText(scene.cr, "Saturation", 10, 30, 0.0, 0.0, 0.0, 0.0, 1);
    EXPECT_EQ(changedPixels(before, scene.pixels()), 0);

    cairo_set_font_size(scene.cr, 40);
    drawSubpixelText(scene.cr, "\xE2\x96\x88", 10, 45, 0.2, 0.4, 0.6, 1.0, 1);
    const std::vector<uint8_t> after = scene.pixels();
    const int stride = cairo_image_surface_get_stride(scene.surface);
    // Inside the full block every sub-pixel's taps see full coverage: the
    // weights sum to 316 * 256 * 255 >> 16 = 314, capped at 256: the text colour.
    const uint8_t* inside = after.data() + 30 * stride + 4 * 20;
    // Index 2 is red; the expected bytes are the colour times 255, so 0.2 gives 51, 0.4 gives 102
    // and 0.6 gives 153.
    EXPECT_EQ(inside[2], 51);
    EXPECT_EQ(inside[1], 102);
    EXPECT_EQ(inside[0], 153);
}

TEST(SubpixelText, TextWiderOrTallerThanTheMaskIsCut)
{
    {
        Scene scene(6000, 40);
        const std::string text(900, 'W');
        const std::vector<uint8_t> before = scene.pixels();
        drawSubpixelText(scene.cr, text.c_str(), 1, 25, 0, 0, 0, 1, 1);
        const std::vector<uint8_t> after = scene.pixels();
        const int stride = cairo_image_surface_get_stride(scene.surface);
        int rightmost = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 6000; ++x)
                if (std::memcmp(&before[size_t(y) * stride + 4 * size_t(x)], &after[size_t(y) * stride + 4 * size_t(x)],
                                4))
                    rightmost = std::max(rightmost, x);
        // x = 1 puts the mask's first column at pixel 0: 5120 pixels end before 5120.
        EXPECT_LT(rightmost, 5120);
        // Reaching past 5100 shows that the mask's edge cut the line, not that the text was short.
        EXPECT_GT(rightmost, 5100);
    }
    {
        Scene scene(300, 600);
        cairo_set_font_size(scene.cr, 500);
        const std::vector<uint8_t> before = scene.pixels();
        drawSubpixelText(scene.cr, "|", 50, 500, 0, 0, 0, 1, 1);
        const std::vector<uint8_t> after = scene.pixels();
        cairo_font_extents_t fe;
        cairo_font_extents(scene.cr, &fe);
        // Row 0 of the mask lies at the baseline minus the ascent, so its 256 rows can change
        // image rows top to top + 255.
        const int top = static_cast<int>(500 - fe.ascent);
        const int stride = cairo_image_surface_get_stride(scene.surface);
        int lowest = -1;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 300; ++x)
                if (std::memcmp(&before[size_t(y) * stride + 4 * x], &after[size_t(y) * stride + 4 * x], 4) != 0)
                    lowest = std::max(lowest, y);
        EXPECT_GE(lowest, top);
        EXPECT_LT(lowest, top + 256);
    }
}

TEST(SubpixelText, AClipThatExcludesTheTextChangesNoPixel)
{
    Scene scene(200, 60);
    cairo_rectangle(scene.cr, 150, 0, 50, 60);
    cairo_clip(scene.cr);
    const std::vector<uint8_t> before = scene.pixels();
    // The text ends well before x = 150, where the clip begins. By the reference's steps both ends
    // of the column range clamp to 150, which leaves no column to blend.
    drawSubpixelText(scene.cr, "Clip", 10, 30, 0, 0, 0, 1, 1);
    EXPECT_EQ(changedPixels(before, scene.pixels()), 0);
    EXPECT_EQ(cairo_status(scene.cr), CAIRO_STATUS_SUCCESS);
}

// The pixels that cairo_show_text gives for the same call.
std::vector<uint8_t> plainText(cairo_matrix_t* matrix, const char* text, double x, double y)
{
    Scene scene(200, 80);
    if (matrix)
        cairo_set_matrix(scene.cr, matrix);
    cairo_set_source_rgba(scene.cr, 0.1, 0.2, 0.3, 1);
    cairo_move_to(scene.cr, x, y);
    cairo_show_text(scene.cr, text);
    return scene.pixels();
}

TEST(SubpixelText, TargetsAndMatricesItCannotBlendIntoGetPlainText)
{
    cairo_matrix_t rotated;
    cairo_matrix_init_rotate(&rotated, 0.3);
    cairo_matrix_t scaled;
    cairo_matrix_init_scale(&scaled, 2, 2);
    for (cairo_matrix_t* m : {&rotated, &scaled}) {
        Scene scene(200, 80);
        // The matrix is set after the background was painted, in plainText() too, so a difference
        // can come from the text alone.
        cairo_set_matrix(scene.cr, m);
        drawSubpixelText(scene.cr, "Fallback", 10, 30, 0.1, 0.2, 0.3, 1, 1);
        EXPECT_EQ(changedPixels(scene.pixels(), plainText(m, "Fallback", 10, 30)), 0);
    }
    {
        Scene scene(200, 80);
        drawSubpixelText(scene.cr, "Scale", 10, 30, 0.1, 0.2, 0.3, 1, 0);
        EXPECT_EQ(changedPixels(scene.pixels(), plainText(nullptr, "Scale", 10, 30)), 0);
    }
    {
        // An A8 image has no colour bytes to blend into.
        cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, 100, 40);
        cairo_t* cr = cairo_create(alpha);
        cairo_set_font_face(cr, dejaVu());
        drawSubpixelText(cr, "A8", 5, 20, 0, 0, 0, 1, 1);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(alpha);
    }
    {
        // A null file name makes a PDF surface that writes no file, so the test needs no folder.
        cairo_surface_t* pdf = cairo_pdf_surface_create(nullptr, 200, 80);
        cairo_t* cr = cairo_create(pdf);
        cairo_set_font_face(cr, dejaVu());
        drawSubpixelText(cr, "PDF text", 10, 30, 0, 0, 0, 1, 1);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(pdf);
    }
    {
        // A recording replays as what cairo_show_text would have drawn.
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(recording);
        cairo_set_font_face(cr, dejaVu());
        cairo_set_font_size(cr, 14);
        drawSubpixelText(cr, "Recorded", 10, 30, 0.1, 0.2, 0.3, 1, 1);
        cairo_destroy(cr);
        Scene scene(200, 80);
        // The recording is unbounded and replays over the same background that plainText() uses,
        // so the two images must agree.
        cairo_set_source_surface(scene.cr, recording, 0, 0);
        cairo_paint(scene.cr);
        EXPECT_EQ(changedPixels(scene.pixels(), plainText(nullptr, "Recorded", 10, 30)), 0);
        cairo_surface_destroy(recording);
    }
}

TEST(SubpixelText, ThreadsDrawWithMasksOfTheirOwn)
{
    Scene reference(240, 50);
    drawSubpixelText(reference.cr, "Thread text", 10, 30, 0.2, 0.1, 0.0, 1, 1);
    const std::vector<uint8_t> expected = reference.pixels();
    // -1 marks a slot no thread has filled, which fails the comparison with zeros below. Each
    // thread writes its own element, so no lock is needed, and the joins come before the read.
    std::vector<int> differences(4, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            int total = 0;
            for (int round = 0; round < 5; ++round) {
                Scene scene(240, 50);
                drawSubpixelText(scene.cr, "Thread text", 10, 30, 0.2, 0.1, 0.0, 1, 1);
                total += changedPixels(expected, scene.pixels());
            }
            differences[static_cast<size_t>(t)] = total;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(differences, std::vector<int>(4, 0));
}

} // namespace
