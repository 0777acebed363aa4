#pragma once
// The export control every downloadable list carries: a menu of CSV and Excel for
// the rows shown and, when the screen gives a second loader, for every record;
// it loads the rows, writes the file through the save-file dialog and reports
// the outcome as a toast. The column sets it uses are in services/export_cols.h.
#include <QFuture>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "services/export_cols.h"
#include "services/exporter.h"
#include "data/on_ui.h"
#include "data/repo.h"
#include "widgets/button.h"
#include "widgets/list_view.h"

namespace tankora {

// The desktop's save-file dialog, shown without a nested event loop (open()); it
// asks before replacing a file.
class FileDialogTarget : public exporter::SaveTarget {
  public:
    QFuture<QString> choosePath(QObject* context, const QString& name, const QString& extension) override;
};

class ExportButton : public Button {
    Q_OBJECT
  public:
    explicit ExportButton(QWidget* parent = nullptr);

    template <typename T>
    using Loader = std::function<QFuture<QList<T>>()>;

    // What the button exports: the list's title (translated; it names the file and
    // the worksheet), its column set (built only when an export runs), the loader of
    // the rows shown and, optionally, the loader of every record.
    template <typename T>
    void setSource(const QString& title, std::function<QList<ExportCol<T>>()> cols, Loader<T> load,
                   Loader<T> loadAll = {});

    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    bool hasLoadAll() const { return hasAll_; }

    // Where files go; by default the process-wide target (the save-file dialog).
    void setSaveTarget(std::shared_ptr<exporter::SaveTarget> target) { target_ = std::move(target); }
    static void setDefaultSaveTarget(std::shared_ptr<exporter::SaveTarget> target);

    // Opens the menu 4 px below the button (what a press does).
    void openMenu();
    // The open menu, or null.
    QMenu* menu() const { return menu_; }

    // One export: scope "view" or "all", Excel or CSV. Ends (finished, or cancelled
    // when the button goes away) once the outcome has been shown; never fails.
    QFuture<void> run(const QString& scope, bool xlsx);

    // Exports under way. The button has no busy state: it looks the same and stays
    // enabled while they run, and a second choice starts a second export.
    int exportsRunning() const { return running_; }

  private:
    std::shared_ptr<exporter::SaveTarget> target() const;

    // Loads the rows of one scope and, on this button's thread, pairs them with a
    // fresh column set.
    std::function<QFuture<exporter::Table>(QObject* context, bool all)> source_;
    QString title_;
    bool hasAll_ = false;
    int running_ = 0;
    std::shared_ptr<exporter::SaveTarget> target_;
    QPointer<QMenu> menu_;
};

template <typename T>
void ExportButton::setSource(const QString& title, std::function<QList<ExportCol<T>>()> cols, Loader<T> load,
                             Loader<T> loadAll) {
    title_ = title;
    hasAll_ = bool(loadAll);
    source_ = [cols = std::move(cols), load = std::move(load), loadAll = std::move(loadAll)](
                  QObject* context, bool all) -> QFuture<exporter::Table> {
        const Loader<T>& loader = all ? loadAll : load;
        if (!loader) throw std::runtime_error(strings::t("unknown_error").toStdString());
        return async::thenOnUi(context, loader(), [cols](QFuture<QList<T>> loaded) {
            QList<T> rows = loaded.result();
            if (rows.isEmpty()) return exporter::Table{};
            // The set is built now, so its headers carry this moment's language and symbol.
            return exporter::table(cols(), std::move(rows));
        });
    };
}

namespace export_ui {

// The export button of a list screen, at the right of its toolbar: "This list" exports
// the rows of the list's own loader and query with the export limit (so the file and the
// screen never disagree), "All records" runs `all` on the worker with that limit.
template <class T, class F>
ExportButton* addExport(ListView<T, F>* list, const QString& title, std::function<QList<ExportCol<T>>()> cols,
                        std::function<QList<T>(int limit)> all = {}) {
    auto* button = new ExportButton;
    button->setObjectName(QStringLiteral("exportButton"));
    ExportButton::Loader<T> loadAll;
    if (all)
        loadAll = [all] { return Repo::run([all] { return all(ListViewBase::kExportLimit); }); };
    button->setSource<T>(title, std::move(cols), list->exportLoader(), std::move(loadAll));
    list->addTool(button);
    return button;
}

}  // namespace export_ui

}  // namespace tankora
