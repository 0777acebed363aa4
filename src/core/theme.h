#pragma once
// The one light theme of the app: named colours, type sizes and control
// shapes, with the palette and application font built from them. The kit's
// controls paint themselves from these constants.
// There is no dark variant: shop screens look the same whatever the system's
// colour scheme.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QGuiApplication;

namespace tankora::theme {

// ---- Colours that carry meaning (ARGB) ----------------------------------
inline constexpr QRgb navy = 0xFF020033;          // primary: app bars, primary buttons, focus, selection
inline constexpr QRgb accentOrange = 0xFFF26B1D;  // secondary; floating action button
inline constexpr QRgb errorRed = 0xFFC62828;      // errors, error borders
inline constexpr QRgb ink = 0xFF15142E;           // body and title text
inline constexpr QRgb muted = 0xFF6B6E85;         // small text, field labels, unselected tabs
inline constexpr QRgb line = 0xFFE4E6EE;          // dividers, card borders
inline constexpr QRgb fieldBorder = 0xFFCFD2DE;   // idle input fields
inline constexpr QRgb page = 0xFFF4F5FA;          // page background
inline constexpr QRgb toast = 0xFF01001F;         // toast background
inline constexpr QRgb white = 0xFFFFFFFF;         // surfaces, cards, dialogs, menus, input fill
inline constexpr QRgb green = 0xFF2E7D32;         // money received, advances
inline constexpr QRgb purple = 0xFF6A3FB5;        // wholesale customers (retail ones are navy)
inline constexpr QRgb cardShadow = 0x0F020033;    // navy at about 6 %
inline constexpr QRgb hover = 0x0F020033;         // navy at 6 %
inline constexpr QRgb focus = 0x1A020033;         // navy at 10 %

// The QColor of an ARGB constant, optionally at `opacity` (0..1) of its own alpha.
QColor color(QRgb argb, double opacity = 1.0);
// "#RRGGBB", or "rgba(r, g, b, a)" when not opaque, for the style sheets of the Qt
// editors and composites the kit embeds.
QString css(QRgb argb);

// ---- Type (sizes in logical pixels) -------------------------------------
struct TextStyle {
    double size;
    QFont::Weight weight;
    QRgb color;
};
inline constexpr TextStyle titleLarge{19, QFont::Bold, ink};
inline constexpr TextStyle titleMedium{15, QFont::DemiBold, ink};
inline constexpr TextStyle titleSmall{13.5, QFont::DemiBold, ink};
inline constexpr TextStyle bodyLarge{14.5, QFont::Normal, ink};
inline constexpr TextStyle bodyMedium{13.5, QFont::Normal, ink};
inline constexpr TextStyle bodySmall{12, QFont::Normal, muted};
inline constexpr TextStyle labelLarge{13.5, QFont::DemiBold, ink};
inline constexpr TextStyle filledButtonText{14, QFont::Bold, white};
inline constexpr TextStyle outlinedButtonText{13.5, QFont::Bold, navy};
inline constexpr TextStyle textButtonText{14, QFont::Bold, navy};
inline constexpr TextStyle appBarTitle{17, QFont::Bold, white};
inline constexpr TextStyle tabSelected{13, QFont::Bold, navy};
inline constexpr TextStyle tabUnselected{13, QFont::DemiBold, muted};
inline constexpr TextStyle listTitle{14, QFont::DemiBold, ink};
inline constexpr TextStyle listSubtitle{12, QFont::Normal, muted};
inline constexpr TextStyle fieldLabel{13.5, QFont::Normal, muted};
inline constexpr TextStyle fieldLabelFloating{13.5, QFont::DemiBold, navy};
inline constexpr TextStyle chipLabel{12.5, QFont::DemiBold, ink};

// ---- Shapes and spacing (logical pixels) --------------------------------
inline constexpr int buttonHeight = 44;
inline constexpr int buttonRadius = 10;  // filled, outlined, text, icon and segmented buttons
inline constexpr int filledButtonPaddingH = 16;
inline constexpr int outlinedButtonPaddingH = 14;
inline constexpr int outlinedButtonBorder = 1;
inline constexpr int fieldPaddingH = 10;
inline constexpr int fieldPaddingV = 11;
inline constexpr int fieldRadius = 10;
inline constexpr double fieldBorderWidth = 1;
inline constexpr double fieldFocusBorderWidth = 1.6;
inline constexpr double fieldErrorBorderWidth = 1;
inline constexpr int cardRadius = 12;
inline constexpr int dialogRadius = 16;
inline constexpr int sheetRadius = 16;   // top corners of bottom sheets
inline constexpr int drawerRadius = 16;  // right corners of the side drawer
inline constexpr int menuRadius = 10;
inline constexpr int pickerRadius = 16;  // date and time pickers
inline constexpr int pickerDayRadius = 10;
inline constexpr int appBarHeight = 52;
inline constexpr int appBarIconSize = 22;
inline constexpr int appBarTitleSpacing = 4;
inline constexpr int listPaddingH = 12;
inline constexpr int listTitleGap = 10;
inline constexpr int listMinPaddingV = 6;
inline constexpr int dividerThickness = 1;
inline constexpr int dividerSpace = 1;
inline constexpr int chipRadius = 10;
inline constexpr int chipPaddingH = 4;
inline constexpr int toastRadius = 10;
inline constexpr int fabElevation = 3;
inline constexpr int fabPressedElevation = 5;

// ---- Fonts --------------------------------------------------------------
// "Roboto", then the fallbacks shipped everywhere we run.
QStringList fontFamilies();
// A font of the app's family at `pixelSize` logical pixels.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont font(const TextStyle& style);
// The application font: body medium.
QFont appFont();

// ---- Built theme --------------------------------------------------------
QPalette palette();

// Sets the palette and the font on the application.
void apply(QGuiApplication* app);

// ---- Cards --------------------------------------------------------------
// The framed-card look of panels and tiles.
struct CardDecoration {
    QColor fill;
    QColor border;
    double borderWidth = 1;
    double radius = cardRadius;
    QColor shadow = QColor::fromRgba(cardShadow);
    double shadowOffsetY = 2;
    double shadowBlur = 10;
};
CardDecoration cardDecoration(QRgb border = line, QRgb fill = white);

}  // namespace tankora::theme
