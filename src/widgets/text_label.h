#pragma once
// The one way a screen makes a text label: a QLabel in a theme text style (size,
// weight, colour), plain text only, so a name typed by the user is never read as markup.
#include <QColor>
#include <QLabel>
#include <QString>

#include "core/theme.h"
#include "widgets/icons.h"

namespace tankora::common {

struct LabelOptions {
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = true;
    // Overrides the style's colour (e.g. white at 60 % on the dark sidebar).
    QColor color;
    double letterSpacing = 0;
    // When set, the label keeps one line and cuts its text with an ellipsis.
    bool elide = false;
};

QLabel* label(const QString& text, const theme::TextStyle& style, const LabelOptions& options = {});
// The same with a style made on the spot.
QLabel* label(const QString& text, double size, QFont::Weight weight, QRgb color,
              const LabelOptions& options = {});

// An icon drawn as a fixed square label.
QLabel* iconLabel(icons::Icon icon, int size, const QColor& color);

}  // namespace tankora::common
