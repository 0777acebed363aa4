#include "core/theme.h"

#include <QGuiApplication>

namespace tankora::theme {
namespace {

// Style sheets size text in points; the theme's sizes are logical pixels
// (96 per inch), so 13.5 px is 10.125 pt.
QString pt(double px) {
    return QString::number(px * 72.0 / 96.0, 'g', 6) + QStringLiteral("pt");
}

QString px(double v) {
    return QString::number(v) + QStringLiteral("px");
}

// `base` with `t` (0..1) of white mixed in: the hover and pressed shades of a fill.
QString tint(QRgb base, double t) {
    const QColor c = QColor::fromRgba(base);
    const auto mix = [t](int v) { return qRound(v + (255 - v) * t); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue())).name().toUpper();
}

}  // namespace

QColor color(QRgb argb, double opacity) {
    QColor c = QColor::fromRgba(argb);
    if (opacity != 1.0) c.setAlphaF(c.alphaF() * qBound(0.0, opacity, 1.0));
    return c;
}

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

QString styleSheet() {
    const QString focusPad = px(fieldPaddingV - 1) + QLatin1Char(' ') + px(fieldPaddingH - 1);
    const QString idlePad = px(fieldPaddingV) + QLatin1Char(' ') + px(fieldPaddingH);
    QString s;
    // Input fields: white fill, field border; navy when focused, red on error.
    // The focused border is 2 px (a style sheet has no 1.6 px); one pixel less
    // padding keeps the text from moving.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {"
             " background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
             " padding: %5; selection-background-color: %6; selection-color: %1; }\n")
             .arg(css(white), css(ink), css(fieldBorder), px(fieldRadius), idlePad, css(navy));
    s += QStringLiteral(
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus,"
             " QComboBox:focus { border: 2px solid %1; padding: %2; }\n")
             .arg(css(navy), focusPad);
    s += QStringLiteral(
             "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], QTextEdit[error=\"true\"],"
             " QComboBox[error=\"true\"] { border: 1px solid %1; padding: %2; }\n"
             "QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"]:focus,"
             " QTextEdit[error=\"true\"]:focus, QComboBox[error=\"true\"]:focus"
             " { border: 2px solid %1; padding: %3; }\n")
             .arg(css(errorRed), idlePad, focusPad);
    s += QStringLiteral(
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled"
             " { background: %1; color: %2; }\n"
             "QComboBox::drop-down { border: none; width: 28px; }\n"
             "QComboBox QAbstractItemView { background: %3; color: %4; border: 1px solid %5;"
             " selection-background-color: %6; selection-color: %4; outline: 0; }\n")
             .arg(css(page), css(muted), css(white), css(ink), css(line), css(hover));

    // Buttons: outlined by default, filled navy for the main action.
    s += QStringLiteral(
             "QPushButton { min-height: %1; border-radius: %2; padding: 0 %3; background: %4;"
             " color: %5; border: %6 solid %5; font-weight: 700; font-size: %7; }\n"
             "QPushButton:hover { background: %8; }\n"
             "QPushButton:pressed { background: %9; }\n")
             .arg(px(buttonHeight - 2 * outlinedButtonBorder), px(buttonRadius), px(outlinedButtonPaddingH),
                  css(white), css(navy), px(outlinedButtonBorder), pt(outlinedButtonText.size), css(hover),
                  css(focus));
    s += QStringLiteral(
             "QPushButton[kind=\"filled\"] { min-height: %1; background: %2; color: %3; border: none;"
             " padding: 0 %4; font-size: %5; }\n"
             "QPushButton[kind=\"filled\"]:hover { background: %6; }\n"
             "QPushButton[kind=\"filled\"]:pressed { background: %7; }\n")
             .arg(px(buttonHeight), css(navy), css(white), px(filledButtonPaddingH),
                  pt(filledButtonText.size), tint(navy, 0.08), tint(navy, 0.16));
    s += QStringLiteral(
             "QPushButton[kind=\"text\"] { background: transparent; border: none; color: %1;"
             " padding: 0 8px; font-size: %2; }\n"
             "QPushButton[kind=\"text\"]:hover { background: %3; }\n"
             "QPushButton[kind=\"text\"]:pressed { background: %4; }\n")
             .arg(css(navy), pt(textButtonText.size), css(hover), css(focus));
    s += QStringLiteral(
             "QPushButton[kind=\"fab\"] { background: %1; color: %2; border: none; min-width: 56px;"
             " max-width: 56px; min-height: 56px; max-height: 56px; padding: 0; border-radius: 28px; }\n")
             .arg(css(accentOrange), css(white));
    s += QStringLiteral(
             "QPushButton:disabled, QPushButton[kind=\"filled\"]:disabled, QPushButton[kind=\"fab\"]:disabled"
             " { background: %1; color: %2; border-color: %3; }\n"
             "QPushButton[kind=\"text\"]:disabled { background: transparent; }\n"
             "QToolButton { border: none; border-radius: %4; background: transparent; padding: 4px; }\n"
             "QToolButton:hover { background: %5; }\n"
             "QToolButton:pressed { background: %6; }\n")
             .arg(css(color(ink, 0.12).rgba()), css(color(ink, 0.38).rgba()), css(line), px(buttonRadius),
                  css(hover), css(focus));

    // Menus, tool tips, tabs, progress and scroll areas.
    s += QStringLiteral(
             "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4; padding: 4px; }\n"
             "QMenu::item { padding: 8px 16px; border-radius: 6px; }\n"
             "QMenu::item:selected { background: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }\n"
             "QToolTip { background: %6; color: %1; border: none; padding: 6px 8px; }\n")
             .arg(css(white), css(ink), css(line), px(menuRadius), css(hover), css(toast));
    s += QStringLiteral(
             "QTabBar::tab { background: transparent; color: %1; font-weight: 600; font-size: %2;"
             " padding: 12px 22px; border: none; border-bottom: 1px solid %3; }\n"
             "QTabBar::tab:selected { color: %4; font-weight: 700; border-bottom: 2px solid %4; }\n"
             "QTabBar::tab:hover { background: %5; }\n")
             .arg(css(muted), pt(tabUnselected.size), css(line), css(navy), css(hover));
    s += QStringLiteral(
             "QProgressBar { border: none; background: %1; border-radius: 2px; text-align: center; }\n"
             "QProgressBar::chunk { background: %2; border-radius: 2px; }\n"
             "QScrollArea { border: none; background: transparent; }\n")
             .arg(css(line), css(navy));
    return s;
}

void apply(QGuiApplication* app) {
    if (!app) return;
    QGuiApplication::setPalette(palette());
    QGuiApplication::setFont(appFont());
}

CardDecoration cardDecoration(QRgb border, QRgb fill) {
    CardDecoration d;
    d.fill = QColor::fromRgba(fill);
    d.border = QColor::fromRgba(border);
    return d;
}

}  // namespace tankora::theme
