// JNI natives of the classes of com.vantor.graphics.cairo: one native per
// cairo operation, declared below as a table with one macro per signature
// shape. Natives marked CHECKED raise CairoException when the context (or a
// new surface) is left in an error state, and still return their result.
//
// Any Java thread may call; the classes cached by init are read-only
// afterwards.
#include "ui/cairo-canvas/Canvas.h"
#include "ui/jni/Jni.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cerrno>
#include <string>
#include <vector>

using ui::jni::fromHandle;
using ui::jni::toHandle;

namespace {

// The Java classes, constructors and fields that the natives need to build their results or to
// change a point. CairoCanvasOutput.init fills them, so it must run before a native that returns
// an object or converts a position; until then they are null.
struct CachedJava {
    jclass doubleRectangle = nullptr;
    // Method and field ids are not references: they need no release, and they stay usable for as
    // long as their class is loaded.
    jmethodID doubleRectangleInit = nullptr;
    jclass floatRectangle = nullptr;
    jmethodID floatRectangleInit = nullptr;
    jclass fontExtents = nullptr;
    jmethodID fontExtentsInit = nullptr;
    jclass textExtents = nullptr;
    jmethodID textExtentsInit = nullptr;
    // For the point class the field ids are enough, since the natives read and write a point that
    // Java passes in and never create one.
    jfieldID pointX = nullptr;
    jfieldID pointY = nullptr;
    jmethodID inputStreamRead = nullptr;
};
// No lock guards this, so init must have finished before another thread calls a native that reads
// it.
CachedJava gJava;

// A Java string as NUL-terminated UTF-8 for one call (a null string reads
// as empty text).
class JavaUtf8String {
public:
    // The text is converted and copied here, so the Java string is no longer needed once the
    // constructor ends. A U+0000 inside the text becomes U+FFFD on the way, so a reader of c_str()
    // does not stop early at it.
    JavaUtf8String(JNIEnv* env, jstring text)
    {
        const ui::jni::StringChars chars(env, text);
        // Without valid characters mText stays empty, so cairo still receives a pointer to a
        // terminated text and not a null pointer.
        if (chars.valid())
            mText = ui::cairo_canvas::utf16ToUtf8(chars.data(), chars.size());
    }
    // The pointer is valid only while this object lives. The natives therefore keep the object in
    // a named local until the cairo call has returned.
    const char* c_str() const { return mText.c_str(); }

private:
    std::string mText;
};

// Path texts of the PDF and SVG surfaces go through the base library's
// conversion.
std::string basePath(JNIEnv* env, jstring path)
{
    const ui::jni::StringChars chars(env, path);
    if (!chars.valid())
        return {};
    try {
        // The length is passed along with the characters, so the string is built from the whole
        // text and does not depend on a terminator.
        return base::core::String(std::u16string(chars.data(), chars.size())).toStdString();
    } catch (const base::core::Exception&) {
        // A C++ exception must not leave a native and run into the Java VM. A failed conversion
        // therefore ends as an empty path, the same answer as for a string without valid
        // characters.
        return {};
    }
}

// The jlong has to be one that create returned, and it must not be used again after dispose has
// given up the last reference.
cairo_t* context(jlong cr) { return fromHandle<cairo_t>(cr); }

// Turns a cairo error into a pending Java exception. Raising through JNI does not leave the C++
// function: the native runs on to its return, and Java sees the exception after that. Most JNI
// calls are forbidden while an exception is pending, so the natives build their Java result first
// and call this last.
void throwForStatus(JNIEnv* env, cairo_status_t status)
{
    if (status == CAIRO_STATUS_SUCCESS)
        return;
    // errno is read here, before the calls below can change it. Its value shows up only in the
    // text for CAIRO_STATUS_NO_MEMORY.
    const std::string text = ui::cairo_canvas::cairoStatusText(status, errno);
    ui::jni::throwNew(env, "com/vantor/graphics/cairo/CairoException", text.c_str());
}

// A cairo context never leaves its error state. Once one operation has failed, later drawing calls
// on it do nothing and each checked native raises again, even when its own arguments are valid.
// The exception may thus belong to an earlier, unchecked call such as scale.
void checkCairoStatus(JNIEnv* env, cairo_t* cr) { throwForStatus(env, cairo_status(cr)); }

// Takes two corners, as cairo reports extents, and passes origin and size to the constructor:
// corners (10, 20) and (30, 50) become x 10, y 20, width 20, height 30.
jobject newDoubleRectangle(JNIEnv* env, double x1, double y1, double x2, double y2)
{
    jobject rect = env->NewObject(gJava.doubleRectangle, gJava.doubleRectangleInit, x1, y1, x2 - x1, y2 - y1);
    // NewObject answers null when the constructor throws. The pending exception is looked at right
    // here, before the caller goes on to its status check and possibly to more JNI calls.
    ui::jni::describePendingException(env);
    return rect;
}

// Shared by the canvas and the scaled font. The five values must keep the order of the constructor
// that init looks up: they are all doubles, so neither the compiler nor the VM would notice two
// that were swapped.
jobject newFontExtents(JNIEnv* env, const cairo_font_extents_t& e)
{
    jobject extents = env->NewObject(gJava.fontExtents, gJava.fontExtentsInit, e.ascent, e.descent, e.height,
                                     e.max_x_advance, e.max_y_advance);
    // A construction that failed is answered with null, whatever NewObject returned.
    return ui::jni::describePendingException(env) ? nullptr : extents;
}

// Shared by the canvas and the scaled font. The values go in pairs, x before y and width before
// height: bearing, size, advance. As with the font extents, only the order tells them apart.
jobject newTextExtents(JNIEnv* env, const cairo_text_extents_t& e)
{
    jobject extents = env->NewObject(gJava.textExtents, gJava.textExtentsInit, e.x_bearing, e.y_bearing, e.width,
                                     e.height, e.x_advance, e.y_advance);
    ui::jni::describePendingException(env);
    return extents;
}

} // namespace

