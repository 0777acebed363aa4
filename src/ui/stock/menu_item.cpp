/*
 * Builds the type cards' menu entries as self-painted rows held by QWidgetActions, and the card
 * button that makes a fresh menu on each press. Each row keeps its action: a left release closes
 * the menu and triggers the action. The button's handler for the menu's triggered signal reads the
 * action's data string and passes it to onChosen inside common::guard. The button tracks its
 * latest menu in a QPointer, so a second press closes the menu still open before building another.
 */
#include "ui/stock/menu_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "core/strings.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/guard.h"

namespace tankora::prices {

namespace {

constexpr int kEntryHeight = 48;
constexpr int kEntryIcon = 19;
constexpr int kEntryGap = 10;

// The highlight under the mouse or the keyboard comes only from this row's paintEvent, so the row
// must be repainted whenever the active entry changes.
class EntryRow : public QWidget {
  public:
    EntryRow(QAction* action, icons::Icon icon, const QString& label, const QColor& color, QWidget* parent)
        : QWidget(parent), action_(action) {
        setFixedHeight(kEntryHeight);
        setMinimumWidth(180);
        setMouseTracking(true);
        // Together with mouse tracking, this gives the row hover and move events even with no
        // button held; enter and leave each repaint it so the highlight follows the pointer.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 24, 0);
        row->setSpacing(kEntryGap);
        auto* glyph = new QLabel(this);
        glyph->setPixmap(icons::pixmap(icon, kEntryIcon, color));
        glyph->setFixedSize(kEntryIcon, kEntryIcon);
        auto* text = new QLabel(label, this);
        text->setObjectName(QStringLiteral("label"));
        // Plain text, so a label that contains markup characters is shown exactly as given.
        text->setTextFormat(Qt::PlainText);
        QFont f = text->font();
        f.setWeight(QFont::DemiBold);
        text->setFont(f);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, color);
        text->setPalette(pal);
        row->addWidget(glyph);
        row->addWidget(text, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Lit under the mouse and when the keyboard has moved onto the entry.
        const auto* menu = qobject_cast<QMenu*>(parentWidget());
        // menuItem gives the row the menu as its parent, which is how this cast finds the menu;
        // without a menu, only the mouse can light the row.
        if (!underMouse() && !(menu && menu->activeAction() == action_)) return;
        QPainter p(this);
        p.fillRect(rect(), theme::color(theme::hover));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release with another button, or outside the row (for example after dragging off it),
        // does nothing.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        // Close first: what the entry opens outlives the menu.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget())) menu->close();
        // Triggering the action makes the QMenu emit triggered, which reaches
        // MenuButton::openMenu's handler with this action.
        action_->trigger();
    }

  private:
    QAction* action_;
};

}  // namespace

QAction* menuItem(QMenu* menu, const QString& value, icons::Icon icon, const QString& label,
                  const QColor& color) {
    auto* action = new QWidgetAction(menu);
    action->setData(value);
    action->setText(label);
    // The row is parented to the menu, and its paint and release handlers rely on that parent.
    action->setDefaultWidget(new EntryRow(action, icon, label, color, menu));
    menu->addAction(action);
    return action;
}

MenuButton::MenuButton(std::function<void(QMenu*)> fill, std::function<void(const QString&)> onChosen,
                       QWidget* parent)
    : Button(Kind::text, QString(), icons::more_vert, parent),
      fill_(std::move(fill)),
      onChosen_(std::move(onChosen)) {
    setToolTip(strings::t("more"));
    setAccessibleName(strings::t("more"));
    setMinHeight(36);
    // Every click builds a new menu; between presses, only the pointer to the last menu is kept.
    common::onClick(this, [this] { openMenu(); });
}

QMenu* MenuButton::openMenu() {
    // A menu left open from an earlier press is closed first; WA_DeleteOnClose then deletes it,
    // and the QPointer reads null.
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    // Deleted when closed, so a menu lives only while it is shown, and menu() returns null once it
    // has gone.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (fill_) fill_(menu);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        const QString value = action->data().toString();
        common::guard(this, [&] {
            if (onChosen_) onChosen_(value);
        });
    });
    // The entries paint their own highlight; repaint them when the active one moves.
    connect(menu, &QMenu::hovered, menu, [menu] {
        // Every row is repainted, not only the new active one, so the row that lost the highlight
        // is cleared as well.
        for (QAction* a : menu->actions())
            if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget())
                w->defaultWidget()->update();
    });
    menu_ = menu;
    common::popupUnder(menu, this);
    return menu;
}

}  // namespace tankora::prices
