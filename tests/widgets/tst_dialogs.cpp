/*
 * Qt Test suite that drives the app's dialogs, sheets, toasts, unsaved-changes guard and async
 * helpers through a real window. Small fixtures build the widget trees: Window wraps a home
 * window, GuardedForm makes a form whose guard asks before discarding typed text, and Shell makes
 * a navigator page with an opener control. Each data-driven slot pairs a *_data table with its
 * test method. init and cleanup switch ui_clock to manual, so toast lifetimes move only when a
 * test calls ui_clock::advance. Tests open a dialog on a caller widget, act by key, by click or by
 * finishing a QPromise, then check focus, the answer, navigator depth and toast text.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <stdexcept>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "support/gui_test.h"
#include "widgets/button.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/platform_ui.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"
#include "widgets/unsaved_guard.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A 900 x 600 window over an empty home page.
struct Window : testing::HomeWindow {
    // The default size is passed straight to HomeWindow; the menu and sheet tests pass smaller or
    // taller sizes.
    explicit Window(QSize size = QSize(900, 600)) : HomeWindow(size) {}
    // Returns the widget two parents above the navigator's modal top, which is the layer that
    // clickOutside clicks on; it returns null when the top of the stack is not modal.
    QWidget* layer() const {
        return root->topIsModal() ? root->top()->parentWidget()->parentWidget() : nullptr;
    }
    // Clicks the layer at (4, 4), near its top-left corner and away from the centred dialog card,
    // so the tests use it to dismiss a dialog by clicking outside.
    void clickOutside() const { QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(4, 4)); }
};

// A form page with one field and a guard that calls it dirty once typed into.
struct GuardedForm {
    // The form page that holds the field; the guard is the widget that tests push on the
    // navigator.
    QWidget* page;
    TxtField* field;
    UnsavedGuard* guard;
    // Builds the page with the field in a vertical layout, then the guard whose predicate decides
    // whether leaving must ask first.
    GuardedForm() {
        page = new QWidget;
        field = new TxtField(QStringLiteral("Name"));
        auto* l = new QVBoxLayout(page);
        l->addWidget(field);
        // The lambda keeps only the field pointer, not this. Tests hold GuardedForm on the stack,
        // and the guard can outlive it inside the navigator, so capturing this would leave a
        // dangling pointer.
        TxtField* f = field;
        // The form counts as dirty while the field holds any text, so setText or typed keys make a
        // back request ask, and an empty field closes without asking.
        guard = new UnsavedGuard([f] { return !f->text().isEmpty(); }, page);
    }
};

// A shell in small: a sidebar button first in the window, then a content navigator
// over a section page, with a page on top that holds a first control and the control
// that opens the dialogs; F2 is bound on the shell as the real one binds it, and Escape
// on that page goes back to the section page.
struct Shell : Window {
    // The first widget in the home layout, standing for the app's sidebar; the focus test requires
    // that focus never lands here after a dialog.
    QPushButton* sidebar = nullptr;
    // Holds two entries, the section label and the page, so Escape on the page brings depth from 2
    // to 1.
    Navigator* content = nullptr;
    QWidget* page = nullptr;
    // The page's first control; focus must fall back to it when the opener has been deleted.
    QPushButton* first = nullptr;
    QPushButton* opener = nullptr;
    // Counts F2 activations, so a test can show that the shortcut fired exactly once after a
    // dialog closed.
    int f2 = 0;
    Shell() {
        auto* lay = new QHBoxLayout(home);
        sidebar = new QPushButton(QStringLiteral("Dashboard"));
        lay->addWidget(sidebar);
        content = new Navigator;
        lay->addWidget(content, 1);
        // The section is pushed first, so the page that is pushed next has a page below it for
        // Escape to go back to.
        content->push(new QLabel(QStringLiteral("Section")));
        page = new QWidget;
        auto* pl = new QVBoxLayout(page);
        first = new QPushButton(QStringLiteral("First"));
        opener = new QPushButton(QStringLiteral("Opener"));
        opener->setObjectName(QStringLiteral("opener"));
        pl->addWidget(first);
        pl->addWidget(opener);
        content->push(page);
        // Ends the push transition at once, so the page is in place before the test waits for the
        // opener to be visible.
        content->finishTransition();
        // The shortcut lives on home with WidgetWithChildrenShortcut, so it fires only while focus
        // is somewhere inside home. F2 counting therefore proves that focus came back into the
        // window's own tree and not into a dead dialog or nowhere.
        auto* sc = new QShortcut(QKeySequence(Qt::Key_F2), home);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(sc, &QShortcut::activated, home, [this] { ++f2; });
    }
    // The page rebuilds its controls, as a detail page does when its record changed:
    // the opener goes, one of the same name takes its place.
    QPushButton* rebuild() {
        // Deletes the old opener, so the pointer kept by whatever opened a dialog now refers to a
        // deleted widget. The replacement shares only its object name and text with it and is
        // appended to the page's layout.
        delete opener;
        opener = new QPushButton(QStringLiteral("Opener"));
        opener->setObjectName(QStringLiteral("opener"));
        page->layout()->addWidget(opener);
        // Also stored in opener, so the focus test compares against the new control, not the
        // deleted one.
        return opener;
    }
};

using OpenDialog = std::function<void(QWidget* ctx)>;

}  // namespace

// Registers the std::function type with the meta-type system so it can be a QTest column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(OpenDialog)

class TstDialogs : public QObject {
    Q_OBJECT
  private slots:
    // Applies the app's style once for the whole run, so sizes and pictures match what the app
    // shows.
    void initTestCase() { testing::useAppStyle(); }
    // Each test starts on a manual clock, so a toast's two seconds pass only through
    // ui_clock::advance and not by real waiting.
    void init() { ui_clock::setManual(true); }
    // Gives the clock back to real time after each test, even when the test failed.
    void cleanup() { ui_clock::setManual(false); }

    // When a dialog or sheet closes, by a key or a button, the focus goes back to the
    // control that opened it; to the same control rebuilt, when the page rebuilt it
    // meanwhile; to its page's first control when it is gone; never to the sidebar, never
    // nowhere: F2 works at once, and so does Escape on the page. The system's file and
    // print dialogs (the platform layer's own) likewise, also while their opener is busy.
    void focusReturnsToTheOpener_data() {
        // openIt opens one kind of dialog on the widget it is given; closeKey is the key that
        // closes it.
        QTest::addColumn<OpenDialog>("openIt");
        QTest::addColumn<int>("closeKey");
        QTest::addColumn<QString>("opener");  // kept, gone (before closing), rebuilt (on the answer), busy
        // The answer callbacks do nothing; these rows test only where focus goes, not what the
        // answer was.
        const OpenDialog confirm = [](QWidget* ctx) {
            common::confirmDialog(ctx, QStringLiteral("Stock short"), QStringLiteral("Only 2 left."),
                                  [](bool) {});
        };
        const OpenDialog danger = [](QWidget* ctx) {
            common::ConfirmOptions o;
            o.danger = true;
            common::confirmDialog(ctx, QStringLiteral("Remove?"), QStringLiteral("Rs 3,300"), o, [](bool) {});
        };
        const OpenDialog prompt = [](QWidget* ctx) {
            common::promptNumber(ctx, QStringLiteral("Special price"), 3400, [](std::optional<double>) {});
        };
        // The sheet's content has one button, so focus has somewhere inside the sheet to go while
        // it is open.
        const OpenDialog sheet = [](QWidget* ctx) {
            auto* content = new QWidget;
            auto* l = new QVBoxLayout(content);
            l->addWidget(new QPushButton(QStringLiteral("Inside")));
            common::showAppSheet(content, ctx);
        };
        const OpenDialog frame = [](QWidget* ctx) {
            auto* f = new DialogFrame(QStringLiteral("Adjust stock"));
            f->addWidget(new QLineEdit);
            Button* save = f->addButton(Button::Kind::filled, QStringLiteral("Save"));
            // Save closes the frame, so an Enter that presses the main button closes it as well.
            QObject::connect(save, &QAbstractButton::clicked, f, [f] { f->close(); });
            f->open(ctx);
        };
        // Five kinds of in-window dialog, each opened by a lambda of the same signature so the
        // rows can share one test body.
        const QList<std::pair<const char*, OpenDialog>> kinds{{"confirm", confirm},
                                                              {"danger confirm", danger},
                                                              {"prompt", prompt},
                                                              {"sheet", sheet},
                                                              {"dialog frame", frame}};
        // Three Escape rows per kind: opener kept, opener deleted before closing, and page rebuilt
        // when the answer arrives, giving 15 rows.
        for (const auto& [name, open] : kinds) {
            const QString n = QString::fromLatin1(name);
            QTest::newRow(qPrintable(n + u", Escape"_s)) << open << int(Qt::Key_Escape) << u"kept"_s;
            QTest::newRow(qPrintable(n + u", opener gone"_s)) << open << int(Qt::Key_Escape) << u"gone"_s;
            QTest::newRow(qPrintable(n + u", page rebuilt"_s)) << open << int(Qt::Key_Escape) << u"rebuilt"_s;
        }
        // Two Enter rows per kind except the sheet, giving 8 more; the sheet has no accept button
        // of its own here, so only Escape closes it.
        for (const auto& [name, open] : kinds) {
            // name is a const char*, so it is wrapped in QByteArray to compare the text; comparing
            // the bare pointers would compare addresses.
            if (QByteArray(name) == "sheet") continue;
            const QString n = QString::fromLatin1(name);
            QTest::newRow(qPrintable(n + u", Enter"_s)) << open << int(Qt::Key_Return) << u"kept"_s;
            QTest::newRow(qPrintable(n + u", Enter, page rebuilt"_s))
                << open << int(Qt::Key_Return) << u"rebuilt"_s;
        }
        // The system's dialogs, through the desktop platform as the app installs it.
        const auto platform = std::make_shared<DialogPlatform>();
        // The results are discarded; only the focus that comes back after the system dialog closes
        // matters here.
        const OpenDialog save = [platform](QWidget*) { (void)platform->saveCopy("%PDF", u"S-00031.pdf"_s); };
        const OpenDialog open = [platform](QWidget*) { (void)platform->openFile(u"Restore backup"_s); };
        const OpenDialog print = [platform](QWidget*) { (void)platform->printPdf("%PDF", u"S-00031"_s); };
        const OpenDialog share = [platform](QWidget*) {
            (void)platform->shareFile(u"/nonexistent/Tankora_backup.db"_s, u"application/octet-stream"_s, {},
                                      {});
        };
        // Four system dialogs with four rows each, giving 16; only these carry the busy case,
        // where the opener is disabled by a running job while the dialog is open.
        for (const auto& [name, openIt] :
             QList<std::pair<const char*, OpenDialog>>{{"save file dialog", save},
                                                       {"open file dialog", open},
                                                       {"print dialog", print},
                                                       {"share file dialog", share}}) {
            const QString n = QString::fromLatin1(name);
            QTest::newRow(qPrintable(n)) << openIt << int(Qt::Key_Escape) << u"kept"_s;
            QTest::newRow(qPrintable(n + u", opener busy"_s)) << openIt << int(Qt::Key_Escape) << u"busy"_s;
            QTest::newRow(qPrintable(n + u", opener gone"_s)) << openIt << int(Qt::Key_Escape) << u"gone"_s;
            QTest::newRow(qPrintable(n + u", page rebuilt"_s))
                << openIt << int(Qt::Key_Escape) << u"rebuilt"_s;
        }
    }
    void focusReturnsToTheOpener() {
        QFETCH(OpenDialog, openIt);
        QFETCH(int, closeKey);
        QFETCH(QString, opener);
        Shell w;
        // The window is shown asynchronously, so the test waits until the opener is really visible
        // before giving it focus.
        QTRY_VERIFY(w.opener->isVisible());
        // Tab reason, so focus arrives as it would by keyboard.
        w.opener->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.opener));
        // The top-level window; a focus widget in any other window means a system dialog has
        // opened.
        QWidget* win = w.win.get();
        // Our own dialogs open in the window; the system's in a window of their own.
        std::optional<QPromise<int>> job;
        // Starts a job that never ends until the dialog has closed. awaitBusy disables the opener
        // for that time, so focus must come back to a control that was disabled while the dialog
        // was open.
        if (opener == u"busy"_s) {
            job.emplace();
            job->start();
            common::awaitBusy(w.page, w.opener, job->future(), [](int) {});
            QVERIFY(!w.opener->isEnabled());
        }
        bool answered = false;
        // Holds the stackChanged connection for the rebuilt rows; it is created with the page as
        // context, so it ends together with the page.
        QMetaObject::Connection rebuildOnClose;
        if (opener == u"rebuilt"_s)
            rebuildOnClose = QObject::connect(w.root, &Navigator::stackChanged, w.page, [&] {
                if (!answered && !w.root->topIsModal()) {
                    answered = true;
                    w.rebuild();
                }
            });
        // The opener is passed as the caller context, which is the control that focus should
        // return to.
        openIt(w.opener);
        // True once focus is in the dialog: either in another window, which means a system dialog,
        // or inside the navigator's modal top, which means one of the app's own dialogs.
        const auto inDialog = [&] {
            QWidget* f = QApplication::focusWidget();
            return f && (f->window() != win || (w.root->topIsModal() && w.root->top()->isAncestorOf(f)));
        };
        // Dialogs open asynchronously, so the test waits for focus to enter before it closes
        // anything.
        QTRY_VERIFY(inDialog());
        // Decided once focus is inside, because it is the only point where the owning window of
        // the focus widget tells the two kinds of dialog apart.
        const bool system = QApplication::focusWidget()->window() != win;
        // Deleting the opener while the dialog is still open forces the return path to find the
        // page's first control instead.
        if (opener == u"gone"_s) delete w.opener;
        QVERIFY(testing::pressKey(Qt::Key(closeKey)));
        // Waits until both the app's modal layer and any application-modal system window are gone.
        QTRY_VERIFY(!w.root->topIsModal() && QApplication::activeModalWidget() == nullptr);
        // A system dialog is rebuilt here by hand, after it has closed, so its row exercises the
        // same swapped opener as the app's own dialogs.
        if (system && opener == u"rebuilt"_s) w.rebuild();
        // The job ends only after the dialog has closed, so the opener is still disabled while
        // focus tries to return to it; the checks below require that it ends up focused and
        // enabled.
        if (job) {
            job->addResult(1);
            job->finish();
        }
        // Read after any rebuild, so the rebuilt rows expect the new opener; the gone rows expect
        // the first control.
        QWidget* expected =
            opener == u"gone"_s ? static_cast<QWidget*>(w.first) : static_cast<QWidget*>(w.opener);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        // Rules out focus landing on a control that stays disabled.
        QVERIFY(expected->isEnabled());
        // The shortcut is scoped to home, so a count of exactly 1 shows that focus is inside the
        // window tree and that the key is handled there once.
        QVERIFY(testing::pressKey(Qt::Key_F2));
        QCOMPARE(w.f2, 1);
        // Still the section and the page: closing the dialog popped nothing else from the content
        // navigator.
        QCOMPARE(w.content->depth(), 2);
        // Escape on the page must reach the navigator and go back, which needs focus to be on the
        // page and no modal layer left in the way.
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QTRY_COMPARE(w.content->depth(), 1);
    }

    // Enter accepts and Escape cancels in every dialog: on a focused button Enter presses
    // that button, in a field the dialog's main one.
    void enterAcceptsEscapeCancels_data() {
        // Which widget holds focus when the key is pressed.
        QTest::addColumn<QString>("focus");  // field, ok, cancel
        QTest::addColumn<int>("key");
        // "none" is what the answer callback makes of a result that carries no string, which is
        // how Escape closes.
        QTest::addColumn<QString>("result");  // "ok", "cancel", "none"
        // Both Return and keypad Enter in a field press the dialog's main button.
        QTest::newRow("Enter in the field")
            << QStringLiteral("field") << int(Qt::Key_Return) << QStringLiteral("ok");
        QTest::newRow("keypad Enter in the field")
            << QStringLiteral("field") << int(Qt::Key_Enter) << QStringLiteral("ok");
        QTest::newRow("Enter on OK") << QStringLiteral("ok") << int(Qt::Key_Return) << QStringLiteral("ok");
        // Enter on a focused button presses that button, even when it is Cancel.
        QTest::newRow("Enter on Cancel")
            << QStringLiteral("cancel") << int(Qt::Key_Return) << QStringLiteral("cancel");
        QTest::newRow("Escape in the field")
            << QStringLiteral("field") << int(Qt::Key_Escape) << QStringLiteral("none");
        QTest::newRow("Escape on OK")
            << QStringLiteral("ok") << int(Qt::Key_Escape) << QStringLiteral("none");
    }
    void enterAcceptsEscapeCancels() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, result);
        Window w;
        auto* frame = new DialogFrame(QStringLiteral("Adjust stock"));
        auto* field = new QLineEdit;
        frame->addWidget(field);
        // Cancel and Save close the frame with different strings, so the answer shows which button
        // ended it.
        Button* cancel = frame->addButton(Button::Kind::outlined, QStringLiteral("Cancel"));
        Button* ok = frame->addButton(Button::Kind::filled, QStringLiteral("Save"));
        QObject::connect(cancel, &QAbstractButton::clicked, frame,
                         [frame] { frame->close(QStringLiteral("cancel")); });
        QObject::connect(ok, &QAbstractButton::clicked, frame,
                         [frame] { frame->close(QStringLiteral("ok")); });
        // "open" means no answer yet, which is distinct from all three expected results.
        QString got = QStringLiteral("open");
        int answers = 0;
        // Counts answers and turns the result into a string, falling back to "none" when it holds
        // no QString.
        frame->open(w.home, [&](const NavResult& r) {
            ++answers;
            got = nav::as<QString>(r).value_or(QStringLiteral("none"));
        });
        QTRY_VERIFY(frame->isVisible());
        QWidget* target = focus == QLatin1String("field") ? static_cast<QWidget*>(field)
                          : focus == QLatin1String("ok")  ? static_cast<QWidget*>(ok)
                                                          : static_cast<QWidget*>(cancel);
        // Tab reason, as the keyboard would give it.
        target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QVERIFY(testing::pressKey(Qt::Key(key)));
        // Waits, since closing and delivering the answer may be deferred.
        QTRY_COMPARE(got, result);
        // Exactly one answer: a single key must not close the frame twice or answer twice.
        QCOMPARE(answers, 1);
        // The frame is gone from the navigator, not just hidden.
        QVERIFY(!w.root->topIsModal());
    }

    // A held key acts once: its auto-repeats press no button and accept no dialog, so a
    // held Enter on a button that asks a question leaves the question open; the next,
    // separate Enter answers it with the focused choice, which for a danger question is
    // the safe one. Space and the keypad's Enter likewise, and so the repeats as the X
    // server sends them, some of which the toolkit does not mark.
    void heldKeyAnswersNoQuestion_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        // danger and guard questions open on Cancel, so the separate press answers no; plain
        // questions, prompts and frames answer yes.
        QTest::addColumn<QString>("answer");  // what one more, separate press answers
        QTest::addColumn<testing::Repeats>("repeats");
        // Three keys, two ways of marking repeats and three kinds of question give 18 rows; four
        // more cover the prompt and the frame with Return only.
        for (const auto& [name, key] :
             {std::pair{"Return", int(Qt::Key_Return)}, std::pair{"Enter", int(Qt::Key_Enter)},
              std::pair{"Space", int(Qt::Key_Space)}}) {
            for (const testing::Repeats how : {testing::Repeats::marked, testing::Repeats::asX}) {
                // The X rows carry the same keys, with the repeats delivered the way the X server
                // sends them.
                const QString k =
                    QString::fromLatin1(name) + (how == testing::Repeats::asX ? u", X"_s : u""_s);
                QTest::newRow(qPrintable(u"danger question, "_s + k)) << u"danger"_s << key << u"no"_s << how;
                QTest::newRow(qPrintable(u"question, "_s + k)) << u"plain"_s << key << u"yes"_s << how;
                QTest::newRow(qPrintable(u"discard guard, "_s + k)) << u"guard"_s << key << u"no"_s << how;
            }
        }
        QTest::newRow("prompt, Return")
            << u"prompt"_s << int(Qt::Key_Return) << u"yes"_s << testing::Repeats::marked;
        QTest::newRow("prompt, Return, X")
            << u"prompt"_s << int(Qt::Key_Return) << u"yes"_s << testing::Repeats::asX;
        QTest::newRow("dialog frame, Return")
            << u"frame"_s << int(Qt::Key_Return) << u"yes"_s << testing::Repeats::marked;
        QTest::newRow("dialog frame, Return, X")
            << u"frame"_s << int(Qt::Key_Return) << u"yes"_s << testing::Repeats::asX;
    }
    void heldKeyAnswersNoQuestion() {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(QString, answer);
        QFETCH(testing::Repeats, repeats);
        Window w;
        // The guard form is pushed under everything else, so the discard question has a dirty form
        // to guard.
        GuardedForm form;
        w.root->push(form.guard);
        // setText makes the form dirty, so nav::back from the opener raises the discard question.
        form.field->setText(u"Ali"_s);
        // The opener lives on the form page, so a back request from it reaches the form's guard.
        auto* opener = new Button(Button::Kind::filled, u"Delete"_s, icons::none, form.page);
        opener->show();
        int clicks = 0;
        QString got = u"open"_s;
        // Each click opens the row's kind of question; clicks counts how many times the held key
        // reached the button.
        QObject::connect(opener, &QAbstractButton::clicked, opener, [&, opener] {
            ++clicks;
            common::ConfirmOptions o;
            o.danger = kind == u"danger"_s;
            if (kind == u"danger"_s || kind == u"plain"_s) {
                common::confirmDialog(opener, u"Delete sale?"_s, u"This cannot be undone."_s, o,
                                      [&](bool yes) { got = yes ? u"yes"_s : u"no"_s; });
            } else if (kind == u"prompt"_s) {
                common::promptNumber(opener, u"Special price"_s, 3400,
                                     [&](std::optional<double> v) { got = v ? u"yes"_s : u"no"_s; });
            } else if (kind == u"frame"_s) {
                auto* f = new DialogFrame(u"Pay supplier"_s);
                f->addWidget(new QLineEdit);
                Button* save = f->addButton(Button::Kind::filled, u"Save"_s);
                QObject::connect(save, &QAbstractButton::clicked, f, [&, f] {
                    got = u"yes"_s;
                    f->close();
                });
                // Called when the frame closes; got still being "open" means Save was not pressed,
                // so the answer is no.
                f->open(opener, [&](const NavResult&) {
                    if (got == u"open"_s) got = u"no"_s;
                });
            } else {
                // The guard case: leaving the dirty form makes the guard ask whether to discard.
                nav::back(opener);
            }
        });
        opener->setFocus(Qt::TabFocusReason);
        // Holds the key with the row's kind of repeats; the first press clicks the opener and
        // opens the question, and every repeat after it must do nothing.
        QVERIFY(testing::holdKey(Qt::Key(key), 20, {}, repeats));
        // Only the first press clicked the opener.
        QCOMPARE(clicks, 1);
        QVERIFY2(w.root->topIsModal(), "the held key answered the question");
        QCOMPARE(got, u"open"_s);
        // Home, the guard form and the open question, so nothing closed or stacked twice.
        QCOMPARE(w.root->depth(), 3);
        // Let go, then press once: the focused choice answers.
        QVERIFY(testing::pressKey(Qt::Key(key)));
        QTRY_VERIFY(!w.root->topIsModal());
        // For the guard, the focused choice is Cancel, so the form stays on top with its text
        // kept.
        if (kind == u"guard"_s) {
            QCOMPARE(w.root->top(), form.guard);
            QCOMPARE(form.field->text(), u"Ali"_s);
        } else {
            QCOMPARE(got, answer);
        }
        // Answering the question did not click the opener a second time.
        QCOMPARE(clicks, 1);
    }

    // A button held down is pressed once, whichever key holds it, however the repeats
    // come; two presses a moment apart are two.
    void heldKeyPressesAButtonOnce_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<testing::Repeats>("repeats");
        QTest::newRow("Return") << int(Qt::Key_Return) << testing::Repeats::marked;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << testing::Repeats::marked;
        QTest::newRow("Space") << int(Qt::Key_Space) << testing::Repeats::marked;
        QTest::newRow("Return, X") << int(Qt::Key_Return) << testing::Repeats::asX;
        QTest::newRow("Enter, X") << int(Qt::Key_Enter) << testing::Repeats::asX;
        QTest::newRow("Space, X") << int(Qt::Key_Space) << testing::Repeats::asX;
    }
    // A plain button with a click counter; nothing opens, so each click is counted directly.
    void heldKeyPressesAButtonOnce() {
        QFETCH(int, key);
        QFETCH(testing::Repeats, repeats);
        Window w;
        auto* b = new Button(Button::Kind::outlined, u"Print"_s, icons::none, w.home);
        b->show();
        int clicks = 0;
        QObject::connect(b, &QAbstractButton::clicked, b, [&] { ++clicks; });
        b->setFocus(Qt::TabFocusReason);
        // A whole hold counts as one click.
        QVERIFY(testing::holdKey(Qt::Key(key), 15, {}, repeats));
        QCOMPARE(clicks, 1);
        // A second, separate hold is a second click, so the hold logic does not swallow every
        // later press.
        QVERIFY(testing::holdKey(Qt::Key(key), 15, {}, repeats));
        QCOMPARE(clicks, 2);
        // Let go and pressed again at once, as fast as fingers go: a second press.
        const QString text = key == Qt::Key_Space ? u" "_s : u"\r"_s;
        // Press at 5000, release at 5040, press at 5080, release at 5120, each 40 ms apart. Both
        // presses must count, bringing the total from 2 to 4.
        for (const quint64 t : {5000u, 5040u, 5080u, 5120u}) {
            // The even steps, 5000 and 5080, are presses and the others are releases.
            QKeyEvent k(t == 5000u || t == 5080u ? QEvent::KeyPress : QEvent::KeyRelease, key, {}, text);
            k.setTimestamp(t);
            QApplication::sendEvent(b, &k);
        }
        QCOMPARE(clicks, 4);
    }

    // Keys typed ahead come in the same millisecond (a screen that held them lets them
    // go at once, the X server stamps a burst it read in one go alike): a release and a
    // press of the same key with another key between them are two presses, not a repeat.
    // Enter, then Ctrl+Enter; Space, then Shift+Space; Enter, Tab, Enter.
    void keysOfOneMomentWithAnotherBetweenAreNoRepeat_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("between");  // the key pressed (and, for Tab, let go) between
        QTest::newRow("Enter, Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::Key_Control);
        QTest::newRow("Space, Shift+Space") << int(Qt::Key_Space) << int(Qt::Key_Shift);
        QTest::newRow("Enter, Tab, Enter") << int(Qt::Key_Return) << int(Qt::Key_Tab);
    }
    void keysOfOneMomentWithAnotherBetweenAreNoRepeat() {
        QFETCH(int, key);
        QFETCH(int, between);
        Window w;
        auto* b = new Button(Button::Kind::outlined, u"Print"_s, icons::none, w.home);
        b->show();
        int clicks = 0;
        QObject::connect(b, &QAbstractButton::clicked, b, [&] { ++clicks; });
        b->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(b->hasFocus());
        const QString text = key == Qt::Key_Space ? u" "_s : u"\r"_s;
        // A modifier pressed between the two presses is held through the second one; Tab carries
        // no modifier.
        const Qt::KeyboardModifiers mods = between == Qt::Key_Control ? Qt::ControlModifier
                                           : between == Qt::Key_Shift ? Qt::ShiftModifier
                                                                      : Qt::NoModifier;
        // Every event carries the same timestamp, 7000, as a burst of typed-ahead keys does, so
        // time alone cannot tell a repeat from a new press.
        const auto send = [&](QEvent::Type type, int k, Qt::KeyboardModifiers m, const QString& t) {
            QKeyEvent e(type, k, m, t);
            e.setTimestamp(7000);
            QApplication::sendEvent(b, &e);
        };
        send(QEvent::KeyPress, key, {}, text);
        send(QEvent::KeyRelease, key, {}, text);
        // The key in between breaks the release-then-press pair that a repeat would form.
        send(QEvent::KeyPress, between, mods, {});
        // Tab is let go before the second press; a modifier is held through it.
        if (between == Qt::Key_Tab) {
            send(QEvent::KeyRelease, between, {}, {});
            // Puts focus back on the button in case the Tab moved it.
            b->setFocus(Qt::TabFocusReason);
        }
        // The second press carries the held modifier, as Ctrl+Enter or Shift+Space would.
        send(QEvent::KeyPress, key, mods, text);
        send(QEvent::KeyRelease, key, mods, text);
        // Two clicks: the key pressed in between makes the second press a new one, despite the
        // shared timestamp.
        QCOMPARE(clicks, 2);
    }

    // A question that deletes or discards opens on Cancel, an ordinary one on OK; either
    // way the focused button shows the focus ring, for Enter acts on it.
    void questionOpensOnItsSafeChoiceWithTheRing_data() {
        QTest::addColumn<bool>("danger");
        QTest::addColumn<QString>("lang");
        QTest::newRow("danger, English") << true << u"en"_s;
        // Roman Urdu checks that the focused button is picked by its object name and not by its
        // text.
        QTest::newRow("danger, Roman Urdu") << true << u"ur"_s;
        QTest::newRow("plain, English") << false << u"en"_s;
    }
    void questionOpensOnItsSafeChoiceWithTheRing() {
        QFETCH(bool, danger);
        QFETCH(QString, lang);
        strings::setLang(lang);
        // Restores English when the test ends, even when a failed check returns early, so later
        // tests see English strings.
        auto back = qScopeGuard([] { strings::setLang(u"en"_s); });
        Window w;
        common::ConfirmOptions o;
        o.danger = danger;
        // A danger question with Delete as its OK text, as a delete prompt shows it.
        if (danger) o.okText = strings::t("delete");
        QWidget* d = common::confirmDialog(w.home, strings::t("delete_sale"), strings::t("delete_sale_msg"),
                                           o, [](bool) {});
        QVERIFY(d);
        // A danger question focuses Cancel and a plain one focuses OK; both are found by object
        // name.
        auto* focused = testing::child<Button>(d, danger ? u"cancelButton"_s : u"okButton"_s);
        QVERIFY(focused);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(focused));
        QVERIFY(focus_look::showRing(focused));
        // The ring is drawn: the focused button's picture differs from its unfocused one.
        const QImage ringed = focused->grab().toImage();
        auto* other = testing::child<Button>(d, danger ? u"okButton"_s : u"cancelButton"_s);
        QVERIFY(other);
        // Mouse reason moves focus away as a click would, so the grab below is the button's
        // unfocused picture.
        other->setFocus(Qt::MouseFocusReason);
        QVERIFY(ringed != focused->grab().toImage());
        // Focus goes back by keyboard so the snapshot shows the ring.
        focused->setFocus(Qt::TabFocusReason);
        // Names the snapshot by kind and language, for example confirm_focus_danger_ur.
        w.snap(u"confirm_focus_"_s + (danger ? u"danger_"_s : u"plain_"_s) + lang);
    }

    void toastLooksAndLastsTwoSeconds() {
        Window w;
        common::showToast(w.home, QStringLiteral("Saved"));
        common::Toast* t = w.toast();
        QVERIFY(t);
        QCOMPARE(t->text(), QStringLiteral("Saved"));
        QVERIFY(!t->isError());
        // The toast's bottom lies inside the window's height.
        QVERIFY(t->geometry().bottom() < w.win->height());
        // Its horizontal centre is at most 1 px right of the window's middle.
        QVERIFY(t->geometry().center().x() - w.win->width() / 2 <= 1);
        // At 1999 ms the toast is still there; 1 ms more, at 2000, it is gone.
        ui_clock::advance(1999);
        QVERIFY(w.toast());
        ui_clock::advance(1);
        QVERIFY(!w.toast());
    }

    // A form's bottom bar keeps its button in sight and clickable under a toast.
    void toastFloatsAboveTheBottomActionBar() {
        Window w;
        auto* lay = new QVBoxLayout(w.home);
        // No margins, so the bar sits on the window's bottom edge, the spot where a toast would
        // cover it.
        lay->setContentsMargins(0, 0, 0, 0);
        // The stretch pushes the bar to the bottom.
        lay->addStretch(1);
        auto* save = new Button(Button::Kind::filled, QStringLiteral("Save"), icons::check);
        auto* bar = new BottomActionBar(save);
        lay->addWidget(bar);
        // Waits until layout has placed the bar below the window's top.
        QTRY_VERIFY(bar->isVisible() && bar->mapTo(w.win.get(), QPoint(0, 0)).y() > 0);
        common::showToast(w.home, QStringLiteral("Saved"));
        common::Toast* t = w.toast();
        QVERIFY(t);
        // The bar's rectangle in window coordinates, the same frame as the toast's geometry is
        // compared in.
        const QRect barRect(bar->mapTo(w.win.get(), QPoint(0, 0)), bar->size());
        // The toast ends above the bar's top, so the Save button stays uncovered and clickable.
        QVERIFY2(t->geometry().bottom() < barRect.top(),
                 qPrintable(QStringLiteral("toast %1..%2, bar from %3")
                                .arg(t->geometry().top())
                                .arg(t->geometry().bottom())
                                .arg(barRect.top())));
        // Lifting the toast over the bar must not push it off the window's top.
        QVERIFY(t->geometry().top() >= 0);
    }

    // A menu of a button near the window's right and bottom edges opens inside the
    // window: ending at the button's right edge, above it when there is no room below.
    void menuOpensInsideTheWindow() {
        // A small window moved away from the screen origin, so global and window coordinates
        // differ and the check must use mapToGlobal.
        Window w(QSize(500, 300));
        w.win->move(60, 60);
        auto* lay = new QVBoxLayout(w.home);
        // The stretches push the button to the bottom-right corner, where a menu opened plainly
        // under it would spill out of the window.
        lay->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* more = new QPushButton(QStringLiteral("..."));
        row->addWidget(more);
        lay->addLayout(row);
        // Waits until layout has put the button past x = 300 of the 500 px width, close to the
        // right edge.
        QTRY_VERIFY(more->isVisible() && more->mapTo(w.win.get(), QPoint(0, 0)).x() > 300);
        auto* menu = new QMenu(more);
        for (const char* entry : {"Fill gas", "Adjust stock", "Edit type", "Delete"})
            menu->addAction(QString::fromLatin1(entry))->setData(QString::fromLatin1(entry));
        // 180 px is wider than the "..." button, so the menu must end at the button's right edge
        // rather than start at its left.
        menu->setMinimumWidth(180);
        common::popupUnder(menu, more);
        QTRY_VERIFY(menu->isVisible());
        // The window's rectangle in global coordinates, the frame the menu's geometry is in.
        const QRect inside(w.win->mapToGlobal(QPoint(0, 0)), w.win->size());
        QVERIFY2(inside.contains(menu->geometry()), qPrintable(QStringLiteral("menu %1,%2 %3x%4")
                                                                   .arg(menu->geometry().x())
                                                                   .arg(menu->geometry().y())
                                                                   .arg(menu->width())
                                                                   .arg(menu->height())));
        // Closes the menu so it does not outlive the window in later tests.
        menu->close();
    }

    void newToastReplacesTheOldOneAndStaysItsFullTime() {
        Window w;
        common::showToast(w.home, QStringLiteral("first"));
        // QPointer, so the check below holds whether the old toast was deleted or only hidden.
        QPointer<common::Toast> first = w.toast();
        ui_clock::advance(1500);
        // An error toast 1500 ms into the first one replaces it at once.
        common::showToast(w.home, QStringLiteral("second"), true);
        QVERIFY(!first || !first->isVisible());
        common::Toast* second = w.toast();
        QCOMPARE(second->text(), QStringLiteral("second"));
        QVERIFY(second->isError());
        // Now 3499 ms: the first would have ended at 2000, and the second, started at 1500, runs
        // until 3500.
        ui_clock::advance(1999);  // past the first one's end
        QCOMPARE(w.toast(), second);
        // At 3500 the second has had its full two seconds and is gone.
        ui_clock::advance(1);
        QVERIFY(!w.toast());
    }

    void confirmButtons_data() {
        QTest::addColumn<bool>("danger");
        QTest::addColumn<QString>("okText");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QRgb>("color");
        // The OK button's icon and colour follow the danger flag and not the text: Delete with
        // danger gets the delete icon in red, Delete without it gets the check in navy.
        QTest::newRow("delete") << true << strings::t("delete") << QStringLiteral("Delete")
                                << int(icons::delete_outline) << theme::errorRed;
        // An empty okText falls back to OK.
        QTest::newRow("danger ok") << true << QString() << QStringLiteral("OK") << int(icons::check)
                                   << theme::errorRed;
        QTest::newRow("plain") << false << QString() << QStringLiteral("OK") << int(icons::check)
                               << theme::navy;
        QTest::newRow("delete not danger")
            << false << strings::t("delete") << QStringLiteral("Delete") << int(icons::check) << theme::navy;
    }
    void confirmButtons() {
        QFETCH(bool, danger);
        QFETCH(QString, okText);
        QFETCH(QString, shown);
        QFETCH(int, icon);
        QFETCH(QRgb, color);
        Window w;
        common::ConfirmOptions o;
        o.danger = danger;
        o.okText = okText;
        QWidget* d = common::confirmDialog(w.home, QStringLiteral("Delete sale?"),
                                           QStringLiteral("Gone for good."), o, [](bool) {});
        auto* ok = testing::child<Button>(d, QStringLiteral("okButton"));
        auto* cancel = testing::child<Button>(d, QStringLiteral("cancelButton"));
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), shown);
        // Compared as ints because the icon column is stored as int.
        QCOMPARE(int(ok->glyph()), icon);
        QCOMPARE(ok->color().rgba(), color);
        // Both buttons are at least 110 x 44.
        QVERIFY(ok->width() >= 110 && ok->height() >= 44);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(cancel->width() >= 110 && cancel->height() >= 44);
        QCOMPARE(testing::textOf(d, QStringLiteral("dialogTitle")), QStringLiteral("Delete sale?"));
        // The message sits on the dialog's own white, not on a band of the window's grey.
        auto* msg = testing::child<QLabel>(d, QStringLiteral("dialogMessage"));
        QVERIFY(msg);
        // The card is the dialog's frame, the one who paints the white.
        QWidget* card = d->parentWidget();
        const QImage shot = card->grab().toImage();
        // One pixel into the message, mapped into the card and scaled by the grab's device pixel
        // ratio; at ratio 2, a point at (30, 40) in the card reads pixel (60, 80).
        const QPoint corner = msg->mapTo(card, QPoint(1, 1)) * shot.devicePixelRatio();
        // Compared by name, so the alpha channel plays no part.
        QCOMPARE(QColor(shot.pixel(corner)).name(), QColor(Qt::white).name());
    }

    void confirmAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("ok") << "ok" << true;
        QTest::newRow("cancel") << "cancel" << false;
        // Escape and clicking outside both answer false, the same as Cancel.
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("outside") << "outside" << false;
    }
    void confirmAnswers() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        Window w;
        std::optional<bool> got;
        int calls = 0;
        // The overload without options gives a plain question with both buttons.
        QWidget* d = common::confirmDialog(w.home, QStringLiteral("T"), QStringLiteral("M"), [&](bool a) {
            got = a;
            ++calls;
        });
        if (how == QLatin1String("ok")) QVERIFY(testing::click(d, QStringLiteral("okButton")));
        if (how == QLatin1String("cancel")) QVERIFY(testing::click(d, QStringLiteral("cancelButton")));
        if (how == QLatin1String("escape")) QVERIFY(testing::pressKey(Qt::Key_Escape));
        if (how == QLatin1String("outside")) w.clickOutside();
        // Exactly one answer, however the dialog was closed.
        QCOMPARE(calls, 1);
        QCOMPARE(got, std::optional<bool>(answer));
        // The dialog has left the navigator, leaving only home.
        QCOMPARE(w.root->depth(), 1);
    }

    void singleButtonNoticeStillClosesWithFalseOutside() {
        Window w;
        common::ConfirmOptions o;
        // cancel = false builds a notice with OK alone.
        o.cancel = false;
        std::optional<bool> got;
        QWidget* d = common::confirmDialog(w.home, QStringLiteral("T"), QStringLiteral("M"), o,
                                           [&](bool a) { got = a; });
        QVERIFY(!d->findChild<Button*>(QStringLiteral("cancelButton")));  // none at all
        // Exactly one button in the dialog.
        QCOMPARE(d->findChildren<Button*>().size(), 1);
        // Even with no Cancel button, clicking outside closes the notice and answers false.
        w.clickOutside();
        QCOMPARE(got, std::optional<bool>(false));
    }

    void deadCallerHearsNothing() {
        Window w;
        // A caller inside home that is deleted while its question is still open.
        auto* caller = new QWidget(w.home);
        bool called = false;
        common::confirmDialog(caller, QStringLiteral("T"), QStringLiteral("M"), [&](bool) { called = true; });
        delete caller;
        // The click still closes the dialog, which leaves depth 1.
        w.clickOutside();
        // The callback was not run, so it cannot touch state belonging to the deleted caller.
        QVERIFY(!called);
        QCOMPARE(w.root->depth(), 1);
    }

    void promptNumber_data() {
        QTest::addColumn<double>("initial");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("result");
        // An initial 0 opens an empty field, and OK on the empty field still gives 0.
        QTest::newRow("zero opens empty, OK gives 0") << 0.0 << false << QString() << QString() << 0.0;
        QTest::newRow("12.5 selected, typing replaces") << 12.5 << false << "12.5"
                                                        << "3" << 3.0;
        QTest::newRow("whole number without decimals") << 3.0 << false << "3" << QString() << 3.0;
        QTest::newRow("lone point gives 0") << 0.0 << false << QString() << "." << 0.0;
        // Integer mode refuses the point, and of the digits 12345678 it takes the first seven,
        // giving 1234567.
        QTest::newRow("integer refuses point and 8th digit")
            << 0.0 << true << QString() << "12.345678" << 1234567.0;
        // Decimal mode keeps two decimals, so 12.345 stops at 12.34.
        QTest::newRow("decimal refuses third decimal") << 0.0 << false << QString() << "12.345" << 12.34;
        // The minus is refused, so -5 types as 5.
        QTest::newRow("no sign") << 0.0 << false << QString() << "-5" << 5.0;
    }
    void promptNumber() {
        QFETCH(double, initial);
        QFETCH(bool, integer);
        QFETCH(QString, startText);
        QFETCH(QString, typed);
        QFETCH(double, result);
        Window w;
        std::optional<double> got;
        int calls = 0;
        common::PromptOptions o;
        o.integer = integer;
        // Helper text is set for every row; none of the checks depend on it.
        o.helper = QStringLiteral("Up to 2 decimals");
        QWidget* d =
            common::promptNumber(w.home, QStringLiteral("Price"), initial, o, [&](std::optional<double> v) {
                got = v;
                ++calls;
            });
        // The field is found by object name inside the dialog.
        auto* field = testing::child<NumField>(d, QStringLiteral("promptField"));
        QVERIFY(field);
        QCOMPARE(field->label(), QStringLiteral("Price"));
        QCOMPARE(field->text(), startText);
        // Focus is in the line edit as soon as the prompt opens.
        QCOMPARE(QApplication::focusWidget(), field->lineEdit());
        // The whole starting text is selected, so the first typed key replaces it.
        QCOMPARE(field->lineEdit()->selectedText(), startText);
        QCOMPARE(testing::textOf(d, QStringLiteral("dialogTitle")), QStringLiteral("Price"));
        // Rows with nothing to type press OK on the starting text.
        if (!typed.isEmpty()) QTest::keyClicks(field->lineEdit(), typed);
        // OK delivers exactly one value, checked below.
        QVERIFY(testing::click(d, QStringLiteral("okButton")));
        QCOMPARE(calls, 1);
        QVERIFY(got.has_value());
        QCOMPARE(*got, result);
    }

    void promptGivesNothingWhenCancelledOrDismissed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("outside") << "outside";
    }
    void promptGivesNothingWhenCancelledOrDismissed() {
        QFETCH(QString, how);
        Window w;
        int calls = 0;
        // got starts at 1, so an empty optional afterwards shows that the callback really ran with
        // no value.
        std::optional<double> got = 1;
        QWidget* d = common::promptNumber(w.home, QStringLiteral("Qty"), 4, [&](std::optional<double> v) {
            got = v;
            ++calls;
        });
        if (how == QLatin1String("cancel")) QVERIFY(testing::click(d, QStringLiteral("cancelButton")));
        if (how == QLatin1String("escape")) QVERIFY(testing::pressKey(Qt::Key_Escape));
        if (how == QLatin1String("outside")) w.clickOutside();
        QCOMPARE(calls, 1);
        // Cancel, Escape and an outside click all give nullopt.
        QVERIFY(!got);
    }

    void sheetIsLimitedToWindowShareAndShortContentStaysShort() {
        Window w(QSize(900, 700));
        auto* tall = new QWidget;
        // 2000 px tall with Ignored policies, so the sheet's frame size is set by the sheet and
        // not by the content's hint.
        tall->setMinimumSize(800, 2000);
        tall->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        common::showAppSheet(tall, w.home);
        QWidget* frame = tall->parentWidget();
        // In this 900 x 700 window the frame is held to 602 x 560.
        QCOMPARE(frame->height(), 602);
        QCOMPARE(frame->width(), 560);
        // Centred vertically: (700 - 602) / 2 = 49.
        QCOMPARE(frame->y(), (700 - 602) / 2);
        // Closes the first sheet before the second opens.
        w.clickOutside();

        auto* small = new QWidget;
        small->setFixedSize(300, 120);
        common::showAppSheet(small, w.home);
        // Short content keeps its own 300 x 120, without being stretched to the limit.
        QCOMPARE(small->parentWidget()->size(), QSize(300, 120));
    }

    void sheetReturnsWhatItsContentClosesWith() {
        Window w;
        auto* content = new QWidget;
        content->setFixedSize(300, 200);
        auto* pick = new QPushButton(content);
        std::optional<QString> got;
        // The typed overload passes the sheet's result to the callback as an optional QString.
        common::showAppSheet<QString>(content, w.home, [&](std::optional<QString> v) { got = v; });
        // Connected after the sheet is shown, when pick is already inside the sheet's tree;
        // nav::pop from pick closes the sheet with "ali".
        QObject::connect(pick, &QPushButton::clicked, content,
                         [pick] { nav::pop(pick, QStringLiteral("ali")); });
        pick->click();
        // Checked right after the click with no wait, so the answer arrives during the click
        // itself.
        QCOMPARE(got, std::optional<QString>(QStringLiteral("ali")));
    }

    void guardClosesCleanFormWithoutAsking() {
        Window w;
        GuardedForm f;
        w.root->push(f.guard);
        // A clean form closes at the first back request, with no question.
        nav::back(f.field);
        QCOMPARE(w.root->depth(), 1);
    }

    void guardAsksWhenDirtyAndCancelKeepsInput() {
        Window w;
        GuardedForm f;
        bool closed = false;
        // The push callback records that the form has closed.
        nav::push(w.home, f.guard, [&](const NavResult&) { closed = true; });
        QTest::keyClicks(f.field->lineEdit(), QStringLiteral("Ali"));
        nav::back(f.field);
        QVERIFY(w.root->topIsModal());
        QWidget* d = w.root->top();
        // The discard question's title, message and OK button are checked by object name.
        QCOMPARE(testing::textOf(d, QStringLiteral("dialogTitle")), QStringLiteral("Discard changes?"));
        auto* message = testing::child<QLabel>(d, QStringLiteral("dialogMessage"));
        QVERIFY(message);
        // The message is read through a plainText property of the label.
        QCOMPARE(message->property("plainText").toString(),
                 QStringLiteral("What you entered on this screen has not been saved."));
        auto* ok = testing::child<Button>(d, QStringLiteral("okButton"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("Discard"));
        // Discard uses the close icon and the error red.
        QCOMPARE(int(ok->glyph()), int(icons::close));
        QCOMPARE(ok->color().rgba(), theme::errorRed);
        // Cancel keeps the form on top with its text, and the push callback does not run.
        QVERIFY(testing::click(d, QStringLiteral("cancelButton")));
        QVERIFY(!closed);
        QCOMPARE(w.root->top(), f.guard);
        QCOMPARE(f.field->text(), QStringLiteral("Ali"));

        // Each back request asks again; Discard closes.
        nav::back(f.field);
        // A second back request asks again, and Discard closes the form.
        QVERIFY(testing::click(w.root->top(), QStringLiteral("okButton")));
        QVERIFY(closed);
        // Discard pops the form as well as the question.
        QCOMPARE(w.root->depth(), 1);
    }

    void guardedFormClosingItselfIsNotAsked() {
        Window w;
        GuardedForm f;
        w.root->push(f.guard);
        f.field->setText(QStringLiteral("typed"));
        // A pop with a result, 12, from inside the dirty form closes it without asking, and
        // nav::pop reports true.
        QVERIFY(nav::pop(f.field, 12));
        QCOMPARE(w.root->depth(), 1);
    }

    void guardTurnsAFailureIntoAnErrorToast() {
        Window w;
        // guard returns false when its lambda throws; a RepoError shows as an error toast whose
        // text is prefixed with "Bad state: ".
        QVERIFY(!common::guard(w.home, [] { throw RepoError(QStringLiteral("Not found")); }));
        common::Toast* t = w.toast();
        QVERIFY(t && t->isError());
        QCOMPARE(t->text(), QStringLiteral("Bad state: Not found"));
        // A throw of something that is not an exception class is caught too and also gives an
        // error toast.
        QVERIFY(!common::guard(w.home, [] { throw 42; }));
        QVERIFY(w.toast()->isError());
        // A lambda that does not throw makes guard return true.
        QVERIFY(common::guard(w.home, [] {}));
    }

    void failingJobReachesAToastAndReenablesTheButton() {
        Window w;
        auto* save = new Button(Button::Kind::filled, QStringLiteral("Save"), icons::none, w.home);
        save->show();
        QPromise<int> promise;
        bool ok = false;
        // The click disables the button and awaits the promise; the fourth callback turns the
        // button back on.
        QObject::connect(save, &QAbstractButton::clicked, save, [&] {
            save->setEnabled(false);
            common::await(
                save, promise.future(), [&](int) { ok = true; }, [save] { save->setEnabled(true); });
        });
        // Started before the click, so the future is still pending when the handler awaits it.
        promise.start();
        save->click();
        QVERIFY(!save->isEnabled());
        // Failing with a RepoError skips the value callback, still runs the re-enable callback and
        // shows the error as a toast.
        promise.setException(
            std::make_exception_ptr(RepoError(QStringLiteral("Not enough cylinders in stock"))));
        promise.finish();
        // Waits, since the failure is delivered through the event loop.
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(!ok);
        common::Toast* t = w.toast();
        QVERIFY(t && t->isError());
        QCOMPARE(t->text(), QStringLiteral("Bad state: Not enough cylinders in stock"));
    }

    void awaitOnTheWorkerDeliversValueAndFailure() {
        Window w;
        int value = 0;
        bool done = false;
        // A job from Repo::run; the value callback gets 7 and the fourth callback runs after
        // success as well.
        common::await(
            w.home, Repo::run([] { return 7; }), [&](int v) { value = v; }, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(value, 7);

        done = false;
        // A job that throws a plain std::runtime_error: the value callback must not run, so value
        // stays 7, while the fourth callback still runs.
        common::await(
            w.home, Repo::run([]() -> int { throw std::runtime_error("disk I/O error"); }),
            [&](int) { value = -1; }, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(value, 7);
        // The engine's words go to the log; the user reads what to do.
        QCOMPARE(w.toastText(), strings::t("fault_io"));
    }

    void guardedHandlerTurnsAThrowIntoAToastAndPassesArguments() {
        Window w;
        auto* field = new TxtField(QStringLiteral("Qty"), {}, w.home);
        field->show();
        QStringList seen;
        // guarded wraps a handler that takes the signal's text, so every edit reaches it and a
        // throw becomes a toast instead of escaping the signal.
        QObject::connect(field, &TxtField::edited, field, common::guarded(field, [&](const QString& t) {
                             seen << t;
                             // Throws only on the second keystroke, so the first edit is recorded
                             // without a toast.
                             if (t == QLatin1String("ab")) throw RepoError(QStringLiteral("Not found"));
                         }));
        // A handler that ignores the signal's arguments fits the same helper.
        int clicks = 0;
        auto* b = new Button(Button::Kind::filled, QStringLiteral("Go"), icons::none, w.home);
        // The same helper wraps a handler with no arguments, connected to clicked.
        QObject::connect(b, &QAbstractButton::clicked, b, common::guarded(b, [&] {
                             ++clicks;
                             throw std::runtime_error("disk I/O error");
                         }));
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
        // Both keystrokes reached the handler with their text, including the one that threw.
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        QCOMPARE(w.toastText(), QStringLiteral("Bad state: Not found"));
        b->click();
        QCOMPARE(clicks, 1);
        common::Toast* t = w.toast();
        QVERIFY(t && t->isError());
        // A runtime_error from a click handler shows the fault_io text as an error toast.
        QCOMPARE(t->text(), strings::t("fault_io"));
    }

    void awaitBusy_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }
    void awaitBusy() {
        QFETCH(bool, fails);
        Window w;
        auto* save = new Button(Button::Kind::filled, QStringLiteral("Save"), icons::none, w.home);
        save->show();
        QPromise<int> promise;
        // Started before awaitBusy, so the button is disabled while the future is pending.
        promise.start();
        std::optional<int> got;
        common::awaitBusy(w.home, save, promise.future(), [&](int v) { got = v; });
        // awaitBusy disables the button by itself; this test's caller does not.
        QVERIFY(!save->isEnabled());
        if (fails) {
            promise.setException(std::make_exception_ptr(RepoError(QStringLiteral("Name taken"))));
        } else {
            promise.addResult(5);
        }
        promise.finish();
        // The button comes back after success and after failure alike.
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(got.has_value(), !fails);
        common::Toast* t = w.toast();
        // Only the failure shows a toast, with the "Bad state: " prefix.
        QCOMPARE(t != nullptr, fails);
        if (fails) QCOMPARE(t->text(), QStringLiteral("Bad state: Name taken"));
    }

    // A job whose continuation starts the next one on the same button (make the PDF,
    // then print it) keeps the button disabled until the last has ended, so a second
    // press cannot start the work twice; then it comes back with its focus.
    void busyButtonWaitsForTheWholeJob_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("one job") << 1;
        QTest::newRow("a job starting another") << 2;
        QTest::newRow("three in a row") << 3;
    }
    void busyButtonWaitsForTheWholeJob() {
        QFETCH(int, depth);
        Window w;
        auto* print = new Button(Button::Kind::outlined, u"Print"_s, icons::none, w.home);
        print->show();
        print->setFocus(Qt::TabFocusReason);
        // One promise per link of the chain, all started up front so each future is pending when
        // it is awaited.
        std::vector<std::unique_ptr<QPromise<int>>> jobs;
        for (int i = 0; i < depth; ++i) {
            jobs.push_back(std::make_unique<QPromise<int>>());
            jobs.back()->start();
        }
        int step = 0;
        // Each call awaits job step and advances step; the value callback of every job but the
        // last starts the next one on the same button.
        std::function<void()> next = [&] {
            const int i = step++;
            common::awaitBusy(w.home, print, jobs[size_t(i)]->future(), [&, i](int) {
                if (i + 1 < depth) next();
            });
        };
        next();
        for (int i = 0; i < depth; ++i) {
            QVERIFY(!print->isEnabled());
            // Finishing job i makes its continuation start job i + 1.
            jobs[size_t(i)]->addResult(i);
            jobs[size_t(i)]->finish();
            if (i + 1 < depth) {
                // step becomes i + 2 once the next job has been awaited.
                QTRY_COMPARE(step, i + 2);
                // Lets pending events run, so a re-enable queued too early would already show.
                QTest::qWait(1);
                QVERIFY2(!print->isEnabled(), "the button came back while the next job runs");
            }
        }
        // The button comes back only after the last job has finished.
        QTRY_VERIFY(print->isEnabled());
        // Focus stays on the print button through the whole chain, and its ring shows.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(print));
        QVERIFY(focus_look::showRing(print));
        // No job failed, so no toast.
        QVERIFY(!w.toast());
    }

    void continuationThatClosesItsScreenSkipsTheBusyReset() {
        Window w;
        auto* screen = new QWidget(w.home);
        QPromise<int> promise;
        promise.start();
        bool reset = false;
        common::await(
            screen, promise.future(), [&](int) { delete screen; }, [&] { reset = true; });
        promise.addResult(1);
        promise.finish();
        // Leaves 20 ms for any queued callback to run before the check.
        QTest::qWait(20);
        QVERIFY(!reset);
    }

    void awaitAfterTheScreenClosedRunsNothing() {
        Window w;
        auto* screen = new QWidget(w.home);
        QPromise<int> promise;
        promise.start();
        bool anything = false;
        common::await(
            screen, promise.future(), [&](int) { anything = true; }, [&] { anything = true; });
        // The screen is deleted before the job finishes, so neither callback may run.
        delete screen;
        promise.addResult(1);
        promise.finish();
        QTest::qWait(20);
        QVERIFY(!anything);
    }
};

// Runs TstDialogs through the project's test main macro.
TANKORA_TEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
