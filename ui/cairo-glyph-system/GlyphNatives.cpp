// JNI natives of com.vantor.graphics.cairo.freetype.CairoGlyphSystem.
#include "ui/cairo-glyph-system/GlyphSystem.h"
#include "ui/jni/Jni.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstdio>
#include <vector>

using ui::jni::toHandle;

extern "C" {

JNIEXPORT void JNICALL Java_com_vantor_graphics_cairo_freetype_CairoGlyphSystem_init(JNIEnv* env, jclass)
{
    // Both loaders below answer 0 until this has succeeded, because loadFontFace does nothing
    // without the library.
    if (!ui::cairo_glyph_system::initFreeType())
        ui::jni::exitWithMessage(env, "Could not initialize freetype library\n");
}

JNIEXPORT jlong JNICALL Java_com_vantor_graphics_cairo_freetype_CairoGlyphSystem_loadFontFaceWithPath(JNIEnv* env,
                                                                                                      jclass,
                                                                                                      jstring path)
{
    const ui::jni::StringChars chars(env, path);
    if (!chars.valid())
        return 0;
    // No C++ exception may leave a JNI function, so a base-library Exception becomes 0, the same
    // answer as for a file FreeType cannot read.
    try {
        const std::string utf8 = base::core::String(std::u16string(chars.data(), chars.size())).toStdString();
        return toHandle(ui::cairo_glyph_system::loadFontFace(utf8));
    } catch (const base::core::Exception&) {
        return 0;
    }
}

JNIEXPORT jlong JNICALL Java_com_vantor_graphics_cairo_freetype_CairoGlyphSystem_loadFontFaceWithData(JNIEnv* env,
                                                                                                      jclass,
                                                                                                      jbyteArray data)
{
    cairo_font_face_t* face = nullptr;
    if (data) {
        // Works on a copy of the Java array, and loadFontFace copies once more into its own
        // record, so this vector may end with the block.
        std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(data)));
        env->GetByteArrayRegion(data, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
        face = ui::cairo_glyph_system::loadFontFace(bytes.data(), bytes.size());
    }
    // A null array, an empty one and bytes FreeType cannot read all arrive here as a null face;
    // Java gets 0 and the explanation goes to stderr alone.
    if (!face) {
        std::fputs("Could not create font face from data.\n", stderr);
        std::fflush(stderr);
    }
    return toHandle(face);
}

} // extern "C"
