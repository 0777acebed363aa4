/*
 * Provides the kit's text inputs. FieldFrame hosts a Qt editor stripped of its own look and paints
 * the border, the icons and a caption: the caption sits on the text line while the field is idle
 * and empty, and floats onto the top border otherwise. TxtField wraps a line edit or a plain text
 * edit in a frame, with a message line below it. It applies the field's input filter and length
 * limit, through LineRule for a line edit and by correcting the text after the change for a plain
 * text edit. It also shows validation errors only once the user has edited, and capitalises typed
 * letters through an event filter. NumField and PhoneField are TxtFields with preset options, and
 * validateAll() checks every TxtField in a form. SearchBox and MethodPicker reuse the same editor
 * style and frame look.
 */
#include "widgets/fields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

constexpr double kInputSize = 14.5;  // typed text
constexpr double kLabelSize = 13.5;  // caption inside the frame
constexpr double kFloatSize = 12;    // caption on the border
constexpr double kMessageSize = 12;  // error or helper under the frame
constexpr int kIconSize = 19;
constexpr int kPadH = theme::fieldPaddingH;
constexpr int kPadV = theme::fieldPaddingV;

// Qt's editor inside a frame the kit paints: no frame, fill or padding of its own, the
// theme's text and selection colours (the placeholder follows the text at half strength).
QString bareEditor() {
    // The drop-down width of 0 hides the combo box's own arrow. Callers paint one in its place as
    // a trailing icon, as MethodPicker does.
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit, QComboBox { border: none; background: transparent; padding: 0;"
               " margin: 0; color: %1; selection-background-color: %2; selection-color: %3; }"
               "QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled { color: %4; }"
               "QComboBox::drop-down { border: none; width: 0; }")
        .arg(theme::css(theme::ink), theme::css(theme::navy), theme::css(theme::white),
             theme::css(theme::muted));
}

int lineHeight() {
    // This one height sizes both the frame's fixed height and the editor's text row, which keeps
    // the two consistent.
    return QFontMetrics(paint::font(kInputSize, QFont::Normal)).height() + 2;
}

// `text` cut to at most `max` UTF-16 units without keeping half of a character made of
// two (an emoji): the half would be stored as a replacement mark.
QString cutWhole(const QString& text, int max) {
    // Example: "ab😀" is 4 units (a, b, high half, low half). With max 3, unit 2 is a high half, so
    // n drops to 2 and the result is "ab". With max 0 the result is empty.
    if (text.size() <= max) return text;
    int n = max;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// The input rule of a single-line field: the field's filter first, then its length, so
// a pasted text loses its refused characters before it is cut ("+92 (300) 123-4567"
// keeps all its digits). A full field refuses more; nothing is cut inside a character.
// Holds the length itself: the line edit's own limit would cut a paste before the
// filter sees it.
class LineRule : public QValidator {
  public:
    LineRule(std::optional<validators::InputFilter::Kind> kind, int max, std::function<QString()> previous,
             QObject* parent)
        : QValidator(parent), kind_(kind), max_(max), previous_(std::move(previous)) {}

    State validate(QString& input, int& pos) const override {
        // `previous_` returns TxtField's lastText_, which is the text as it stood after the last
        // accepted change.
        const QString before = previous_();
        // An unchanged text is accepted as it is, so re-validating existing text never trims it.
        if (input == before) return Acceptable;
        QString kept = input;
        int at = pos;
        if (kind_) {
            // The full-field rule needs the text before the edit, which Qt does not hand in.
            if (validators::InputFilter::filter(*kind_, before, input) == before) return Invalid;
            // This strips the refused characters from `kept` and moves `at` along with them.
            validators::InputFilter(*kind_).validate(kept, at);
        }
        if (kept.size() > max_) {
            // Example with max_ 5: if before is "abc" and a paste makes "abcdefg", the text is cut
            // to "abcde". If before is already "abcde", the edit is refused outright.
            if (before.size() >= max_) return Invalid;
            kept = cutWhole(kept, max_);
        }
        input = kept;
        // The cursor is clamped so it never points past the text that was cut.
        pos = std::min<int>(at, int(kept.size()));
        return Acceptable;
    }

  private:
    std::optional<validators::InputFilter::Kind> kind_;
    int max_;
    std::function<QString()> previous_;
};

}  // namespace

