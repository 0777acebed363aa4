#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "app/root_rules.h"
#include "app/tankora_app.h"
#include "app/window_call.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/one_copy.h"
#include "data/repo.h"
#include "services/backup.h"
#include "sync/sync_service.h"
#include "ui/dashboard/dashboard_page.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/guard.h"
#include "widgets/icons.h"
#include "widgets/platform_ui.h"
#include "widgets/text_label.h"
#include "widgets/ui_clock.h"

namespace tankora::app {
namespace {

// The failure's texts stand centred in one column and wrap.
QLabel* text(const QString& s, double size, QFont::Weight weight, QRgb color) {
    common::LabelOptions o;
    o.align = Qt::AlignHCenter;
    return common::label(s, size, weight, color, o);
}

class FailurePage : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), theme::color(theme::page));
    }
};

// The language setting of the shop at `path`, read without taking part in it (a
// read-only look that gives up at once when the file is busy); English when unknown.
QString shopLanguage(const QString& path) {
    try {
        SQLite::Database db(path.toUtf8().toStdString(), SQLite::OPEN_READONLY, 200);
        SQLite::Statement q(db, "SELECT value FROM settings WHERE key = 'lang'");
        if (q.executeStep() && q.getColumn(0).getString() == "ur") return QStringLiteral("ur");
    } catch (const std::exception&) {
    }
    return QStringLiteral("en");
}

// Whether the engine's words of a failed opening say the disk refused a call: its I/O
// error, or the page check's "unable to get the page. error code=N" with an I/O code.
// By then the words are all that tells it.
bool diskRefused(const QString& words) {
    if (words.contains(QLatin1String("disk I/O error"))) return true;
    static const QRegularExpression pageError(QStringLiteral("unable to get the page\\. error code=(\\d+)"));
    for (auto it = pageError.globalMatch(words); it.hasNext();)
        if ((it.next().captured(1).toInt() & 0xff) == SQLITE_IOERR) return true;
    return false;
}

// A Delete all that a kill, a power cut or a refused removal stopped is finished before
// the shop is opened: the shop the user deleted is never shown again, nor kept in a copy.
// A removal refused again stops the start with the words of what is left.
void finishDeleteAll() {
    if (!Backup::deletionMarked()) return;
    // Should it stop again, it says so in the language of the shop being deleted.
    strings::setLang(shopLanguage(AppDb::filePath()));
    if (Backup::finishMarkedDeletion()) qInfo("finished a Delete all that had not ended");
}

}  // namespace

void setUpWindow(QMainWindow& window) {
    window.setWindowTitle(QStringLiteral("Tankora"));
    window.setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    window.resize(kWindowWidth, kWindowHeight);
    window.move(kWindowX, kWindowY);
}

QWidget* failureView(const QString& message, const QString& detail, const QString& title) {
    auto* page = new FailurePage;
    page->setObjectName(QStringLiteral("startupFailure"));
    auto* outer = new QHBoxLayout(page);
    auto* column = new QWidget;
    column->setMaximumWidth(520);
    outer->addStretch();
    outer->addWidget(column, 1);
    outer->addStretch();
    auto* lay = new QVBoxLayout(column);
    lay->setSpacing(0);
    lay->addStretch(1);
    lay->addWidget(common::iconLabel(icons::error_outline, 48, theme::color(theme::errorRed)), 0,
                   Qt::AlignHCenter);
    lay->addSpacing(12);
    QLabel* heading =
        text(title.isEmpty() ? strings::t("startup_failed") : title, 20, QFont::ExtraBold, theme::ink);
    heading->setObjectName(QStringLiteral("failureTitle"));
    lay->addWidget(heading);
    lay->addSpacing(10);
    QLabel* reason = text(message, 14, QFont::Normal, theme::ink);
    reason->setObjectName(QStringLiteral("failureMessage"));
    lay->addWidget(reason);
    if (!detail.isEmpty()) {
        lay->addSpacing(8);
        QLabel* more = text(detail, 12, QFont::Normal, theme::muted);
        more->setObjectName(QStringLiteral("failureDetail"));
        more->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lay->addWidget(more);
    }
    lay->addSpacing(22);
    auto* close = new Button(Button::Kind::filled, strings::t("close_app"), icons::close);
    close->setObjectName(QStringLiteral("closeAppButton"));
    close->setMinimumWidth(140);
    common::onClick(close, page, [page] { page->window()->close(); });
    lay->addWidget(close, 0, Qt::AlignHCenter);
    lay->addStretch(1);
    return page;
}