// Builds the exported name by which the Java VM finds a native: prefix and package, then class,
// then method. NATIVE(CairoSurface, flush) gives a name that ends in CairoSurface_flush. Renaming
// the Java class or method without changing it here makes the first call fail with an
// UnsatisfiedLinkError.
#define NATIVE(cls, name) JNICALL Java_com_vantor_graphics_cairo_##cls##_##name
// CHECKED and UNCHECKED are handed to the shape macros as bare names. They expand only inside the
// generated body, where the arguments (env, cr) follow them.
#define CHECKED(env, cr) checkCairoStatus(env, context(cr))
// Expands without touching cr, which dispose depends on: after cairo_destroy the context may be
// gone, and asking for its status would read freed memory. The cast merely marks env as used.
#define UNCHECKED(env, cr) static_cast<void>(env)

// ---- shapes of the context natives: (cr, arguments) -> cairo_xxx(cr, arguments)
#define CONTEXT_VOID(name, fn, check)                                                                                  \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr)                                     \
    {                                                                                                                  \
        fn(context(cr));                                                                                               \
        check(env, cr);                                                                                                \
    }
// The digit in these names is the number of jdouble arguments. They reach the cairo function in
// the same order and unchanged; a value that cairo rejects shows up through the status check,
// where the table asks for one.
#define CONTEXT_D1(name, fn, check)                                                                                    \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jdouble a)                          \
    {                                                                                                                  \
        fn(context(cr), a);                                                                                            \
        check(env, cr);                                                                                                \
    }
// Serves the points of a path as well as scale and translate. The relative path calls need a
// current point; without one cairo puts the context into an error state, which CHECKED then
// raises.
#define CONTEXT_D2(name, fn, check)                                                                                    \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jdouble a, jdouble b)               \
    {                                                                                                                  \
        fn(context(cr), a, b);                                                                                         \
        check(env, cr);                                                                                                \
    }
// The meaning of the four numbers depends on the function: x, y, width and height for rectangle,
// but red, green, blue and alpha for the colour overload of setColor.
#define CONTEXT_D4(name, fn, check)                                                                                    \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jdouble a, jdouble b, jdouble c,    \
                                                   jdouble d)                                                          \
    {                                                                                                                  \
        fn(context(cr), a, b, c, d);                                                                                   \
        check(env, cr);                                                                                                \
    }
// For the two arc functions the numbers are centre x, centre y, radius, start angle and end angle,
// with the angles in radians. cairo joins the arc to the current point by a line if there is one.
#define CONTEXT_D5(name, fn, check)                                                                                    \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jdouble a, jdouble b, jdouble c,    \
                                                   jdouble d, jdouble e)                                               \
    {                                                                                                                  \
        fn(context(cr), a, b, c, d, e);                                                                                \
        check(env, cr);                                                                                                \
    }
// For the curves these are two control points and the end point, each as x, y. In the relative
// form all three are offsets from the current point, not from one another.
#define CONTEXT_D6(name, fn, check)                                                                                    \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jdouble a, jdouble b, jdouble c,    \
                                                   jdouble d, jdouble e, jdouble f)                                    \
    {                                                                                                                  \
        fn(context(cr), a, b, c, d, e, f);                                                                             \
        check(env, cr);                                                                                                \
    }
// An int that Java passes as the cairo enumeration's value.
#define CONTEXT_ENUM(name, fn, type, check)                                                                            \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jint value)                         \
    {                                                                                                                  \
        fn(context(cr), static_cast<type>(value));                                                                     \
        check(env, cr);                                                                                                \
    }
// A cairo object that Java holds as a jlong.
#define CONTEXT_OBJECT(name, fn, type, check)                                                                          \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jlong object)                       \
    {                                                                                                                  \
        fn(context(cr), fromHandle<type>(object));                                                                     \
        check(env, cr);                                                                                                \
    }
