#include "widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "widgets/button.h"
#include "widgets/fields.h"
#include "widgets/paint_util.h"

namespace tankora::common {
namespace {

// A square that paints one icon.
class IconMark : public QWidget {
  public:
    IconMark(icons::Icon icon, QColor color, int size, QWidget* parent = nullptr)
        : QWidget(parent), icon_(icon), color_(color), size_(size) {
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

QLabel* textLabel(const QString& text, double size, int weight, QRgb color, Qt::Alignment align) {
    auto* l = new QLabel(text);
    l->setFont(paint::font(size, weight));
    paint::textColor(l, QColor::fromRgba(color));
    l->setAlignment(align);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Content of a dialog: a fixed preferred width inside the 420..560 range, so the
// frame never hugs a short title.
class DialogBody : public QWidget {
  public:
    explicit DialogBody(int width) : width_(width) { setAttribute(Qt::WA_StyledBackground, false); }
    QSize sizeHint() const override { return {width_, heightForWidth(width_)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout() ? layout()->heightForWidth(w) : 0; }

  private:
    int width_;
};

Navigator* dialogNavigator(QWidget* ctx) {
    Navigator* n = ctx ? Navigator::root(ctx) : nullptr;
    if (!n) qWarning("dialogs: the caller is not inside a navigator");
    return n;
}

}  // namespace

Navigator::ModalOptions dialogPlacement() {
    Navigator::ModalOptions o;
    o.marginX = 40;
    o.marginY = 32;
    o.minWidth = 420;
    o.maxWidth = 560;
    o.radius = theme::dialogRadius;
    return o;
}

Navigator::ModalOptions sheetPlacement() {
    Navigator::ModalOptions o;
    o.marginX = 32;
    o.marginY = 32;
    o.maxWidth = 560;
    o.maxHeightFactor = 0.86;
    o.radius = theme::dialogRadius;
    return o;
}

QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message, const ConfirmOptions& o,
                       std::function<void(bool)> onAnswer) {
    Navigator* nav = dialogNavigator(ctx);
    if (!nav) {
        if (onAnswer) onAnswer(false);
        return nullptr;
    }
    auto* body = new DialogBody(440);
    body->setObjectName(QStringLiteral("confirmDialog"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(24, 24, 24, 20);
    lay->setSpacing(0);

    const QRgb tone = o.danger ? theme::errorRed : theme::navy;
    auto* mark = new IconMark(o.danger ? icons::warning_amber : icons::help_outline, theme::color(tone), 32);
    mark->setObjectName(QStringLiteral("dialogIcon"));
    lay->addWidget(mark, 0, Qt::AlignHCenter);
    lay->addSpacing(12);
    auto* titleLabel = textLabel(title, 17, QFont::ExtraBold, theme::ink, Qt::AlignHCenter);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    lay->addWidget(titleLabel);
    lay->addSpacing(8);
    auto* msg = new QLabel;
    msg->setObjectName(QStringLiteral("dialogMessage"));
    msg->setTextFormat(Qt::RichText);
    msg->setWordWrap(true);
    msg->setAlignment(Qt::AlignHCenter);
    msg->setFont(paint::font(14, QFont::Normal));
    msg->setText(QStringLiteral("<div style=\"line-height:135%;\">%1</div>")
                     .arg(message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    paint::textColor(msg, theme::color(theme::muted));
    msg->setProperty("plainText", message);
    lay->addWidget(msg);
    lay->addSpacing(22);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    Button* cancel = nullptr;
    if (o.cancel) {
        cancel = new Button(Button::Kind::outlined, strings::t("cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setColor(theme::color(theme::ink));
        cancel->setBorderColor(theme::color(theme::line));
        cancel->setMinimumSize(110, 44);
        row->addWidget(cancel);
    }
    const QString okText = o.okText.isEmpty() ? strings::t("ok") : o.okText;
    icons::Icon okIcon = o.okIcon;
    if (okIcon == icons::none)
        okIcon = o.danger && okText == strings::t("delete") ? icons::delete_outline : icons::check;
    auto* ok = new Button(Button::Kind::filled, okText, okIcon);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setColor(theme::color(tone));
    ok->setMinimumSize(110, 44);
    row->addWidget(ok);
    row->addStretch();
    lay->addLayout(row);

    nav->pushModal(
        body, dialogPlacement(),
        [onAnswer = std::move(onAnswer)](const NavResult& r) {
            if (onAnswer) onAnswer(nav::as<bool>(r).value_or(false));
        },
        ctx);
    QObject::connect(ok, &QAbstractButton::clicked, body, [body] { nav::pop(body, true); });
    if (cancel) QObject::connect(cancel, &QAbstractButton::clicked, body, [body] { nav::pop(body, false); });
    ok->setFocus(Qt::OtherFocusReason);
    return body;
}

QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message,
                       std::function<void(bool)> onAnswer) {
    return confirmDialog(ctx, title, message, ConfirmOptions{}, std::move(onAnswer));
}

QWidget* promptNumber(QWidget* ctx, const QString& title, double initial, const PromptOptions& o,
                      std::function<void(std::optional<double>)> onResult) {
    Navigator* nav = dialogNavigator(ctx);
    if (!nav) {
        if (onResult) onResult(std::nullopt);
        return nullptr;
    }
    auto* body = new DialogBody(420);
    body->setObjectName(QStringLiteral("promptNumber"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(24, 22, 24, 20);
    lay->setSpacing(0);
    auto* titleLabel = textLabel(title, 16, QFont::Bold, theme::ink, Qt::AlignLeft);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    lay->addWidget(titleLabel);
    lay->addSpacing(16);
    NumField::NumOptions no;
    no.integer = o.integer;
    no.helper = o.helper;
    auto* field = new NumField(title, no);
    field->setObjectName(QStringLiteral("promptField"));
    field->setText(fmt::numInput(initial));
    lay->addWidget(field);
    lay->addSpacing(20);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    auto* cancel = new Button(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setMinimumWidth(90);
    auto* ok = new Button(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setMinimumWidth(90);
    row->addWidget(cancel);
    row->addWidget(ok);
    lay->addLayout(row);

    nav->pushModal(
        body, dialogPlacement(),
        [onResult = std::move(onResult)](const NavResult& r) {
            if (onResult) onResult(nav::as<double>(r));
        },
        ctx);
    const auto confirm = [body, field] { nav::pop(body, fmt::parseNum(field->text())); };
    QObject::connect(ok, &QAbstractButton::clicked, body, confirm);
    QObject::connect(field, &TxtField::submitted, body, confirm);
    QObject::connect(cancel, &QAbstractButton::clicked, body, [body] { nav::pop(body); });
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    field->lineEdit()->selectAll();
    return body;
}

QWidget* promptNumber(QWidget* ctx, const QString& title, double initial,
                      std::function<void(std::optional<double>)> onResult) {
    return promptNumber(ctx, title, initial, PromptOptions{}, std::move(onResult));
}

QWidget* showAppSheet(QWidget* content, QWidget* ctx, ResultFn onResult) {
    Navigator* nav = dialogNavigator(ctx);
    if (!nav) {
        delete content;
        if (onResult) onResult({});
        return nullptr;
    }
    nav->pushModal(content, sheetPlacement(), std::move(onResult), ctx);
    return content;
}

}  // namespace tankora::common
