/*
 * Builds the export button's drop-down menu and carries one export from loading rows to a toast. A
 * press builds a fresh, self-deleting QMenu of caption and entry actions; each entry's data string
 * ("view:csv", "all:xlsx" and so on) is split by the menu's triggered handler into the scope and
 * format that run() takes. run() chains the source loader, the empty-rows check and
 * exporter::saveTable through futures continued on the button's thread, and counts the export in
 * running_ until its last step has shown the outcome. Files are chosen through a SaveTarget: the
 * button's own if set, else a process-wide default that starts as the save-file dialog.
 */
#include "ui/export_ui.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QStandardPaths>
#include <QWidgetAction>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/toast.h"

namespace tankora {

namespace {

constexpr int kMenuOffset = 4;  // the menu's top edge below the button
constexpr int kCaptionHeight = 30;
constexpr int kEntryHeight = 48;
constexpr int kEntryIcon = 19;
constexpr int kEntryGap = 10;
constexpr icons::Icon kGrid = 0xe3ec;  // grid_on

// The target shared by every button that has none of its own. It is a function-local static, so it
// is built on first use, and setDefaultSaveTarget assigns through the returned reference.
std::shared_ptr<exporter::SaveTarget>& defaultTarget() {
    static std::shared_ptr<exporter::SaveTarget> target = std::make_shared<FileDialogTarget>();
    return target;
}

// A selectable menu entry: icon, gap, semi-bold label; a click triggers its action.
class EntryRow : public QWidget {
  public:
    // The row keeps the action only to compare it with the menu's active action and to trigger it;
    // addEntry parents that action to the menu.
    EntryRow(QAction* action, icons::Icon icon, const QString& label, QWidget* parent)
        : QWidget(parent), action_(action) {
        setFixedHeight(kEntryHeight);
        setMinimumWidth(160);
        setMouseTracking(true);
        // Hover and mouse tracking deliver the enter and leave events that repaint the highlight
        // as the pointer moves.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 24, 0);
        row->setSpacing(kEntryGap);
        auto* glyph = new QLabel(this);
        glyph->setPixmap(icons::pixmap(icon, kEntryIcon, theme::color(theme::navy)));
        glyph->setFixedSize(kEntryIcon, kEntryIcon);
        auto* text = new QLabel(label, this);
        text->setObjectName(QStringLiteral("label"));
        QFont f = text->font();
        f.setWeight(QFont::DemiBold);
        text->setFont(f);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, theme::color(theme::ink));
        text->setPalette(pal);
        row->addWidget(glyph);
        row->addWidget(text, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Lit under the mouse and when the keyboard has moved onto the entry.
        const auto* menu = qobject_cast<QMenu*>(parentWidget());
        // addEntry builds the row with the menu as its parent; where the parent is not a QMenu,
        // only the mouse lights the row.
        if (!underMouse() && !(menu && menu->activeAction() == action_)) return;
        QPainter p(this);
        p.fillRect(rect(), theme::color(theme::hover));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press that is dragged off the row and released outside it does nothing.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        // Close first: the export outlives the menu.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget())) menu->close();
        // Firing the action leads to openMenu's triggered handler, which reads the action's data
        // and starts run().
        action_->trigger();
    }

  private:
    QAction* action_;
};

// A caption is a disabled widget action with no data, so the triggered handler drops it on its
// empty value. Its text is shown upper-cased.
void addCaption(QMenu* menu, const QString& text) {
    auto* action = new QWidgetAction(menu);
    auto* label = new QLabel(text.toUpper(), menu);
    label->setObjectName(QStringLiteral("caption"));
    label->setFixedHeight(kCaptionHeight);
    label->setContentsMargins(16, 0, 16, 0);
    QFont f = label->font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme::color(theme::muted));
    label->setPalette(pal);
    action->setDefaultWidget(label);
    action->setEnabled(false);  // a caption is not selectable
    menu->addAction(action);
}

// The value has the form "scope:format"; the label is set on the action as well as on the row.
void addEntry(QMenu* menu, const QString& value, icons::Icon icon, const QString& label) {
    auto* action = new QWidgetAction(menu);
    action->setData(value);
    action->setText(label);
    action->setDefaultWidget(new EntryRow(action, icon, label, menu));
    menu->addAction(action);
}

}  // namespace

// ---- Save-file dialog -----------------------------------------------------------

QFuture<QString> FileDialogTarget::choosePath(QObject* context, const QString& name,
                                              const QString& extension) {
    // The dialog belongs to the context's window when the context is a widget, and to no window
    // otherwise.
    auto* owner = qobject_cast<QWidget*>(context);
    auto* dialog = new QFileDialog(owner ? owner->window() : nullptr, name);
    // The dialog frees itself once closed, and the handlers connected with it as context go with
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // One entry for every file; the default suffix supplies the extension.
    dialog->setNameFilter(strings::t("all_files") + QStringLiteral(" (*.*)"));
    dialog->setDefaultSuffix(extension);
    // Start where people keep their files, not in the program's working folder
    // (often one the user cannot write to).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) dialog->setDirectory(documents);
    dialog->selectFile(name);

    // The promise lives as long as the dialog's connections: a dialog closed with
    // its window ends the future cancelled, so nothing waits for ever.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    // Only the first handler to run settles the promise; any later signal from the same dialog is
    // ignored.
    auto done = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [promise, done](const QString& file) {
        if (*done) return;
        *done = true;
        promise->addResult(file);
        promise->finish();
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [promise, done] {
        if (*done) return;
        *done = true;
        // An empty path stands for a cancelled choice.
        promise->addResult(QString());
        promise->finish();
    });
    QFuture<QString> future = promise->future();
    // open() does not block, so the future is returned before the user has chosen.
    dialog->open();
    return future;
}

