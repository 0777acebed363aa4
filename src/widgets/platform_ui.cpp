/*
 * Implements Platform for the desktop with Qt dialogs opened by open(), so each call returns a
 * QFuture at once and the answer arrives later. Each method makes a Once, a shared promise that is
 * finished by whichever comes first: the accept, the reject or the dialog's destruction. Writing,
 * printing and copying run on a QtConcurrent worker, which finishes that same promise. Every
 * dialog deletes itself when closed, is held in dialog_ while alive, and calls giveFocusBack so
 * the keyboard returns to the earlier control afterwards.
 */
#include "widgets/platform_ui.h"

#include "core/strings.h"
#include "services/exporter.h"
#include "widgets/nav.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace tankora {

namespace {

// Finishes a promise once, whichever comes first: the answer, or the dialog going
// away without one (its window closed under it).
template <class T>
class Once {
  public:
    // Copies share both pointers, so every lambda that captures a Once by value sees one promise
    // and one flag; start() puts the future into its running state.
    Once() : p_(std::make_shared<QPromise<T>>()), done_(std::make_shared<bool>(false)) { p_->start(); }
    QFuture<T> future() const { return p_->future(); }
    bool done() const { return *done_; }
    void set(T value) const {
        // Only the first finish counts; for example, when a file dialog closes after fileSelected,
        // its destroyed handler calls set again and nothing happens.
        if (take()) {
            p_->addResult(std::move(value));
            p_->finish();
        }
    }
    // Runs `job` on a worker and finishes with its result or its exception.
    template <class F>
    void setFromWorker(F job) const {
        // The flag is taken before the worker starts, so a destroyed signal that comes while the
        // job is running cannot finish the promise with a default answer.
        if (!take()) return;
        // A copy of the shared pointer keeps the promise alive in the worker after the Once and
        // the dialog are gone.
        auto p = p_;
        (void)QtConcurrent::run([p, job = std::move(job)] {
            try {
                p->addResult(job());
            } catch (...) {
                // The exception is stored in the future instead of the result, so the caller sees
                // the failure when it reads the result.
                p->setException(std::current_exception());
            }
            p->finish();
        });
    }

  private:
    bool take() const {
        if (*done_) return false;
        *done_ = true;
        return true;
    }
    std::shared_ptr<QPromise<T>> p_;
    std::shared_ptr<bool> done_;
};

// When no window is active, the first visible top-level window is used; with none at all the
// dialog gets no parent.
QWidget* dialogParent() {
    if (QWidget* w = QApplication::activeWindow()) return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
        if (w->isVisible() && w->isWindow()) return w;
    return nullptr;
}

// A dialog of the system takes the keys from the window while it is open. Once it has
// closed they go back to the control that had them before (the same control anew when
// its page was rebuilt meanwhile), or, when it is gone, hidden or disabled by then (a
// busy button), to the screen on top, as when one of our own dialogs closes: F2 and
// Escape work at once.
void focusBack(QPointer<QWidget> win, QPointer<QWidget> before, QString name, bool mayWait) {
    if (!win) return;
    QWidget* to = before;
    if (!to && !name.isEmpty()) {
        // If the earlier control no longer exists, a control of the same object name stands in;
        // the last visible, enabled match wins.
        for (QWidget* w : win->findChildren<QWidget*>(name)) {
            if (w->isVisible() && w->isEnabled()) to = w;
            // Just made: its layout shows it on the next round.
            if (!to && mayWait && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                QTimer::singleShot(0, win, [win, name] { focusBack(win, nullptr, name, false); });
                return;
            }
        }
    }
    Navigator::regainFocus(win, to);
}

void giveFocusBack(QDialog* dlg) {
    // The focus is read before open(), while the control that launched the dialog still has it.
    QPointer<QWidget> before = QApplication::focusWidget();
    const QString name = before ? before->objectName() : QString();
    // A dialog without a parent gets no focus handling.
    QPointer<QWidget> win = dlg->parentWidget() ? dlg->parentWidget()->window() : nullptr;
    if (!win) return;
    const auto back = [before, name, win] {
        // Deferred by one event-loop round so it runs after the dialog's own closing work.
        QTimer::singleShot(0, win, [before, name, win] { focusBack(win, before, name, true); });
    };
    // Both signals schedule a return, so focus comes back whether the dialog finishes or is only
    // destroyed.
    QObject::connect(dlg, &QDialog::finished, win, back);
    QObject::connect(dlg, &QObject::destroyed, win, back);
}

}  // namespace