// x and y say where the origin of the surface lies in user space. As a source, the surface is kept
// by a reference of the context's own, so Java may dispose its handle while the context still
// draws with it.
#define CONTEXT_SURFACE_AT(name, fn, check)                                                                            \
    JNIEXPORT void NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr, jlong surface, jdouble x,           \
                                                   jdouble y)                                                          \
    {                                                                                                                  \
        fn(context(cr), fromHandle<cairo_surface_t>(surface), x, y);                                                   \
        check(env, cr);                                                                                                \
    }
// The copy belongs to the caller and is freed through the dispose native of CairoPath. cairo does
// not answer null on failure but a path that carries the error and no data, so the handle can be
// made before the check.
#define CONTEXT_COPY_PATH(name, fn, check)                                                                             \
    JNIEXPORT jlong NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr)                                    \
    {                                                                                                                  \
        const jlong path = toHandle(fn(context(cr)));                                                                  \
        check(env, cr);                                                                                                \
        return path;                                                                                                   \
    }
// cairo answers with an int-sized truth value, which is mapped to the two values that JNI defines
// for jboolean. The context's status is not looked at, so a context in an error state raises
// nothing here.
#define CONTEXT_HIT_TEST(name, fn)                                                                                     \
    JNIEXPORT jboolean NATIVE(CairoCanvasOutput, name)(JNIEnv*, jclass, jlong cr, jdouble x, jdouble y)                \
    {                                                                                                                  \
        return fn(context(cr), x, y) ? JNI_TRUE : JNI_FALSE;                                                           \
    }
// The rectangle is built before the status check, because objects must not be created while the
// exception of a failed check is pending. The corners start at 0, so they hold a defined value
// whatever the call does.
#define CONTEXT_EXTENTS(name, fn, check)                                                                               \
    JNIEXPORT jobject NATIVE(CairoCanvasOutput, name)(JNIEnv * env, jclass, jlong cr)                                  \
    {                                                                                                                  \
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;                                                                         \
        fn(context(cr), &x1, &y1, &x2, &y2);                                                                           \
        jobject rect = newDoubleRectangle(env, x1, y1, x2, y2);                                                        \
        check(env, cr);                                                                                                \
        return rect;                                                                                                   \
    }

// ---- shapes of the other classes: (object, arguments) -> cairo_xxx(object, arguments), no status
#define OBJECT_VOID(cls, name, fn, type)                                                                               \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object) { fn(fromHandle<type>(object)); }
// Used for the points of a mesh patch. cairo accepts them only between beginPatch and endPatch;
// otherwise it records the error in the pattern. Nothing is raised here, but a pattern in an error
// state passes its error to the context when setColor makes it the source, and that call is
// checked.
#define OBJECT_D2(cls, name, fn, type)                                                                                 \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object, jdouble a, jdouble b)                              \
    {                                                                                                                  \
        fn(fromHandle<type>(object), a, b);                                                                            \
    }
// For addColorStopRGB the first number is the position along the gradient, from 0 to 1, and the
// other three are the colour.
#define OBJECT_D4(cls, name, fn, type)                                                                                 \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object, jdouble a, jdouble b, jdouble c, jdouble d)        \
    {                                                                                                                  \
        fn(fromHandle<type>(object), a, b, c, d);                                                                      \
    }
// For addColorStopRGBA again the position comes first, then red, green, blue and, last, alpha.
// Stops at the same position are kept in the order they were added, which gives a hard edge
// between two colours.
#define OBJECT_D5(cls, name, fn, type)                                                                                 \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object, jdouble a, jdouble b, jdouble c, jdouble d,        \
                                     jdouble e)                                                                        \
    {                                                                                                                  \
        fn(fromHandle<type>(object), a, b, c, d, e);                                                                   \
    }
// The mesh counterpart of curveTo on the canvas: two control points and the end point of one side
// of the patch that is open.
#define OBJECT_D6(cls, name, fn, type)                                                                                 \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object, jdouble a, jdouble b, jdouble c, jdouble d,        \
                                     jdouble e, jdouble f)                                                             \
    {                                                                                                                  \
        fn(fromHandle<type>(object), a, b, c, d, e, f);                                                                \
    }
// The cast does not test the number, so the Java constants have to follow the values of the cairo
// enumeration exactly.
#define OBJECT_SET_ENUM(cls, name, fn, type, enumType)                                                                 \
    JNIEXPORT void NATIVE(cls, name)(JNIEnv*, jclass, jlong object, jint value)                                        \
    {                                                                                                                  \
        fn(fromHandle<type>(object), static_cast<enumType>(value));                                                    \
    }
// Gives back the number of the cairo enumeration, the same numbering that the matching setter
// takes.
#define OBJECT_GET_ENUM(cls, name, fn, type)                                                                           \
    JNIEXPORT jint NATIVE(cls, name)(JNIEnv*, jclass, jlong object)                                                    \
    {                                                                                                                  \
        return static_cast<jint>(fn(fromHandle<type>(object)));                                                        \
    }
