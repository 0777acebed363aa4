#include "widgets/kit_style.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTabBar>
#include <QWidgetAction>

#include <algorithm>
#include <climits>

#include "core/theme.h"

namespace tankora::style {
namespace {

// Scroll bars.
constexpr int kBarExtent = 10;        // thickness
constexpr int kHandleInset = 2;       // clear around the handle inside the bar
constexpr int kHandleMin = 32;        // shortest handle
constexpr QRgb kHandle = 0x33020033;  // navy at 20 %

// Menus.
constexpr int kMenuBorder = 1;
constexpr int kMenuPad = 4;  // inside the border, above and below, and at the sides
constexpr int kItemPadH = 16;
constexpr int kItemPadV = 8;
constexpr int kItemRadius = 6;
constexpr int kSeparatorGap = 4;  // above and below a separator line
constexpr int kShortcutGap = 12;  // between an entry's text and its shortcut

// Tabs.
constexpr int kTabPadH = 22;
constexpr int kTabPadV = 12;

// Tool buttons.
constexpr int kToolPad = 4;

// Tool tips: room around the text.
constexpr QMargins kTipPad(14, 12, 14, 12);

// A menu made only of the kit's own rows (widget actions) runs them edge to edge: the
// rows paint their own highlight across the full width.
bool rowsOnly(const QWidget* w) {
    const auto* menu = qobject_cast<const QMenu*>(w);
    if (!menu) return false;
    bool any = false;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const auto* wa = qobject_cast<QWidgetAction*>(a);
        if (!wa || !wa->defaultWidget()) return false;
        any = true;
    }
    return any;
}

// A one-pixel border with rounded corners: the straight runs as whole pixels, each
// corner as two antialiased half arcs, one per edge meeting there.
void roundedBorder(QPainter& p, const QRect& box, int radius, const QColor& c) {
    const QRectF b(box);
    const double r = radius, w = b.width(), h = b.height(), x = b.x(), y = b.y();
    p.save();
    p.fillRect(QRectF(x + r, y, w - 2 * r, 1), c);
    p.fillRect(QRectF(x + r, y + h - 1, w - 2 * r, 1), c);
    p.fillRect(QRectF(x, y + r, 1, h - 2 * r), c);
    p.fillRect(QRectF(x + w - 1, y + r, 1, h - 2 * r), c);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
    const double d = 2 * r - 1;
    const QRectF tl(x + 0.5, y + 0.5, d, d), tr(x + w - 2 * r + 0.5, y + 0.5, d, d);
    const QRectF bl(x + 0.5, y + h - 2 * r + 0.5, d, d), br(x + w - 2 * r + 0.5, y + h - 2 * r + 0.5, d, d);
    constexpr int deg = 16;
    p.drawArc(bl, 270 * deg, -45 * deg);  // bottom edge
    p.drawArc(br, 270 * deg, 45 * deg);
    p.drawArc(tl, 135 * deg, 45 * deg);  // left edge
    p.drawArc(bl, 225 * deg, -45 * deg);
    p.drawArc(tr, 45 * deg, -45 * deg);  // right edge
    p.drawArc(br, 315 * deg, 45 * deg);
    p.drawArc(tl, 135 * deg, -45 * deg);  // top edge
    p.drawArc(tr, 45 * deg, 45 * deg);
    p.restore();
}

bool northTab(const QStyleOptionTab* tab) {
    return tab && (tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::TriangularNorth);
}

QFont tabFont(const QStyleOptionTab& tab) {
    return theme::font(tab.state & QStyle::State_Selected ? theme::tabSelected : theme::tabUnselected);
}

// The line under a tab: 2 navy under the selected one, else 1 in the divider colour.
int tabLine(const QStyleOptionTab& tab) {
    return tab.state & QStyle::State_Selected ? 2 : 1;
}

}  // namespace

KitStyle::KitStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* opt, const QWidget* w) const {
    switch (metric) {
        case PM_ScrollBarExtent:
            return kBarExtent;
        case PM_ScrollBarSliderMin:
            return kHandleMin + 2 * kHandleInset;
        case PM_MenuPanelWidth:
            return kMenuBorder;
        case PM_MenuHMargin:
            return rowsOnly(w) ? 0 : kMenuPad;
        case PM_MenuVMargin:
            return kMenuPad;
        case PM_TabBarTabHSpace:
        case PM_TabBarTabVSpace:
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
            if (northTab(qstyleoption_cast<const QStyleOptionTab*>(opt))) return 0;
            break;
        default:
            break;
    }
    return QProxyStyle::pixelMetric(metric, opt, w);
}

