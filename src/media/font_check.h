// Font file validation: the TrueType rasteriser (stb_truetype) trusts every offset, count and
// coordinate in a font and asserts on what it does not expect, so a damaged file crashes the
// program once text is drawn. This module walks the same tables, glyph outlines and CFF
// charstrings the rasteriser will walk for the baked characters, with every read checked
// against the file, and refuses the file when any of them would leave it, trip an assertion
// or run without bound. Pure and thread-safe.
#pragma once
#include <cstddef>

// Null when the rasteriser may bake characters first_char .. first_char + char_count - 1 of
// the font in `data` (one TrueType or OpenType font, not a collection); otherwise a short
// reason, such as "glyph data lies outside the glyf table".
const char* font_check(const unsigned char* data, size_t size, int first_char, int char_count);
