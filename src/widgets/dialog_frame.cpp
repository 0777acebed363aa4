#include "widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/theme.h"
#include "widgets/dialogs.h"
#include "widgets/labels.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"

namespace tankora {
namespace {

constexpr int kTitleToText = 8;     // a message sits close under its title
constexpr int kTitleToControl = 16; // a field or a list keeps more room
constexpr int kBodyToButtons = 20;

// A square that paints one icon.
class IconMark : public QWidget {
  public:
    IconMark(icons::Icon icon, QColor color, int size) : icon_(icon), color_(color), size_(size) {
        setFixedSize(size, size);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        icons::paint(p, rect(), icon_, color_, size_);
    }

  private:
    icons::Icon icon_;
    QColor color_;
    int size_;
};

// The body's scroller: as tall as its content wants, so a dialog that fits shows it
// all; squeezed by a short window, it scrolls instead of crushing the fields and
// keeps the title and the buttons in view.
class BodyScroll : public QScrollArea {
  public:
    BodyScroll() {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // The focus moving into the body (Tab, a click, code) brings the item that holds
        // it, a whole field with its caption, into view.
        focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            QWidget* box = widget();
            if (!now || !box || !box->isAncestorOf(now)) return;
            QWidget* item = now;
            while (item->parentWidget() != box) item = item->parentWidget();
            ensureWidgetVisible(item, 0, 0);
        });
    }
    // Children lose the focus while they are destroyed after this part of the frame.
    ~BodyScroll() override { disconnect(focusWatch_); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const QWidget* c = widget();
        if (!c) return 0;
        return c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height();
    }
    QSize sizeHint() const override {
        const QWidget* c = widget();
        const QSize h = c ? c->sizeHint() : QSize();
        return {h.width(), heightForWidth(h.width())};
    }
    QSize minimumSizeHint() const override {
        const QWidget* c = widget();
        return {c ? c->minimumSizeHint().width() : 0, std::min(48, sizeHint().height())};
    }

  protected:
    // A line shown or hidden in the body (an error) changes the dialog's height.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }

  private:
    QMetaObject::Connection focusWatch_;
};

}  // namespace

DialogFrame::DialogFrame(const QString& title, QWidget* parent) : DialogFrame(title, Options{}, parent) {}

DialogFrame::DialogFrame(const QString& title, const Options& o, QWidget* parent)
    : QWidget(parent), options_(o) {
    options_.width = std::clamp(o.width, kMinWidth, kMaxWidth);
    const bool centred = o.look == Look::centred;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, centred ? 24 : 22, 24, 20);
    lay->setSpacing(0);
    if (o.icon != icons::none) {
        const QColor color = o.iconColor.isValid() ? o.iconColor : theme::color(theme::navy);
        QWidget* mark =
            o.iconBoxSize > 0
                ? static_cast<QWidget*>(new IconBox(o.icon, Qt::white, o.iconBoxSize, o.iconSize, color))
                : new IconMark(o.icon, color, o.iconSize);
        mark->setObjectName(QStringLiteral("dialogIcon"));
        lay->addWidget(mark, 0, centred ? Qt::AlignHCenter : Qt::AlignLeft);
        lay->addSpacing(12);
    }
    common::LabelOptions lo;
    lo.align = centred ? Qt::AlignHCenter : Qt::AlignLeft;
    title_ = common::label(title, o.titleSize, o.titleWeight, theme::ink, lo);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    lay->addWidget(title_);
    auto* scroll = new BodyScroll;
    scroll->setObjectName(QStringLiteral("dialogBody"));
    auto* box = new QWidget;
    body_ = new QVBoxLayout(box);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    scroll->setWidget(box);
    // setWidget turns the background filling on, which painted the window's grey behind
    // the message: the body shows the dialog's own white.
    box->setAutoFillBackground(false);
    lay->addWidget(scroll, 1);
    lay->addSpacing(kBodyToButtons);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(10);
    buttons_->addStretch();
    if (centred) buttons_->addStretch();
    lay->addLayout(buttons_);
}

void DialogFrame::addWidget(QWidget* w, Qt::Alignment align) {
    if (bodyEmpty_) body_->addSpacing(qobject_cast<QLabel*>(w) ? kTitleToText : kTitleToControl);
    bodyEmpty_ = false;
    body_->addWidget(w, 0, align);
}

QLabel* DialogFrame::addMessage(const QString& text) {
    auto* msg = new QLabel;
    msg->setObjectName(QStringLiteral("dialogMessage"));
    msg->setTextFormat(Qt::RichText);
    msg->setWordWrap(true);
    msg->setAlignment(options_.look == Look::centred ? Qt::AlignHCenter : Qt::AlignLeft);
    msg->setFont(paint::font(14, QFont::Normal));
    // Rich text only for the line height; the caller's text is escaped.
    msg->setText(QStringLiteral("<div style=\"line-height:135%;\">%1</div>")
                     .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    paint::textColor(msg, theme::color(theme::muted));
    msg->setProperty("plainText", text);
    addWidget(msg);
    return msg;
}

Button* DialogFrame::addButton(Button::Kind kind, const QString& text, icons::Icon icon) {
    auto* b = new Button(kind, text, icon);
    if (kind == Button::Kind::text) {
        b->setMinimumWidth(90);
    } else {
        b->setMinimumSize(110, 44);
    }
    if (kind == Button::Kind::outlined) {
        b->setColor(theme::color(theme::ink));
        b->setBorderColor(theme::color(theme::line));
    }
    // Buttons sit between the stretches (centred) or after the one stretch (right).
    buttons_->insertWidget(options_.look == Look::centred ? buttons_->count() - 1 : buttons_->count(), b);
    return b;
}

bool DialogFrame::open(QWidget* ctx, ResultFn onResult) {
    Navigator* nav = ctx ? Navigator::root(ctx) : nullptr;
    if (!nav) {
        qWarning("dialogs: the caller is not inside a navigator");
        deleteLater();
        return false;
    }
    Navigator::ModalOptions placement = common::dialogPlacement();
    placement.dismissible = options_.dismissible;
    nav->pushModal(this, placement, std::move(onResult), ctx);
    return true;
}

void DialogFrame::keyPressEvent(QKeyEvent* e) {
    if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) ||
        (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // A field's own Enter may have closed the frame already (a prompt's submit).
    if (!isVisible() || e->isAutoRepeat()) return;
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (focused && isAncestorOf(focused) && focused->isEnabled()) {
        focused->click();
        return;
    }
    if (!options_.enterPressesMain) return;
    Button* main = nullptr;
    for (int i = 0; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<Button*>(buttons_->itemAt(i)->widget()))
            if (b->kind() == Button::Kind::filled && b->isVisible()) main = b;
    if (main && main->isEnabled()) main->click();
}

void DialogFrame::close(NavResult value) {
    nav::pop(this, std::move(value));
}

QSize DialogFrame::sizeHint() const {
    return {options_.width, heightForWidth(options_.width)};
}

int DialogFrame::heightForWidth(int w) const {
    return layout() ? layout()->heightForWidth(w) : 0;
}

}  // namespace tankora
