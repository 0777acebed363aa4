// The screen frames: a list that switches between its table and its empty state over
// many loads (the table is never deleted under its builder), the note of a list cut
// at its limit, one loader for the list and its export, rows from the keyboard, the
// search debouncer on the manual clock, and the form's unsaved-changes tracking and
// its one save path on success and on failure.
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "data/data_bus.h"
#include "data/repo.h"
#include "support/gui_test.h"
#include "support/test_env.h"
#include "widgets/async_view.h"
#include "widgets/choosers.h"
#include "widgets/debouncer.h"
#include "widgets/detail_page.h"
#include "widgets/dialog_frame.h"
#include "widgets/cards.h"
#include "widgets/fields.h"
#include "widgets/form_page.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The frames' screens need room but no particular size.
struct Window : testing::HomeWindow {
    Window() : HomeWindow(QSize(1000, 700)) {}
};

// Rows the worker hands out: `count` numbers, cut at the limit asked for.
struct Source {
    // Held through shared_ptr so every copy of the callback from rows() reads and writes the same
    // counters as the test. They are atomic because the callback runs on the worker while the test
    // sets count and reads the others.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    // The limit passed on the latest call, whether the call came from a list load or from an
    // export, so the test can tell which limit was last used.
    std::shared_ptr<std::atomic<int>> lastLimit = std::make_shared<std::atomic<int>>(0);
    // Counts every call of the callback, loads and exports alike.
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    ListView<int, QString>::Rows rows() const {
        // Captures copies of the shared pointers and not the Source itself, so the callback stays
        // valid wherever the loader keeps it.
        return [c = count, l = lastLimit, n = loads](const ListQuery<QString>& q, int limit) {
            ++*n;
            *l = limit;
            QList<int> out;
            // The filter "none" forces zero rows whatever count holds, which lets the export check
            // get an empty result without touching count.
            const int k = q.filter == u"none"_s ? 0 : c->load();
            // Yields 1 up to the smaller of count and limit. For example, count 5 with limit 3
            // gives {1, 2, 3}, and count 0 gives an empty list.
            for (int i = 0; i < k && i < limit; ++i) out << i + 1;
            return out;
        };
    }
};

// A single column showing each number as text. Because Source makes row i hold i + 1, the last of
// c rows always reads c.
std::vector<DeskCol<int>> numberCols() {
    return {DeskCol<int>(u"Number"_s, [](const int& n) { return common::cellText(QString::number(n)); })};
}

}  // namespace

class TstFrames : public QObject {
    Q_OBJECT
    DataBus bus_;

  private slots:
    // Every AsyncView made in these tests takes bus_ as its bus, so each bus_.bump() below starts
    // a new load of whatever view is on screen.
    void initTestCase() { AsyncViewBase::setDefaultBus(&bus_); }
    // Switches the manual clock off after each test, so a test that froze time does not leave
    // later tests with timers that never fire.
    void cleanup() { ui_clock::setManual(false); }

