#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

#include "support/gui_test.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"
#include "widgets/unsaved_guard.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A 900 x 600 window whose whole area is the root navigator, with a home page.
struct Window : testing::HomeWindow {
    Window() : HomeWindow(QSize(900, 600), page(QStringLiteral("home"))) {}
    static QWidget* page(const QString& name) {
        auto* p = new QWidget;
        p->setObjectName(name);
        auto* l = new QVBoxLayout(p);
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("edit"));
        l->addWidget(edit);
        return p;
    }
};

// The editor of a page made by Window::page.
QLineEdit* editIn(QWidget* w, std::source_location at = std::source_location::current()) {
    return testing::child<QLineEdit>(w, QStringLiteral("edit"), at);
}

// A screen whose lines come with its load, as a new sale's do: until ready() it shows
// no field, and ready() builds one, gives it the focus and lets the held keys go.
// Ctrl+Return notes what that field holds ("saved 12"); Return on the field opens a
// number prompt whose answer is noted too.
struct SlowPage : QWidget {
    explicit SlowPage(QStringList* log) : log_(log) {
        setObjectName(QStringLiteral("slow"));
        new QVBoxLayout(this);
        auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
        save->setContext(Qt::WidgetWithChildrenShortcut);
        connect(save, &QShortcut::activated, this, [this] {
            log_->push_back(QStringLiteral("saved ") + (field ? field->text() : QStringLiteral("-")));
        });
        nav::setReady(this, false);
    }
    void ready() {
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("line"));
        field->installEventFilter(this);
        layout()->addWidget(field);
        field->show();
        field->setFocus();
        nav::setReady(this, true);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == field && e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return &&
            !(static_cast<QKeyEvent*>(e)->modifiers() & Qt::ControlModifier)) {
            common::promptNumber(field, QStringLiteral("Qty"), 0, common::PromptOptions{},
                                 [this](std::optional<double> v) {
                                     log_->push_back(QStringLiteral("qty ") +
                                                     (v ? QString::number(*v) : QStringLiteral("none")));
                                 });
            return true;
        }
        return false;
    }
    QLineEdit* field = nullptr;
    QStringList* log_;
};

}  // namespace

