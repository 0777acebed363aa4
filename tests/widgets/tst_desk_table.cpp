/*
 * Checks DeskTable, a table view that paints its cells from per-column functions, splits the
 * viewport width into slots by flex and fixed widths, and reports row clicks and in-cell button
 * presses. Fixture builds a four-column customers-like table. The tests cover slot widths, hits on
 * cells, insets and buttons, keyboard steps onto the button, row heights across reloads, the
 * keyboard row following its record, and the cost of 10,000 rows.
 */
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include "core/fmt.h"
#include "core/theme.h"
#include "support/gui_test.h"
#include "widgets/desk_table.h"

using namespace tankora;

namespace {

struct Row {
    QString name;
    QString phone;
    double balance;
};

using Widths = std::vector<double>;
using Specs = std::vector<DeskSlotSpec>;

// A customers-like table (name, phone, balance, and a "Receive" button column) filling
// a 900 x 400 window.
struct Fixture : testing::GuiWindow {
    // Rows opened by a click or by Enter, in order; received holds the rows whose Receive button
    // was pressed.
    std::vector<const Row*> tapped;
    std::vector<const Row*> received;
    DeskTable<Row>* table = nullptr;

    explicit Fixture(int rows = 3) : GuiWindow(QSize(900, 400)) {
        std::vector<DeskCol<Row>> cols;
        cols.push_back({QStringLiteral("Customer"),
                        [](const Row& r) { return common::cellName(r.name, theme::color(theme::navy)); }, 4});
        cols.push_back({QStringLiteral("Phone"), [](const Row& r) { return common::cellText(r.phone); }, 2});
        // After the cell function come the flex, an optional fixed width, and a numeric flag that
        // isNumeric reports.
        cols.push_back({QStringLiteral("Udhaar"),
                        [](const Row& r) { return common::cellBalance(r.balance, 14, false); }, 2,
                        std::nullopt, true});
        // An untitled button column, fixed at 170 wide, so its flex of 2 plays no part in the
        // widths.
        cols.push_back({QString(),
                        [this](const Row& r) {
                            // The action captures the row by reference, so received stores the
                            // address of the table's own row object.
                            return common::cellButton(QStringLiteral("Receive"), theme::color(theme::green),
                                                      [this, &r] { received.push_back(&r); });
                        },
                        2, 170.0, true});
        table = new DeskTable<Row>(std::move(cols), [this](const Row& r) { tapped.push_back(&r); });
        std::vector<Row> data;
        // Odd rows get a phone number and even rows none, so row 0's phone cell shows "-".
        // Balances run 0, 100, 200 and so on.
        for (int i = 0; i < rows; ++i)
            data.push_back({QStringLiteral("Customer %1").arg(i),
                            i % 2 ? QStringLiteral("03001234567") : QString(), i * 100.0});
        table->setRows(std::move(data));
        open(table);
    }
    QWidget* viewport() const { return table->view()->viewport(); }
};

}  // namespace