// The caller owns the new object and has to release it through the native of its class: dispose
// for a pattern, destroy for font options. On failure cairo returns an object in an error state,
// not null, and nothing is raised here.
#define CREATE_0(cls, name, fn)                                                                                        \
    JNIEXPORT jlong NATIVE(cls, name)(JNIEnv*, jclass) { return toHandle(fn()); }
// The linear gradient runs from the point (a, b) to the point (c, d). It has no colours until
// stops are added.
#define CREATE_D4(cls, name, fn)                                                                                       \
    JNIEXPORT jlong NATIVE(cls, name)(JNIEnv*, jclass, jdouble a, jdouble b, jdouble c, jdouble d)                     \
    {                                                                                                                  \
        return toHandle(fn(a, b, c, d));                                                                               \
    }
// The radial gradient lies between two circles, each given as centre x, centre y and radius: (a,
// b, c) is the start circle and (d, e, f) the end circle.
#define CREATE_D6(cls, name, fn)                                                                                       \
    JNIEXPORT jlong NATIVE(cls, name)(JNIEnv*, jclass, jdouble a, jdouble b, jdouble c, jdouble d, jdouble e,          \
                                      jdouble f)                                                                       \
    {                                                                                                                  \
        return toHandle(fn(a, b, c, d, e, f));                                                                         \
    }

