// Font faces from files and memory: FreeType faces wrapped as cairo font
// faces for the drawing library.
//
// One FreeType library serves the process. Each FreeType face, and for a
// face made from memory its own copy of the data, lives exactly as long as
// the cairo face made from it: cairo's destruction of that face (when Java
// destroys it and cairo's caches let go) closes the FreeType face too. Loads
// and those closings are serialised on one lock, as FreeType requires for
// faces of one library.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui::cairo_glyph_system {

// Creates the FreeType library once; later calls answer the first result.
bool initFreeType();

// The first face of the file, or null when FreeType cannot read it (or the
// library is not initialised).
cairo_font_face_t* loadFontFace(const std::string& path);
// The same from a copy of the bytes.
cairo_font_face_t* loadFontFace(const uint8_t* data, size_t size);

} // namespace ui::cairo_glyph_system
