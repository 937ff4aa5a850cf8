// The window's pictures, drawn at run time: the 32 x 32 window icon and the two-state
// (normal, disabled) glyphs of the Start and Exit buttons.
#pragma once

#include <QIcon>

namespace huzo::ui {

constexpr int GlyphSize = 16;
constexpr int IconSize = 32;

QIcon WindowIcon();
QIcon StartGlyph();
QIcon ExitGlyph();

}  // namespace huzo::ui