extern "C" {

// ---------------------------------------------------------------- CairoCanvasOutput

CONTEXT_VOID(dispose, cairo_destroy, UNCHECKED)
CONTEXT_VOID(save, cairo_save, CHECKED)
CONTEXT_VOID(restore, cairo_restore, CHECKED)
CONTEXT_VOID(clip, cairo_clip, CHECKED)
CONTEXT_VOID(clipPreserve, cairo_clip_preserve, CHECKED)
CONTEXT_VOID(resetClip, cairo_reset_clip, CHECKED)
CONTEXT_EXTENTS(getClipBounds, cairo_clip_extents, UNCHECKED)
CONTEXT_D2(scale, cairo_scale, UNCHECKED)
CONTEXT_D2(translate, cairo_translate, UNCHECKED)
CONTEXT_D1(rotate, cairo_rotate, UNCHECKED)
CONTEXT_D1(setLineWidth, cairo_set_line_width, CHECKED)
CONTEXT_D1(setMiterLimit, cairo_set_miter_limit, CHECKED)
CONTEXT_D1(setTolerance, cairo_set_tolerance, CHECKED)
CONTEXT_ENUM(setFillRule, cairo_set_fill_rule, cairo_fill_rule_t, CHECKED)
CONTEXT_ENUM(setLineCap, cairo_set_line_cap, cairo_line_cap_t, CHECKED)
CONTEXT_ENUM(setLineJoin, cairo_set_line_join, cairo_line_join_t, CHECKED)
CONTEXT_ENUM(setOperator, cairo_set_operator, cairo_operator_t, CHECKED)
CONTEXT_ENUM(setAntialiasMode, cairo_set_antialias, cairo_antialias_t, CHECKED)
CONTEXT_VOID(newPath, cairo_new_path, CHECKED)
CONTEXT_VOID(newSubPath, cairo_new_sub_path, CHECKED)
CONTEXT_VOID(closePath, cairo_close_path, CHECKED)
CONTEXT_COPY_PATH(copyPath, cairo_copy_path, CHECKED)
CONTEXT_COPY_PATH(copyPathFlat, cairo_copy_path_flat, CHECKED)
CONTEXT_OBJECT(appendPath, cairo_append_path, cairo_path_t, CHECKED)
CONTEXT_D2(moveTo, cairo_move_to, CHECKED)
CONTEXT_D2(relMoveTo, cairo_rel_move_to, CHECKED)
CONTEXT_D2(lineTo, cairo_line_to, CHECKED)
CONTEXT_D2(relLineTo, cairo_rel_line_to, CHECKED)
CONTEXT_D6(curveTo, cairo_curve_to, CHECKED)
CONTEXT_D6(relCurveTo, cairo_rel_curve_to, CHECKED)
CONTEXT_D4(rectangle, cairo_rectangle, CHECKED)
CONTEXT_D5(arc, cairo_arc, CHECKED)
CONTEXT_D5(arcNegative, cairo_arc_negative, CHECKED)
CONTEXT_VOID(fill, cairo_fill, CHECKED)
CONTEXT_VOID(fillPreserve, cairo_fill_preserve, CHECKED)
CONTEXT_VOID(stroke, cairo_stroke, CHECKED)
CONTEXT_VOID(strokePreserve, cairo_stroke_preserve, CHECKED)
CONTEXT_VOID(paint, cairo_paint, CHECKED)
CONTEXT_D1(paintWithAlpha, cairo_paint_with_alpha, CHECKED)
CONTEXT_SURFACE_AT(mask, cairo_mask_surface, CHECKED)
CONTEXT_SURFACE_AT(setSourceSurface, cairo_set_source_surface, CHECKED)
CONTEXT_HIT_TEST(isInStroke, cairo_in_stroke)
CONTEXT_HIT_TEST(isInFill, cairo_in_fill)
CONTEXT_EXTENTS(getStrokeExtents, cairo_stroke_extents, CHECKED)
CONTEXT_EXTENTS(getFillExtents, cairo_fill_extents, CHECKED)
CONTEXT_OBJECT(setFontFace, cairo_set_font_face, cairo_font_face_t, CHECKED)
CONTEXT_D1(setFontSize, cairo_set_font_size, CHECKED)
CONTEXT_OBJECT(setScaledFont, cairo_set_scaled_font, const cairo_scaled_font_t, CHECKED)

// The two overloads carry their argument signatures in their names.
CONTEXT_OBJECT(setColor__JJ, cairo_set_source, cairo_pattern_t, CHECKED)
CONTEXT_D4(setColor__JDDDD, cairo_set_source_rgba, CHECKED)

// ---------------------------------------------------------------- the other classes

OBJECT_VOID(CairoSurface, dispose, cairo_surface_destroy, cairo_surface_t)
OBJECT_VOID(CairoSurface, flush, cairo_surface_flush, cairo_surface_t)
OBJECT_VOID(CairoSurface, markDirty, cairo_surface_mark_dirty, cairo_surface_t)
OBJECT_VOID(CairoPattern, dispose, cairo_pattern_destroy, cairo_pattern_t)
CREATE_D4(CairoGradientPattern, createLinearGradientPattern, cairo_pattern_create_linear)
CREATE_D6(CairoGradientPattern, createRadialGradientPattern, cairo_pattern_create_radial)
OBJECT_D4(CairoGradientPattern, addColorStopRGB, cairo_pattern_add_color_stop_rgb, cairo_pattern_t)
OBJECT_D5(CairoGradientPattern, addColorStopRGBA, cairo_pattern_add_color_stop_rgba, cairo_pattern_t)
CREATE_0(CairoMeshPattern, createMeshPattern, cairo_pattern_create_mesh)
OBJECT_VOID(CairoMeshPattern, beginPatch, cairo_mesh_pattern_begin_patch, cairo_pattern_t)
OBJECT_VOID(CairoMeshPattern, endPatch, cairo_mesh_pattern_end_patch, cairo_pattern_t)
OBJECT_D2(CairoMeshPattern, moveTo, cairo_mesh_pattern_move_to, cairo_pattern_t)
OBJECT_D2(CairoMeshPattern, lineTo, cairo_mesh_pattern_line_to, cairo_pattern_t)
OBJECT_D6(CairoMeshPattern, curveTo, cairo_mesh_pattern_curve_to, cairo_pattern_t)
OBJECT_VOID(CairoPath, dispose, cairo_path_destroy, cairo_path_t)
OBJECT_VOID(CairoFontFace, destroyFont, cairo_font_face_destroy, cairo_font_face_t)
CREATE_0(CairoFontOptions, createDefault, cairo_font_options_create)
OBJECT_VOID(CairoFontOptions, destroy, cairo_font_options_destroy, cairo_font_options_t)
OBJECT_SET_ENUM(CairoFontOptions, setAntialiasMode, cairo_font_options_set_antialias, cairo_font_options_t,
                cairo_antialias_t)
OBJECT_SET_ENUM(CairoFontOptions, setHintMetrics, cairo_font_options_set_hint_metrics, cairo_font_options_t,
                cairo_hint_metrics_t)
OBJECT_SET_ENUM(CairoFontOptions, setHintStyle, cairo_font_options_set_hint_style, cairo_font_options_t,
                cairo_hint_style_t)
OBJECT_SET_ENUM(CairoFontOptions, setSubPixelOrder, cairo_font_options_set_subpixel_order, cairo_font_options_t,
                cairo_subpixel_order_t)
OBJECT_GET_ENUM(CairoFontOptions, getAntialiasMode, cairo_font_options_get_antialias, const cairo_font_options_t)
OBJECT_GET_ENUM(CairoFontOptions, getHintMetrics, cairo_font_options_get_hint_metrics, const cairo_font_options_t)
OBJECT_GET_ENUM(CairoFontOptions, getHintStyle, cairo_font_options_get_hint_style, const cairo_font_options_t)
OBJECT_GET_ENUM(CairoFontOptions, getSubPixelOrder, cairo_font_options_get_subpixel_order, const cairo_font_options_t)
OBJECT_VOID(CairoScaledFont, dispose, cairo_scaled_font_destroy, cairo_scaled_font_t)

// ---------------------------------------------------------------- natives of their own shape

JNIEXPORT void NATIVE(CairoCanvasOutput, init)(JNIEnv* env, jclass)
{
    using namespace ui::jni;
    // Each signature string has to match both the Java declaration and the arguments passed at the
    // place of use. The four D here stand for the four doubles that newDoubleRectangle hands over.
    gJava.doubleRectangle = findClassOrExit(env, "com/vantor/base/geom/DoubleRectangle");
    gJava.doubleRectangleInit = findConstructorOrExit(env, gJava.doubleRectangle, "(DDDD)V");
    gJava.floatRectangle = findClassOrExit(env, "com/vantor/base/geom/FloatRectangle");
    // This constructor takes floats, which is why getFloatClipBounds fills jvalue entries through
    // their f member.
    gJava.floatRectangleInit = findConstructorOrExit(env, gJava.floatRectangle, "(FFFF)V");
    gJava.fontExtents = findClassOrExit(env, "com/vantor/graphics/FontExtents");
    // Five doubles, in the order that newFontExtents passes them.
    gJava.fontExtentsInit = findConstructorOrExit(env, gJava.fontExtents, "(DDDDD)V");
    gJava.textExtents = findClassOrExit(env, "com/vantor/graphics/TextExtents");
    // Six doubles, in the order that newTextExtents passes them.
    gJava.textExtentsInit = findConstructorOrExit(env, gJava.textExtents, "(DDDDDD)V");
    // The class is needed just for the two lookups that follow and is therefore kept in a local.
    jclass point = findClassOrExit(env, "com/vantor/base/geom/DoublePoint");
    gJava.pointX = findFieldOrExit(env, point, "mX", "D");
    gJava.pointY = findFieldOrExit(env, point, "mY", "D");
    jclass inputStream = findClassOrExit(env, "java/io/InputStream");
    gJava.inputStreamRead = findMethodOrExit(env, inputStream, "read", "([B)I");
}

JNIEXPORT jlong NATIVE(CairoCanvasOutput, create)(JNIEnv* env, jclass, jlong surface)
{
    // cairo does not return null: a surface in an error state leads to a context in an error
    // state, so the check can ask the context in either case. The context holds its own reference
    // to the surface, and the two handles are disposed separately.
    cairo_t* cr = cairo_create(fromHandle<cairo_surface_t>(surface));
    checkCairoStatus(env, cr);
    return toHandle(cr);
}

JNIEXPORT jobject NATIVE(CairoCanvasOutput, getFloatClipBounds)(JNIEnv* env, jclass, jlong cr)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(context(cr), &x1, &y1, &x2, &y2);
    // A float in NewObject's variable argument list would be promoted to double. The jvalue array
    // hands the constructor real floats instead.
    jvalue values[4];
    values[0].f = static_cast<jfloat>(x1);
    values[1].f = static_cast<jfloat>(y1);
    // The size is computed in double and narrowed afterwards. With x1 = 16777217 and x2 = 16777218
    // the width is 1; narrowing first would round x1 to 16777216 and give 2.
    values[2].f = static_cast<jfloat>(x2 - x1);
    values[3].f = static_cast<jfloat>(y2 - y1);
    jobject rect = env->NewObjectA(gJava.floatRectangle, gJava.floatRectangleInit, values);
    ui::jni::describePendingException(env);
    return rect;
}

