/*
 * Runs the Java class CanvasDriver in a JVM of its own, one scenario per test, and judges it by
 * exit code, error output and the files it leaves. The first argument picks the scenario; the
 * others are paths it reads or writes. The scene test goes further: it repeats the drawing with
 * direct cairo calls and compares both images byte for byte, so the driver's scene and
 * directScene() must change together.
 */
#include "testing/jvm/JavaRunner.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using standin::jvm::JavaOptions;
using standin::jvm::JavaResult;

JavaResult runScenario(const std::vector<std::string>& arguments, const std::string& classPath = VANTOR_JAVA_CLASS_PATH)
{
    return standin::jvm::runJava(JavaOptions(classPath, VANTOR_UI_LIBRARY_DIR), "CanvasDriver", arguments);
}

void expectPasses(const JavaResult& result) { EXPECT_TRUE(result.passed()) << result.describe(); }

class CanvasJvm : public ::testing::Test {
protected:
    // mPath is initialised from mFolder, and members are built in declaration order, so mFolder
    // must stay first.
    testsupport::TempDir mFolder;
    const std::string mPath = mFolder.path();
};

// The driver's scene, made with the same calls on cairo directly.
cairo_surface_t* directScene()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 120);
    cairo_t* cr = cairo_create(surface);
    // An opaque white base keeps alpha at 1 under the later translucent drawing. PNG stores colour
    // unpremultiplied, so translucent pixels could come back from the file changed by rounding and
    // break the byte comparison.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 1);
    cairo_rectangle(cr, 10, 10, 60, 40);
    cairo_fill(cr);

    cairo_pattern_t* linear = cairo_pattern_create_linear(80, 0, 160, 0);
    cairo_pattern_add_color_stop_rgb(linear, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(linear, 1, 0, 1, 0, 0.5);
    cairo_set_source(cr, linear);
    cairo_rectangle(cr, 80, 10, 80, 40);
    cairo_fill(cr);
    cairo_pattern_destroy(linear);

    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, 170, 10);
    cairo_mesh_pattern_line_to(mesh, 230, 10);
    cairo_mesh_pattern_curve_to(mesh, 235, 20, 235, 40, 230, 50);
    cairo_mesh_pattern_line_to(mesh, 170, 50);
    // Corners count in the order the points were given: 0 is (170, 10), 1 is (230, 10), 2 is (230,
    // 50) and 3 is (170, 50). Ending the patch closes the fourth side with a straight line.
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 0, 1, 0, 0, 1);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 1, 0, 1, 0, 1);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 2, 0, 0, 1, 1);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 3, 1, 1, 0, 1);
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(cr, mesh);
    cairo_paint(cr);
    cairo_pattern_destroy(mesh);

    cairo_save(cr);
    cairo_translate(cr, 40, 85);
    cairo_rotate(cr, 0.2);
    cairo_scale(cr, 1.5, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double dashes[] = {6, 3};
    cairo_set_dash(cr, dashes, 2, 1);
    cairo_arc(cr, 0, 0, 20, 0, 4);
    // The stroke happens while the scale is in force, so the pen is stretched too: width 3 becomes
    // 4.5 along the scaled x axis.
    cairo_stroke(cr);
    cairo_restore(cr);

    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, 90, 60);
    cairo_rel_line_to(cr, 40, 0);
    cairo_rel_curve_to(cr, 10, 10, 10, 30, 0, 40);
    cairo_line_to(cr, 90, 100);
    cairo_close_path(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_set_source_rgba(cr, 0.2, 0.5, 0.2, 0.7);
    // MULTIPLY is set outside a save, so it also governs the stroke below and the radial paint
    // after it.
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_rectangle(cr, 150, 60, 80, 50);
    cairo_clip(cr);
    cairo_pattern_t* radial = cairo_pattern_create_radial(190, 85, 5, 190, 85, 40);
    cairo_pattern_add_color_stop_rgb(radial, 0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(radial, 1, 0, 0, 0.5);
    cairo_set_source(cr, radial);
    // The clip's corners lie about 47 from the centre (40 across, 25 down), beyond the outer
    // radius of 40. Gradients pad by default, so the last colour fills them.
    cairo_paint_with_alpha(cr, 0.8);
    cairo_pattern_destroy(radial);
    cairo_restore(cr);
    cairo_destroy(cr);
    return surface;
}

TEST_F(CanvasJvm, ASceneDrawnThroughTheNativesEqualsTheSameCallsOnCairo)
{
    const std::string png = mPath + "/scene.png";
    expectPasses(runScenario({"scene", png}));
    cairo_surface_t* drawn = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(drawn), CAIRO_STATUS_SUCCESS);
    cairo_surface_t* direct = directScene();
    ASSERT_EQ(cairo_image_surface_get_width(drawn), 240);
    ASSERT_EQ(cairo_image_surface_get_height(drawn), 120);
    const int stride = cairo_image_surface_get_stride(direct);
    // The comparison below runs over one length for both buffers, row padding included, so the
    // strides must match first.
    ASSERT_EQ(cairo_image_surface_get_stride(drawn), stride);
    cairo_surface_flush(direct);
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(drawn), cairo_image_surface_get_data(direct),
                          static_cast<size_t>(stride) * 120),
              0);
    // The same PNG bytes too, written by the same library from the same pixels.
    const std::string directPng = mPath + "/direct.png";
    ASSERT_EQ(cairo_surface_write_to_png(direct, directPng.c_str()), CAIRO_STATUS_SUCCESS);
    std::ifstream a(png, std::ios::binary), b(directPng, std::ios::binary);
    // The four-iterator form also fails when one file is longer than the other.
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
    cairo_surface_destroy(direct);
    cairo_surface_destroy(drawn);
}

TEST_F(CanvasJvm, ContextsInAnErrorStateRaiseCairoExceptionWithCairosText) { expectPasses(runScenario({"errors"})); }

TEST_F(CanvasJvm, AnUnpairedSurrogateDrawsAsTheReplacementCharacter)
{
    expectPasses(runScenario({"surrogate", VANTOR_DEJAVU_SANS}));
}

TEST_F(CanvasJvm, SubpixelTextBlendsIntoBitmapsAndFallsBackOnPdf)
{
    expectPasses(runScenario({"subpixel", VANTOR_DEJAVU_SANS, mPath + "/text.pdf"}));
}

TEST_F(CanvasJvm, FacesLoadFromPathAndDataAndBrokenFontsGiveNothing)
{
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the JVM starts.
    std::ofstream(mPath + "/broken.ttf") << "not a font at all";
    const JavaResult result = runScenario({"fonts", VANTOR_DEJAVU_SANS, mPath + "/broken.ttf"});
    expectPasses(result);
    // The scenario has to pass and still have logged this line: a broken font is reported, not
    // fatal.
    EXPECT_NE(result.err.find("Could not create font face from data.\n"), std::string::npos) << result.describe();
}

TEST(CanvasInit, AMissingClassEndsTheProcessWithItsLine)
{
    const JavaResult result = runScenario({"init"}, VANTOR_JAVA_CLASS_PATH_WITHOUT_TEXT_EXTENTS);
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    EXPECT_NE(result.err.find("Could not find class com/vantor/graphics/TextExtents\n"), std::string::npos)
        << result.describe();
    EXPECT_FALSE(result.saidOk()) << result.describe();
}

} // namespace
