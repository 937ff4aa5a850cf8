#include "ui/qt/qt_pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

#include <functional>

namespace huzo::ui {

namespace {

// The sixteen colours of the classic palette, the only ones the pictures use.
const QColor Black(0, 0, 0);
const QColor Maroon(128, 0, 0);
const QColor Green(0, 128, 0);
const QColor Navy(0, 0, 128);
const QColor Gray(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Yellow(255, 255, 0);
const QColor Blue(0, 0, 255);
const QColor Aqua(0, 255, 255);
const QColor White(255, 255, 255);
const QColor Olive(128, 128, 0);

using Drawing = std::function<void(QPainter&, bool disabled)>;

QPixmap Draw(int size, const Drawing& drawing, bool disabled) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawing(painter, disabled);
    return pixmap;
}

// A glyph in two states: its colours, and the embossed grey picture of a disabled button
// (the shape in white, moved one pixel down and right, under the shape in grey).
QIcon TwoStateGlyph(const std::function<void(QPainter&, const QColor* single)>& shape) {
    QIcon icon;
    icon.addPixmap(Draw(GlyphSize, [&](QPainter& p, bool) { shape(p, nullptr); }, false),
                   QIcon::Normal);
    icon.addPixmap(Draw(GlyphSize,
                        [&](QPainter& p, bool) {
                            p.save();
                            p.translate(1, 1);
                            shape(p, &White);
                            p.restore();
                            shape(p, &Gray);
                        },
                        true),
                   QIcon::Disabled);
    return icon;
}

const QColor& Pick(const QColor* single, const QColor& own) { return single ? *single : own; }

// Start: a right-pointing arrow, as on a player's start key.
void StartShape(QPainter& p, const QColor* single) {
    const QPolygon arrow({QPoint(3, 2), QPoint(13, 8), QPoint(3, 14)});
    p.setPen(QPen(Pick(single, Green), 1));
    p.setBrush(Pick(single, Lime));
    p.drawPolygon(arrow);
}

// Exit: a door frame with the door open and an arrow leaving through it.
void ExitShape(QPainter& p, const QColor* single) {
    p.setPen(QPen(Pick(single, Black), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(6, 1, 8, 13);  // frame
    p.setBrush(Pick(single, Olive));
    p.drawPolygon(QPolygon({QPoint(6, 1), QPoint(10, 3), QPoint(10, 15), QPoint(6, 14)}));  // door
    p.setPen(QPen(Pick(single, Red), 2));
    p.drawLine(1, 8, 7, 8);
    p.drawLine(1, 8, 4, 5);
    p.drawLine(1, 8, 4, 11);
}

// The window icon: a disc with a chip on it and a downward arrow, the firmware going in.
void IconShape(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Gray, 1));
    p.setBrush(Silver);
    p.drawEllipse(QRect(1, 3, 28, 28));
    p.setPen(QPen(Aqua, 1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(5, 7, 20, 20), 30 * 16, 60 * 16);
    p.setPen(QPen(Blue, 1));
    p.drawArc(QRect(4, 6, 22, 22), 200 * 16, 60 * 16);
    p.setPen(QPen(Gray, 1));
    p.setBrush(White);
    p.drawEllipse(QRect(12, 14, 6, 6));
    // The chip.
    p.setPen(QPen(Black, 1));
    p.setBrush(Navy);
    p.drawRect(16, 16, 13, 11);
    p.setPen(QPen(Yellow, 1));
    for (int x = 18; x <= 27; x += 3) {
        p.drawLine(x, 14, x, 15);
        p.drawLine(x, 28, x, 29);
    }
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QPen(White, 1));
    p.drawText(QRect(16, 16, 14, 12), Qt::AlignCenter, QStringLiteral("H"));
    // The arrow into the drive.
    p.setPen(QPen(Maroon, 1));
    p.setBrush(Red);
    p.drawPolygon(QPolygon({QPoint(22, 0), QPoint(28, 0), QPoint(28, 6), QPoint(31, 6),
                            QPoint(25, 12), QPoint(19, 6), QPoint(22, 6)}));
}

}  // namespace

QIcon WindowIcon() {
    QIcon icon;
    icon.addPixmap(Draw(IconSize, [](QPainter& p, bool) { IconShape(p); }, false));
    return icon;
}

QIcon StartGlyph() { return TwoStateGlyph(StartShape); }

QIcon ExitGlyph() { return TwoStateGlyph(ExitShape); }

}  // namespace huzo::ui