JNIEXPORT void NATIVE(CairoCanvasOutput, setDash)(JNIEnv* env, jclass, jlong cr, jdoubleArray dashes, jdouble offset)
{
    // A null array counts as an empty one and is never passed to JNI. The values are copied, so no
    // Java memory is held during the cairo call.
    std::vector<double> copy(dashes ? static_cast<size_t>(env->GetArrayLength(dashes)) : 0);
    if (!copy.empty())
        env->GetDoubleArrayRegion(dashes, 0, static_cast<jsize>(copy.size()), copy.data());
    // With a count of 0 cairo turns dashing off and does not read the pointer. It keeps a copy of
    // the values, so the vector may go at the end of the function. A negative length, or lengths
    // that are all 0, put the context into an error state, which the check below raises.
    cairo_set_dash(context(cr), copy.data(), static_cast<int>(copy.size()), offset);
    checkCairoStatus(env, context(cr));
}

JNIEXPORT void NATIVE(CairoCanvasOutput, fillRectangle)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y,
                                                        jdouble width, jdouble height, jdouble r, jdouble g, jdouble b,
                                                        jdouble a)
{
    // The colour stays set as the context's source after the call, so later drawing uses it until
    // another source is set.
    cairo_set_source_rgba(context(cr), r, g, b, a);
    // The rectangle joins whatever path the context already has, and the fill paints that path
    // along with it and then clears it. Callers that want just the rectangle start from an empty
    // path.
    cairo_rectangle(context(cr), x, y, width, height);
    cairo_fill(context(cr));
    // One check after three calls is enough, since the first error stays in the context.
    checkCairoStatus(env, context(cr));
}

JNIEXPORT jobject NATIVE(CairoCanvasOutput, getFontExtents)(JNIEnv* env, jclass, jlong cr)
{
    // The extents are in user space and describe the font that is set now, not a certain text. The
    // zeros give Java defined values should the context be in an error state.
    cairo_font_extents_t e{};
    cairo_font_extents(context(cr), &e);
    // Built ahead of the check below, as no object may be created while an exception is pending.
    jobject extents = newFontExtents(env, e);
    checkCairoStatus(env, context(cr));
    return extents;
}

