/*
 * Checks font face creation by name and the handle table behind bitmaps and device contexts. The
 * font tests resolve each face through FreeType and look at the family and slant that were really
 * chosen. The bitmap tests go through the life of a handle: createBitmap gives it, withBitmap runs
 * a callback on it while it is live, and releaseBitmap ends it for good. The last test does the
 * same from several threads at once.
 */
#include "ui/win32-window-kit/Surfaces.h"

#include "gtest/gtest.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// fontconfig leaks a block of its own while it parses its configuration
// (unreachable from the start; not ours to free).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace ui::win32_window_kit;

// Copied out of the FreeType face, so the facts stay valid after the face is unlocked.
struct FaceFacts {
    std::string family;
    bool italic = false;
};

// What FreeType says of the face a cairo font face resolves to.
FaceFacts factsOf(cairo_font_face_t* face)
{
    cairo_matrix_t size;
    cairo_matrix_t identity;
    // The scale of 12 is only a size at which to resolve the face; family and style do not depend
    // on it.
    cairo_matrix_init_scale(&size, 12, 12);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
    FaceFacts facts;
    // Locking gives null when the font cannot be had through FreeType, and the facts then stay
    // empty and upright. A locked face must be unlocked before the scaled font is destroyed.
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        facts.family = ft->family_name ? ft->family_name : "";
        facts.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        cairo_ft_scaled_font_unlock_face(scaled);
    }
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    return facts;
}

TEST(FontFaces, UprightUnlessTheNameAsksForAnItalicStyle)
{
    // The style word is taken in any case and after either a space or a colon. Bold must not be
    // mistaken for a slant.
    const struct {
        const char* name;
        bool italic;
    } cases[] = {
        {"DejaVu Sans", false},        {"DejaVu Serif", false},       {"DejaVu Sans Oblique", true},
        {"DejaVu Serif italic", true}, {"DejaVu Sans:oblique", true}, {"DejaVu Sans Mono:bold", false},
    };
    for (const auto& c : cases) {
        cairo_font_face_t* face = createFontFace(c.name);
        ASSERT_NE(face, nullptr) << c.name;
        const FaceFacts facts = factsOf(face);
        EXPECT_EQ(facts.italic, c.italic) << c.name;
        // rfind with position 0 tests for a prefix. It shows that the name led to the family asked
        // for and not to a fallback that happens to have the right slant.
        EXPECT_EQ(facts.family.rfind("DejaVu", 0), 0u) << c.name << ": " << facts.family;
        cairo_font_face_destroy(face);
    }
}

TEST(FontFaces, AnUnknownNameFallsBackToAFace)
{
    cairo_font_face_t* face = createFontFace("No Such Family At All");
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(factsOf(face).italic);
    cairo_font_face_destroy(face);
}

TEST(Bitmaps, SizesOutsideTheRangeAreRefused)
{
    // Each side must lie between 1 and 32767, so the pairs step just outside at both ends, one
    // side at a time.
    for (const auto& [w, h] : {std::pair{0, 1}, {1, 0}, {-5, 10}, {32768, 1}, {1, 32768}})
        EXPECT_EQ(createBitmap(w, h), 0) << w << " x " << h;
    const Handle bitmap = createBitmap(3, 2);
    ASSERT_NE(bitmap, 0);
    // withBitmap answers whether the handle was live, so this EXPECT_TRUE also proves that the
    // checks inside the callback ran. A new bitmap of 3 x 2 has six pixels, all zero.
    EXPECT_TRUE(withBitmap(bitmap, [](const Bitmap& b) {
        EXPECT_EQ(b.width, 3);
        EXPECT_EQ(b.height, 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(b.pixels[i], 0u);
    }));
    EXPECT_TRUE(releaseBitmap(bitmap));
}

TEST(Bitmaps, AHandleIsFollowedOnlyWhileLiveAndNeverComesBack)
{
    const Handle bitmap = createBitmap(4, 4);
    int uses = 0;
    // Adds the width of 4, and the later callbacks would add 1 each. The final count of 4
    // therefore proves that no dead handle reached its callback.
    EXPECT_TRUE(withBitmap(bitmap, [&](const Bitmap& b) { uses += b.width; }));
    EXPECT_TRUE(releaseBitmap(bitmap));
    // The next one is another handle, so the old one stays dead.
    const Handle next = createBitmap(4, 4);
    // The old bitmap is gone before this one is made, which is when a table that reuses its slots
    // would hand out the same value.
    EXPECT_NE(next, bitmap);
    EXPECT_FALSE(releaseBitmap(bitmap));
    EXPECT_FALSE(withBitmap(bitmap, [&](const Bitmap&) { ++uses; }));
    EXPECT_FALSE(withBitmap(0, [&](const Bitmap&) { ++uses; }));
    EXPECT_EQ(uses, 4);
    EXPECT_TRUE(releaseBitmap(next));
    EXPECT_FALSE(releaseDeviceContext(0));
    EXPECT_FALSE(releaseDeviceContext(bitmap));
    EXPECT_FALSE(liveDeviceContext(next).has_value());
}

// Java's drawing threads blit and release buffers while others are made:
// a handle is followed only while it is live, from any thread.
TEST(Bitmaps, HandlesFromSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::atomic<int> used{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const Handle bitmap = createBitmap(8, 8);
                EXPECT_NE(bitmap, 0);
                EXPECT_TRUE(withBitmap(bitmap, [&](const Bitmap& b) {
                    // The last pixel of 8 x 8, so the write touches the far end of the buffer.
                    b.pixels[63] = 1;
                    used.fetch_add(1);
                }));
                EXPECT_TRUE(releaseBitmap(bitmap));
                // The other threads keep making bitmaps between the two releases. A handle value
                // given out again could make this second release succeed and take away another
                // thread's bitmap.
                EXPECT_FALSE(releaseBitmap(bitmap));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // 4 threads of 500 rounds make 2000 uses, so no callback was skipped or run twice.
    EXPECT_EQ(used.load(), kThreads * kRounds);
}

} // namespace