// ---- The button -------------------------------------------------------------------

ExportButton::ExportButton(QWidget* parent)
    : Button(Kind::outlined, strings::t("export"), icons::download, parent) {
    setObjectName(QStringLiteral("exportButton"));
    setGlyphSize(18);
    setMinHeight(40);
    setBackground(Qt::white);
    connect(this, &QAbstractButton::clicked, this, &ExportButton::openMenu);
}

void ExportButton::setDefaultSaveTarget(std::shared_ptr<exporter::SaveTarget> target) {
    // Passing null restores the save-file dialog, so the default target is never null.
    defaultTarget() = target ? std::move(target) : std::make_shared<FileDialogTarget>();
}

std::shared_ptr<exporter::SaveTarget> ExportButton::target() const {
    return target_ ? target_ : defaultTarget();
}

void ExportButton::openMenu() {
    // Only one menu at a time: one still open is closed and deletes itself, and menu_, being a
    // QPointer, then reads null.
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString csv = QStringLiteral("CSV");
    const QString excel = QStringLiteral("Excel");
    // Without a second loader the single group takes the all-records caption, although its entries
    // run the "view" scope.
    addCaption(menu, strings::t(hasAll_ ? "export_view" : "export_all"));
    addEntry(menu, QStringLiteral("view:csv"), icons::description, csv);
    addEntry(menu, QStringLiteral("view:xlsx"), kGrid, excel);
    if (hasAll_) {
        menu->addSeparator();
        addCaption(menu, strings::t("export_all"));
        addEntry(menu, QStringLiteral("all:csv"), icons::description, csv);
        addEntry(menu, QStringLiteral("all:xlsx"), kGrid, excel);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        const QString value = action->data().toString();
        if (value.isEmpty()) return;
        const QStringList parts = value.split(QLatin1Char(':'));
        // For example "view:xlsx" becomes run("view", true); any format other than "xlsx" means
        // CSV.
        run(parts.value(0), parts.value(1) == QLatin1String("xlsx"));
    });
    // The entries paint their own highlight; repaint them when the active one moves.
    connect(menu, &QMenu::hovered, menu, [menu] {
        for (QAction* a : menu->actions())
            if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget())
                w->defaultWidget()->update();
    });
    menu_ = menu;
    common::popupUnder(menu, this, kMenuOffset);
}

QFuture<void> ExportButton::run(const QString& scope, bool xlsx) {
    // running_ goes back down only in the last continuation below, once the outcome has been
    // shown.
    ++running_;
    QFuture<exporter::Table> loaded;
    try {
        // A missing source, like any exception the source throws (such as setSource's missing
        // loader), becomes a failed future and ends as an error toast.
        if (!source_) throw std::runtime_error(strings::t("export_none").toStdString());
        loaded = source_(this, scope == QLatin1String("all"));
    } catch (...) {
        loaded = QtFuture::makeExceptionalFuture<exporter::Table>(std::current_exception());
    }

    QFuture<qsizetype> written =
        async::thenOnUi(this, loaded, [this, xlsx](QFuture<exporter::Table> f) -> QFuture<qsizetype> {
            // result() rethrows a failed load, which travels through the unwrapped future to the
            // final handler.
            exporter::Table table = f.result();
            // setSource gives an empty Table when no rows came back; this shows the
            // nothing-to-export toast, and -1 tells the last step to show nothing more.
            if (table.rows == 0) {
                common::showToast(this, strings::t("export_none"), true);
                return QtFuture::makeReadyFuture(qsizetype(-1));
            }
            // The count is read before the table is moved into saveTable.
            const qsizetype n = table.rows;
            return exporter::saveTable(this, title_, std::move(table), xlsx, target()).then([n](bool saved) {
                // A save that reports false maps to -1, so no success toast follows.
                return saved ? n : qsizetype(-1);
            });
        }).unwrap();

    // Runs only while the button lives: a closed screen sees neither toast nor dialog.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    async::onUi(this, written, [this, done](QFuture<qsizetype> f) {
        --running_;
        try {
            f.waitForFinished();  // rethrows a failure of any step
            // A future holding no result counts as -1 and shows nothing.
            const qsizetype n = f.resultCount() > 0 ? f.result() : -1;
            if (n >= 0) {
                // For example 25 rows written gives the "exported" text with n = 25.
                common::showToast(this, strings::t("exported", {{"n", QString::number(n)}}));
            }
        } catch (...) {
            common::showToast(this, exporter::failureText(std::current_exception()), true);
        }
        // The promise finishes on both paths, so the returned future never carries a failure.
        done->finish();
    });
    return result;
}

}  // namespace tankora