class TstDeskTable : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }

    void slotWidths_data() {
        QTest::addColumn<Specs>("specs");
        QTest::addColumn<double>("total");
        QTest::addColumn<Widths>("expected");
        // Flex slots share what the fixed slots leave, in proportion to their flex. With 1100 and
        // flexes 4 2 2 1 2 (sum 11), one unit is 100, giving 400 200 200 100 200. When the fixed
        // widths exceed the total, fixed slots keep their width and flex slots get 0, never a
        // negative width.
        QTest::newRow("flex only 4 2 2 1 2") << Specs{{4, {}}, {2, {}}, {2, {}}, {1, {}}, {2, {}}} << 1100.0
                                             << Widths{400, 200, 200, 100, 200};
        QTest::newRow("fixed 110 first, the rest by flex")
            << Specs{{4, {}}, {2, {}}, {2, {}}, {1, {}}, {2, {}}, {2, 110.0}} << 1210.0
            << Widths{400, 200, 200, 100, 200, 110};
        // A fixed 90 out of 300 leaves 210 for the single flex slot.
        QTest::newRow("fixed ignores its flex") << Specs{{9, 90.0}, {1, {}}} << 300.0 << Widths{90, 210};
        QTest::newRow("too narrow: fixed keep their width")
            << Specs{{2, 170.0}, {2, {}}} << 100.0 << Widths{170, 0};
        QTest::newRow("all fixed") << Specs{{2, 110.0}, {2, 90.0}} << 500.0 << Widths{110, 90};
    }
    void slotWidths() {
        QFETCH(Specs, specs);
        QFETCH(double, total);
        QFETCH(Widths, expected);
        const Widths got = deskSlotWidths(specs, total);
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) QCOMPARE(got[i], expected[i]);
    }

    void columnsFillTheViewportAndHeaderLabelsShow() {
        Fixture f;
        const int vw = f.viewport()->width();
        QCOMPARE(vw, 900);
        // The row keeps 8 at both outer edges; the slots share what lies between.
        const double free = vw - 16 - 170;
        const Widths w = f.table->slotWidths();
        // At 900 wide, 900 − 16 − 170 = 714 is left for flexes 4, 2 and 2 (sum 8), giving 357,
        // 178.5 and 178.5, then the fixed 170.
        QCOMPARE(w, (Widths{free * 4 / 8, free * 2 / 8, free * 2 / 8, 170.0}));
        QCOMPARE(f.table->cellRect(0, 0).left(), 8);
        QCOMPARE(f.table->cellRect(0, 3).right() + 1, vw - 8);
        QCOMPARE(f.table->cellRect(0, 3).width(), 170);
        QCOMPARE(f.table->cellRect(0, 1).left(), f.table->cellRect(0, 0).right() + 1);
        // The view's whole-pixel column widths, which take in the 8-pixel edges, add up to exactly
        // the viewport width, so rounding the fractional slots leaves no gap and no overflow.
        int sum = 0;
        for (int c = 0; c < f.table->columnCount(); ++c) sum += f.table->view()->columnWidth(c);
        QCOMPARE(sum, vw);
        QCOMPARE(f.table->headerLabel(0), QStringLiteral("Customer"));
        QCOMPARE(f.table->headerLabel(3), QString());
        QVERIFY(f.table->isNumeric(2));
        QCOMPARE(f.table->view()->rowHeight(0), DeskTableBase::kRowHeight);
        QCOMPARE(f.table->view()->rowHeight(3), DeskTableBase::kTailSpace);  // space under the last row
    }

    void clickOnCellTextOpensTheRowOnce() {
        Fixture f;
        QSignalSpy spy(f.table, &DeskTableBase::rowClicked);
        const QRect phone = f.table->cellRect(1, 1);
        // A click on row 1's phone cell opens row 1 once: the callback and rowClicked each fire
        // one time with index 1, and no button fires.
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, phone.center());
        QCOMPARE(f.tapped.size(), size_t(1));
        QCOMPARE(f.tapped[0]->name, QStringLiteral("Customer 1"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QVERIFY(f.received.empty());
    }

    void inCellButtonDoesNotOpenTheRow() {
        Fixture f;
        const QRect b = f.table->buttonRect(2, 3);
        QVERIFY(!b.isEmpty());
        QVERIFY(f.table->cellRect(2, 3).contains(b));
        // Right-aligned in its numeric slot, 8 clear of the slot's edge, which lies 8 in
        // from the row's.
        QCOMPARE(b.right() + 1, f.table->cellRect(2, 3).right() + 1 - 8);
        // So the button's right edge lies 16 from the viewport's right: 8 for the row inset plus 8
        // inside the slot.
        QCOMPARE(b.right() + 1, f.viewport()->width() - 16);
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, b.center());
        QCOMPARE(f.received.size(), size_t(1));
        QCOMPARE(f.received[0]->name, QStringLiteral("Customer 2"));
        QVERIFY(f.tapped.empty());
        // Beside the button, in the same cell, the row opens.
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {},
                          QPoint(f.table->cellRect(2, 3).left() + 3, b.center().y()));
        QCOMPARE(f.tapped.size(), size_t(1));
    }

    // Right steps onto the row's in-cell button and Enter presses it; Left goes back
    // onto the row, whose Enter opens it.
    void keysReachTheInCellButton_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("column");    // the button column the keyboard is on after them
        QTest::addColumn<int>("tapped");    // row opened, -1 none
        QTest::addColumn<int>("received");  // row whose button was pressed, -1 none
        const int right = Qt::Key_Right, left = Qt::Key_Left, down = Qt::Key_Down, enter = Qt::Key_Return;
        // Focus starts on row 0 with no button column (-1). Right moves onto column 3, a second
        // Right stays there, Down keeps column 3 on row 1, and Left goes back to -1.
        QTest::newRow("enter opens the row") << QList<int>{enter} << -1 << 0 << -1;
        QTest::newRow("right, enter presses") << QList<int>{right, enter} << 3 << -1 << 0;
        QTest::newRow("right stays on the last") << QList<int>{right, right, enter} << 3 << -1 << 0;
        QTest::newRow("down keeps the column") << QList<int>{right, down, enter} << 3 << -1 << 1;
        QTest::newRow("left back onto the row") << QList<int>{right, left, enter} << -1 << 0 << -1;
    }
    void keysReachTheInCellButton() {
        QFETCH(QList<int>, keys);
        Fixture f;
        // TabFocusReason gives the view focus as a Tab would; row 0 is current afterwards.
        f.table->view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.table->currentRow(), 0);
        for (int k : keys) QVERIFY(testing::pressKey(Qt::Key(k)));
        QTEST(f.table->buttonColumn(), "column");
        QFETCH(int, tapped);
        QFETCH(int, received);
        QCOMPARE(f.tapped.size(), size_t(tapped >= 0 ? 1 : 0));
        if (tapped >= 0) QCOMPARE(f.tapped[0]->name, QStringLiteral("Customer %1").arg(tapped));
        QCOMPARE(f.received.size(), size_t(received >= 0 ? 1 : 0));
        if (received >= 0) QCOMPARE(f.received[0]->name, QStringLiteral("Customer %1").arg(received));
    }

    // The band's insets belong to the row too: a click there opens it.
    void clickInTheRowInsetOpensTheRow_data() {
        QTest::addColumn<int>("x");  // from the viewport's left; negative: from its right
        QTest::addColumn<int>("y");  // from the row's top
        // y counts from row 1's top: 27 is mid-row, 3 lies in the top inset and 52 in the bottom
        // inset, and all of them belong to row 1's band.
        QTest::newRow("left edge") << 2 << 27;
        QTest::newRow("right edge") << -3 << 27;
        QTest::newRow("top inset, mid row") << 450 << 3;
        QTest::newRow("bottom inset, left corner") << 1 << 52;
    }
    void clickInTheRowInsetOpensTheRow() {
        QFETCH(int, x);
        QFETCH(int, y);
        Fixture f;
        const QRect row1 = f.table->cellRect(1, 0);
        // A negative x counts from the right, so −3 on the 900-wide viewport clicks at 897.
        const int px = x >= 0 ? x : f.viewport()->width() + x;
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, QPoint(px, row1.top() + y));
        QCOMPARE(f.tapped.size(), size_t(1));
        QCOMPARE(f.tapped[0]->name, QStringLiteral("Customer 1"));
        QVERIFY(f.received.empty());
    }

    // A list that grows or shrinks while open (customers added, a reload after a sync)
    // keeps every row at its full height whatever the order of the loads, and a click
    // on a row's centre opens that very row.
    void rowsKeepTheirHeightAcrossReloads_data() {
        QTest::addColumn<QList<int>>("counts");  // row counts set one after the other
        QTest::newRow("grows by one, three times") << QList<int>{3, 4, 5, 6};
        QTest::newRow("grows by many") << QList<int>{2, 9};
        QTest::newRow("shrinks then grows") << QList<int>{8, 3, 7};
        QTest::newRow("empty in between") << QList<int>{3, 0, 5};
        QTest::newRow("same count again") << QList<int>{4, 4, 6};
    }
    void rowsKeepTheirHeightAcrossReloads() {
        QFETCH(QList<int>, counts);
        // The fixture starts with the first count, and the loop sets every count in turn, the
        // first again included, so a reload to the same count is also exercised.
        Fixture f(counts.front());
        for (int n : counts) {
            std::vector<Row> data;
            for (int i = 0; i < n; ++i) data.push_back({QStringLiteral("Customer %1").arg(i), QString(), 0});
            f.table->setRows(std::move(data));
            QCoreApplication::processEvents();
            for (int r = 0; r < n; ++r)
                QVERIFY2(f.table->view()->rowHeight(r) >= DeskTableBase::kRowHeight,
                         qPrintable(QStringLiteral("%1 rows: row %2 is %3 high")
                                        .arg(n)
                                        .arg(r)
                                        .arg(f.table->view()->rowHeight(r))));
            // The row past the last holds the tail space; with zero rows there is no such row to
            // check.
            if (n > 0) QCOMPARE(f.table->view()->rowHeight(n), DeskTableBase::kTailSpace);
        }
        const int n = counts.back();
        QTableView* view = f.table->view();
        for (int r = 0; r < n; ++r) {
            // The row's band lies where a list of full-height rows puts it.
            QCOMPARE(view->verticalHeader()->sectionPosition(r), r * DeskTableBase::kRowHeight);
            f.tapped.clear();
            const QModelIndex at = view->model()->index(r, 1);
            // scrollTo first, since later rows may lie below the 400-high window.
            view->scrollTo(at);
            QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
            QCOMPARE(f.tapped.size(), size_t(1));
            QCOMPARE(f.tapped[0]->name, QStringLiteral("Customer %1").arg(r));
        }
    }

    // The rows read again while the keyboard is on one (a sale came in above it, one
    // above it went): the keyboard stays on that record, and Enter opens it. Rows with
    // no stored id keep the place; a record that went leaves the place as it was.
    void keyboardRowFollowsItsRecordAcrossReloads_data() {
        QTest::addColumn<QList<int>>("before");  // record ids shown, newest first
        QTest::addColumn<int>("at");             // the keyboard's row among them
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("opens");  // the id Enter opens then
        // The keyboard follows the record id. With 2,1 at row 1 (id 1) and 3,2,1 after, Enter
        // still opens id 1, which is now at row 2. When its own record goes, the row index stays,
        // so row 1 of 3,1 opens id 1. Id 0 counts as unsaved, so the place is kept by index and
        // row 1 opens id 0.
        QTest::newRow("one came in above") << QList<int>{2, 1} << 1 << QList<int>{3, 2, 1} << 1;
        QTest::newRow("two came in above") << QList<int>{3, 2, 1} << 0 << QList<int>{5, 4, 3, 2, 1} << 3;
        QTest::newRow("one above went") << QList<int>{3, 2, 1} << 2 << QList<int>{3, 1} << 1;
        QTest::newRow("its own went") << QList<int>{3, 2, 1} << 1 << QList<int>{3, 1} << 1;
        QTest::newRow("unsaved rows keep the place") << QList<int>{0, 0} << 1 << QList<int>{0, 0, 0} << 0;
    }
    void keyboardRowFollowsItsRecordAcrossReloads() {
        QFETCH(QList<int>, before);
        QFETCH(int, at);
        QFETCH(QList<int>, after);
        QFETCH(int, opens);
        struct Rec {
            qint64 id = 0;
        };
        std::vector<int> tapped;
        // A one-column table showing each id, whose opener records the id that Enter opens.
        auto* table = new DeskTable<Rec>(
            {{QStringLiteral("Id"), [](const Rec& r) { return common::cellText(QString::number(r.id)); }}},
            [&](const Rec& r) { tapped.push_back(int(r.id)); });
        testing::GuiWindow w(QSize(600, 400));
        const auto rows = [](const QList<int>& ids) {
            std::vector<Rec> out;
            for (int id : ids) out.push_back({id});
            return out;
        };
        table->setRows(rows(before));
        w.open(table);
        table->view()->setFocus(Qt::TabFocusReason);
        table->setCurrentRow(at);
        // Replaces all rows while the keyboard is on row at.
        table->setRows(rows(after));
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QCOMPARE(tapped, std::vector<int>{opens});
    }

    void clickBelowTheRowsOrDraggedAcrossRowsDoesNothing() {
        Fixture f;
        const QRect last = f.table->cellRect(2, 1);
        // A click 10 pixels below the last row's bottom, then a press on row 0 released on row 1
        // as a drag across rows; neither may open anything.
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 10));
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, f.table->cellRect(0, 1).center());
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, f.table->cellRect(1, 1).center());
        QVERIFY(f.tapped.empty());
    }

    void cellTextRules() {
        const DeskCell empty = common::cellText(QString());
        // An empty text cell shows "-", as the phone cells of even rows do in the fixture.
        QCOMPARE(empty.text, QStringLiteral("-"));
        common::CellTextOptions o;
        o.muted = true;
        o.color = theme::color(theme::green);
        const DeskCell both = common::cellText(QStringLiteral("x"), o);
        QVERIFY(both.muted);
        QCOMPARE(both.color.rgba(), theme::green);  // colour wins when painted
        const DeskCell name = common::cellName(QStringLiteral("Ali Raza"), theme::color(theme::purple));
        QVERIFY(name.sub.isEmpty());
        // A negative balance shows the money of its magnitude: −250 prints as fmt::money(250).
        QCOMPARE(common::cellBalance(-250, 14, false).text, fmt::money(250));
        // A balance of 0.005 gets the muted colour when the last flag is true.
        QCOMPARE(common::cellBalance(0.005, 14, true).color.rgba(), theme::muted);
    }

    void tenThousandRowsStayCheap() {
        // The 2000 ms bound covers scrolling to the bottom and one forced repaint of 10,000 rows.
        Fixture f(10000);
        QElapsedTimer t;
        t.start();
        f.table->view()->scrollToBottom();
        f.table->repaint();
        QCoreApplication::processEvents();
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(f.table->rowCount(), 10000);
        QCOMPARE(f.table->cellTextAt(9999, 0), QStringLiteral("Customer 9999"));
        // Row 0 has no phone, so its cell reads "-".
        QCOMPARE(f.table->cellTextAt(0, 1), QStringLiteral("-"));
        // No widget per cell.
        QVERIFY(f.table->findChildren<QWidget*>().size() < 30);
    }
};

TANKORA_TEST_MAIN(TstDeskTable)
#include "tst_desk_table.moc"