JNIEXPORT jobject NATIVE(CairoCanvasOutput, getTextExtents)(JNIEnv* env, jclass, jlong cr, jstring text)
{
    // The local keeps the UTF-8 text alive during the measuring. A null string is measured as
    // empty text.
    const JavaUtf8String utf8(env, text);
    cairo_text_extents_t e{};
    // The size covers the inked area only, so trailing spaces change the advance but not the
    // width. Code that places one text after another needs the advance.
    cairo_text_extents(context(cr), utf8.c_str(), &e);
    jobject extents = newTextExtents(env, e);
    checkCairoStatus(env, context(cr));
    return extents;
}

JNIEXPORT void NATIVE(CairoCanvasOutput, showText)(JNIEnv* env, jclass, jlong cr, jstring text)
{
    const JavaUtf8String utf8(env, text);
    // The text starts at the current point, and cairo moves that point on by the advance, so a
    // second call carries on where this one ended.
    cairo_show_text(context(cr), utf8.c_str());
    checkCairoStatus(env, context(cr));
}

JNIEXPORT void NATIVE(CairoCanvasOutput, drawText)(JNIEnv* env, jclass, jlong cr, jstring text, jdouble x, jdouble y,
                                                   jdouble r, jdouble g, jdouble b, jdouble a, jint scale)
{
    const JavaUtf8String utf8(env, text);
    // Position, colour and scale come as arguments, so the caller needs no current point and no
    // source set beforehand. The font is the one that the context holds at the moment.
    ui::cairo_canvas::drawSubpixelText(context(cr), utf8.c_str(), x, y, r, g, b, a, scale);
    checkCairoStatus(env, context(cr));
}

JNIEXPORT void NATIVE(CairoCanvasOutput, convertPositionToSurfacePosition)(JNIEnv* env, jclass, jlong cr, jobject point)
{
    // Reading a field of a null object is not allowed in JNI, so a null point is passed over
    // silently.
    if (!point)
        return;
    double x = env->GetDoubleField(point, gJava.pointX);
    double y = env->GetDoubleField(point, gJava.pointY);
    // Applies the whole transformation to the two locals: with a scale of 2 and a shift of (10,
    // 0), the point (3, 4) becomes (16, 8). With a context in an error state cairo leaves them as
    // they are, and the point is written back unchanged.
    cairo_user_to_device(context(cr), &x, &y);
    // The result goes back into the object that Java passed in, so its old user-space position is
    // lost.
    env->SetDoubleField(point, gJava.pointX, x);
    env->SetDoubleField(point, gJava.pointY, y);
}

JNIEXPORT jint NATIVE(CairoBitmapSurface, strideForWidthNative)(JNIEnv*, jclass, jint format, jint width)
{
    // cairo rounds a row up to the alignment it needs: an A8 row 5 pixels wide takes 8 bytes. An
    // unknown format or too large a width gives -1, which the Java side has to test before it
    // sizes a buffer.
    return cairo_format_stride_for_width(static_cast<cairo_format_t>(format), width);
}

JNIEXPORT jlong NATIVE(CairoBitmapSurface, createForAddress)(JNIEnv* env, jclass, jlong address, jint width,
                                                             jint height, jint stride, jint format)
{
    // The pixels are not copied. The surface draws straight into the memory at address, which must
    // hold stride * height bytes and stay in place until the surface is finished or destroyed. The
    // stride should come from strideForWidthNative; one that breaks cairo's alignment is refused.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        fromHandle<unsigned char>(address), static_cast<cairo_format_t>(format), width, height, stride);
    // A refused format, size or stride gives a surface in an error state, never null, so the
    // status can be read without a test.
    throwForStatus(env, cairo_surface_status(surface));
    return toHandle(surface);
}

JNIEXPORT void NATIVE(CairoSurface, markDirtyRect)(JNIEnv*, jclass, jlong surface, jint x, jint y, jint width,
                                                   jint height)
{
    // Needed after something other than cairo has written to the pixels, so that cairo drops what
    // it remembers of that area. The rectangle is in the surface's own pixels, not in user space.
    cairo_surface_mark_dirty_rectangle(fromHandle<cairo_surface_t>(surface), x, y, width, height);
}

JNIEXPORT jint NATIVE(CairoSurface, saveToPng)(JNIEnv* env, jclass, jlong surface, jstring path)
{
    const JavaUtf8String utf8(env, path);
    // Unlike the create natives this raises nothing: the cairo status goes back as a number, 0 for
    // success, and the Java caller has to look at it.
    return cairo_surface_write_to_png(fromHandle<cairo_surface_t>(surface), utf8.c_str());
}

JNIEXPORT jlong NATIVE(CairoPdfSurface, create)(JNIEnv* env, jclass, jstring path, jdouble width, jdouble height)
{
    // Width and height are in points, 72 to the inch. The temporary path string lives until the
    // call has returned. The file is complete only when the surface is finished, which happens at
    // the latest when its last reference goes, and a context drawing on it holds one of those.
    cairo_surface_t* surface = cairo_pdf_surface_create(basePath(env, path).c_str(), width, height);
    // Raises when the surface could not be set up; the handle is still returned, but Java sees the
    // exception instead of the value.
    throwForStatus(env, cairo_surface_status(surface));
    return toHandle(surface);
}

