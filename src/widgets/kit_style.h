#pragma once
// The kit's painting of the toolkit's own parts, which no widget of ours draws: scroll
// bars (thin, a quiet handle, no arrows), menus (a white card with a rounded line
// border), tabs (text in the theme's tab styles over a line, navy under the selected
// one), plain tool buttons (no bevel, a tint under the mouse) and tool tips (the toast
// colour). Everything else is drawn by the base style it wraps.
#include <QProxyStyle>

namespace tankora::style {

class KitStyle : public QProxyStyle {
    Q_OBJECT
  public:
    // `baseKey`: the style it draws over, by name ("Fusion").
    explicit KitStyle(const QString& baseKey);

    int pixelMetric(PixelMetric metric, const QStyleOption* opt = nullptr,
                    const QWidget* w = nullptr) const override;
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w = nullptr) const override;
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override;
    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                           const QWidget* w = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* opt = nullptr, const QWidget* w = nullptr,
                  QStyleHintReturn* ret = nullptr) const override;
    void polish(QWidget* w) override;
    using QProxyStyle::polish;

    // Tool tips show after this wait (the desktop theme's), not the toolkit's 700 ms.
    static constexpr int kToolTipDelayMs = 400;
};

}  // namespace tankora::style