    void listSwitchesBetweenTableAndEmptyStateOverManyLoads() {
        Window w;
        Source src;
        auto* list = new ListView<int, QString>(numberCols(), src.rows(), {});
        // No search is set in this test, so every empty pass must show "No rows yet"; "Nothing
        // found" would mean the search text leaked in.
        list->setEmpty([](const ListQuery<QString>& q) {
            return EmptySpec{icons::inbox, q.search.isEmpty() ? u"No rows yet"_s : u"Nothing found"_s};
        });
        w.root->push(list);
        // A QPointer goes null if its widget is deleted, which is how the loop detects a load that
        // destroyed the table.
        QPointer<DeskTableBase> table = list->table();
        // Mixes switches both ways with a repeated zero (0, 0), so one pass also covers the empty
        // state being shown again while it is already up.
        const int counts[] = {3, 0, 2, 0, 0, 5, 1};
        int serial = 0;
        for (int c : counts) {
            *src.count = c;
            bus_.bump();
            ++serial;
            // Waits for the loader to finish this pass's load before looking at rows. Without it,
            // the second of the two zero passes would match the row count left by the first pass
            // and pass early.
            QVERIFY(QTest::qWaitFor([&] { return list->loader()->serial() >= serial; }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == c; }, 5000));
            QVERIFY2(table, "the table was deleted by a load");
            QCOMPARE(list->table(), table.data());
            QCOMPARE(list->showsTable(), c > 0);
            if (c > 0) {
                // Row c - 1 holds c. For c = 3, cell (2, 0) must read "3".
                QCOMPARE(list->table()->cellTextAt(c - 1, 0), QString::number(c));
            } else {
                auto* empty = qobject_cast<EmptyState*>(list->emptyStateWidget());
                QVERIFY(empty && empty->isVisibleTo(list));
                QCOMPARE(empty->text(), u"No rows yet"_s);
            }
        }
    }

    void plainLoaderViewKeepsWidgetsMarkedAsKept() {
        // The natural builder of a list: one of two widgets the builder holds.
        Window w;
        auto count = std::make_shared<std::atomic<int>>(2);
        // Both widgets are marked with keep, so switching between them across loads must not
        // delete either. The QPointers below go null if one is deleted.
        auto* table = AsyncViewBase::keep(new QLabel(u"table"_s));
        auto* empty = AsyncViewBase::keep(new EmptyState(icons::inbox, u"empty"_s));
        QPointer<QWidget> t(table), e(empty);
        auto* view = new AsyncView<int>(AsyncView<int>::onWorker([count] { return count->load(); }),
                                        [table, empty](const int& n) { return n ? table : empty; });
        w.root->push(view);
        for (int n : {2, 0, 2, 0}) {
            *count = n;
            // Reads the serial before bumping, so the wait needs a fresh load. The first count
            // equals the one set before push, so data() alone would already match.
            const int before = view->serial();
            bus_.bump();
            QVERIFY(QTest::qWaitFor([&] { return view->serial() > before && view->data() == n; }, 5000));
            QTest::qWait(1);  // a deleteLater would have run by now
            QVERIFY(t && e);
            QCOMPARE(t->isVisible(), n != 0);
            QCOMPARE(e->isVisible(), n == 0);
        }
    }

    void cutNoteAndOneLoaderForListAndExport() {
        Window w;
        Source src;
        auto* list = new ListView<int, QString>(numberCols(), src.rows(), {});
        // With a limit of 3 and five rows available, the list shows three rows and must say that
        // it was cut.
        list->setLimit(3);
        w.root->push(list);
        *src.count = 5;
        bus_.bump();
        QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == 3; }, 5000));
        QCOMPARE(src.lastLimit->load(), 3);
        QVERIFY(list->cutNote()->isVisibleTo(list));
        // The note shows the limit, and its {n} placeholder must have been filled in rather than
        // shown as is.
        QVERIFY(list->cutNote()->text().contains(u"3"_s));
        QVERIFY(!list->cutNote()->text().contains(u"{n}"_s));

        // The export reads the same query with the export limit.
        list->setFilter(u"x"_s);
        // exportLoader() hands back a callable. Calling it starts a read of the current query and
        // returns a future of every matching row.
        QFuture<QList<int>> all = list->exportLoader()();
        all.waitForFinished();
        // Five and not three: the export passes kExportLimit instead of the list's own limit of 3,
        // as the next check confirms.
        QCOMPARE(all.result().size(), 5);
        QCOMPARE(src.lastLimit->load(), ListViewBase::kExportLimit);
        // "none" makes Source return nothing, so the export follows the filter it reads at call
        // time.
        list->setFilter(u"none"_s);
        QFuture<QList<int>> none = list->exportLoader()();
        none.waitForFinished();
        QVERIFY(none.result().isEmpty());

        *src.count = 2;
        // No bump follows this call, so the wait shows that changing the filter reloads the list
        // by itself. Two rows under a limit of 3 means the list is not cut, and the note must
        // hide.
        list->setFilter(u"x"_s);
        QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == 2; }, 5000));
        QVERIFY(!list->cutNote()->isVisibleTo(list));
    }

    // "Show more" made without a callback (the screen connects it itself, as it needs
    // the button first): a press reads the next rows and shows no error.
    void showMoreConnectedByTheCaller() {
        Window w;
        Source src;
        auto* list = new ListView<int, QString>(numberCols(), src.rows(), {});
        list->setLimit(3);
        // Passing an empty callback still returns the button, so the caller can connect its own
        // handler.
        QAbstractButton* more = list->addMore({});
        QVERIFY(more);
        // Adds two rows, so the table grows from 3 to 5 on a press.
        QObject::connect(more, &QAbstractButton::clicked, list, [list] { list->appendRows({4, 5}, 3); });
        w.root->push(list);
        *src.count = 5;
        bus_.bump();
        QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == 3; }, 5000));
        // The button's visibility settles after the load, so the check is retried rather than made
        // once.
        QTRY_VERIFY(more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(list->table()->rowCount(), 5);
        // An empty toast text means the press showed no error.
        QCOMPARE(w.toastText(), QString());
    }

    // Tab lands on row 0. Return, Enter and Space open the current row, whose value is its index
    // plus one, and 0 means nothing opened. For example, "down down enter" ends on row 2 and opens
    // 3. End goes to row 4, and Down at the last row or Up at the first row does not move.
    void rowsFromTheKeyboard_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("opened");
        QTest::newRow("down opens nothing") << QList<int>{Qt::Key_Down} << 1 << 0;
        QTest::newRow("down down enter") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << 2 << 3;
        QTest::newRow("end enter") << QList<int>{Qt::Key_End, Qt::Key_Enter} << 4 << 5;
        QTest::newRow("end down stays") << QList<int>{Qt::Key_End, Qt::Key_Down, Qt::Key_Space} << 4 << 5;
        QTest::newRow("end home space") << QList<int>{Qt::Key_End, Qt::Key_Home, Qt::Key_Space} << 0 << 1;
        QTest::newRow("up at top stays") << QList<int>{Qt::Key_Up, Qt::Key_Return} << 0 << 1;
    }
    void rowsFromTheKeyboard() {
        QFETCH(QList<int>, keys);
        QFETCH(int, current);
        QFETCH(int, opened);
        Window w;
        int got = 0;
        // Records the value of the opened row; it stays 0 if no key opened one.
        auto* table = new DeskTable<int>(numberCols(), [&got](const int& n) { got = n; });
        table->setRows(QList<int>{1, 2, 3, 4, 5});
        // A focusable button placed before the table, so a single Tab from it must move the focus
        // into the table's rows.
        auto* before = new Button(Button::Kind::text, u"before"_s);
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        lay->addWidget(before);
        lay->addWidget(table, 1);
        w.root->push(page);
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);  // Tab reaches the rows
        QVERIFY(table->view()->hasFocus());
        QCOMPARE(table->currentRow(), 0);
        for (int k : keys) QTest::keyClick(table->view(), Qt::Key(k));
        QCOMPARE(table->currentRow(), current);
        QCOMPARE(got, opened);
    }

    void debouncerWaitsForThePause() {
        // On the manual clock, time only moves with advance(), so the timings below are exact.
        ui_clock::setManual(true);
        int fired = 0;
        QObject ctx;
        Debouncer d(300, [&] { ++fired; }, &ctx);
        // The first poke at time 0 would fire at 300, but the second poke at 200 moves that to
        // 500.
        d.poke();
        ui_clock::advance(200);
        d.poke();  // starts the wait again
        // At 499 the 300 ms wait from the second poke has not run out.
        ui_clock::advance(299);
        QCOMPARE(fired, 0);
        // At 500 it has, and the callback runs exactly once.
        ui_clock::advance(1);
        QCOMPARE(fired, 1);
        // Nothing fires again without a new poke.
        ui_clock::advance(1000);
        QCOMPARE(fired, 1);
        d.poke();
        // flush runs a pending call at once without waiting, and leaves nothing pending.
        d.flush();
        QCOMPARE(fired, 2);
        QVERIFY(!d.pending());
        // With a zero delay, a poke fires straight away instead of waiting for the clock.
        d.setDelay(0);
        d.poke();
        QCOMPARE(fired, 3);
    }

    void searchReachesTheQueryAfterThePause() {
        ui_clock::setManual(true);
        Window w;
        Source src;
        auto* list = new ListView<int, QString>(numberCols(), src.rows(), {});
        SearchBox* box = list->addSearch(u"Search"_s, 300);
        w.root->push(list);
        // All keystrokes happen at the same manual time, so the 300 ms wait counts from them
        // together and the query stays unchanged until then.
        QTest::keyClicks(box->lineEdit(), u" ab "_s);
        QCOMPARE(list->query().search, QString());
        ui_clock::advance(299);
        QCOMPARE(list->query().search, QString());
        ui_clock::advance(1);
        // The text was " ab ", and the query gets it trimmed.
        QCOMPARE(list->query().search, u"ab"_s);  // trimmed
        QTest::keyClicks(box->lineEdit(), u"c"_s);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);  // Enter does not wait
        // The box now holds " ab c". Return applies it at once, trimmed, with no advance.
        QCOMPARE(list->query().search, u"ab c"_s);
    }

    void formTracksItsFieldsValues() {
        Window w;
        auto* form = new FormPage(u"Customer"_s);
        auto* name = new TxtField(u"Name"_s);
        auto* method = new MethodPicker;
        auto* qty = new QtyStepper(1, 0, Qt::black, u"Qty"_s);
        form->addField(name);
        form->addField(method);
        form->addField(qty);
        name->setText(u"Ali"_s);
        // Takes the current values as the clean baseline, so later changes are compared with "Ali"
        // and not with an empty field.
        form->markClean();
        w.root->push(form);
        QVERIFY(!form->isDirty());
        name->setText(u"Alia"_s);
        QVERIFY(form->isDirty());
        name->setText(u"Ali"_s);  // typed back: nothing unsaved
        QVERIFY(!form->isDirty());
        // Any value that differs from the baseline makes the form dirty.
        method->setValue(u"bank"_s);
        QVERIFY(form->isDirty());
        method->setValue(u"cash"_s);
        qty->setValue(3);
        QVERIFY(form->isDirty());
        // Cash and 1 restore the baseline, since the form is clean again further down once the
        // extra check returns false. From here only the extra check decides.
        qty->setValue(1);
        bool lines = true;
        // The callback adds a source of changes beyond the fields; while it returns true, the form
        // is dirty even with every field at its baseline.
        form->setExtraDirty([&] { return lines; });
        QVERIFY(form->isDirty());
        lines = false;
        QVERIFY(!form->isDirty());

        // A back request while dirty asks first; a clean form closes at once.
        name->setText(u"Bilal"_s);
        // A dirty form does not close on back; a modal question is pushed above it.
        nav::back(form);
        QVERIFY(w.root->topIsModal());
        auto* discard = w.root->top()->findChild<QAbstractButton*>(u"okButton"_s);
        QVERIFY(discard);
        QTest::mouseClick(discard, Qt::LeftButton);
        // Pressing OK discards the changes and closes both the question and the form, leaving only
        // the home page at depth 1.
        QVERIFY(QTest::qWaitFor([&] { return w.root->depth() == 1; }, 2000));
    }

    void submit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checkFails");
        QTest::addColumn<bool>("jobFails");
        QTest::addColumn<int>("jobRuns");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closed");
        // Rows in order: a save, an empty required name, a form check that fails, and a job that
        // throws.
        QTest::newRow("saved") << u"Ali"_s << false << false << 1 << u"saved"_s << true;
        // With an empty name the field validator stops the save before the job runs. No toast is
        // shown, and the error appears on the field instead.
        QTest::newRow("field invalid") << u""_s << false << false << 0 << QString() << false;
        QTest::newRow("form check fails") << u"Ali"_s << true << false << 0 << u"check failed"_s << false;
        // A RepoError reaches the toast as "Bad state: " followed by its message.
        QTest::newRow("job fails") << u"Ali"_s << false << true << 1 << u"Bad state: taken"_s << false;
    }
    void submit() {
        QFETCH(QString, name);
        QFETCH(bool, checkFails);
        QFETCH(bool, jobFails);
        QFETCH(int, jobRuns);
        QFETCH(QString, toast);
        QFETCH(bool, closed);
        Window w;
        std::optional<int> result;
        bool popped = false;
        // Shared and atomic because the job runs off the test thread and may outlive the lambda
        // that created it.
        auto runs = std::make_shared<std::atomic<int>>(0);
        auto* form = new FormPage(u"Customer"_s);
        TxtField::Options o;
        o.validator = common::requiredValidator;
        auto* field = new TxtField(u"Name *"_s, o);
        form->addField(field);
        field->setText(name);
        // The submit button runs the form's save path with a list of checks, the job and the key
        // of the success toast.
        form->setSubmit(u"Save"_s, icons::check, [&, form, runs] {
            form->submit<int>(
                {[&]() -> std::optional<QString> {
                    if (checkFails) return u"check failed"_s;
                    return std::nullopt;
                }},
                [runs, jobFails]() -> int {
                    ++*runs;
                    if (jobFails) throw RepoError(u"taken"_s);
                    return 42;
                },
                "saved");
        });
        // Runs when the form is popped and takes the job's result, 42 on success, from the
        // navigation result.
        w.root->push(form, [&](const NavResult& r) {
            popped = true;
            result = nav::as<int>(r);
        });
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // Waits only when the job ran. Success pops the form, and failure enables the button
        // again.
        if (jobRuns) QVERIFY(QTest::qWaitFor([&] { return popped || form->submitButton()->isEnabled(); }, 5000));
        QCOMPARE(runs->load(), jobRuns);
        QCOMPARE(popped, closed);
        if (closed) QCOMPARE(result, std::optional<int>(42));
        if (!closed) {
            QVERIFY(form->submitButton()->isEnabled());  // the user can try again
            QCOMPARE(w.root->top(), form);
        }
        common::Toast* t = common::currentToast(w.home);
        if (toast.isEmpty()) {
            QVERIFY(!t || !t->isVisible());
            QVERIFY(!field->error().isEmpty());
        } else {
            QVERIFY(t);
            // "saved" is a string key, so the expected text is its translation; any other row
            // compares the raw message.
            QCOMPARE(t->text(), toast == u"saved"_s ? strings::t("saved") : toast);
            QCOMPARE(t->isError(), toast != u"saved"_s);
        }
    }

    void detailPageShowsNotFound() {
        Window w;
        auto exists = std::make_shared<std::atomic<bool>>(true);
        auto* page = new DetailPage<int>(
            u"Sale"_s,
            [exists]() -> std::optional<int> {
                if (*exists) return 7;
                return std::nullopt;
            },
            [](const int& n) { return new QLabel(QString::number(n)); });
        // An action on the page's bar that must hide while there is no record and come back with
        // it.
        QWidget* action = page->addAction(icons::edit, u"Edit"_s, [] {});
        w.root->push(page);
        QVERIFY(QTest::qWaitFor([&] { return page->loader()->isLoaded(); }, 5000));
        QVERIFY(!page->notFound());
        QCOMPARE(page->record(), std::optional<int>(7));
        QVERIFY(action->isVisibleTo(page));
        *exists = false;
        bus_.bump();
        QVERIFY(QTest::qWaitFor([&] { return page->notFound(); }, 5000));
        // The not-found view is looked up by its object name, so the same widget can be checked
        // again after the record returns.
        auto* state = page->findChild<EmptyState*>(u"notFoundState"_s);
        QVERIFY(state && state->isVisibleTo(page));
        QCOMPARE(state->text(), strings::t("nothing_found"));
        // Nothing left to act on: no title, no actions, the back arrow only.
        QCOMPARE(page->appBar()->title(), QString());
        QVERIFY(!action->isVisibleTo(page));
        *exists = true;
        bus_.bump();
        QVERIFY(QTest::qWaitFor([&] { return !page->notFound(); }, 5000));
        QVERIFY(!state->isVisibleTo(page));  // kept, only hidden
        QVERIFY(action->isVisibleTo(page));
    }

    void dialogFrameKeepsTheThemeWidth_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("width");
        // 272 is below the frame's minimum and is raised to kMinWidth, 480 lies inside the range
        // and is kept, and 900 is lowered to kMaxWidth.
        QTest::newRow("narrow") << 272 << DialogFrame::kMinWidth;
        QTest::newRow("inside") << 480 << 480;
        QTest::newRow("wide") << 900 << DialogFrame::kMaxWidth;
    }
    void dialogFrameKeepsTheThemeWidth() {
        QFETCH(int, asked);
        QFETCH(int, width);
        Window w;
        DialogFrame::Options o;
        o.width = asked;
        auto* frame = new DialogFrame(u"Title"_s, o);
        frame->addMessage(u"A message"_s);
        QVERIFY(frame->open(w.home));
        // Gives the frame time to lay itself out before its width is read.
        QTest::qWait(10);
        QCOMPARE(frame->width(), width);
    }
};

TANKORA_TEST_MAIN(TstFrames)
#include "tst_frames.moc"