QFuture<bool> DialogPlatform::printPdf(const QByteArray& pdf, const QString& jobName) {
    Once<bool> once;
    auto* dlg = new QPrintDialog(dialogParent());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // Pages, ranges and selection are the document's own business: only the printer,
    // the copies and "print to file" are asked for.
    dlg->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies);
    QPrinter* printer = dlg->printer();
    printer->setDocName(jobName);

    // Using dlg as the context object drops this connection together with the dialog.
    QObject::connect(dlg, &QDialog::finished, dlg, [once, dlg, pdf, jobName](int result) {
        if (result != QDialog::Accepted) {
            once.set(false);
            return;
        }
        QPrinter* p = dlg->printer();
        // "Print to file" shows up as PdfFormat with an output file name; an empty name sends the
        // job to the printer instead.
        const QString file = p->outputFormat() == QPrinter::PdfFormat ? p->outputFileName() : QString();
        const QString printerName = p->printerName();
        // The copy count is at least 1, even if the printer reports 0.
        const int copies = qMax(1, p->copyCount());
        once.setFromWorker([pdf, file, printerName, jobName, copies] {
            if (!file.isEmpty()) {
                // The PDF bytes are written exactly as received, with no re-rendering.
                exporter::writeFile(file, pdf);
            } else {
                platform::cupsPrint(pdf, printerName, jobName, copies);
            }
            // Reached only when nothing threw; a failure lands in the future as an exception.
            return true;
        });
    });
    // This has no context object, so it fires on deletion in every case; after an accept the Once
    // is already taken and it does nothing.
    QObject::connect(dlg, &QObject::destroyed, [once] { once.set(false); });
    // dialog_ is a QPointer, so it becomes null once the self-deleting dialog is gone.
    dialog_ = dlg;
    giveFocusBack(dlg);
    dlg->open();
    return once.future();
}

QFuture<QString> DialogPlatform::saveCopy(const QByteArray& bytes, const QString& fileName) {
    Once<QString> once;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dlg = new QFileDialog(dialogParent(), strings::t("save"), QDir(folder).filePath(fileName),
                                QStringLiteral("PDF (*.pdf)"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setDefaultSuffix(QStringLiteral("pdf"));
    dlg->selectFile(fileName);

    QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [once, bytes](const QString& path) {
        // An empty path gives the same empty answer as a cancel.
        if (path.isEmpty()) {
            once.set(QString());
            return;
        }
        once.setFromWorker([bytes, path] {
            exporter::writeFile(path, bytes);
            return path;
        });
    });
    QObject::connect(dlg, &QDialog::rejected, dlg, [once] { once.set(QString()); });
    QObject::connect(dlg, &QObject::destroyed, [once] { once.set(QString()); });
    dialog_ = dlg;
    giveFocusBack(dlg);
    dlg->open();
    return once.future();
}

// The MIME type and the text are ignored; only the subject is used, as the title.
QFuture<QString> DialogPlatform::shareFile(const QString& path, const QString&, const QString&,
                                           const QString& subject) {
    Once<QString> once;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix();
    // For example, "report.pdf" gives "PDF (*.pdf)"; a name with no suffix gets the all-files
    // filter.
    const QString filter = suffix.isEmpty()
                               ? strings::t("all_files") + QStringLiteral(" (*)")
                               : suffix.toUpper() + QStringLiteral(" (*.") + suffix + QLatin1Char(')');
    auto* dlg = new QFileDialog(dialogParent(), subject.isEmpty() ? strings::t("save") : subject,
                                QDir(folder).filePath(name), filter);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    if (!suffix.isEmpty()) dlg->setDefaultSuffix(suffix);
    dlg->selectFile(name);

    QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [once, path](const QString& chosen) {
        if (chosen.isEmpty()) {
            once.set(QString());
            return;
        }
        once.setFromWorker([path, chosen] {
            // The dialog has already asked before replacing an existing file; the copy
            // replaces it only once whole.
            if (QFileInfo(chosen).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) return chosen;
            platform::copyFile(path, chosen);
            return chosen;
        });
    });
    QObject::connect(dlg, &QDialog::rejected, dlg, [once] { once.set(QString()); });
    QObject::connect(dlg, &QObject::destroyed, [once] { once.set(QString()); });
    dialog_ = dlg;
    giveFocusBack(dlg);
    dlg->open();
    return once.future();
}

QFuture<QString> DialogPlatform::openFile(const QString& title) {
    Once<QString> once;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dlg =
        new QFileDialog(dialogParent(), title, folder, strings::t("all_files") + QStringLiteral(" (*)"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dlg, &QFileDialog::fileSelected, dlg,
                     [once](const QString& chosen) { once.set(chosen); });
    QObject::connect(dlg, &QDialog::rejected, dlg, [once] { once.set(QString()); });
    QObject::connect(dlg, &QObject::destroyed, [once] { once.set(QString()); });
    dialog_ = dlg;
    giveFocusBack(dlg);
    dlg->open();
    return once.future();
}

void DialogPlatform::setClipboardText(const QString& text) {
    QApplication::clipboard()->setText(text);
}

void DialogPlatform::notify(const QString& message) {
    // With no window shown, the message is dropped.
    if (QWidget* w = dialogParent()) common::showToast(w, message);
}

void DialogPlatform::warn(const QString& message) {
    if (QWidget* w = dialogParent()) common::showToast(w, message, true);
}

namespace platform_ui {

void install() {
    // Replaces the current Platform with a new DialogPlatform.
    Platform::install(std::make_shared<DialogPlatform>());
}

}  // namespace platform_ui
}  // namespace tankora