QString common::requiredValidator(const QString& text) {
    // Text made only of whitespace counts as empty.
    return text.trimmed().isEmpty() ? strings::t("required") : QString();
}

// ---- FieldFrame ------------------------------------------------------------

FieldFrame::FieldFrame(QWidget* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    // The frame takes ownership of the editor and removes the editor's own frame and fill, because
    // the frame paints them instead.
    setObjectName(QStringLiteral("fieldFrame"));
    editor_->setParent(this);
    editor_->setStyleSheet(bareEditor());
    editor_->setFont(paint::font(kInputSize, QFont::Normal));
    prefixLabel_ = new QLabel(this);
    prefixLabel_->setFont(paint::font(kInputSize, QFont::Normal));
    paint::textColor(prefixLabel_, theme::color(theme::muted));
    prefixLabel_->hide();
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The kTopRoom band above the bordered box is where a floated caption sits across the top
    // border.
    setFixedHeight(kTopRoom + 2 * kPadV + lineHeight());
}

void FieldFrame::setLabel(const QString& label) {
    label_ = label;
    update();
}
void FieldFrame::setIcon(icons::Icon icon) {
    icon_ = icon;
    relayout();
}
void FieldFrame::setTrailingIcon(icons::Icon icon) {
    trailing_ = icon;
    relayout();
}
void FieldFrame::setPrefix(const QString& prefix) {
    prefix_ = prefix;
    prefixLabel_->setText(prefix);
    relayout();
}
void FieldFrame::setError(bool on) {
    error_ = on;
    update();
}
void FieldFrame::setFloating(bool on) {
    if (floating_ == on) return;
    floating_ = on;
    relayout();
}
void FieldFrame::setFocused(bool on) {
    focused_ = on;
    update();
}

void FieldFrame::relayout() {
    // With a leading icon, the text starts kIconSize + 10 (that is, 29) further right.
    int x = kPadH + (icon_ != icons::none ? kIconSize + 10 : 0);
    const int top = kTopRoom + kPadV;
    const int h = height() - kTopRoom - 2 * kPadV;
    // The prefix shows with the typed text only (an idle empty field shows its caption).
    const bool showPrefix = !prefix_.isEmpty() && floating_;
    prefixLabel_->setVisible(showPrefix);
    if (showPrefix) {
        const int pw = int(std::ceil(paint::textWidth(prefix_, prefixLabel_->font())));
        prefixLabel_->setGeometry(x, top, pw, std::min(h, lineHeight()));
        x += pw;
    }
    const int right = kPadH + (trailing_ != icons::none ? kIconSize + 6 : 0);
    // The editor is never narrower than 10, even when the frame is tiny. Example: a frame 200 wide
    // with no icons and no prefix gives an editor 200 − 2·kPadH wide.
    editor_->setGeometry(x, top, std::max(10, width() - x - right), h);
    update();
}

void FieldFrame::resizeEvent(QResizeEvent*) {
    relayout();
}

void FieldFrame::mousePressEvent(QMouseEvent* e) {
    // A click anywhere on the frame (padding, icon or caption) focuses the editor. Accepting the
    // event keeps it from reaching the parent.
    editor_->setFocus(Qt::MouseFocusReason);
    e->accept();
}

void FieldFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box starts below kTopRoom, which leaves the band above it for the floated caption.
    const QRectF box = QRectF(0, kTopRoom, width(), height() - kTopRoom);
    // An error wins over focus for both the colour and the width of the border.
    const QColor borderColor = error_     ? theme::color(theme::errorRed)
                               : focused_ ? theme::color(theme::navy)
                                          : theme::color(theme::fieldBorder);
    const double bw = error_     ? theme::fieldErrorBorderWidth
                      : focused_ ? theme::fieldFocusBorderWidth
                                 : theme::fieldBorderWidth;
    p.setPen(QPen(borderColor, bw));
    p.setBrush(isEnabled() ? QColor(Qt::white) : theme::color(theme::page));
    // The box is inset by half the pen width, so the whole stroke stays inside the widget.
    p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), theme::fieldRadius, theme::fieldRadius);

    if (icon_ != icons::none) {
        const QRectF ib(kPadH, kTopRoom + kPadV, kIconSize, lineHeight());
        icons::paint(p, ib, icon_, focused_ ? theme::color(theme::navy) : theme::color(theme::muted),
                     kIconSize);
    }
    if (trailing_ != icons::none) {
        // The trailing icon is centred across the full height of the box rather than on the text
        // row.
        const QRectF tb(width() - kPadH - kIconSize - 2, kTopRoom, kIconSize + 4, height() - kTopRoom);
        icons::paint(p, tb, trailing_, theme::color(theme::muted), kIconSize + 3);
    }
    if (label_.isEmpty()) return;
    if (floating_) {
        // A floated caption keeps the theme's navy semi-bold, focused or not.
        const QFont f = paint::font(kFloatSize, QFont::DemiBold);
        // Whole pixels rounded up: a truncated width would cut the caption's last letter.
        const double w = std::ceil(paint::textWidth(label_, f)) + 1;
        // A band 2·kTopRoom high starting at 0 is centred on y = kTopRoom, the top border. The
        // caption starts at 12 and is capped so that 12 stays free at the right.
        const QRectF lb(12, 0, std::min(w, width() - 24.0), 2.0 * kTopRoom);
        // A gap in the border behind the caption.
        p.fillRect(lb.adjusted(-4, 0, 4, 0), Qt::white);
        const QColor c = error_ ? theme::color(theme::errorRed) : theme::color(theme::navy);
        p.setFont(f);
        p.setPen(c);
        p.drawText(lb, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(label_, Qt::ElideRight, int(lb.width())));
    } else {
        const QFont f = paint::font(kLabelSize, QFont::Normal);
        // The unfloated caption takes the editor's first text line, where it stands in for a
        // placeholder.
        const QRectF lb(editor_->x(), kTopRoom + kPadV, width() - editor_->x() - kPadH, lineHeight());
        p.setFont(f);
        p.setPen(error_ ? theme::color(theme::errorRed) : theme::color(theme::muted));
        p.drawText(lb, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(label_, Qt::ElideRight, int(lb.width())));
    }
}

// ---- TxtField ------------------------------------------------------------------

