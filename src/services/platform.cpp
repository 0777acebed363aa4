/*
 * Holds the process-wide Platform, the service through which printing, saving, sharing, opening
 * files, links, the clipboard and notices go. current() makes a DefaultPlatform on first use and
 * install() replaces it, both under one mutex. DefaultPlatform prints through CUPS and copies
 * files on workers, and saves into its folder or the Documents folder under a name not yet taken.
 * TestPlatform records every call and its outcome follows its cancel, printFailure, saveFolder and
 * fileToOpen fields. The CUPS library is opened only when the first print is made, and its entry
 * points are cached for the rest of the process.
 */
#include "services/platform.h"

#include "data/fault.h"
#include "services/disk.h"
#include "services/exporter.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <dlfcn.h>

#include <cerrno>
#include <type_traits>

// Types and constants only: the library itself is opened on the first print (below).
#include <cups/cups.h>

namespace tankora {

namespace {

// Guards g_platform: current() and install() both lock it, so one thread may swap the instance
// while another reads it.
QMutex g_mutex;
std::shared_ptr<Platform> g_platform;

// A future that has already finished with `value`, so synchronous results reach callers the same
// way a worker's do.
template <class T>
QFuture<T> ready(T value) {
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

// A finished future that holds `e`; waiting on it or reading its result rethrows `e`.
template <class T>
QFuture<T> failed(std::exception_ptr e) {
    QPromise<T> p;
    p.start();
    p.setException(e);
    p.finish();
    return p.future();
}

// Runs `job` on a worker and hands back its result or its own exception (not wrapped
// in QUnhandledException), so callers can show what() as it is.
template <class F>
auto onWorker(F job) -> QFuture<decltype(job())> {
    using R = decltype(job());
    // The overload that takes a QPromise lets the lambda add the result itself and store the
    // original exception.
    return QtConcurrent::run([job = std::move(job)](QPromise<R>& p) {
        try {
            p.addResult(job());
        } catch (...) {
            p.setException(std::current_exception());
        }
    });
}

}  // namespace

// Returns a shared_ptr, so a caller that still holds the old instance keeps it alive after
// install() replaces it.
std::shared_ptr<Platform> Platform::current() {
    QMutexLocker lock(&g_mutex);
    if (!g_platform) g_platform = std::make_shared<DefaultPlatform>();
    return g_platform;
}

// Installing null is allowed: the next current() then makes a fresh DefaultPlatform.
void Platform::install(std::shared_ptr<Platform> p) {
    QMutexLocker lock(&g_mutex);
    g_platform = std::move(p);
}

// ---- Default ------------------------------------------------------------------------

QFuture<bool> DefaultPlatform::printPdf(const QByteArray& pdf, const QString& jobName) {
    // An empty printer name selects the CUPS default destination. Failures come out as the
    // future's exception, so the result is only ever true.
    return onWorker([pdf, jobName] {
        platform::cupsPrint(pdf, QString(), jobName, 1);
        return true;
    });
}

// Unlike printing, the write runs on the calling thread; an error is returned as a failed future,
// not thrown.
QFuture<QString> DefaultPlatform::saveCopy(const QByteArray& bytes, const QString& fileName) {
    QString folder = folder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    try {
        QDir().mkpath(folder);
        const QString path = platform::freePath(folder, fileName);
        exporter::writeFile(path, bytes);
        return ready(path);
    } catch (...) {
        return failed<QString>(std::current_exception());
    }
}

// The MIME type, text and subject are ignored here: the file is copied into the folder and the
// copy's path is the result.
QFuture<QString> DefaultPlatform::shareFile(const QString& path, const QString&, const QString&,
                                            const QString&) {
    // The folder is resolved before the worker starts, so the worker never reads folder_.
    QString folder = folder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return onWorker([path, folder] {
        QDir().mkpath(folder);
        const QString copy = platform::freePath(folder, QFileInfo(path).fileName());
        platform::copyFile(path, copy);
        return copy;
    });
}

// No picker here: the empty result is the same one a cancelled TestPlatform gives.
QFuture<QString> DefaultPlatform::openFile(const QString&) {
    return ready(QString());
}

void Platform::openLink(const QString& url) {
    // Does nothing without a QGuiApplication, as in a console or QCoreApplication test run.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QDesktopServices::openUrl(QUrl(url));
}

void DefaultPlatform::setClipboardText(const QString& text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
}

void DefaultPlatform::notify(const QString&) {}

// ---- Test ---------------------------------------------------------------------------

QFuture<bool> TestPlatform::printPdf(const QByteArray& pdf, const QString& jobName) {
    // `cancel` is checked first, so a cancelled print yields false even when printFailure is set,
    // and neither is recorded.
    if (cancel) return ready(false);
    if (!printFailure.isEmpty())
        return failed<bool>(std::make_exception_ptr(PrintError(printFailure.toStdString())));
    prints.append({pdf, jobName});
    return ready(true);
}

QFuture<QString> TestPlatform::saveCopy(const QByteArray& bytes, const QString& fileName) {
    // The save is recorded even when cancelled or without a saveFolder; its path then stays empty.
    Save s{bytes, fileName, QString()};
    if (!cancel && !saveFolder.isEmpty()) {
        try {
            s.path = platform::freePath(saveFolder, fileName);
            exporter::writeFile(s.path, bytes);
        } catch (...) {
            // A write that throws is not appended to `saves`.
            return failed<QString>(std::current_exception());
        }
    }
    saves.append(s);
    return ready(s.path);
}

QFuture<QString> TestPlatform::shareFile(const QString& path, const QString& mimeType, const QString& text,
                                         const QString& subject) {
    Share s{path, mimeType, text, subject, QString()};
    if (!cancel && !saveFolder.isEmpty()) {
        try {
            s.copy = platform::freePath(saveFolder, QFileInfo(path).fileName());
            platform::copyFile(path, s.copy);
        } catch (...) {
            return failed<QString>(std::current_exception());
        }
    }
    shares.append(s);
    return ready(s.copy);
}

QFuture<QString> TestPlatform::openFile(const QString& title) {
    openTitles.append(title);
    // When cancelled the result is empty; otherwise it is fileToOpen, which may itself be empty.
    return ready(cancel ? QString() : fileToOpen);
}

// ---- CUPS ---------------------------------------------------------------------------

namespace {

// libcups and the libraries it brings (TLS, Kerberos, Avahi: some twenty) cost every start
// about 20 ms of loading before main, for a feature used only when printing; so it is
// opened on the first print instead of being linked.
struct Cups {
    // Each pointer has the exact type of the header's declaration, so every call is checked
    // against the real signature.
    decltype(&::cupsGetDests2) getDests2 = nullptr;
    decltype(&::cupsFreeDests) freeDests = nullptr;
    decltype(&::cupsGetDest) getDest = nullptr;
    decltype(&::cupsAddOption) addOption = nullptr;
    decltype(&::cupsFreeOptions) freeOptions = nullptr;
    decltype(&::cupsCreateJob) createJob = nullptr;
    decltype(&::cupsStartDocument) startDocument = nullptr;
    decltype(&::cupsWriteRequestData) writeRequestData = nullptr;
    decltype(&::cupsFinishDocument) finishDocument = nullptr;
    decltype(&::cupsCancelJob2) cancelJob2 = nullptr;
    decltype(&::cupsLastErrorString) lastErrorString = nullptr;
    // True only when the library opened and all eleven symbols were found.
    bool ok = false;
};

const Cups& cups() {
    // The static is initialised once and thread-safely; a failed load is cached too, so it is
    // never retried.
    static const Cups c = [] {
        Cups out;
        // The library of the CUPS 2 interface the header describes; never unloaded.
        void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return out;
        // Stores the symbol cast to the pointer's own type and reports whether it was found.
        const auto take = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        // `&&` stops at the first missing symbol, leaving ok false and the later pointers null.
        out.ok = take(out.getDests2, "cupsGetDests2") && take(out.freeDests, "cupsFreeDests") &&
                 take(out.getDest, "cupsGetDest") && take(out.addOption, "cupsAddOption") &&
                 take(out.freeOptions, "cupsFreeOptions") && take(out.createJob, "cupsCreateJob") &&
                 take(out.startDocument, "cupsStartDocument") &&
                 take(out.writeRequestData, "cupsWriteRequestData") &&
                 take(out.finishDocument, "cupsFinishDocument") && take(out.cancelJob2, "cupsCancelJob2") &&
                 take(out.lastErrorString, "cupsLastErrorString");
        return out;
    }();
    return c;
}

}  // namespace

namespace platform {

// Returns the CUPS job id. Steps: list destinations, pick one, merge options, create the job,
// start the document, send the bytes, finish.
int cupsPrint(const QByteArray& pdf, const QString& printer, const QString& jobName, int copies) {
    const Cups& c = cups();
    if (!c.ok) throw PrintError("Printing is not available: the CUPS library (libcups2) is not installed.");
    cups_dest_t* dests = nullptr;
    const int count = c.getDests2(CUPS_HTTP_DEFAULT, &dests);
    // The list owns the destination we use; freed on every way out.
    struct Dests {
        int n;
        cups_dest_t* d;
        ~Dests() { cups().freeDests(n, d); }
    } guard{count, dests};

    const QByteArray name = printer.toUtf8();
    // An empty name passes nullptr, which asks CUPS for the default destination.
    cups_dest_t* dest = c.getDest(name.isEmpty() ? nullptr : name.constData(), nullptr, count, dests);
    if (!dest) {
        throw PrintError(printer.isEmpty() ? std::string("No printer is set up on this computer.")
                                           : "The printer " + name.toStdString() + " is not available.");
    }

    // The destination's saved options (paper tray, quality...) plus the copies asked for.
    cups_option_t* options = nullptr;
    int numOptions = 0;
    // cupsAddOption replaces an option already present, so a copies value saved with the
    // destination is overridden by the one added after.
    for (int i = 0; i < dest->num_options; ++i)
        numOptions = c.addOption(dest->options[i].name, dest->options[i].value, numOptions, &options);
    // A copy count below 1 becomes 1, e.g. 0 is sent as "1".
    const QByteArray copiesText = QByteArray::number(qMax(1, copies));
    numOptions = c.addOption(CUPS_COPIES, copiesText.constData(), numOptions, &options);
    // Holds references, so it frees whatever count and array the variables hold when the function
    // exits.
    struct Options {
        int& n;
        cups_option_t*& o;
        ~Options() { cups().freeOptions(n, o); }
    } optionsGuard{numOptions, options};

    const QByteArray title = jobName.toUtf8();
    const int job = c.createJob(CUPS_HTTP_DEFAULT, dest->name, title.constData(), numOptions, options);
    // A job id of 0 or less means the job was not created.
    if (job <= 0) throw PrintError(c.lastErrorString());

    // The final 1 marks this as the job's last document; HTTP_STATUS_CONTINUE means CUPS is ready
    // for the data.
    if (c.startDocument(CUPS_HTTP_DEFAULT, dest->name, job, title.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE) {
        // The message is read before cancelling, since the cancel call would replace the last
        // error.
        const std::string why = c.lastErrorString();
        c.cancelJob2(CUPS_HTTP_DEFAULT, dest->name, job, 0);
        throw PrintError(why);
    }
    if (c.writeRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), size_t(pdf.size())) !=
        HTTP_STATUS_CONTINUE) {
        const std::string why = c.lastErrorString();
        // The open request is finished before the job is cancelled.
        c.finishDocument(CUPS_HTTP_DEFAULT, dest->name);
        c.cancelJob2(CUPS_HTTP_DEFAULT, dest->name, job, 0);
        throw PrintError(why);
    }
    // IPP statuses above IPP_STATUS_OK_EVENTS_COMPLETE are errors.
    if (c.finishDocument(CUPS_HTTP_DEFAULT, dest->name) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrintError(c.lastErrorString());
    return job;
}

// Adds " (n)" before the last suffix from 2 upward until the name is free: with "receipt.pdf" and
// "receipt (2).pdf" present, this gives "receipt (3).pdf"; "a.tar.gz" becomes "a.tar (2).gz".
QString freePath(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    const QFileInfo fi(fileName);
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString path = dir.filePath(fileName);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext);
    return path;
}

void copyFile(const QString& from, const QString& to, const std::function<void(qint64, qint64)>& progress) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        // errno is read straight after the failed open, before errorString() or anything else can
        // change it.
        const int code = errno;
        throw FileError(from, in.errorString(), code);
    }
    // The source stays open while the writer copies from it; `progress` is passed through
    // unchanged.
    exporter::writeDurably(to, [&](QFile& out) { Disk::copyBytes(in, out, progress); });
}

}  // namespace platform
}  // namespace tankora
