#include "support/gui_test.h"

#include "widgets/platform_ui.h"
#include "widgets/toast.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

using namespace tankora;

// The desktop's dialogs behind Platform, answered by the test: nothing blocks, a
// cancel is no error, and "print to file" writes the PDF's own bytes.
class TstPlatformUi : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::HomeWindow> window_;
    DialogPlatform platform_;
    const QByteArray pdf_ = QByteArrayLiteral("%PDF-1.3\n% a receipt\n%%EOF\n");

  private slots:
    void initTestCase() { window_ = std::make_unique<testing::HomeWindow>(QSize(400, 300)); }

    void saveCopyWritesTheChosenFile() {
        QTemporaryDir out;
        const QString path = QDir(out.path()).filePath(QStringLiteral("S-00031.pdf"));
        auto f = platform_.saveCopy(pdf_, QStringLiteral("S-00031.pdf"));
        auto* dlg = qobject_cast<QFileDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QVERIFY(!f.isFinished());  // opened without waiting in a loop of its own
        QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
        emit dlg->fileSelected(path);
        dlg->close();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf_);
    }

    void cancelledSaveIsNoError() {
        auto f = platform_.saveCopy(pdf_, QStringLiteral("S-00031.pdf"));
        auto* dlg = qobject_cast<QFileDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        dlg->reject();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), QString());
    }

    void shareFileCopiesTheFileWhereChosen() {
        QTemporaryDir in, out;
        const QString source = QDir(in.path()).filePath(QStringLiteral("Tankora_backup_20261214_1331.db"));
        const QByteArray bytes = QByteArray("SQLite format 3").append(QByteArray(3 << 20, '\x07'));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        auto f = platform_.shareFile(source, QStringLiteral("application/octet-stream"),
                                     QStringLiteral("Tankora backup"), QFileInfo(source).fileName());
        auto* dlg = qobject_cast<QFileDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        QVERIFY(!f.isFinished());
        QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dlg->defaultSuffix(), QStringLiteral("db"));
        QCOMPARE(dlg->windowTitle(), QFileInfo(source).fileName());
        const QString path = QDir(out.path()).filePath(QStringLiteral("shop.db"));
        emit dlg->fileSelected(path);
        dlg->close();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), path);
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
    }

    void openFileAnswersTheChosenFile_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void openFileAnswersTheChosenFile() {
        QFETCH(bool, choose);
        auto f = platform_.openFile(QStringLiteral("Restore backup"));
        auto* dlg = qobject_cast<QFileDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        QVERIFY(!f.isFinished());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Restore backup"));
        QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dlg->fileMode(), QFileDialog::ExistingFile);
        if (choose) {
            emit dlg->fileSelected(QStringLiteral("/tmp/chosen.db"));
            dlg->close();
        } else {
            dlg->reject();
        }
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), choose ? QStringLiteral("/tmp/chosen.db") : QString());
    }

    void cancelledPrintIsNoError() {
        auto f = platform_.printPdf(pdf_, QStringLiteral("S-00031"));
        auto* dlg = qobject_cast<QPrintDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->printer()->docName(), QStringLiteral("S-00031"));
        dlg->reject();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), false);
    }

    void printToFileWritesThePdfItself() {
        QTemporaryDir out;
        const QString path = QDir(out.path()).filePath(QStringLiteral("printed.pdf"));
        auto f = platform_.printPdf(pdf_, QStringLiteral("S-00031"));
        auto* dlg = qobject_cast<QPrintDialog*>(platform_.openDialog());
        QVERIFY(dlg);
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (!name || !name->isVisible()) {
            dlg->reject();
            QSKIP("this system's print dialog offers no print-to-file field");
        }
        name->setText(path);
        dlg->accept();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), true);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf_);
    }

    void notifyShowsAToast() {
        window_->win->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window_->win.get());
        platform_.notify(QStringLiteral("PDF saved to /tmp/x.pdf"));
        common::Toast* toast = window_->toast();
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("PDF saved to /tmp/x.pdf"));
        QVERIFY(!toast->isError());
    }

    void warnShowsAnErrorToast() {
        window_->win->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window_->win.get());
        platform_.warn(QStringLiteral("The backup was not saved"));
        common::Toast* toast = window_->toast();
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("The backup was not saved"));
        QVERIFY(toast->isError());
    }
};

TANKORA_TEST_MAIN(TstPlatformUi)
#include "tst_platform_ui.moc"
