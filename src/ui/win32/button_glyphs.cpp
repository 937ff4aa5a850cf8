/*
 * Draws the owner-drawn Start and Exit buttons from two 16-row text pictures, one pixel per
 * character. DrawGlyphButton takes the WM_DRAWITEM data, draws the push-button frame, measures the
 * caption with the button's font and centres glyph and caption as one block, moved one pixel down
 * and right while pressed. The glyph is coloured when enabled and embossed grey when disabled.
 * Opaque treats every position outside the grid as transparent, so the emboss can look one pixel
 * up and left even at row and column 0.
 */
#include "ui/win32/button_glyphs.h"

#include "platform/win32/windows_api.h"

namespace huzo::ui::win32 {

namespace {

// A check mark: go ahead.
const char* const StartRows[GlyphSize] = {
    "................",
    "................",
    "............gg..",
    "...........gGGg.",
    "..........gGGGg.",
    ".........gGGGg..",
    "..gg....gGGGg...",
    ".gGGg..gGGGg....",
    ".gGGGggGGGg.....",
    "..gGGGGGGg......",
    "...gGGGGg.......",
    "....gGGg........",
    ".....gg.........",
    "................",
    "................",
    "................",
};

// A cross: leave.
const char* const ExitRows[GlyphSize] = {
    "................",
    "................",
    "...rr......rr...",
    "..rRRr....rRRr..",
    "..rRRRr..rRRRr..",
    "...rRRRrrRRRr...",
    "....rRRRRRRr....",
    ".....rRRRRr.....",
    ".....rRRRRr.....",
    "....rRRRRRRr....",
    "...rRRRrrRRRr...",
    "..rRRRr..rRRRr..",
    "..rRRr....rRRr..",
    "...rr......rr...",
    "................",
    "................",
};

// Any other letter, 'k' among them, draws black.
COLORREF GlyphColour(char code) {
    switch (code) {
    case 'G': return RGB(0, 176, 0);
    case 'g': return RGB(0, 96, 0);
    case 'R': return RGB(224, 0, 0);
    case 'r': return RGB(128, 0, 0);
    default: return RGB(0, 0, 0);
    }
}

bool Opaque(const char* const* rows, int x, int y) {
    if (x < 0 || y < 0 || x >= GlyphSize || y >= GlyphSize) return false;
    return rows[y][x] != '.';
}

// Transparent pixels are left untouched, so the button face drawn before shows through.
void DrawGlyph(HDC dc, int left, int top, const char* const* rows, bool enabled) {
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    for (int y = 0; y < GlyphSize; ++y) {
        for (int x = 0; x < GlyphSize; ++x) {
            if (enabled) {
                if (Opaque(rows, x, y)) ::SetPixel(dc, left + x, top + y, GlyphColour(rows[y][x]));
                continue;
            }
            // Disabled: the shape in shadow grey with a highlight edge below and right.
            if (Opaque(rows, x, y)) ::SetPixel(dc, left + x, top + y, shadow);
            else if (Opaque(rows, x - 1, y - 1)) ::SetPixel(dc, left + x, top + y, highlight);
        }
    }
}

}  // namespace

// Any value other than Start gives the Exit picture.
const char* const* GlyphRows(ButtonGlyph glyph) {
    return glyph == ButtonGlyph::Start ? StartRows : ExitRows;
}

void DrawGlyphButton(const void* raw, ButtonGlyph glyph) {
    // The caller must pass a real DRAWITEMSTRUCT.
    const DRAWITEMSTRUCT& item = *static_cast<const DRAWITEMSTRUCT*>(raw);
    HDC dc = item.hDC;
    RECT frame = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = (item.itemState & ODS_DISABLED) == 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;

    // The focused button carries the dark outline of the button Enter would press.
    if (focused) {
        ::FrameRect(dc, &frame, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        ::InflateRect(&frame, -1, -1);
    }
    ::DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));

    // Captions longer than 63 characters are cut off; the zeroed buffer leaves an empty caption if
    // the text cannot be read.
    char caption[64] = {};
    ::GetWindowTextA(item.hwndItem, caption, sizeof caption);
    // With no font set on the button, the device context's current font measures and draws the
    // caption, and nothing is restored at the end.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageA(item.hwndItem, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    RECT textSize = {0, 0, 0, 0};
    ::DrawTextA(dc, caption, -1, &textSize, DT_CALCRECT | DT_SINGLELINE);

    // Glyph and caption side by side, 4 pixels apart, centred as one block.
    constexpr int Spacing = 4;
    // Example: a caption 30 pixels wide gives 16 + 4 + 30 = 50.
    const int blockWidth = GlyphSize + Spacing + (textSize.right - textSize.left);
    const int shift = pushed ? 1 : 0;
    // Centred on rcItem, not the inset frame. For a button 75 by 25: left = (75 - 50) / 2 = 12 and
    // middle = 12, so the glyph's top is 4; pressed, these become 13 and 13.
    const int left = (item.rcItem.left + item.rcItem.right - blockWidth) / 2 + shift;
    const int middle = (item.rcItem.top + item.rcItem.bottom) / 2 + shift;
    DrawGlyph(dc, left, middle - GlyphSize / 2, GlyphRows(glyph), enabled);

    // For text 13 pixels high the box runs from middle - 6 to middle + 7, with the odd pixel going
    // below.
    RECT text = {left + GlyphSize + Spacing, middle - (textSize.bottom - textSize.top) / 2,
                 left + blockWidth, middle + (textSize.bottom - textSize.top + 1) / 2};
    ::SetBkMode(dc, TRANSPARENT);
    if (enabled) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::DrawTextA(dc, caption, -1, &text, DT_SINGLELINE);
    } else {
        // The highlight copy goes one pixel down and right and the shadow copy over it, matching
        // the glyph's emboss.
        RECT raised = text;
        ::OffsetRect(&raised, 1, 1);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
        ::DrawTextA(dc, caption, -1, &raised, DT_SINGLELINE);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
        ::DrawTextA(dc, caption, -1, &text, DT_SINGLELINE);
    }
    if (focused) {
        // Three pixels inside the frame, which is already inset one pixel by the outline.
        RECT focus = frame;
        ::InflateRect(&focus, -3, -3);
        ::DrawFocusRect(dc, &focus);
    }
    // The font that was selected before is put back into the device context.
    if (oldFont != nullptr) ::SelectObject(dc, oldFont);
}

}  // namespace huzo::ui::win32
