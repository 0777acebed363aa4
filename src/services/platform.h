#pragma once
// The few things the receipts ask of the desktop: print a PDF, save a copy of a file,
// put a text on the clipboard, and tell the user briefly what happened. Services see
// only this interface; the dialog-showing implementation lives with the widgets
// (widgets/platform_ui.h) and is installed at start-up, and tests install a recording
// one, so nothing here ever needs a printer or a dialog.
#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tankora {

// Printing failed (no printer, CUPS refused the job, the file could not be written).
class PrintError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Lets the user choose printer and copies, then prints `pdf` unchanged, so what
    // comes out is the document itself on its own page size. True when the job was
    // handed over, false when the user cancelled. Called on the UI thread.
    virtual QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName) = 0;

    // Offers `bytes` as a file suggested under `fileName` (already a safe file name).
    // The path written, or the empty text when the user cancelled.
    virtual QFuture<QString> saveCopy(const QByteArray& bytes, const QString& fileName) = 0;

    // Offers the file at `path` to the user (on the desktop: saved as a copy where they
    // choose), as one file of type `mimeType` with `text` and `subject` for a share sheet
    // that shows them. The path of the copy, or the empty text when the user cancelled.
    virtual QFuture<QString> shareFile(const QString& path, const QString& mimeType, const QString& text,
                                       const QString& subject) = 0;

    // Lets the user choose one existing file of any type, under the dialog title `title`.
    // The chosen path, or the empty text when none was chosen.
    virtual QFuture<QString> openFile(const QString& title) = 0;

    virtual void setClipboardText(const QString& text) = 0;

    // Opens `url` (a web address, a "tel:" link) in the application the desktop has for
    // it. Whether that worked is not reported: a link nobody can open changes nothing.
    virtual void openLink(const QString& url);

    // A short message for the user (a toast in the active window).
    virtual void notify(const QString& message) = 0;
    // The same for something the user must act on (an error toast); notify() by default.
    virtual void warn(const QString& message) { notify(message); }

    // The installed implementation, else a DefaultPlatform. Shared, so a call under
    // way keeps its platform alive when another one is installed meanwhile.
    static std::shared_ptr<Platform> current();
    // Installs `p` for the whole process; null returns to the default.
    static void install(std::shared_ptr<Platform> p);
};

// Without windows: prints on the CUPS default printer, saves the copy into the
// user's documents folder (never over an existing file), uses the system clipboard
// when there is a GUI application, and drops notices.
class DefaultPlatform : public Platform {
  public:
    QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName) override;
    QFuture<QString> saveCopy(const QByteArray& bytes, const QString& fileName) override;
    // Copies the file into the documents folder (never over an existing file).
    QFuture<QString> shareFile(const QString& path, const QString& mimeType, const QString& text,
                               const QString& subject) override;
    // No one to ask: nothing is chosen.
    QFuture<QString> openFile(const QString& title) override;
    void setClipboardText(const QString& text) override;
    void notify(const QString& message) override;

    // The documents folder, or `folder` when set (for tools).
    void setFolder(const QString& folder) { folder_ = folder; }

  private:
    QString folder_;
};

// Records every call and answers as told, for tests.
class TestPlatform : public Platform {
  public:
    struct Print {
        QByteArray pdf;
        QString jobName;
    };
    struct Save {
        QByteArray bytes;
        QString fileName;
        QString path;  // where it was written, empty when cancelled
    };
    struct Share {
        QString path;
        QString mimeType;
        QString text;
        QString subject;
        QString copy;  // where it was copied, empty when cancelled
    };

    QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName) override;
    QFuture<QString> saveCopy(const QByteArray& bytes, const QString& fileName) override;
    QFuture<QString> shareFile(const QString& path, const QString& mimeType, const QString& text,
                               const QString& subject) override;
    QFuture<QString> openFile(const QString& title) override;
    void setClipboardText(const QString& text) override { clipboard.append(text); }
    void openLink(const QString& url) override { links.append(url); }
    void notify(const QString& message) override { notices.append(message); }
    void warn(const QString& message) override { warnings.append(message); }

    // Answers: cancel the dialogs; fail printing with this message; the folder a
    // saved copy goes to (nothing is written when empty).
    bool cancel = false;
    QString printFailure;
    QString saveFolder;
    // The file the open-file dialog answers with (none chosen when empty, or on cancel).
    QString fileToOpen;

    QList<Print> prints;
    QList<Save> saves;
    QList<Share> shares;
    QStringList openTitles;
    QStringList clipboard;
    QStringList links;
    QStringList notices;
    QStringList warnings;
};

namespace platform {

// Hands `pdf` to CUPS as one job of `copies` copies on `printer` (empty: the default
// destination) and returns the job's id. Blocks while the bytes are sent: call it off
// the UI thread. Throws PrintError with CUPS's own reason.
int cupsPrint(const QByteArray& pdf, const QString& printer, const QString& jobName, int copies);

// A path in `folder` for `fileName` that names no existing file: "name.pdf", else
// "name (2).pdf", "name (3).pdf", ...
QString freePath(const QString& folder, const QString& fileName);

// Copies the file at `from` to `to` in pieces (a backup may be large), flushed to disk
// and put in place (over an existing `to`) only when whole. `progress(done, total)` in
// bytes after each piece. Throws std::runtime_error naming the file.
void copyFile(const QString& from, const QString& to,
              const std::function<void(qint64, qint64)>& progress = {});

}  // namespace platform
}  // namespace tankora