TxtField::TxtField(const QString& label, Options options, QWidget* parent) : QWidget(parent), opts_(options) {
    setObjectName(QStringLiteral("txtField"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    QWidget* editor = nullptr;
    // A maxLines of 0 or 1 gives a single-line QLineEdit; any higher value gives a QPlainTextEdit.
    if (opts_.maxLines <= 1) {
        line_ = new QLineEdit;
        line_->setInputMethodHints(opts_.hints);
        // 32767 is QLineEdit's own default maximum length. A filter with a shorter maximum lowers
        // the limit further.
        int limit = opts_.maxLength > 0 ? opts_.maxLength : 32767;
        if (opts_.filter) limit = std::min(limit, validators::InputFilter::maxLengthOf(*opts_.filter));
        // The line edit is the rule's parent, so the rule is deleted together with it.
        line_->setValidator(new LineRule(
            opts_.filter, limit, [this] { return lastText_; }, line_));
        // textEdited fires only for user edits. textChanged is acted on only during setText(), so
        // a user edit is never reported twice.
        connect(line_, &QLineEdit::textEdited, this, [this] { onChanged(true); });
        connect(line_, &QLineEdit::textChanged, this, [this] {
            if (settingText_) onChanged(false);
        });
        connect(line_, &QLineEdit::returnPressed, this, &TxtField::submitted);
        editor = line_;
    } else {
        area_ = new QPlainTextEdit;
        area_->setInputMethodHints(opts_.hints);
        area_->setTabChangesFocus(true);
        area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area_->document()->setDocumentMargin(0);
        connect(area_, &QPlainTextEdit::textChanged, this, [this] {
            // Plain text edits have no validator: apply the input rule after the fact, to
            // what the user typed or pasted. Text set by code is taken as it is, as a
            // line edit's setText() bypasses its validator.
            QString now = area_->toPlainText();
            QString kept = now;
            if (!settingText_) {
                if (opts_.filter) kept = validators::InputFilter::filter(*opts_.filter, lastText_, kept);
                if (opts_.maxLength > 0) kept = cutWhole(kept, opts_.maxLength);
            }
            if (kept != now) {
                const bool was = settingText_;
                // setPlainText() re-enters this handler. Because settingText_ is set, the nested
                // call does not filter again.
                settingText_ = true;
                // The cursor is clamped to the corrected length and restored after the rewrite,
                // which would otherwise move it.
                const int cursor = std::min<int>(area_->textCursor().position(), int(kept.size()));
                area_->setPlainText(kept);
                QTextCursor c = area_->textCursor();
                c.setPosition(cursor);
                area_->setTextCursor(c);
                settingText_ = was;
            }
            // After a rewrite, the nested call has already updated lastText_, so the outer call
            // stops here.
            if (kept == lastText_ && !settingText_) return;
            onChanged(!settingText_);
        });
        editor = area_;
    }
    // The filter on the editor drives the frame's focus border, the floating caption and automatic
    // capitals.
    editor->installEventFilter(this);
    frame_ = new FieldFrame(editor, this);
    frame_->setLabel(label);
    frame_->setIcon(opts_.icon);
    frame_->setPrefix(opts_.prefix);
    lay->addWidget(frame_);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setFont(paint::font(kMessageSize, QFont::Normal));
    message_->setContentsMargins(12, 0, 12, 0);
    lay->addWidget(message_);
    // Only a multi-line field changes its height to fit its lines.
    if (area_) fitLines();
    showMessage();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QWidget* TxtField::editor() const {
    return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(area_);
}

QString TxtField::text() const {
    return line_ ? line_->text() : area_->toPlainText();
}

void TxtField::setText(const QString& text) {
    // The flag makes the change signals treat this text as coming from code: the field is not
    // marked touched and edited() is not emitted. The flag is cleared before lastText_ is read
    // back.
    settingText_ = true;
    if (line_) {
        line_->setText(text);
    } else {
        area_->setPlainText(text);
    }
    settingText_ = false;
    lastText_ = this->text();
    refresh();
}

void TxtField::setLabel(const QString& label) {
    frame_->setLabel(label);
}
QString TxtField::label() const {
    return frame_->label();
}

void TxtField::setValidator(Validator v) {
    opts_.validator = std::move(v);
    // An untouched field gets no error from a new validator until the user edits it or validate()
    // is called.
    if (touched_) validate();
}

void TxtField::setHelper(const QString& helper) {
    opts_.helper = helper;
    showMessage();
}

void TxtField::setPrefix(const QString& prefix) {
    frame_->setPrefix(prefix);
}

void TxtField::setHint(const QString& hint) {
    hint_ = hint;
    refresh();
}

bool TxtField::validate() {
    // This runs whether or not the field is touched, so validateAll() can show errors on fields
    // the user never edited.
    error_ = opts_.validator ? opts_.validator(text()) : QString();
    showMessage();
    return error_.isEmpty();
}

void TxtField::onChanged(bool byUser) {
    lastText_ = text();
    if (byUser) touched_ = true;
    // Text set by code before the first user edit produces no error message.
    if (touched_ && opts_.validator) {
        error_ = opts_.validator(lastText_);
        showMessage();
    }
    refresh();
    emit textChanged(lastText_);
    if (byUser) emit edited(lastText_);
}

void TxtField::refresh() {
    const bool floating = editor()->hasFocus() || !text().isEmpty();
    frame_->setFloating(floating);
    // The hint appears as the editor's placeholder only while the caption floats. Otherwise the
    // caption itself occupies that line.
    const QString shown = floating ? hint_ : QString();
    // The placeholder is set only when it differs from the current one.
    if (line_ && line_->placeholderText() != shown) line_->setPlaceholderText(shown);
    if (area_ && area_->placeholderText() != shown) area_->setPlaceholderText(shown);
}

void TxtField::showMessage() {
    const bool err = !error_.isEmpty();
    frame_->setError(err);
    // An error takes the place of the helper text. With neither one, the label is hidden so it
    // takes up no space.
    const QString shown = err ? error_ : opts_.helper;
    message_->setText(shown);
    paint::textColor(message_, theme::color(err ? theme::errorRed : theme::muted));
    message_->setVisible(!shown.isEmpty());
}

void TxtField::fitLines() {
    if (!area_) return;
    // As tall as its lines from the start, so the field reads as one for an address or
    // a note; more text than that scrolls inside it.
    const int h = opts_.maxLines * QFontMetrics(area_->font()).lineSpacing() + 4;
    if (frame_->height() != FieldFrame::kTopRoom + 2 * kPadV + h)
        frame_->setFixedHeight(FieldFrame::kTopRoom + 2 * kPadV + h);
}

bool TxtField::eventFilter(QObject* o, QEvent* e) {
    if (o == editor()) {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            frame_->setFocused(e->type() == QEvent::FocusIn);
            refresh();
        }
        // Shift is left out of the modifier mask, so only Ctrl, Alt and Meta combinations are
        // passed through unchanged.
        if (e->type() == QEvent::KeyPress && opts_.capitals != validators::Capitals::none) {
            auto* k = static_cast<QKeyEvent*>(e);
            const QString typed = k->text();
            const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (plain && typed.size() == 1 && typed[0].isLower()) {
                // What lies left of the typed letter: the text before the cursor, or
                // before the selection it replaces.
                qsizetype at = 0;
                QString text;
                if (line_) {
                    text = line_->text();
                    at = line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
                } else {
                    text = area_->toPlainText();
                    at = area_->textCursor().selectionStart();
                }
                // startsCapital judges only the text left of the insertion point.
                if (validators::startsCapital(opts_.capitals, QStringView(text).left(at))) {
                    // The editor gets the capital as if typed, so its own filter and undo apply.
                    QKeyEvent upper(k->type(), k->key(), k->modifiers(), typed.toUpper(), k->isAutoRepeat(),
                                    ushort(k->count()));
                    // The re-sent event passes through this filter again, but its text is now
                    // upper case and fails the isLower() test, so it does not loop. The original
                    // key is then swallowed.
                    QCoreApplication::sendEvent(o, &upper);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void TxtField::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (opts_.autofocus && !focusedOnce_) {
        focusedOnce_ = true;
        // Not once its dialog has closed again (hidden, it is about to go).
        QTimer::singleShot(0, editor(), [ed = editor()] {
            if (ed->isVisible()) ed->setFocus(Qt::OtherFocusReason);
        });
    }
}

// ---- NumField, PhoneField ------------------------------------------------------

namespace {
TxtField::Options numOptions(const NumField::NumOptions& n) {
    TxtField::Options o;
    // An integer field gets the integer filter and a digits-only keyboard hint. Any other field
    // gets the decimal filter and a formatted-number hint.
    o.filter = n.integer ? validators::InputFilter::Kind::integer : validators::InputFilter::Kind::decimal;
    o.hints = n.integer ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly;
    o.prefix = n.prefix;
    o.helper = n.helper;
    o.validator = n.validator;
    o.autofocus = n.autofocus;
    return o;
}

TxtField::Options phoneOptions(bool required) {
    TxtField::Options o;
    o.icon = icons::phone;
    o.filter = validators::InputFilter::Kind::phone;
    o.hints = Qt::ImhDialableCharactersOnly;
    // `required` is captured by value, so each PhoneField keeps its own setting.
    o.validator = [required](const QString& v) { return validators::phoneValidator(v, required); };
    return o;
}
}  // namespace

NumField::NumField(const QString& label, NumOptions options, QWidget* parent)
    : TxtField(label, numOptions(options), parent), integer_(options.integer) {
    setObjectName(QStringLiteral("numField"));
}

double NumField::value() const {
    // The number is parsed from the shown text on every call, so a prefix or hint never affects
    // the value.
    return fmt::parseNum(text());
}

PhoneField::PhoneField(bool required, QWidget* parent)
    : TxtField(strings::t("phone") + (required ? QStringLiteral(" *") : QString()), phoneOptions(required),
               parent) {
    setObjectName(QStringLiteral("phoneField"));
}

bool validateAll(QWidget* form) {
    bool ok = true;
    // Every field is validated without stopping at the first failure, so all errors show at once.
    // findChildren searches the whole widget tree below `form` by default.
    for (TxtField* f : form->findChildren<TxtField*>())
        if (!f->validate()) ok = false;
    return ok;
}

// ---- SearchBox ----------------------------------------------------------------

SearchBox::SearchBox(const QString& hint, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchBox"));
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(hint);
    edit_->setStyleSheet(bareEditor());
    edit_->setFont(paint::font(kInputSize, QFont::Normal));
    edit_->setInputMethodHints(Qt::ImhNoPredictiveText);
    // A screen that lets the whole box take the focus (a click on its icon, Tab) means its
    // editor: the box itself would be a stop where typing and Down did nothing.
    setFocusProxy(edit_);
    auto* lay = new QHBoxLayout(this);
    // The left margin of 12 + 20 + 8 = 40 matches the search icon painted at x 12, 20 wide, plus
    // an 8 gap.
    lay->setContentsMargins(12 + 20 + 8, 0, 12, 0);
    lay->addWidget(edit_);
    // This fires for text set by code as well as for typing.
    connect(edit_, &QLineEdit::textChanged, this, &SearchBox::changed);
    setCursor(Qt::IBeamCursor);
}

QString SearchBox::text() const {
    return edit_->text();
}

void SearchBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focus = edit_->hasFocus();
    // An unfocused box uses a fixed border width of 1 rather than the theme's idle field border
    // width.
    const double bw = focus ? theme::fieldFocusBorderWidth : 1;
    p.setPen(QPen(theme::color(focus ? theme::navy : theme::fieldBorder), bw));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), theme::fieldRadius,
                      theme::fieldRadius);
    icons::paint(p, QRectF(12, 0, 20, height()), icons::search, theme::color(theme::muted), 20);
}

// ---- MethodPicker ---------------------------------------------------------------

const QStringList& MethodPicker::codes() {
    // The list order sets the order of the menu entries. Index 0, "cash", is the fallback choice.
    static const QStringList list = {QStringLiteral("cash"), QStringLiteral("bank"),
                                     QStringLiteral("jazzcash"), QStringLiteral("easypaisa"),
                                     QStringLiteral("cheque")};
    return list;
}

MethodPicker::MethodPicker(const QString& value, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("methodPicker"));
    combo_ = new QComboBox;
    for (const QString& c : codes()) combo_->addItem(fmt::methodLabel(c), c);
    combo_->setCursor(Qt::PointingHandCursor);
    combo_->installEventFilter(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    frame_ = new FieldFrame(combo_, this);
    // The open list, which only a style sheet reaches: white with a line border.
    combo_->setStyleSheet(bareEditor() +
                          QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2;"
                                         " border: 1px solid %3; selection-background-color: %4;"
                                         " selection-color: %2; outline: 0; }")
                              .arg(theme::css(theme::white), theme::css(theme::ink), theme::css(theme::line),
                                   theme::css(theme::hover)));
    frame_->setLabel(strings::t("payment_method"));
    // The caption always floats, because the combo box always shows a choice.
    frame_->setFloating(true);
    frame_->setTrailingIcon(icons::arrow_drop_down);
    frame_->setCursor(Qt::PointingHandCursor);
    lay->addWidget(frame_);
    setValue(value);
    // Qt emits activated only for user picks, so setValue() never emits changed. A pick with no
    // code reports "cash".
    connect(combo_, &QComboBox::activated, this, [this](int i) {
        const QString code = i >= 0 ? combo_->itemData(i).toString() : QString();
        emit changed(code.isEmpty() ? QStringLiteral("cash") : code);
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MethodPicker::setValue(const QString& code) {
    const int i = combo_->findData(code);
    // An unknown or empty code selects index 0.
    combo_->setCurrentIndex(i >= 0 ? i : 0);
}

QString MethodPicker::value() const {
    return combo_->currentData().toString();
}

bool MethodPicker::eventFilter(QObject* o, QEvent* e) {
    // Only focus events are taken from the combo box, to drive the frame's focus border. Every
    // event then goes on to the combo box as usual.
    if (o == combo_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        frame_->setFocused(e->type() == QEvent::FocusIn);
    return QWidget::eventFilter(o, e);
}

}  // namespace tankora
