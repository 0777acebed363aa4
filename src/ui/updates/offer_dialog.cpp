/*
 * Builds the update offer on DialogFrame: a centred frame with an orange update icon, a grey box
 * of version rows, optional notes, a red line when required, and buttons that each close with an
 * Answer. update_rules::isRequired is asked twice: once for the frame's options, before the body
 * exists, to make a required offer non-dismissible, and once in the body, where it decides the red
 * line and whether skip and later appear.
 */
#include "ui/updates/offer_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "core/version.h"
#include "ui/updates/update_texts.h"
#include "widgets/click.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora {
namespace {

// The light grey box of the version rows (radius 12, 12 inside).
class VersionBox : public QWidget {
  public:
    VersionBox() {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(12, 12, 12, 12);
        lay->setSpacing(0);
    }

  protected:
    // Paints a rounded page-colour box behind the rows its layout holds.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::page));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

DialogFrame::Options offerLook(bool required) {
    DialogFrame::Options o;
    o.look = DialogFrame::Look::centred;
    o.icon = icons::system_update_alt;
    o.iconColor = theme::color(theme::accentOrange);
    o.iconBoxSize = 52;
    o.iconSize = 28;
    o.width = 440;
    // A required update cannot be dismissed.
    o.dismissible = !required;
    return o;
}

}  // namespace

OfferDialog::OfferDialog(const UpdateInfo& m, int appBuild, QWidget* parent)
    : DialogFrame(strings::t("upd_available"), offerLook(update_rules::isRequired(m, appBuild)), parent) {
    setObjectName(QStringLiteral("updateOffer"));
    const bool required = update_rules::isRequired(m, appBuild);

    auto* box = new VersionBox;
    // The cast holds because VersionBox's constructor installs a QVBoxLayout.
    auto* rows = static_cast<QVBoxLayout*>(box->layout());
    auto* current =
        new KV(strings::t("upd_current"), QStringLiteral("v") + QString::fromLatin1(version::name()));
    current->setObjectName(QStringLiteral("offerCurrent"));
    rows->addWidget(current);
    auto* latest =
        new KV(strings::t("upd_latest"), QStringLiteral("v") + m.version, true, theme::color(theme::green));
    latest->setObjectName(QStringLiteral("offerLatest"));
    rows->addWidget(latest);
    // A size of zero or less shows no size row.
    if (m.size > 0) {
        auto* size = new KV(strings::t("upd_size"), updates_ui::mb(m.size));
        size->setObjectName(QStringLiteral("offerSize"));
        rows->addWidget(size);
    }
    addWidget(box);

    if (!m.notes.isEmpty()) {
        body()->addSpacing(12);
        auto* head = common::label(strings::t("upd_whats_new"), 13.5, QFont::ExtraBold, theme::ink);
        body()->addWidget(head);
        body()->addSpacing(4);
        auto* notes = common::label(QString(), theme::bodyMedium, {.color = theme::color(theme::muted)});
        notes->setTextFormat(Qt::RichText);
        // The notes are HTML-escaped before newlines become <br>, so text such as "a<b" shows
        // literally inside the rich-text label.
        notes->setText(QStringLiteral("<div style=\"line-height:140%;\">%1</div>")
                           .arg(m.notes.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
        notes->setObjectName(QStringLiteral("offerNotes"));
        body()->addWidget(notes);
    }
    if (required) {
        body()->addSpacing(12);
        common::LabelOptions centred;
        centred.align = Qt::AlignHCenter;
        auto* line = common::label(strings::t("upd_required"), 13.5, QFont::Bold, theme::errorRed, centred);
        line->setObjectName(QStringLiteral("offerRequired"));
        body()->addWidget(line);
    }

    // Buttons go in as skip, later, update; a required offer gets only the update button.
    if (!required) {
        Button* skip = addButton(Button::Kind::text, strings::t("upd_skip"));
        skip->setObjectName(QStringLiteral("offerSkip"));
        common::onClick(skip, this, [this] { close(Answer::skip); });
        Button* later = addButton(Button::Kind::outlined, strings::t("upd_later"));
        later->setObjectName(QStringLiteral("offerLater"));
        common::onClick(later, this, [this] { close(Answer::later); });
    }
    Button* now = addButton(Button::Kind::filled, strings::t("upd_now"), icons::download);
    now->setObjectName(QStringLiteral("offerNow"));
    now->setColor(theme::color(theme::accentOrange));
    now->setMinimumSize(150, 44);
    common::onClick(now, this, [this] { close(Answer::update); });
    // Focus starts on the update button.
    nav::setFirstFocus(now);
}

}  // namespace tankora
