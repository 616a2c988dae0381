/*
 * Checks the font loaders with a real font, with unusable input and from four threads at once.
 * fileBytes supplies the font as memory and textWidth measures a string through a throwaway cairo
 * context, so a loaded face is judged by the text width it yields. Each test starts with
 * initFreeType, since the loaders answer null without it and a test may be run alone.
 */
#include "ui/cairo-glyph-system/GlyphSystem.h"

#include "gtest/gtest.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ui::cairo_glyph_system::loadFontFace;

std::vector<uint8_t> fileBytes(const char* path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double textWidth(cairo_font_face_t* face, const char* text)
{
    // The 10 by 10 surface only backs the context; nothing is drawn, so its size does not limit
    // the measured width.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 20);
    cairo_text_extents_t e{};
    cairo_text_extents(cr, text, &e);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return e.width;
}

TEST(GlyphSystem, FacesFromPathAndDataMeasureAlike)
{
    ASSERT_TRUE(ui::cairo_glyph_system::initFreeType());
    EXPECT_TRUE(ui::cairo_glyph_system::initFreeType());
    cairo_font_face_t* fromPath = loadFontFace(std::string(VANTOR_DEJAVU_SANS));
    ASSERT_NE(fromPath, nullptr);
    cairo_font_face_t* fromData = nullptr;
    {
        // The face keeps its own copy: the caller's bytes may go at once.
        auto bytes = std::make_unique<std::vector<uint8_t>>(fileBytes(VANTOR_DEJAVU_SANS));
        fromData = loadFontFace(bytes->data(), bytes->size());
    }
    ASSERT_NE(fromData, nullptr);
    EXPECT_GT(textWidth(fromPath, "Vantor"), 30.0);
    EXPECT_EQ(textWidth(fromPath, "Vantor"), textWidth(fromData, "Vantor"));
    cairo_font_face_destroy(fromPath);
    cairo_font_face_destroy(fromData);
}

TEST(GlyphSystem, BrokenAndMissingFontsGiveNothing)
{
    ASSERT_TRUE(ui::cairo_glyph_system::initFreeType());
    const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    EXPECT_EQ(loadFontFace(junk.data(), junk.size()), nullptr);
    // Size 0 is refused before FreeType sees the pointer.
    EXPECT_EQ(loadFontFace(junk.data(), 0), nullptr);
    EXPECT_EQ(loadFontFace(std::string("/nonexistent/font.ttf")), nullptr);
    EXPECT_EQ(loadFontFace(std::string("/etc/hostname")), nullptr);
}

TEST(GlyphSystem, FacesLoadAndCloseFromSeveralThreads)
{
    ASSERT_TRUE(ui::cairo_glyph_system::initFreeType());
    const std::vector<uint8_t> bytes = fileBytes(VANTOR_DEJAVU_SANS);
    std::vector<std::thread> threads;
    // One counter per thread, so the threads share no element and need no lock; each must reach
    // 10.
    std::vector<int> loaded(4, 0);
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                cairo_font_face_t* face = loadFontFace(bytes.data(), bytes.size());
                if (face && textWidth(face, "x") > 0)
                    ++loaded[t];
                // cairo ignores a null face here, so a failed load only leaves the counter short.
                cairo_font_face_destroy(face);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(loaded, std::vector<int>(4, 10));
}

} // namespace