// The bar is all groove: no arrow buttons, the handle's length in proportion to the
// page, never shorter than the minimum.
QRect KitStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                               const QWidget* w) const {
    const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !sb) return QProxyStyle::subControlRect(cc, opt, sc, w);
    const QRect r = sb->rect;
    const bool horizontal = sb->orientation == Qt::Horizontal;
    const int maxLen = horizontal ? r.width() : r.height();
    int len = maxLen;
    if (sb->maximum != sb->minimum) {
        const qint64 range = qint64(sb->maximum) - sb->minimum;
        len = int(qint64(sb->pageStep) * maxLen / (range + sb->pageStep));
        const int minLen = proxy()->pixelMetric(PM_ScrollBarSliderMin, sb, w);
        if (len < minLen || range > INT_MAX / 2) len = minLen;
        len = std::min(len, maxLen);
    }
    const int start =
        sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition, maxLen - len, sb->upsideDown);
    const QRect slider = horizontal ? QRect(r.x() + start, r.y(), len, r.height())
                                    : QRect(r.x(), r.y() + start, r.width(), len);
    QRect out;
    switch (sc) {
        case SC_ScrollBarGroove:
            out = r;
            break;
        case SC_ScrollBarSlider:
            out = slider;
            break;
        case SC_ScrollBarSubPage:
            out = horizontal ? QRect(r.x(), r.y(), slider.left() - r.x(), r.height())
                             : QRect(r.x(), r.y(), r.width(), slider.top() - r.y());
            break;
        case SC_ScrollBarAddPage:
            out = horizontal ? QRect(slider.right() + 1, r.y(), r.right() - slider.right(), r.height())
                             : QRect(r.x(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
            break;
        default:  // the arrow buttons and first/last: none
            return QRect();
    }
    return visualRect(sb->direction, r, out);
}

void KitStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                                  const QWidget* w) const {
    if (const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(opt); cc == CC_ScrollBar && sb) {
        // Nothing but the handle: the bar lets the page show through.
        const QRect handle = proxy()
                                 ->subControlRect(cc, sb, SC_ScrollBarSlider, w)
                                 .adjusted(kHandleInset, kHandleInset, -kHandleInset, -kHandleInset);
        if (!handle.isEmpty()) p->fillRect(handle, QColor::fromRgba(kHandle));
        return;
    }
    const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(opt);
    // Plain tool buttons (arrows, icons): no bevel, a rounded tint under the mouse and
    // when pressed or on. Buttons with a menu keep the base style's drawing.
    if (cc == CC_ToolButton && tb &&
        !(tb->features & (QStyleOptionToolButton::Menu | QStyleOptionToolButton::HasMenu))) {
        QRgb tint = 0;
        if (tb->state & (State_Sunken | State_On))
            tint = theme::focus;
        else if ((tb->state & State_MouseOver) && (tb->state & State_Enabled))
            tint = theme::hover;
        if (tint) {
            // A hard-edged rounded fill, as the buttons have always had.
            QPainterPath shape;
            shape.addRoundedRect(QRectF(tb->rect), theme::buttonRadius, theme::buttonRadius);
            p->save();
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setClipPath(shape);
            p->fillRect(tb->rect, QColor::fromRgba(tint));
            p->restore();
        }
        QStyleOptionToolButton label = *tb;
        label.rect = tb->rect.adjusted(kToolPad, kToolPad, -kToolPad, -kToolPad);
        label.state &= ~(State_Sunken | State_On);  // no press shift: the tint shows it
        proxy()->drawControl(CE_ToolButtonLabel, &label, p, w);
        return;
    }
    QProxyStyle::drawComplexControl(cc, opt, p, w);
}

void KitStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                             const QWidget* w) const {
    switch (pe) {
        case PE_PanelMenu:
            // The whole card at once, so its rounded border is not cut by the menu's
            // clip to the border strips.
            p->fillRect(opt->rect, QColor::fromRgba(theme::white));
            roundedBorder(*p, opt->rect, theme::menuRadius, QColor::fromRgba(theme::line));
            return;
        case PE_FrameMenu:
            return;  // drawn with the panel
        case PE_PanelScrollAreaCorner:
            return;  // the bars have no track, so the corner between them has nothing to join
        case PE_PanelTipLabel:
            p->fillRect(opt->rect, opt->palette.brush(QPalette::ToolTipBase));
            return;
        default:
            QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
}

void KitStyle::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const {
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(opt); northTab(tab)) {
        if (ce == CE_TabBarTabShape) {
            if (tab->state & State_MouseOver) p->fillRect(tab->rect, QColor::fromRgba(theme::hover));
            const int line = tabLine(*tab);
            p->fillRect(QRect(tab->rect.left(), tab->rect.bottom() - line + 1, tab->rect.width(), line),
                        QColor::fromRgba(tab->state & State_Selected ? theme::navy : theme::line));
            return;
        }
        if (ce == CE_TabBarTabLabel) {
            const QRect text = tab->rect.adjusted(kTabPadH, kTabPadV, -kTabPadH, -kTabPadV - tabLine(*tab));
            int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
            if (!proxy()->styleHint(SH_UnderlineShortcut, opt, w)) flags |= Qt::TextHideMnemonic;
            p->save();
            p->setFont(tabFont(*tab));
            p->setPen(QColor::fromRgba(tab->state & State_Selected ? theme::navy : theme::muted));
            p->drawText(text, flags, tab->text);
            p->restore();
            return;
        }
    }

    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    // Menus only: a combo box's popup list keeps the base style's items.
    if (!mi || !qobject_cast<const QMenu*>(w)) return QProxyStyle::drawControl(ce, opt, p, w);
    if (ce == CE_MenuEmptyArea) return;  // the panel already filled it
    if (ce != CE_MenuItem) return QProxyStyle::drawControl(ce, opt, p, w);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
        p->fillRect(QRect(mi->rect.x(), mi->rect.y() + kSeparatorGap, mi->rect.width(), 1),
                    QColor::fromRgba(theme::line));
        return;
    }
    if (mi->menuItemType == QStyleOptionMenuItem::EmptyArea) return;
    const bool enabled = mi->state & State_Enabled;
    if (mi->state & State_Selected) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(theme::hover));
        p->drawRoundedRect(QRectF(mi->rect), kItemRadius, kItemRadius);
        p->restore();
    }
    QRect text = mi->rect.adjusted(kItemPadH, kItemPadV, -kItemPadH, -kItemPadV);
    text.setLeft(text.left() + mi->maxIconWidth);
    if (!mi->icon.isNull()) {
        const int size = proxy()->pixelMetric(PM_SmallIconSize, opt, w);
        const QRect box(text.left() - mi->maxIconWidth, text.center().y() - size / 2, size, size);
        mi->icon.paint(p, visualRect(mi->direction, mi->rect, box), Qt::AlignCenter,
                       enabled ? QIcon::Normal : QIcon::Disabled);
    }
    text.setWidth(text.width() - mi->reservedShortcutWidth);
    // A disabled entry in the theme's disabled text colour.
    const QColor pen =
        enabled ? QColor::fromRgba(theme::ink) : mi->palette.color(QPalette::Disabled, QPalette::Text);
    int flags =
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, mi, w)) flags |= Qt::TextHideMnemonic;
    QString label = mi->text;
    p->save();
    p->setPen(pen);
    p->setFont(mi->font);
    if (const qsizetype tab = label.indexOf(QLatin1Char('\t')); tab >= 0) {
        const QRect shortcut(text.topRight(), QPoint(mi->rect.right(), text.bottom()));
        p->drawText(visualRect(mi->direction, mi->rect, shortcut), flags, label.mid(tab + 1));
        label = label.left(tab);
    }
    p->drawText(visualRect(mi->direction, mi->rect, text), flags, label);
    p->restore();
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow = *opt;
        const int size = kItemPadH / 2 + 4;
        arrow.rect = visualRect(
            mi->direction, mi->rect,
            QRect(mi->rect.right() - kItemPadH / 2 - size, mi->rect.center().y() - size / 2, size, size));
        arrow.palette.setColor(QPalette::ButtonText, pen);
        proxy()->drawPrimitive(
            mi->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow, p, w);
    }
}

QSize KitStyle::sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                                 const QWidget* w) const {
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(opt);
        ct == CT_TabBarTab && northTab(tab)) {
        // The text measured in its own weight (the selected tab is bolder), then the padding.
        const int bar = tab->fontMetrics.size(Qt::TextShowMnemonic, tab->text).width();
        const QSize text = QFontMetrics(tabFont(*tab)).size(Qt::TextShowMnemonic, tab->text);
        return {size.width() - bar + text.width() + 2 * kTabPadH,
                std::max(size.height(), text.height()) + 2 * kTabPadV + tabLine(*tab)};
    }
    if (const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(opt);
        ct == CT_ToolButton && tb &&
        !(tb->features & (QStyleOptionToolButton::Menu | QStyleOptionToolButton::HasMenu)))
        return size + QSize(2 * kToolPad, 2 * kToolPad);
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (ct != CT_MenuItem || !mi || !qobject_cast<const QMenu*>(w))
        return QProxyStyle::sizeFromContents(ct, opt, size, w);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), 2 * kSeparatorGap + 1};
    QSize s = size;
    if (mi->text.contains(QLatin1Char('\t'))) s.rwidth() += kShortcutGap;
    if (!mi->icon.isNull()) s.rwidth() += proxy()->pixelMetric(PM_SmallIconSize, opt, w) + 4;
    return s + QSize(2 * kItemPadH, 2 * kItemPadV);
}

void KitStyle::polish(QWidget* w) {
    QProxyStyle::polish(w);
    // Qt's tool tip label: room around the text on the toast colour.
    if (w->inherits("QTipLabel")) w->setContentsMargins(kTipPad);
    // A label inside a button would take the button text role (navy) and lose the colour
    // its palette was given; a label's text is window text wherever it lies.
    if (qobject_cast<QLabel*>(w) && w->foregroundRole() == QPalette::ButtonText)
        w->setForegroundRole(QPalette::WindowText);
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const {
    if (hint == SH_ToolTip_WakeUpDelay) return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, opt, w, ret);
}

}  // namespace tankora::style
