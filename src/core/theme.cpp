/*
 * Turns the theme's ARGB constants into Qt objects: colours at a scaled opacity, style sheet
 * colour texts, fonts of the app's families, the application palette and card decorations. apply
 * pushes the palette and the body font to the running application.
 */
#include "core/theme.h"

#include <QGuiApplication>

namespace tankora::theme {
// The opacity is clamped to 0..1 and multiplies the colour's own alpha, so color(focus, 0.5)
// halves navy at about 10 % to about 5 %; 1.0 keeps the exact alpha.
QColor color(QRgb argb, double opacity) {
    QColor c = QColor::fromRgba(argb);
    if (opacity != 1.0) c.setAlphaF(c.alphaF() * qBound(0.0, opacity, 1.0));
    return c;
}

// Opaque colours give upper-case "#RRGGBB"; others give alpha as a fraction, so hover (alpha 0x0F)
// gives "rgba(2, 0, 51, 0.059)".
QString css(QRgb argb) {
    const QColor c = QColor::fromRgba(argb);
    if (c.alpha() == 255) return c.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QStringList fontFamilies() {
    return {QStringLiteral("Roboto"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
}

// At 72 points per 96 pixels, 13.5 pixels becomes 10.125 points.
QFont font(double pixelSize, QFont::Weight weight) {
    QFont f;
    f.setFamilies(fontFamilies());
    // Point sizes keep the fractional sizes (13.5, 14.5) and follow the
    // screen's logical DPI like the rest of the toolkit.
    f.setPointSizeF(pixelSize * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

QFont font(const TextStyle& style) {
    return font(style.size, style.weight);
}

QFont appFont() {
    return font(bodyMedium);
}

// Every role is first set for all colour groups, and only then are the disabled colours
// overridden; reversing the order would erase them. Disabled text is ink at 38 % of its alpha.
QPalette palette() {
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb c) {
        p.setColor(QPalette::All, role, QColor::fromRgba(c));
    };
    set(QPalette::Window, page);
    set(QPalette::WindowText, ink);
    set(QPalette::Base, white);
    set(QPalette::AlternateBase, page);
    set(QPalette::Text, ink);
    set(QPalette::PlaceholderText, muted);
    set(QPalette::Button, white);
    set(QPalette::ButtonText, navy);
    set(QPalette::BrightText, white);
    set(QPalette::Highlight, navy);
    set(QPalette::HighlightedText, white);
    set(QPalette::ToolTipBase, toast);
    set(QPalette::ToolTipText, white);
    set(QPalette::Link, navy);
    set(QPalette::LinkVisited, navy);
    set(QPalette::Light, white);
    set(QPalette::Midlight, line);
    set(QPalette::Mid, fieldBorder);
    set(QPalette::Dark, muted);
    set(QPalette::Shadow, ink);
    // Disabled controls: muted text on the page colour, no navy selection.
    const QColor disabledText = color(ink, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgba(page));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgba(page));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor::fromRgba(muted));
    return p;
}

// A null app changes nothing; otherwise the static setters act on the whole application.
void apply(QGuiApplication* app) {
    if (!app) return;
    QGuiApplication::setPalette(palette());
    QGuiApplication::setFont(appFont());
}

// Only the two colours vary; width, radius and shadow come from the struct's defaults.
CardDecoration cardDecoration(QRgb border, QRgb fill) {
    CardDecoration d;
    d.fill = QColor::fromRgba(fill);
    d.border = QColor::fromRgba(border);
    return d;
}

}  // namespace tankora::theme
