// The export button: its menu, which loader a choice runs, the toasts, the save
// through a given path (no dialog), a failed save that keeps the old file, and a
// large export that leaves the UI thread free.
#include <sys/resource.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/strings.h"
#include "data/fault.h"
#include "services/disk.h"
#include "services/export_cols.h"
#include "support/gui_test.h"
#include "ui/export_ui.h"
#include "widgets/style.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Builds n sales with varied data: customerId runs 1 to 50 and the name's number 0 to 49, each
// phone is unique, total is 6400 plus i % 7, and paid equals the total except where i % 3 is 0,
// which pays 1000; so row 0 pays 1000 of 6400 and row 1 pays 6401 in full.
QList<Sale> sales(int n) {
    QList<Sale> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        Sale s;
        s.number = i + 1;
        s.customerId = 1 + i % 50;
        s.customerName = u"Customer %1"_s.arg(i % 50);
        s.customerPhone = u"0300-%1"_s.arg(1000000 + i);
        s.date = u"2026-03-05 14:07:09"_s;
        s.itemsText = u"2 x 11.8kg, 1 x 45kg"_s;
        s.subtotal = s.total = 6400 + i % 7;
        s.paid = i % 3 ? s.total : 1000;
        out.append(s);
    }
    return out;
}

// A loader's finished future. (makeReadyFuture would take a list as many results.)
QFuture<QList<Sale>> ready(const QList<Sale>& rows) {
    // The promise adds the list as one result, so future().result() is the whole list, and
    // finishing it at once lets the export go on without waiting.
    QPromise<QList<Sale>> p;
    p.start();
    p.addResult(rows);
    p.finish();
    return p.future();
}

// How many times each loader ran; Screen shares it with the loaders by shared_ptr, so the lambdas
// keep it alive by themselves.
struct Counting {
    int load = 0;
    int loadAll = 0;
};

// A 420 x 320 window holding one export button over sales.
struct Screen : testing::GuiWindow {
    // The button is a child of this page, so deleting the button in the closed-while tests leaves
    // the page and window in place.
    QWidget* page = new QWidget;
    // QPointer so a test can delete the button and later reads see null instead of a freed object.
    QPointer<ExportButton> button = new ExportButton(page);
    // Answers every path request with `path` and records each suggested name and suffix in
    // `asked`; an empty path acts as the user's cancel (see outcomesWithoutAFile).
    std::shared_ptr<exporter::FixedPathTarget> target = std::make_shared<exporter::FixedPathTarget>();
    std::shared_ptr<Counting> calls = std::make_shared<Counting>();

    // Without withAll the all loader stays empty, so the menu has only the view entries and
    // run("all") fails (see allWithoutItsLoaderFails).
    explicit Screen(QList<Sale> rows, bool withAll = true, QList<Sale> all = {})
        : GuiWindow(QSize(420, 480)) {
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(button);
        layout->addStretch();
        button->setSaveTarget(target);
        // The loaders capture the shared counter by value, not the Screen, so they count correctly
        // wherever the button keeps them.
        auto c = calls;
        ExportButton::Loader<Sale> allLoader;
        if (withAll)
            allLoader = [c, all] {
                ++c->loadAll;
                return ready(all);
            };
        button->setSource<Sale>(
            u"Sales"_s, &export_ui::saleCols,
            [c, rows] {
                ++c->load;
                return ready(rows);
            },
            allLoader);
        open(page);
    }
};

// Turns the menu into text: "---" for a separator, "caption:" and the label's text for a disabled
// widget action, and otherwise the action's data and text joined by a blank, such as "view:csv
// CSV".
QStringList menuItems(QMenu* menu) {
    QStringList items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            items << u"---"_s;
        } else if (auto* w = qobject_cast<QWidgetAction*>(a); w && !a->isEnabled()) {
            items << u"caption:"_s + qobject_cast<QLabel*>(w->defaultWidget())->text();
        } else {
            items << a->data().toString() + u" "_s + a->text();
        }
    }
    return items;
}

// Clicks the entry of `value` as a person would.
void choose(QMenu* menu, const QString& value) {
    for (QAction* a : menu->actions()) {
        if (a->data().toString() != value) continue;
        QWidget* row = qobject_cast<QWidgetAction*>(a)->defaultWidget();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        return;
    }
    QFAIL("no such entry");
}