JNIEXPORT jlong NATIVE(CairoSvgSurface, create)(JNIEnv* env, jclass, jstring path, jdouble width, jdouble height)
{
    // Follows the same course as the PDF surface: size in points, path through basePath, and a
    // file that is complete only once the surface is finished.
    cairo_surface_t* surface = cairo_svg_surface_create(basePath(env, path).c_str(), width, height);
    throwForStatus(env, cairo_surface_status(surface));
    return toHandle(surface);
}

JNIEXPORT void NATIVE(CairoMeshPattern, setCornerColor)(JNIEnv*, jclass, jlong pattern, jint corner, jdouble r,
                                                        jdouble g, jdouble b, jdouble a)
{
    // The corners are numbered 0 to 3. A negative number turns into a huge one by the cast, -1
    // into 4294967295, so cairo's single upper bound rejects it too and records the error in the
    // pattern. The call belongs between beginPatch and endPatch.
    cairo_mesh_pattern_set_corner_color_rgba(fromHandle<cairo_pattern_t>(pattern), static_cast<unsigned>(corner), r, g,
                                             b, a);
}

JNIEXPORT jlong NATIVE(CairoScaledFont, create)(JNIEnv*, jclass, jlong face, jlong options, jdouble size)
{
    cairo_matrix_t fontMatrix;
    cairo_matrix_t deviceMatrix;
    // The font matrix carries the size, so size 12 scales the unit glyphs by 12 both ways. With
    // the identity as device matrix, one user unit is one pixel, and metrics from this font are in
    // pixels.
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&deviceMatrix);
    // cairo needs options; none from Java means the defaults.
    cairo_font_options_t* defaults = options ? nullptr : cairo_font_options_create();
    cairo_scaled_font_t* font =
        cairo_scaled_font_create(fromHandle<cairo_font_face_t>(face), &fontMatrix, &deviceMatrix,
                                 options ? fromHandle<const cairo_font_options_t>(options) : defaults);
    // The scaled font keeps its own copy of the options, so the temporary defaults can go at once.
    // Options that came from Java are left alone, since they still belong to the Java object.
    if (defaults)
        cairo_font_options_destroy(defaults);
    // A font that could not be made comes back in an error state and nothing is raised here. The
    // error appears when setScaledFont gives the font to a context, as that native is checked.
    return toHandle(font);
}

JNIEXPORT jobject NATIVE(CairoScaledFont, getFontExtents)(JNIEnv* env, jclass, jlong font)
{
    cairo_font_extents_t e{};
    // Measures without a context. For a font in an error state cairo fills in zeros, and unlike
    // the canvas native of the same name this one raises no CairoException.
    cairo_scaled_font_extents(fromHandle<cairo_scaled_font_t>(font), &e);
    return newFontExtents(env, e);
}

JNIEXPORT jobject NATIVE(CairoScaledFont, getTextExtents)(JNIEnv* env, jclass, jlong font, jstring text)
{
    cairo_text_extents_t e{};
    // A null text leaves the extents at zero and cairo is not asked. The canvas native measures a
    // null string as empty text instead.
    if (text) {
        const JavaUtf8String utf8(env, text);
        cairo_scaled_font_text_extents(fromHandle<cairo_scaled_font_t>(font), utf8.c_str(), &e);
    }
    // Runs for a null text as well, so Java gets an object and not null, unless its construction
    // fails.
    return newTextExtents(env, e);
}

JNIEXPORT jlong NATIVE(CairoCanvasSystem, getToyFontFace)(JNIEnv*, jclass, jstring, jint, jint)
{
    // The three Java arguments have no names here and no influence: each call asks cairo for the
    // same face with normal slant and weight. The caller owns a reference to it and gives it back
    // through destroyFont of CairoFontFace.
    return toHandle(cairo_toy_font_face_create("", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));
}

// SVG images are not supported: every native answers 0 or does nothing.
JNIEXPORT jlong NATIVE(CairoSVGImage, loadSvgWithFilePath)(JNIEnv*, jclass, jstring) { return 0; }
// An answer of 0 takes the place of a handle, so the Java side must read it as a failed load.
JNIEXPORT jlong NATIVE(CairoSVGImage, loadSvgWithData)(JNIEnv*, jclass, jbyteArray) { return 0; }
JNIEXPORT jdouble NATIVE(CairoSVGImage, getWidth)(JNIEnv*, jclass, jlong) { return 0; }
JNIEXPORT jdouble NATIVE(CairoSVGImage, getHeight)(JNIEnv*, jclass, jlong) { return 0; }
JNIEXPORT void NATIVE(CairoSVGImage, render)(JNIEnv*, jclass, jlong, jlong) {}
// There is nothing to free, since neither load native ever hands out an object.
JNIEXPORT void NATIVE(CairoSVGImage, dispose)(JNIEnv*, jclass, jlong) {}

} // extern "C"
