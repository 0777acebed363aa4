#pragma once
// Small drawing helpers shared by the kit's painted controls.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

class QFocusEvent;

#include "core/theme.h"

namespace tankora::paint {

// A font of the app's family at `size` logical pixels, with optional letter spacing.
QFont font(double size, int weight, double letterSpacing = 0);
// Sets the colour `w` (a label) draws its text in: its palette's window text.
void textColor(QWidget* w, const QColor& c);
// `c` at `opacity` of its alpha.
QColor alpha(QRgb c, double opacity);
QColor alpha(const QColor& c, double opacity);

// One line of text in `box`, shrunk as a whole (never cut) when wider than the box.
void fitted(QPainter& p, const QRectF& box, const QString& text, const QFont& f, const QColor& c,
            Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// Up to `maxLines` lines of word-wrapped text, the last one cut with an ellipsis.
void lines(QPainter& p, const QRectF& box, const QString& text, const QFont& f, const QColor& c, int maxLines,
           Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// The height `lines` needs for `text` at `width`.
double linesHeight(const QString& text, const QFont& f, double width, int maxLines);
// Width of `text` on one line.
double textWidth(const QString& text, const QFont& f);

// The card look: a soft navy shadow, then the fill with a 1-wide border.
void card(QPainter& p, const QRectF& box, const theme::CardDecoration& d);

}  // namespace tankora::paint

namespace tankora::focus_look {

// Controls call this from focusInEvent/focusOutEvent: the ring shows only for focus
// reached from the keyboard (Tab, Backtab, a shortcut), never after a mouse click.
void note(QWidget* w, QFocusEvent* e);
bool showRing(const QWidget* w);
// The one focus ring of the kit, 2 wide inside `box`: navy on light ground, white on
// dark ground (a filled button, the sidebar, an app bar).
void paintRing(QPainter& p, const QRectF& box, double radius, const QColor& ground);

}  // namespace tankora::focus_look