Startup::Startup(QMainWindow* window, QObject* parent) : QObject(parent), window_(window) {}

TankoraApp* Startup::root() const {
    return root_.data();
}

void Startup::begin() {
    if (stage_ != Stage::idle) return;
    stage_ = Stage::starting;
    bool leftovers = false;
    try {
        // The SQLite library answers before anything else depends on it.
        { SQLite::Database probe(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
        // From here on every statement runs on the database's one worker.
        AppDb::setWorkerOnly(true);

        // Set before the folder is made, so a failure to make it names the file's path too.
        const QString folder = AppDb::appFolder();
        AppDb::setFolder(QDir(folder).filePath(QStringLiteral("data")));
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            throw DbError(strings::t("db_open_failed"), QDir::toNativeSeparators(folder));

        // One copy per shop: a later start hands over to the running copy and opens nothing.
        const one_copy::Claim claim = one_copy::claim(AppDb::folder());
        if (!holdFolder(claim)) return;
        if (claim == one_copy::Claim::ours) {
            finishDeleteAll();
            leftovers = true;
        }

        strings::setDesktopWording(true);

        // They live until the process ends.
        app_ = new AppState(qApp);
        bus_ = new DataBus(qApp);
        SyncService* sync = &SyncService::instance();
        // The debounce and the ticker run on the injectable clock.
        sync->setTimer(ui_clock::after);
        DataBus* bus = bus_;
        Repo::installHook(bus_, [bus, sync] {
            bus->bump();
            sync->changed();
        });
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // Opens the database (creating or upgrading it) on the worker; a file of the current
    // version is read at once, its page check left to run beside the worker's reads.
    AppDb::checkPagesLater();
    common::whenFinished(this, app_->load(), [this](QFuture<void> f) {
        try {
            f.waitForFinished();
        } catch (...) {
            failAfterPageCheck(std::current_exception());
            return;
        }
        showRoot();
    });
    if (leftovers) {
        // What a restore or a backup that did not finish left; only now, as no other copy
        // can be in the middle of one. On the worker after the shop's first reads, so
        // that the first frame waits for none of its removals and folder syncs.
        (void)AppDb::run([] {
            try {
                const QStringList removed = Backup::removeLeftovers();
                if (!removed.isEmpty())
                    qInfo("removed what an unfinished backup or restore left: %s",
                          qUtf8Printable(removed.join(QStringLiteral(", "))));
            } catch (const std::exception& e) {
                qWarning("leftovers stay: %s", e.what());
            }
        });
    }
}

bool Startup::holdFolder(one_copy::Claim claim) {
    const QString folder = AppDb::folder();
    if (claim == one_copy::Claim::elsewhere) {
        handOver();
        return false;
    }
    if (claim == one_copy::Claim::denied) {
        // Nobody can tell whether another copy works on this shop: said with the folder
        // and what to do, before anything of it is opened.
        stage_ = Stage::failed;
        strings::setLang(shopLanguage(QDir(folder).filePath(QStringLiteral("tankora.db"))));
        const QString message = strings::t("folder_denied_msg");
        const QString detail = QDir::toNativeSeparators(folder);
        failure_ = message + QLatin1Char('\n') + detail;
        if (window_) {
            window_->setCentralWidget(failureView(message, detail));
            window_->show();
        }
        emit finished();
        return false;
    }
    // Also where the folder could not be locked, so that a later start finds this copy:
    // the call's name is held by one process only, and one already running on the
    // folder without its lock holds it.
    call_ = new WindowCall(window_, folder, this);
    if (call_->taken()) {
        delete call_;
        call_ = nullptr;
        handOver();
        return false;
    }
    connect(call_, &WindowCall::called, this, &Startup::called);
    return true;
}

void Startup::handOver() {
    stage_ = Stage::elsewhere;
    const QString folder = AppDb::folder();
    askToShow(folder, this, [this, folder](bool shown) {
        handedOver_ = true;
        if (shown) {
            // Nothing of this start was shown; the running copy's window is in front.
            emit finished();
            QCoreApplication::exit(0);
            return;
        }
        // The running copy did not answer: say so in the shop's language.
        strings::setLang(shopLanguage(QDir(folder).filePath(QStringLiteral("tankora.db"))));
        failure_ = strings::t("already_open_msg");
        if (window_) {
            window_->setCentralWidget(
                failureView(failure_, QDir::toNativeSeparators(folder), strings::t("already_open")));
            window_->show();
        }
        emit finished();
    });
}

void Startup::showRoot() {
    if (!window_) return;
    try {
        // The dashboard's figures are read on the worker while this thread builds the
        // window, ahead of anything queued meanwhile; the shell's first page takes them.
        const bool dashboardFirst =
            root_rules::choose(app_->setupDone(), app_->pinEnabled(), app_->locked()) == root_rules::Mode::app;
        if (dashboardFirst) DashboardPage::readAhead(bus_);
        platform_ui::install();
        root_ = new TankoraApp(app_, bus_, &SyncService::instance());
        DashboardPage::dropReadAhead();
        window_->setCentralWidget(root_);
    } catch (...) {
        DashboardPage::dropReadAhead();
        fail(std::current_exception());
        return;
    }
    stage_ = Stage::shown;
    window_->show();
    emit shown();
    // Not waited for: online, its count of pending changes (queued behind the
    // dashboard's read) reaches the sync chip when it arrives; its own failures do not
    // stop start-up. Started before the event loop turns, so no user action comes
    // before it.
    try {
        (void)SyncService::instance().init(app_);
    } catch (...) {
    }
    watchPageCheck();
}

void Startup::watchPageCheck() {
    common::whenFinished(this, AppDb::pageCheck(), [this](QFuture<void> f) {
        if (stage_ != Stage::shown) return;
        try {
            f.waitForFinished();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        stage_ = Stage::running;
        emit finished();
    });
}

void Startup::failAfterPageCheck(std::exception_ptr e) {
    common::whenFinished(this, AppDb::pageCheck(), [this, e](QFuture<void> f) {
        try {
            f.waitForFinished();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        fail(e);
    });
}

void Startup::fail(std::exception_ptr e) {
    stage_ = Stage::failed;
    QString message;
    QString detail;
    try {
        std::rethrow_exception(e);
    } catch (const DbError& err) {
        // The translated reason and where the file lies, for a backup copy or a repair;
        // the database engine's own words ("file is not a database") are for the log.
        message = err.message();
        // Worded on the worker, maybe before the shop's language was known: the opening's
        // own failure is worded again here, in the language the failure page shows.
        const auto openFailedIn = [&message](const char* lang) {
            const strings::LangScope scope(QString::fromLatin1(lang));
            return message == strings::t("db_open_failed");
        };
        if (openFailedIn("en") || openFailedIn("ur")) {
            // The disk refused a read or a write: the file may be whole, and the disk is
            // what to look at.
            message = strings::t(diskRefused(err.detail()) ? "db_disk_failed" : "db_open_failed");
        }
        detail = QDir::toNativeSeparators(AppDb::filePath());
        qWarning("start-up failed: %s", err.what());
    } catch (const SQLite::Exception& err) {
        message = strings::t((err.getErrorCode() & 0xff) == SQLITE_IOERR ? "db_disk_failed" : "db_open_failed");
        detail = QDir::toNativeSeparators(AppDb::filePath());
        qWarning("start-up failed: %s", err.what());
    } catch (const std::exception& err) {
        message = QString::fromUtf8(err.what());
    } catch (...) {
        message = common::failureText(e);
    }
    failure_ = detail.isEmpty() ? message : message + QLatin1Char('\n') + detail;
    if (window_) {
        // A root view already shown goes whole, every screen and dialog with it; it is
        // deleted later, as one of its own handlers may still be on the stack.
        if (QWidget* old = window_->takeCentralWidget()) {
            old->hide();
            old->deleteLater();
        }
        root_ = nullptr;
        window_->setCentralWidget(failureView(message, detail));
        window_->show();
    }
    emit finished();
}

}  // namespace tankora::app
