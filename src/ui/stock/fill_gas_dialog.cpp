/*
 * Opens a dialog that fills a target cylinder type with gas from full cylinders of another type.
 * The source list is computed once, and the selected index and count live in a shared Choice that
 * the combo box, the stepper and the save handler all read. After each change a redraw writes the
 * clamped count back into the stepper and shows the kilograms gained. Save runs Repo::fillGas
 * through Repo::run with a uid made when the dialog opened, shows the returned kilograms in a
 * toast and closes the frame. With no sources it shows an error toast and returns null, as it also
 * does when the frame fails to open.
 */
#include "ui/stock/fill_gas_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/stock/stock_figures.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora::stock {

namespace {

constexpr QRgb kPanel = 0xFFF1F2F6;

QString gainText(const CylType& source, int count) {
    // The preview gain: "+", the kilograms fillKg gives for `count` cylinders of `source`
    // formatted by num0, then " kg".
    return QStringLiteral("+") + fmt::num0(fillKg(source, count)) + QStringLiteral(" kg");
}

}  // namespace

QWidget* fillGasDialog(QWidget* ctx, const CylType& target, const QList<CylType>& allTypes) {
    // The combo rows, Choice::source and the save handler all index this one list, so their
    // indices line up.
    const QList<CylType> sources = fillSources(allTypes);
    if (sources.isEmpty()) {
        common::showToast(ctx, strings::t("no_cyl_to_fill"), true);
        return nullptr;
    }
    DialogFrame::Options o;
    o.titleSize = 16;
    o.titleWeight = QFont::Bold;
    auto* frame = new DialogFrame(strings::t("fill_from_cyl") + QStringLiteral(" · ") + target.name, o);
    frame->setObjectName(QStringLiteral("fillDialog"));
    frame->addWidget(common::label(strings::t("fill_help"), theme::bodySmall));

    // The dialog's choice: an index into `sources` and the count.
    struct Choice {
        int source = 0;
        int count = 1;
    };
    // Shared, because the redraw, the signal handlers and the save handler each copy it and must
    // see one state; it lives as long as the last of them.
    auto choice = std::make_shared<Choice>();

    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("sourceCombo"));
    for (const CylType& s : sources)
        combo->addItem(s.name + QStringLiteral(" (") + QString::number(s.fullQty) + u')');
    auto* comboFrame = new FieldFrame(combo);
    comboFrame->setLabel(strings::t("cylinder"));
    comboFrame->setFloating(true);
    comboFrame->setTrailingIcon(icons::arrow_drop_down);
    frame->addWidget(comboFrame);

    auto* stepRow = new QWidget;
    auto* sr = new QHBoxLayout(stepRow);
    sr->setContentsMargins(0, 0, 0, 0);
    common::LabelOptions one;
    one.wrap = false;
    sr->addWidget(common::label(strings::t("how_many"), 13.5, QFont::Bold, theme::navy, one), 1);
    // The stepper starts at 1, matching Choice::count.
    auto* stepper = new QtyStepper(1, 1, QColor::fromRgba(theme::navy), strings::t("how_many"));
    sr->addWidget(stepper);
    frame->addWidget(stepRow);

    auto* gainBox = new QWidget;
    auto* gl = new QHBoxLayout(gainBox);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->addWidget(common::label(strings::t("gas_added"), 14, QFont::Bold, theme::ink, one), 1);
    QLabel* gain = common::label(QString(), 20, QFont::Black, theme::green, one);
    gain->setObjectName(QStringLiteral("gasAdded"));
    gl->addWidget(gain);
    auto* panel =
        new Panel(gainBox, QMargins(14, 12, 14, 12), QMargins(0, 0, 0, 0), QColor::fromRgba(kPanel));
    frame->addWidget(panel);

    TxtField::Options noteOpts;
    noteOpts.capitals = validators::Capitals::sentences;
    auto* note = new TxtField(strings::t("note"), noteOpts);
    note->setObjectName(QStringLiteral("noteField"));
    frame->addWidget(note);

    // Writing the clamped count back into the stepper makes a step past the limit snap back to it.
    auto redraw = [sources, choice, stepper, gain] {
        stepper->setValue(choice->count);
        gain->setText(gainText(sources[choice->source], choice->count));
    };
    QObject::connect(stepper, &QtyStepper::changed, frame, [sources, choice, redraw](int n) {
        // Never more than the chosen type has full.
        choice->count = int(std::clamp<qint64>(n, 1, std::max<qint64>(1, sources[choice->source].fullQty)));
        redraw();
    });
    QObject::connect(combo, &QComboBox::currentIndexChanged, frame,
                     [choice, redraw, n = sources.size()](int i) {
                         // An index outside the list, such as -1 when the combo has no current
                         // item, is ignored.
                         if (i < 0 || i >= n) return;
                         choice->source = i;
                         // The count goes back to 1 so a count chosen for a fuller type cannot
                         // carry over to this one.
                         choice->count = 1;
                         redraw();
                     });
    // Shows the first source's gain before any signal has fired.
    redraw();

    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    // A target without an id is sent as 0.
    const qint64 targetId = target.id.value_or(0);
    // One fill, whichever try of its save stores it.
    const QString uid = Repo::newUid();
    common::onClick(save, frame, [frame, save, sources, choice, note, targetId, uid] {
        // Read at click time and captured by value, so changes made in the dialog after the click
        // do not reach the running save.
        const qint64 sourceId = sources[choice->source].id.value_or(0);
        const qint64 count = choice->count;
        const QString text = note->text();
        common::awaitBusy(frame, save, Repo::run([=] {
                              // A refusal shows as the rule's message alone.
                              try {
                                  return Repo::fillGas(targetId, sourceId, count, text, uid);
                              } catch (const RepoError& e) {
                                  throw std::runtime_error(e.message().toStdString());
                              }
                          }),
                          [frame](double kg) {
                              common::showToast(frame,
                                                QStringLiteral("+") + fmt::num0(kg) + QStringLiteral(" kg"));
                              frame->close(true);
                          });
    });
    if (!frame->open(ctx)) return nullptr;
    // The combo takes focus only after the frame has opened.
    combo->setFocus();
    return frame;
}

}  // namespace tankora::stock