class TstNav : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    void init() { ui_clock::setManual(true); }
    void cleanup() { ui_clock::setManual(false); }

    void pushHidesLowerPageKeepsStateAndPopsWithResult() {
        Window w;
        editIn(w.home)->setText(QStringLiteral("typed"));
        QWidget* detail = Window::page(QStringLiteral("detail"));
        std::optional<int> got;
        int calls = 0;
        QVERIFY(nav::push<int>(editIn(w.home), detail, [&](std::optional<int> r) {
            got = r;
            ++calls;
        }));
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(!w.home->isVisible());
        QVERIFY(detail->isVisible());
        QVERIFY(nav::pop(editIn(detail), 42));
        QCOMPARE(calls, 1);
        QCOMPARE(got, std::optional<int>(42));
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(w.home->isVisible());
        QCOMPARE(editIn(w.home)->text(), QStringLiteral("typed"));
        QTRY_VERIFY(w.root->findChild<QWidget*>(QStringLiteral("detail")) == nullptr);
    }

    void popWithoutValueGivesNothingAndFirstRouteStays() {
        Window w;
        QWidget* detail = Window::page(QStringLiteral("detail"));
        bool called = false;
        std::optional<int> got = 7;
        nav::push<int>(w.home, detail, [&](std::optional<int> r) {
            called = true;
            got = r;
        });
        nav::back(detail);
        QVERIFY(called);
        QVERIFY(!got);
        nav::back(w.home);  // the first route never closes on a back request
        QCOMPARE(w.root->depth(), 1);
    }

    void destroyedCallerGetsNothing() {
        Window w;
        QWidget* caller = Window::page(QStringLiteral("caller"));
        w.root->push(caller);
        QWidget* detail = Window::page(QStringLiteral("detail"));
        bool called = false;
        nav::push(caller, detail, [&](const NavResult&) { called = true; });
        delete caller;  // its route goes with it
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(nav::pop(detail, 1));
        QVERIFY(!called);
    }

    void replaceCompletesOldRouteWithNothingAndBackReturnsBelow() {
        Window w;
        QWidget* form = Window::page(QStringLiteral("form"));
        std::optional<int> formResult = 5;
        bool formDone = false;
        nav::push<int>(w.home, form, [&](std::optional<int> r) {
            formDone = true;
            formResult = r;
        });
        QWidget* detail = Window::page(QStringLiteral("detail"));
        QVERIFY(nav::replace(form, detail));
        QVERIFY(formDone);
        QVERIFY(!formResult);
        QCOMPARE(w.root->depth(), 2);
        QCOMPARE(w.root->top(), detail);
        nav::back(detail);
        QCOMPARE(w.root->depth(), 1);
        QCOMPARE(w.root->top(), w.home);
    }

    void replaceDoesNotAskTheGuard() {
        Window w;
        auto* guard = new UnsavedGuard([] { return true; }, Window::page(QStringLiteral("form")));
        w.root->push(guard);
        QVERIFY(nav::replace(guard, Window::page(QStringLiteral("detail"))));
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(!w.root->topIsModal());
    }

    void pageMovesShowTheLeavingPictureOverTheLivePage_data() {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("moves");
        QTest::newRow("push") << "push" << true;
        QTest::newRow("replace") << "replace" << true;
        QTest::newRow("pop") << "pop" << true;
        QTest::newRow("section switch is at once") << "resetTo" << false;
        QTest::newRow("dialog over a page") << "modal" << false;
    }
    void pageMovesShowTheLeavingPictureOverTheLivePage() {
        QFETCH(QString, move);
        QFETCH(bool, moves);
        Window w;
        QWidget* form = Window::page(QStringLiteral("form"));
        w.root->push(form);
        w.root->finishTransition();
        QWidget* next = Window::page(QStringLiteral("next"));
        if (move == QLatin1String("push")) w.root->push(next);
        if (move == QLatin1String("replace")) nav::replace(form, next);
        if (move == QLatin1String("pop")) nav::pop(form);
        if (move == QLatin1String("resetTo")) w.root->resetTo(next);
        if (move == QLatin1String("modal")) w.root->pushModal(next, {});
        if (move == QLatin1String("pop")) delete next;
        QCOMPARE(w.root->transitionRunning(), moves);
        // The stack has changed already: only the picture lingers, and clicks go through it.
        QWidget* live = move == QLatin1String("pop") ? w.home : next;
        QVERIFY(live->isVisible());
        QCOMPARE(w.root->top(), live);
        if (!moves) return;
        auto* picture = w.root->findChild<QWidget*>(QStringLiteral("pageTransition"));
        QVERIFY(picture);
        QVERIFY(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(picture->geometry(), w.root->rect());
        QCOMPARE(w.root->children().last(), picture);
        QTRY_VERIFY_WITH_TIMEOUT(!w.root->transitionRunning(), 2000);
    }

    void nestedNavigatorKeepsPagesInsideAndDialogsGoToRoot() {
        Window w;
        // A shell-like page holding its own content navigator.
        auto* shell = new QWidget;
        auto* sl = new QVBoxLayout(shell);
        auto* content = new Navigator;
        sl->addWidget(content);
        QWidget* section = Window::page(QStringLiteral("section"));
        content->push(section);
        w.root->resetTo(shell);
        QCOMPARE(Navigator::of(section), content);
        QCOMPARE(Navigator::root(section), w.root);
        QCOMPARE(Navigator::root(w.root), w.root);

        QWidget* detail = Window::page(QStringLiteral("detail"));
        nav::push(editIn(section), detail);
        QCOMPARE(content->depth(), 2);
        QCOMPARE(w.root->depth(), 1);

        common::confirmDialog(detail, QStringLiteral("Q"), QStringLiteral("M"), [](bool) {});
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(w.root->topIsModal());
        QCOMPARE(content->depth(), 2);

        // The section switch: everything goes, no guard asked.
        content->resetTo(Window::page(QStringLiteral("other")));
        QCOMPARE(content->depth(), 1);
        QCOMPARE(content->top()->objectName(), QStringLiteral("other"));
    }

    void modalClosesOnEscapeAndOutsideClickButNotOnFrameClick() {
        Window w;
        int calls = 0;
        bool hadValue = true;
        const auto open = [&] {
            auto* c = Window::page(QStringLiteral("sheet"));
            c->setMinimumSize(300, 200);
            common::showAppSheet(c, w.home, [&](const NavResult& r) {
                ++calls;
                hadValue = r.has_value();
            });
            return c;
        };
        QWidget* sheet = open();
        QVERIFY(w.root->topIsModal());
        // A click on the frame itself (its margin, not a child) keeps it open.
        QWidget* frame = sheet->parentWidget();
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(2, frame->height() - 2));
        QVERIFY(w.root->topIsModal());
        QCOMPARE(calls, 0);
        // Escape from the focused field inside.
        QTest::keyClick(editIn(sheet), Qt::Key_Escape);
        QCOMPARE(calls, 1);
        QVERIFY(!hadValue);
        QCOMPARE(w.root->depth(), 1);

        QWidget* layer = open()->parentWidget()->parentWidget();
        QCOMPARE(layer->objectName(), QStringLiteral("modalLayer"));
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(calls, 2);
        QVERIFY(!hadValue);
        QCOMPARE(w.root->depth(), 1);
    }

    // Escape that the focused field leaves alone goes back from a page route, through
    // its guard; the first route stays, and a nested navigator's page goes back inside it.
    void escapeGoesBackFromAPageRoute() {
        Window w;
        const auto escapeIn = [](QWidget* page) {
            QLineEdit* edit = editIn(page);
            edit->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), edit);
            QTest::keyClick(edit, Qt::Key_Escape);
        };
        escapeIn(w.home);
        QCOMPARE(w.root->depth(), 1);

        QWidget* detail = Window::page(QStringLiteral("detail"));
        bool closed = false;
        nav::push(w.home, detail, [&](const NavResult&) { closed = true; });
        escapeIn(detail);
        QVERIFY(closed);
        QCOMPARE(w.root->depth(), 1);

        QWidget* form = Window::page(QStringLiteral("form"));
        w.root->push(new UnsavedGuard([] { return true; }, form));
        escapeIn(form);
        QCOMPARE(w.root->depth(), 3);  // the form, and the guard's question over it
        QVERIFY(w.root->topIsModal());
        w.root->popTop();
        QCOMPARE(w.root->depth(), 2);
        w.root->resetTo(Window::page(QStringLiteral("start")));

        auto* shell = new QWidget;
        auto* content = new Navigator;
        (new QVBoxLayout(shell))->addWidget(content);
        QWidget* section = Window::page(QStringLiteral("section"));
        content->push(section);
        w.root->push(shell);
        QWidget* inner = Window::page(QStringLiteral("inner"));
        nav::push(editIn(section), inner);
        escapeIn(inner);
        QCOMPARE(content->depth(), 1);
        QCOMPARE(w.root->depth(), 2);
    }

    void tabStaysInsideTheModal() {
        Window w;
        auto* body = new QWidget;
        auto* l = new QVBoxLayout(body);
        auto* a = new QLineEdit;
        auto* b = new QLineEdit;
        l->addWidget(a);
        l->addWidget(b);
        common::showAppSheet(body, w.home);
        QVERIFY(body->isAncestorOf(QApplication::focusWidget()));
        a->setFocus();
        QTest::keyClick(a, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), b);
        QTest::keyClick(b, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), a);
        QTest::keyClick(a, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), b);
        // Focus sent under the scrim comes back.
        editIn(w.home)->setFocus();
        QVERIFY(body->isAncestorOf(QApplication::focusWidget()));
    }

    // A page opened over a section keeps Tab to itself, round from its last control to its
    // first and back, whatever the window made meanwhile (a control of the shell, one of
    // the page shown later); the section's page hands Tab on to the rest of the window.
    void tabGoesRoundAPageOpenedOverAnother() {
        Window w;
        auto* shell = new QWidget;
        auto* sl = new QHBoxLayout(shell);
        auto* sidebar = new QLineEdit;
        sidebar->setObjectName(QStringLiteral("sidebar"));
        sl->addWidget(sidebar);
        auto* content = new Navigator;
        sl->addWidget(content, 1);
        QWidget* section = Window::page(QStringLiteral("section"));
        content->push(section);
        w.root->resetTo(shell);
        editIn(section)->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), sidebar);

        QWidget* detail = Window::page(QStringLiteral("detail"));
        nav::push(editIn(section), detail);
        content->finishTransition();
        // Made after the page: a control of the shell, and a last one of the page's own.
        auto* late = new QLineEdit;
        sl->addWidget(late);
        auto* last = new QLineEdit;
        detail->layout()->addWidget(last);
        QTRY_VERIFY(last->isVisible());
        editIn(detail)->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), last);
        QVERIFY(testing::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), editIn(detail));
        QVERIFY(testing::pressKey(Qt::Key_Backtab, Qt::ShiftModifier));
        QCOMPARE(QApplication::focusWidget(), last);
    }

    // A list of rows of one name, each keyed by its record, built anew with a record
    // more above them (a reload) while the keys are on record 2: under a page, under a
    // dialog, or while shown. The focus comes back to the new row of record 2, not to
    // the page's first control or the first row of the name.
    void focusFollowsItsRecordAcrossARebuild_data() {
        QTest::addColumn<QString>("over");
        QTest::newRow("a page over it") << u"page"_s;
        QTest::newRow("a dialog over it") << u"dialog"_s;
        QTest::newRow("shown") << u"nothing"_s;
    }
    void focusFollowsItsRecordAcrossARebuild() {
        QFETCH(QString, over);
        Window w;
        auto* list = new QWidget;
        list->setObjectName(u"list"_s);
        auto* lay = new QVBoxLayout(list);
        auto* top = new QPushButton(u"Top"_s);
        top->setObjectName(u"top"_s);
        lay->addWidget(top);
        auto* rows = new QWidget;
        new QVBoxLayout(rows);
        lay->addWidget(rows);
        const auto build = [&](const QList<int>& ids) {
            QWidget* made = new QWidget;
            auto* l = new QVBoxLayout(made);
            for (int id : ids) {
                auto* b = new QPushButton(u"Record %1"_s.arg(id));
                b->setObjectName(u"row"_s);
                b->setFocusPolicy(Qt::StrongFocus);
                nav::setFocusKey(b, id);
                l->addWidget(b);
            }
            // The old rows go, the new ones take their place.
            while (QLayoutItem* item = rows->layout()->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            rows->layout()->addWidget(made);
            made->show();
        };
        const auto rowOf = [&](int id) -> QPushButton* {
            for (auto* b : rows->findChildren<QPushButton*>(u"row"_s))
                if (b->property("tankoraFocusKey").toInt() == id) return b;
            return nullptr;
        };
        build({2, 1});
        w.root->resetTo(list);
        QTRY_VERIFY(rowOf(2));
        rowOf(2)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(rowOf(2)->hasFocus());
        if (over == u"page"_s) {
            nav::push(rowOf(2), Window::page(u"detail"_s));
            w.root->finishTransition();
        } else if (over == u"dialog"_s) {
            common::confirmDialog(rowOf(2), u"Question"_s, u"Sure?"_s, [](bool) {});
        }
        build({3, 2, 1});
        QTRY_VERIFY(rowOf(2));
        if (over != u"nothing"_s) {
            QVERIFY(w.root->depth() == 2);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(w.root->depth(), 1);
        }
        QTRY_VERIFY2(QApplication::focusWidget() == rowOf(2),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() +
                                                                  u" "_s +
                                                                  QApplication::focusWidget()
                                                                      ->property("tankoraFocusKey")
                                                                      .toString()
                                                            : u"nothing"_s));
    }

    void pageAboveSheetPopsBackToIt() {
        Window w;
        auto* picker = Window::page(QStringLiteral("picker"));
        picker->setMinimumSize(300, 200);
        std::optional<int> pickerResult;
        common::showAppSheet<int>(picker, w.home, [&](std::optional<int> r) { pickerResult = r; });
        QWidget* form = Window::page(QStringLiteral("form"));
        std::optional<int> formResult;
        nav::push<int>(editIn(picker), form, [&](std::optional<int> r) { formResult = r; });
        QCOMPARE(w.root->depth(), 3);
        QVERIFY(!w.root->topIsModal());
        QVERIFY(!picker->isVisible());
        QVERIFY(!w.home->isVisible());
        nav::pop(form, 9);
        QCOMPARE(formResult, std::optional<int>(9));
        QVERIFY(w.root->topIsModal());
        QVERIFY(picker->isVisible());
        QVERIFY(w.home->isVisible());  // under the scrim
        nav::pop(picker, 3);
        QCOMPARE(pickerResult, std::optional<int>(3));
    }

    void popOfALowerRouteClosesThoseAboveWithNothing() {
        Window w;
        QWidget* a = Window::page(QStringLiteral("a"));
        QWidget* b = Window::page(QStringLiteral("b"));
        std::optional<int> ra, rb = 1;
        nav::push<int>(w.home, a, [&](std::optional<int> r) { ra = r; });
        nav::push<int>(a, b, [&](std::optional<int> r) { rb = r; });
        w.root->pop(a, 4);
        QCOMPARE(ra, std::optional<int>(4));
        QVERIFY(!rb);
        QCOMPARE(w.root->depth(), 1);
    }

    void failingCallbackBecomesAnErrorToast() {
        Window w;
        QWidget* detail = Window::page(QStringLiteral("detail"));
        nav::push(w.home, detail, [](const NavResult&) { throw std::runtime_error("Bad state: Not found"); });
        nav::pop(detail);
        common::Toast* t = w.toast();
        QVERIFY(t);
        QVERIFY(t->isError());
        QCOMPARE(t->text(), QStringLiteral("Bad state: Not found"));
    }

    // Keys typed while a screen loads (its F2 included) wait, then act in order on the
    // controls the load made: the digits in its field, Ctrl+Enter after them, and a key
    // that opens the next slow screen holds the rest for that one. Before, the digits
    // went to the page under it and Ctrl+Enter saved an empty line.
    void keysTypedAheadWaitForTheScreen() {
        Window w;
        QStringList log;
        std::vector<QPointer<SlowPage>> pages;
        auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), w.root);
        f2->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f2, &QShortcut::activated, w.root, [&] {
            pages.emplace_back(new SlowPage(&log));
            w.root->push(pages.back());
        });
        QLineEdit* home = editIn(w.home);
        home->setFocus();
        QTRY_VERIFY(home->hasFocus());
        QTest::keyClick(home, Qt::Key_F2);
        QCOMPARE(w.root->depth(), 2);
        for (const char* k : {"1", "2"})
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(k));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QTest::qWait(50);
        // Nothing acted yet: no second screen, nothing saved, nothing typed anywhere.
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(log.isEmpty());
        QCOMPARE(home->text(), QString());
        QVERIFY(nav::heldKeys() > 0);

        pages[0]->ready();
        QTRY_COMPARE(w.root->depth(), 3);
        QCOMPARE(pages[0]->field->text(), QStringLiteral("12"));
        QCOMPARE(log, QStringList{QStringLiteral("saved 12")});
        // The "7" waits for the second screen, which is not ready yet.
        QTest::qWait(50);
        QCOMPARE(pages.size(), size_t(2));
        QVERIFY(nav::heldKeys() > 0);
        pages[1]->ready();
        QTRY_COMPARE(pages[1]->field->text(), QStringLiteral("7"));
        QCOMPARE(nav::heldKeys(), 0);
        QCOMPARE(pages[0]->field->text(), QStringLiteral("12"));
        QCOMPARE(home->text(), QString());
        // Ready, a key acts at once.
        QTest::keyClicks(pages[1]->field, QStringLiteral("8"));
        QCOMPARE(pages[1]->field->text(), QStringLiteral("78"));
    }

    // A held key that opens a question hands the keys after it to the question, as if
    // they had been typed once the screen was ready: the digit and Enter answer the
    // prompt, Ctrl+Enter then saves on the screen.
    void heldKeysFollowTheDialogAHeldKeyOpened() {
        Window w;
        QStringList log;
        auto* page = new SlowPage(&log);
        w.root->push(page);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : page,
                         QStringLiteral("4"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Return,
                        Qt::ControlModifier);
        QTest::qWait(30);
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(log.isEmpty());
        page->ready();
        QTRY_COMPARE(log, (QStringList{QStringLiteral("qty 4"), QStringLiteral("saved ")}));
        QVERIFY(!w.root->topIsModal());
        QTRY_VERIFY(page->field->hasFocus());
    }

    // A dialog over a screen that is still loading takes its keys at once: the keys are
    // held only for the screen they would reach.
    void aDialogOverALoadingScreenTakesItsKeys() {
        Window w;
        QStringList log;
        auto* page = new SlowPage(&log);
        w.root->push(page);
        std::optional<double> answer;
        common::promptNumber(page, QStringLiteral("Price"), 0, common::PromptOptions{},
                             [&](std::optional<double> v) { answer = v; });
        QVERIFY(w.root->topIsModal());
        QTRY_VERIFY(QApplication::focusWidget() && w.root->top()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("35"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(answer, std::optional<double>(35));
        // Only Enter's release, which comes once the prompt has gone, waits for the screen.
        QVERIFY(nav::heldKeys() <= 1);
        page->ready();
        QTRY_COMPARE(nav::heldKeys(), 0);
        QCOMPARE(page->field->text(), QString());
    }

    void pushWithoutNavigatorFailsCleanly() {
        QWidget loose;
        QPointer<QWidget> page = new QWidget;
        QTest::ignoreMessage(QtWarningMsg, "nav::push: no navigator above the caller");
        QVERIFY(!nav::push(&loose, page));
        QVERIFY(page.isNull());
    }
};

TANKORA_TEST_MAIN(TstNav)
#include "tst_nav.moc"