// A file that cannot be opened reads as an empty array, so a missing file fails a byte compare
// instead of throwing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestExportButton : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        style::apply(*qApp);  // the app's look: the menu is drawn by the kit's style
        strings::setLang(u"en"_s);
        ui_clock::setManual(true);  // toasts stay until the test has read them
        // A fixed export clock makes every suggested file name carry the same date as the expected
        // names in choiceRunsItsLoader and saveDialog.
        exporter::setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 37, 59)); });
        // No test may ever show the real dialog.
        ExportButton::setDefaultSaveTarget(std::make_shared<exporter::FixedPathTarget>());
    }

    void looks() {
        Screen s(sales(2));
        QCOMPARE(s.button->text(), u"Export"_s);
        // The button is at least 40 px high.
        QVERIFY(s.button->height() >= 40);
        QVERIFY(s.button->isEnabled());
        QCOMPARE(s.button->glyph(), icons::download);
        testing::shot(s.win.get(), u"export_button"_s);
    }

    void menuEntries_data() {
        QTest::addColumn<bool>("withAll");
        QTest::addColumn<QStringList>("items");
        // Without the all loader there is one group with its caption and the two view entries;
        // with it, a separator splits the view group from the all group, each under its own
        // caption.
        QTest::newRow("without all") << false
                                     << QStringList{u"caption:ALL RECORDS"_s, u"view:csv CSV"_s,
                                                    u"view:xlsx Excel"_s};
        QTest::newRow("with all") << true << QStringList{u"caption:THIS LIST"_s,   u"view:csv CSV"_s,
                                                         u"view:xlsx Excel"_s,     u"---"_s,
                                                         u"caption:ALL RECORDS"_s, u"all:csv CSV"_s,
                                                         u"all:xlsx Excel"_s};
    }
    void menuEntries() {
        QFETCH(bool, withAll);
        QFETCH(QStringList, items);
        Screen s(sales(2), withAll);
        QTest::mouseClick(s.button, Qt::LeftButton);
        QMenu* menu = s.button->menu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menuItems(menu), items);
        // The menu opens 4 px below the button's bottom edge, aligned to its left.
        QCOMPARE(menu->pos(), s.button->mapToGlobal(QPoint(0, s.button->height() + 4)));
        for (QAction* a : menu->actions()) {
            auto* w = qobject_cast<QWidgetAction*>(a);
            if (!w) continue;
            // Entries are 48 px high and captions 30; the captions are the disabled widget
            // actions.
            QCOMPARE(w->defaultWidget()->height(), a->isEnabled() ? 48 : 30);
        }
        testing::shot(menu, withAll ? u"export_menu_all"_s : u"export_menu_view"_s);
        // Dismissing the menu does nothing.
        menu->close();
        QCoreApplication::processEvents();
        // Neither loader ran and no toast showed.
        QCOMPARE(s.calls->load + s.calls->loadAll, 0);
        QVERIFY(!s.toast());
    }

    void choiceRunsItsLoader_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("load");
        QTest::addColumn<int>("loadAll");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("records");
        // The view entries run the view loader and report 2 records; the all entries run the all
        // loader and report 1, matching the two lists' sizes; the suggested name ends in the
        // chosen format's extension.
        QTest::newRow("view csv") << u"view:csv"_s << 1 << 0 << u"Tankora Sales 2026-03-05.csv"_s
                                  << u"2 records saved"_s;
        QTest::newRow("view xlsx") << u"view:xlsx"_s << 1 << 0 << u"Tankora Sales 2026-03-05.xlsx"_s
                                   << u"2 records saved"_s;
        QTest::newRow("all csv") << u"all:csv"_s << 0 << 1 << u"Tankora Sales 2026-03-05.csv"_s
                                 << u"1 records saved"_s;
        QTest::newRow("all xlsx") << u"all:xlsx"_s << 0 << 1 << u"Tankora Sales 2026-03-05.xlsx"_s
                                  << u"1 records saved"_s;
    }
    void choiceRunsItsLoader() {
        QFETCH(QString, value);
        QFETCH(int, load);
        QFETCH(int, loadAll);
        QFETCH(QString, suggested);
        QFETCH(QString, records);
        const QList<Sale> view = sales(2);
        const QList<Sale> all = sales(1);
        Screen s(view, true, all);
        QTemporaryDir dir;
        // The fixed target answers with this path, so no dialog is shown.
        s.target->path = dir.filePath(u"out.file"_s);

        QTest::mouseClick(s.button, Qt::LeftButton);
        choose(s.button->menu(), value);
        // Right after the choice one export is running, so the save finishes later on the event
        // loop.
        QCOMPARE(s.button->exportsRunning(), 1);
        QTRY_VERIFY(s.button->exportsRunning() == 0);

        QCOMPARE(s.calls->load, load);
        QCOMPARE(s.calls->loadAll, loadAll);
        QCOMPARE(s.target->asked.size(), 1);
        QCOMPARE(s.target->asked[0].first, suggested);
        // The suffix passed with the name is the name's own extension.
        QCOMPARE(s.target->asked[0].second, QFileInfo(suggested).suffix());
        QCOMPARE(s.toastText(), records);
        QVERIFY(!s.toast()->isError());

        // The file must hold exactly what the exporter builds from the same rows, CSV or XLSX by
        // the chosen format.
        const QList<Sale>& rows = loadAll ? all : view;
        const QByteArray bytes = readAll(s.target->path);
        if (value.endsWith(u"csv"_s)) {
            QCOMPARE(bytes, exporter::toCsv(export_ui::saleCols(), rows));
        } else {
            QCOMPARE(bytes, exporter::toXlsx(u"Sales"_s, export_ui::saleCols(), rows));
        }
    }

    // The real save dialog, answered in place: titled and pre-filled with the
    // suggested name, one entry for all files, the extension added to a typed name
    // without one, and a cancel that gives the empty path.
    void saveDialog_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("typed");  // null: cancel
        QTest::addColumn<QString>("chosen");
        QTest::newRow("name without extension") << u"en"_s << u"report"_s << u"report.xlsx"_s;
        QTest::newRow("name with extension") << u"en"_s << u"mine.xlsx"_s << u"mine.xlsx"_s;
        QTest::newRow("cancelled") << u"en"_s << QString() << QString();
        QTest::newRow("roman urdu") << u"ur"_s << u"report"_s << u"report.xlsx"_s;
    }
    void saveDialog() {
        QFETCH(QString, lang);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        // LangScope sets the row's language for this test only.
        strings::LangScope scope(lang);
        Screen s(sales(1));
        QTemporaryDir dir;
        const QString name = u"Tankora Sales 2026-03-05.xlsx"_s;
        // The real FileDialogTarget, not the fixed one, so the dialog itself can be checked.
        QFuture<QString> path = FileDialogTarget().choosePath(s.button, name, u"xlsx"_s);
        QFileDialog* dialog = s.win->findChild<QFileDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(!path.isFinished());  // no nested loop: the call came back with the dialog open
        QCOMPARE(dialog->windowTitle(), name);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{u"All Files (*.*)"_s});  // the same in both languages
        QCOMPARE(dialog->defaultSuffix(), u"xlsx"_s);
        // Overwrite confirmation stays on.
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), name);
        testing::shot(dialog, u"export_save_dialog"_s);
        if (typed.isNull()) {
            dialog->reject();
        } else {
            dialog->setDirectory(dir.path());
            // "report" comes back as "report.xlsx" through the default suffix, while "mine.xlsx"
            // is left as it is.
            dialog->selectFile(typed);
            static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        }
        QTRY_VERIFY(path.isFinished());
        // A cancel gives a null result; otherwise the full path in the chosen folder.
        QCOMPARE(path.result(), chosen.isNull() ? QString() : QDir(dir.path()).filePath(chosen));
    }

    // The menu works from the keyboard too: the captions are skipped, Return picks.
    void keyboardChoice() {
        Screen s(sales(2), true, sales(1));
        QTemporaryDir dir;
        s.target->path = dir.filePath(u"out.xlsx"_s);
        QTest::mouseClick(s.button, Qt::LeftButton);
        QMenu* menu = s.button->menu();
        QTRY_VERIFY(menu && menu->isVisible());
        for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);  // view:csv, view:xlsx, all:csv
        QTest::keyClick(menu, Qt::Key_Down);                              // all:xlsx
        QCOMPARE(menu->activeAction() ? menu->activeAction()->data().toString() : QString(), u"all:xlsx"_s);
        testing::shot(menu, u"export_menu_keyboard"_s);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(s.button->exportsRunning() == 0 && s.toast());
        QCOMPARE(s.calls->loadAll, 1);
        QCOMPARE(s.toastText(), u"1 records saved"_s);
        // An xlsx file is a ZIP archive, so it starts with the ZIP local header signature.
        QVERIFY(readAll(s.target->path).startsWith("PK\x03\x04"));
    }

    void replacesAnOldFile() {
        Screen s(sales(3));
        QTemporaryDir dir;
        s.target->path = dir.filePath(u"sales.csv"_s);
        QFile old(s.target->path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));  // longer than the new file
        old.close();
        // run starts a view export directly, without the menu.
        s.button->run(u"view"_s, false);
        QTRY_VERIFY(s.button->exportsRunning() == 0);
        // The exact compare fails if the new bytes were written over the old without shortening
        // the file, which would leave trailing x's.
        QCOMPARE(readAll(s.target->path), exporter::toCsv(export_ui::saleCols(), sales(3)));
        QCOMPARE(s.toastText(), u"3 records saved"_s);
        // The only file left, hidden ones included, is sales.csv, so no temporary file stays
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sales.csv"_s});
    }

    void outcomesWithoutAFile_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("error");
        QTest::newRow("empty list: no dialog")
            << 0 << false << 0 << u"Nothing to download in this list"_s << true;
        QTest::newRow("cancelled: no toast") << 2 << true << 1 << QString() << false;
    }
    void outcomesWithoutAFile() {
        QFETCH(int, rows);
        QFETCH(bool, cancel);
        QFETCH(int, asked);
        QFETCH(QString, toast);
        QFETCH(bool, error);
        Screen s(sales(rows));
        QTemporaryDir dir;
        // An empty path from the fixed target acts as the user's cancel.
        s.target->path = cancel ? QString() : dir.filePath(u"x.csv"_s);
        QFuture<void> f = s.button->run(u"view"_s, false);
        QTRY_VERIFY(f.isFinished());
        QVERIFY(s.button->exportsRunning() == 0);
        QCOMPARE(s.target->asked.size(), asked);
        QCOMPARE(s.toastText(), toast);
        if (!toast.isEmpty()) QCOMPARE(s.toast()->isError(), error);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void loaderFailures_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("failed future") << 0;
        QTest::newRow("thrown at once") << 1;
        QTest::newRow("thrown on a worker thread") << 2;
    }
    void loaderFailures() {
        QFETCH(int, how);
        Screen s(sales(1));
        // Three ways a loader fails: an exceptional future, a throw before any future exists, and
        // a throw inside QtConcurrent::run on a worker thread; each must end the same way.
        s.button->setSource<Sale>(u"Sales"_s, &export_ui::saleCols, [how]() -> QFuture<QList<Sale>> {
            const auto error = std::runtime_error("database disk image is malformed");
            if (how == 0) return QtFuture::makeExceptionalFuture<QList<Sale>>(std::make_exception_ptr(error));
            if (how == 1) throw error;
            return QtConcurrent::run([error]() -> QList<Sale> { throw error; });
        });
        QFuture<void> f = s.button->run(u"view"_s, true);
        QTRY_VERIFY(f.isFinished());
        // In the user's words, not the engine's.
        QCOMPARE(s.toastText(), strings::t("fault_io"));
        QVERIFY(s.toast()->isError());
        // The save target is never asked, so no dialog follows a failed load.
        QVERIFY(s.target->asked.isEmpty());
        QVERIFY(s.button->exportsRunning() == 0);
    }

    void allWithoutItsLoaderFails() {
        Screen s(sales(1), false);
        // With no all loader, asking for all gives the unknown_error toast, and the view loader is
        // not run in its place.
        QFuture<void> f = s.button->run(u"all"_s, false);
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(s.toastText(), strings::t("unknown_error"));
        QVERIFY(s.toast()->isError());
        QCOMPARE(s.calls->load, 0);
        QVERIFY(s.target->asked.isEmpty());
    }

    // A save that cannot complete keeps the old file whole, leaves no partial file,
    // and says why: a folder that is not there or may not be written in that folder's
    // own words, in the user's language; a disk that did not confirm the bytes (its sync
    // refused) as a failure, never as saved.
    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("lang");
        QTest::newRow("folder missing") << u"missing"_s << u"en"_s;
        QTest::newRow("folder missing, Roman Urdu") << u"missing"_s << u"ur"_s;
        QTest::newRow("file size limit (disk full)") << u"limit"_s << u"en"_s;
        QTest::newRow("read-only folder") << u"readonly"_s << u"en"_s;
        QTest::newRow("read-only folder, Roman Urdu") << u"readonly"_s << u"ur"_s;
        QTest::newRow("sync refused (I/O error)") << u"sync"_s << u"en"_s;
        QTest::newRow("sync refused (disk full), Roman Urdu") << u"sync"_s << u"ur"_s;
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(QString, how);
        QFETCH(QString, lang);
        if (how == u"readonly"_s && geteuid() == 0) QSKIP("root writes into read-only folders");
        strings::setLang(lang);
        // The scope guard sets English back even when a check below returns early.
        const auto back = qScopeGuard([] { strings::setLang(u"en"_s); });
        // 200 rows make a file well past the 4096-byte limit of the limit row.
        Screen s(sales(200));
        QTemporaryDir dir;
        const QByteArray oldBytes = "old export\r\n";
        const QString oldPath = dir.filePath(u"sales.csv"_s);
        {
            QFile old(oldPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(oldBytes);
        }
        // The missing row writes into gone/, a folder that does not exist; the others target the
        // old file itself.
        s.target->path = how == u"missing"_s ? dir.filePath(u"gone/sales.csv"_s) : oldPath;

        rlimit saved{};
        if (how == u"limit"_s) {
            std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
            // The current limits are saved so they can be put back after the run.
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 4096;  // far below the file's size
            setrlimit(RLIMIT_FSIZE, &small);
        }
        // Owner read and search but no write, so nothing can be created or renamed in the folder.
        if (how == u"readonly"_s) QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // The written file's sync refused, as a failing drive or a full USB stick does.
        struct SyncRefused final : Disk {
            // Its sync throws FileError with the errno's text and number and counts its calls; the
            // English row uses EIO and the Roman Urdu row ENOSPC, so both texts get checked.
            explicit SyncRefused(int c) : code(c) {}
            void sync(const QString& path) override {
                ++calls;
                throw FileError(path, QString::fromLocal8Bit(std::strerror(code)), code);
            }
            int code;
            int calls = 0;
        } refusing(lang == u"en"_s ? EIO : ENOSPC);
        // Only the sync row installs it.
        if (how == u"sync"_s) Disk::setCurrent(&refusing);

        QFuture<void> f = s.button->run(u"view"_s, false);
        QTRY_VERIFY(f.isFinished());

        // Everything is put back before the first check after the run, so a failing check leaves
        // the process limits and the folder as they were.
        Disk::setCurrent(nullptr);
        if (how == u"limit"_s) setrlimit(RLIMIT_FSIZE, &saved);
        if (how == u"readonly"_s)
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(s.toast());
        QVERIFY(s.toast()->isError());
        if (how == u"readonly"_s) {
            QCOMPARE(s.toastText(), strings::t("export_folder_read_only",
                                               {{"folder", QDir::toNativeSeparators(dir.path())}}));
            QVERIFY(s.toastText().startsWith(lang == u"en"_s ? u"The app may not write in the folder "_s
                                                             : u"App folder "_s));
        } else if (how == u"missing"_s) {
            QCOMPARE(s.toastText(),
                     strings::t("export_folder_missing",
                                {{"folder", QDir::toNativeSeparators(dir.filePath(u"gone"_s))}}));
            QVERIFY(s.toastText().startsWith(lang == u"en"_s ? u"The folder "_s : u"Folder "_s));
        } else if (how == u"sync"_s) {
            QCOMPARE(refusing.calls, 1);
            // EIO must read as fault_io and ENOSPC as fault_disk_full, never as saved.
            QCOMPARE(s.toastText(), strings::t(lang == u"en"_s ? "fault_io" : "fault_disk_full"));
        } else {
            // The size-limit row shows the file name, a colon and a reason after it.
            QVERIFY2(s.toastText().startsWith(u"sales.csv: "_s), qPrintable(s.toastText()));
            QVERIFY(s.toastText().size() > u"sales.csv: "_s.size());
        }
        // The old bytes are intact and the folder holds only sales.csv: no partial file and no
        // gone/ folder.
        QCOMPARE(readAll(oldPath), oldBytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"sales.csv"_s});
    }

    void closedWhileLoading() {
        auto promise = std::make_shared<QPromise<QList<Sale>>>();
        // The promise is started but not finished, so the load is still pending when the button is
        // deleted.
        promise->start();
        Screen s(sales(0));
        s.button->setSource<Sale>(u"Sales"_s, &export_ui::saleCols, [promise] { return promise->future(); });
        QFuture<void> f = s.button->run(u"view"_s, false);
        // Deleting through the QPointer's data destroys the button while its export waits.
        delete s.button.data();
        // The load then completes with 3 rows; the export must still finish, without asking for a
        // path or showing a toast.
        promise->addResult(sales(3));
        promise->finish();
        QTRY_VERIFY(f.isFinished());
        // processEvents lets any queued continuation run before the checks.
        QCoreApplication::processEvents();
        QVERIFY(s.target->asked.isEmpty());
        QVERIFY(!s.toast());
    }

    void closedWhileSaving() {
        Screen s(sales(3));
        QTemporaryDir dir;
        // A dialog that answers only later, after the screen has closed.
        struct Later : exporter::SaveTarget {
            std::shared_ptr<QPromise<QString>> promise = std::make_shared<QPromise<QString>>();
            int asked = 0;
            // Each request counts itself and returns the future of a started but unfinished
            // promise, answered only when the test finishes it.
            QFuture<QString> choosePath(QObject*, const QString&, const QString&) override {
                ++asked;
                promise->start();
                return promise->future();
            }
        };
        auto later = std::make_shared<Later>();
        s.button->setSaveTarget(later);
        QFuture<void> f = s.button->run(u"view"_s, false);
        // QTRY because the path is asked only after the load has finished.
        QTRY_COMPARE(later->asked, 1);
        delete s.button.data();
        // The path arrives after the button is gone; no file may be written there and no toast
        // shown.
        later->promise->addResult(dir.filePath(u"late.csv"_s));
        later->promise->finish();
        QTRY_VERIFY(f.isFinished());
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(dir.filePath(u"late.csv"_s)));
        QVERIFY(!s.toast());
    }

    void twoExportsAtOnce() {
        Screen s(sales(2));
        QTemporaryDir dir;
        s.target->path = dir.filePath(u"a.csv"_s);
        // A second export while the first runs: both run side by side, the button stays enabled
        // with its download glyph, and each asks for its own path.
        QFuture<void> a = s.button->run(u"view"_s, false);
        QFuture<void> b = s.button->run(u"view"_s, true);
        QVERIFY(s.button->isEnabled());
        QCOMPARE(s.button->exportsRunning(), 2);
        QCOMPARE(s.button->glyph(), icons::download);
        QTRY_VERIFY(a.isFinished() && b.isFinished());
        QVERIFY(s.button->exportsRunning() == 0);
        QCOMPARE(s.target->asked.size(), 2);
        QCOMPARE(s.button->glyph(), icons::download);
    }

    // 100,000 rows: the bytes are built off the UI thread, which keeps turning.
    void largeExportKeepsTheUiFree() {
        const QList<Sale> rows = sales(100000);
        Screen s(rows);
        QTemporaryDir dir;
        s.target->path = dir.filePath(u"big.xlsx"_s);

        // The 10 ms timer fires only when the UI thread is free, so the longest gap between ticks
        // shows how long the thread was ever blocked.
        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 t = clock.elapsed();
            longestGap = std::max(longestGap, t - last);
            last = t;
            ++ticks;
        });

        clock.start();
        QFuture<void> f = s.button->run(u"view"_s, true);
        // run must return quickly, under 1000 ms, with the bytes built elsewhere.
        const qint64 runReturned = clock.elapsed();
        timer.start();
        // last is reset after the timer starts, so the first gap is not counted from the clock's
        // start.
        last = clock.elapsed();
        // No busy state: while the file is built the button looks as before and stays enabled.
        QCOMPARE(s.button->exportsRunning(), 1);
        QCOMPARE(s.button->glyph(), icons::download);
        QVERIFY(s.button->isEnabled());
        testing::shot(s.win.get(), u"export_button_exporting"_s);
        // Up to 300 s for 100,000 rows.
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 300000);
        timer.stop();

        QCOMPARE(s.toastText(), u"100000 records saved"_s);
        QVERIFY(s.button->exportsRunning() == 0);
        QVERIFY2(runReturned < 1000, qPrintable(QString::number(runReturned)));
        // At least 10 ticks and no gap of a full second.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        // The file is over 10 MB and is an xlsx.
        QVERIFY(QFileInfo(s.target->path).size() > 10'000'000);
        QVERIFY(readAll(s.target->path).startsWith("PK\x03\x04"));
    }
};

TANKORA_TEST_MAIN(TestExportButton)
#include "tst_export_button.moc"
