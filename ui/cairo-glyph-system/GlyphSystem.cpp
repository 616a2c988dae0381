/*
 * Opens FreeType faces from a path or from copied bytes and hands them out as cairo font faces.
 * Both loaders fill a heap record under the shared lock, then give it to wrap, which attaches it
 * to the cairo face so that closeFace runs at that face's end. initFreeType must succeed first, or
 * both loaders answer null.
 */
#include "ui/cairo-glyph-system/GlyphSystem.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <vector>

namespace ui::cairo_glyph_system {

namespace {

std::mutex gFaceLock;
FT_Library gLibrary = nullptr;

struct FaceRecord {
    FT_Face face = nullptr;
    std::vector<uint8_t> data;
};

const cairo_user_data_key_t kFaceRecordKey{};

void closeFace(void* pointer)
{
    auto* record = static_cast<FaceRecord*>(pointer);
    {
        const std::lock_guard<std::mutex> guard(gFaceLock);
        FT_Done_Face(record->face);
    }
    delete record;
}

// Takes the record; null (and the record closed) when cairo cannot use the face.
cairo_font_face_t* wrap(FaceRecord* record)
{
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(record->face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kFaceRecordKey, record, closeFace) != CAIRO_STATUS_SUCCESS) {
        // The record was not attached, so cairo will not call closeFace for it and it is closed by
        // hand.
        cairo_font_face_destroy(face);
        closeFace(record);
        return nullptr;
    }
    return face;
}

} // namespace

bool initFreeType()
{
    const std::lock_guard<std::mutex> guard(gFaceLock);
    static const bool initialised = FT_Init_FreeType(&gLibrary) == 0;
    return initialised;
}

cairo_font_face_t* loadFontFace(const std::string& path)
{
    auto* record = new FaceRecord();
    {
        const std::lock_guard<std::mutex> guard(gFaceLock);
        if (!gLibrary || FT_New_Face(gLibrary, path.c_str(), 0, &record->face) != 0) {
            delete record;
            return nullptr;
        }
    }
    // Called after the lock is released, since wrap may run closeFace, which takes the same
    // non-recursive mutex.
    return wrap(record);
}

cairo_font_face_t* loadFontFace(const uint8_t* data, size_t size)
{
    auto* record = new FaceRecord();
    // FreeType reads a memory face from this buffer for as long as the face is open, so the bytes
    // live in the record beside it.
    record->data.assign(data, data + size);
    {
        const std::lock_guard<std::mutex> guard(gFaceLock);
        if (!gLibrary || size == 0 ||
            FT_New_Memory_Face(gLibrary, record->data.data(), static_cast<FT_Long>(record->data.size()), 0,
                               &record->face) != 0) {
            delete record;
            return nullptr;
        }
    }
    return wrap(record);
}

} // namespace ui::cairo_glyph_system
