// The two buttons with glyphs: drawn by the window (owner-drawn buttons), a 16 x 16
// picture left of the caption, in colour when the button is enabled and embossed grey
// when it is disabled.
#pragma once

namespace huzo::ui::win32 {

enum class ButtonGlyph { Start, Exit };

// One picture row per string, 16 pixels each: '.' is transparent, the letters name
// colours (G, g: greens; R, r: reds; k: black).
const char* const* GlyphRows(ButtonGlyph glyph);
constexpr int GlyphSize = 16;

// Draws the button of a WM_DRAWITEM message (drawItem: the DRAWITEMSTRUCT).
void DrawGlyphButton(const void* drawItem, ButtonGlyph glyph);

}  // namespace huzo::ui::win32
