#pragma once
// The desktop's side of Platform: the system print dialog and the save-file dialog,
// both opened without a nested event loop (open(), never exec()), the clipboard and
// toasts. Start-up installs it with platform_ui::install().
#include <QPointer>
#include <QWidget>

#include "services/platform.h"

class QPrinter;

namespace tankora {

class DialogPlatform : public Platform {
  public:
    // The print dialog picks the printer and the copies; the PDF itself then goes to
    // CUPS, or, for "print to file", is written to that file as it is.
    QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName) override;
    // The save-file dialog, offering `fileName` in the documents folder.
    QFuture<QString> saveCopy(const QByteArray& bytes, const QString& fileName) override;
    // The save-file dialog, offering the file's own name in the documents folder; the
    // copy is made off the UI thread. The desktop has no share sheet to show `text`.
    QFuture<QString> shareFile(const QString& path, const QString& mimeType, const QString& text,
                               const QString& subject) override;
    // The open-file dialog for one existing file of any type.
    QFuture<QString> openFile(const QString& title) override;
    void setClipboardText(const QString& text) override;
    // A toast in the active window (nothing when no window is shown).
    void notify(const QString& message) override;
    // An error toast in the active window.
    void warn(const QString& message) override;

    // The dialog opened last while it is still open, for tests to answer.
    QWidget* openDialog() const { return dialog_; }

  private:
    QPointer<QWidget> dialog_;
};

namespace platform_ui {

// Installs a DialogPlatform as Platform::current().
void install();

}  // namespace platform_ui
}  // namespace tankora
