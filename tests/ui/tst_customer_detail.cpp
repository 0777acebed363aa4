// The customer page on a fresh shop seeded through the repository: header figures,
// the ledger tab against Repo::ledger, the cylinders tab's set and return dialogs
// with their role rules and refusals, the prices tab, and edit or delete from it.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "services/exporter.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_logic.h"
#include "ui/customers/customer_tabs.h"
#include "ui/export_ui.h"
#include "ui/sales/sale_detail_page.h"
#include "widgets/button.h"
#include "widgets/desk_table.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/toast.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window wired to its own DataBus, so repository writes made by a test reach the open page
// as reloads. The constructor installs Repo::changeHook with a pointer to this window's bus, and
// the destructor clears it. Without that, a write made after the window is gone would post to a
// destroyed bus.
struct Window : testing::ShopWindow {
    DataBus bus;
    explicit Window(const AppState::Settings& s = {}, QSize size = testing::kWindowSize)
        : ShopWindow(s, size) {
        publish(&bus, nullptr);
        AsyncViewBase::setDefaultBus(&bus);
        // The bump is queued rather than called directly, so the reload starts only once control
        // returns to the event loop. That is why the tests wait for loads (qWaitFor, reloadAfter)
        // instead of reading the page right after a write.
        Repo::changeHook = [b = &bus] { QMetaObject::invokeMethod(b, &DataBus::bump, Qt::QueuedConnection); };
    }
    ~Window() override { Repo::changeHook = nullptr; }
};

// Opens the page of `id` on the window and waits for its first load.
CustomerDetailPage* openPage(Window& w, qint64 id) {
    // A plain widget goes on first, so the detail page is pushed above another page rather than
    // being the window's only one.
    w.open(new QWidget);
    auto* page = new CustomerDetailPage(id);
    w.root->push(page);
    // On timeout this only warns and still hands back the page, so the caller's next check is the
    // one that fails and names the test.
    if (!QTest::qWaitFor([&] { return page->loader()->isLoaded(); }, 5000)) qWarning("the page did not load");
    return page;
}

// Waits until the page has applied a load started after `act` began.
template <class Act>
bool reloadAfter(CustomerDetailPage* page, Act act) {
    // The loader's serial counts loads started. Reading it before `act` sets the bar that a later
    // applied load has to pass.
    AsyncViewBase* view = page->loader();
    const int before = view->serial();
    int appliedTicket = before;
    // Only the newest load applies, so the serial at that moment is its ticket.
    const auto c = QObject::connect(view, &AsyncViewBase::applied, [&] { appliedTicket = view->serial(); });
    act();
    const bool reloaded = QTest::qWaitFor([&] { return appliedTicket > before; }, 5000);
    // The lambda holds references to this function's locals, so it is disconnected before they go
    // out of scope. A later `applied` signal must not write to a dead stack frame.
    QObject::disconnect(c);
    return reloaded;
}

// The name the page's header shows.
QString headerName(QWidget* page) {
    // Returns an empty string when the page has no header name label, so a comparison against a
    // real name fails instead of crashing.
    auto* l = page->findChild<WrapLabel*>(u"headerName"_s);
    return l ? l->text() : QString();
}

// Rows of a CSV file less its header.
int csvRows(const QString& path) {
    QFile f(path);
    // -1 marks a file that could not be opened. An opened but empty file also gives -1, because 0
    // lines less the header is -1.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    // Blank lines are skipped, so the empty piece after a trailing newline is not counted. For
    // example, a header plus 10 data lines ending in '\n' yields 10.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) ++n;
    return n - 1;
}

// Whether the ledger tab lists the newest `n` lines of `whole` (oldest first), newest
// first, each with its title, amount and running balance.
bool showsNewest(CustomerDetailPage* page, const QList<LedgerEntry>& whole, int n) {
    // Reports a mismatch with qWarning and returns false instead of failing itself, so the
    // caller's QVERIFY marks the line that asked.
    DeskTableBase* t = page->ledgerTable();
    if (t->rowCount() != n) {
        qWarning("%d rows, %d expected", t->rowCount(), n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Table row i shows entry size-1-i of the oldest-first ledger. With 10 entries and n = 3,
        // rows 0, 1 and 2 hold entries 9, 8 and 7, and the running balance each carries is the one
        // computed over the whole ledger.
        const LedgerEntry& e = whole.at(whole.size() - 1 - i);
        const QString bal = strings::t("bal") + u": "_s + fmt::money(e.balance);
        if (t->cellTextAt(i, 0) != customers::ledgerTitle(e) ||
            t->cellTextAt(i, 1) != customers::ledgerAmount(e) || t->cellAt(i, 1).sub != bal) {
            qWarning("row %d: %s / %s / %s, expected %s / %s", i, qPrintable(t->cellTextAt(i, 0)),
                     qPrintable(t->cellTextAt(i, 1)), qPrintable(t->cellAt(i, 1).sub),
                     qPrintable(customers::ledgerTitle(e)), qPrintable(bal));
            return false;
        }
    }
    return true;
}

// Gives the customer's holding of one cylinder type as "count/deposit", with the deposit through
// fmt::num0 (for example "5/5,000"). It gives "none" when the repository returns no row of that
// type.
QString heldOf(qint64 customer, qint64 type) {
    for (const HeldCyl& h : Repo::heldCylinders(customer))
        if (h.typeId == type) return QString::number(h.qty) + u"/"_s + fmt::num0(h.deposit);
    return u"none"_s;
}

}  // namespace

// Each test builds its own Window and seeds a fresh shop through the testing helpers, then drives
// the customer page and checks it against Repo.
class TstCustomerDetail : public QObject {
    Q_OBJECT

  private slots:
    void headerAndLedgerFollowTheRepository() {
        // Balance: opening 300, a raw sale of 1500 numbered 12, payments of 1000 and 200, and a
        // sale of two cylinders through the normal sell path.
        Window w;
        testing::Shop shop = testing::addSmallShop();
        const qint64 id =
            testing::addCustomer(u"Sara Khan"_s, 300, u"wholesale"_s, u"0300-1234567"_s, u"Gulberg"_s);
        testing::rawSale(id, u"2025-03-05 10:00:00"_s, 1500, 12);
        testing::rawPayment(id, u"2025-03-05 10:00:00"_s, 1000, std::nullopt, 3);
        testing::rawPayment(id, u"2025-03-07 09:00:00"_s, 200, std::nullopt, 4);
        testing::sell(id, {testing::cylLine(shop.cyl11, 2)});
        CustomerDetailPage* page = openPage(w, id);
        QVERIFY(!page->notFound());
        w.snap(u"customer_detail_ledger"_s);

        // Newest first, the opening line last; each row's sign and running balance as the
        // repository computed them.
        const QList<LedgerEntry> ledger = Repo::ledger(id);
        DeskTableBase* t = page->ledgerTable();
        QCOMPARE(t->rowCount(), int(ledger.size()));
        for (int i = 0; i < t->rowCount(); ++i) {
            // Row i is checked against the repository's entry counted from the end, the same
            // reversal that showsNewest uses.
            const LedgerEntry& e = ledger.at(ledger.size() - 1 - i);
            QCOMPARE(t->cellTextAt(i, 0), customers::ledgerTitle(e));
            QCOMPARE(t->cellTextAt(i, 1),
                     (e.debit > 0 ? u"+ "_s + fmt::money(e.debit) : u"- "_s + fmt::money(e.credit)));
            // The running balance under the amount, and the icon box of the row's kind.
            QCOMPARE(t->cellAt(i, 1).sub, strings::t("bal") + u": "_s + fmt::money(e.balance));
            const DeskCell title = t->cellAt(i, 0);
            QCOMPARE(title.sub, customers::ledgerSub(e));
            // Sales and payments each have their own icon and colour. Every other kind, the
            // opening line among them, gets the flag icon in the muted theme colour.
            const bool sale = e.kind == u"sale"_s, payment = e.kind == u"payment"_s;
            QCOMPARE(title.icon, sale ? icons::north_east : payment ? icons::south_west : icons::flag);
            QCOMPARE(title.color.rgba(), sale ? 0xFF1565C0 : payment ? theme::green : theme::muted);
        }
        // Equal icon ids would also compare equal if the icons were missing from the set, so their
        // presence is checked on its own.
        QVERIFY(icons::has(icons::north_east) && icons::has(icons::south_west) && icons::has(icons::flag));
        QCOMPARE(t->cellTextAt(t->rowCount() - 1, 0), u"Opening balance"_s);
        QCOMPARE(t->cellTextAt(t->rowCount() - 1, 1), u"+ Rs 300"_s);
        // Same date: the payment above the sale, reversed from the repository's order.
        QCOMPARE(t->cellTextAt(t->rowCount() - 2, 0), u"Sale S-00012"_s);
        QCOMPARE(t->cellTextAt(t->rowCount() - 3, 0), u"Payment received"_s);
        QCOMPARE(t->cellTextAt(t->rowCount() - 3, 1), u"- Rs 1,000"_s);

        // The header shows the balance without its sign. The direction is carried by the balance
        // word, which is "Udhaar" for this positive balance and "Advance" for the negative opening
        // in emptyLedgerAndAdvance.
        const double balance = Repo::customerBalance(id);
        auto* figure = testing::child<BalanceText>(page, u"headerBalance"_s);
        QVERIFY(figure);
        QCOMPARE(figure->figure(), fmt::money(std::abs(balance)));
        QCOMPARE(testing::textOf(page, u"balanceWord"_s), u"Udhaar"_s);
        QCOMPARE(testing::child<Tag>(page, u"typeTag"_s)->text(), u"WHOLESALE"_s);
        // The held tag counts the two cylinders sold through testing::sell. The raw sale added no
        // cylinders to it.
        QCOMPARE(testing::child<Tag>(page, u"heldTag"_s)->text(), u"2 cyl"_s);
        // The export button's title is the customer's name followed by "Statement".
        QCOMPARE(page->exportButton()->title(), u"Sara Khan Statement"_s);
    }

    // The left column is 320 wide whatever the customer's name and address: long values
    // wrap inside it (a word longer than a line too), and the name, the balance and the
    // three buttons stay whole, in both languages. 120 characters is the longest address
    // the form takes, 40 the longest name.
    void longValuesStayInTheColumn_data() {
        // Each language gets three rows: an ordinary address, a long one within the form's limit,
        // and values with no blank at all. The last row forces the labels to break inside a word.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        const QString ordinary = u"Shop 7, Hall Road, near Anarkali Bazaar, Lahore"_s;
        const QString longest =
            u"Shop 7 and 8, First Floor, Hall Road Electronics Market, near Anarkali Bazaar and Old "
            u"Lahore Gate, Lahore Cantt, Punjab"_s;
        // The address is 120 characters without a space, and the name in the next row is 40 'M's,
        // one of the widest letters, without a space.
        const QString unbroken = QString(120, u'w');
        for (const QString& lang : {u"en"_s, u"ur"_s}) {
            const QByteArray l = lang.toLatin1();
            // The data tag's part after the colon later names the snapshot. For example, "en: 120
            // characters" is saved as customer_detail_long_120_characters_en.
            QTest::newRow(l + ": 47-character address") << lang << u"Ali Raza"_s << ordinary;
            QTest::newRow(l + ": 120 characters") << lang << u"Muhammad Abdul Rehman Qureshi Khan Bibi"_s << longest;
            QTest::newRow(l + ": without a blank") << lang << QString(40, u'M') << unbroken;
        }
    }
    void longValuesStayInTheColumn() {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, address);
        // Keeps the data within what the customer form accepts, so the test never checks values
        // the form could not store.
        QCOMPARE(address.size() <= 120 && name.size() <= 40, true);
        Window w({{u"lang"_s, lang}});
        const qint64 id = testing::addCustomer(name, 11800, u"retail"_s, u"0321-4567890"_s, address);
        CustomerDetailPage* page = openPage(w, id);
        QVERIFY(!page->notFound());
        w.snap(u"customer_detail_long_"_s + QString::fromUtf8(QTest::currentDataTag()).section(u':', 1).trimmed()
                   .replace(u' ', u'_') + u"_"_s + lang);
        auto* header = testing::child<QWidget>(page, u"customerHeader"_s);
        QScrollArea* scroll = nullptr;
        // Walks up from the header to the nearest QScrollArea ancestor, which is the left column
        // whose fixed width is checked next.
        for (QWidget* p = header; p && !scroll; p = p->parentWidget()) scroll = qobject_cast<QScrollArea*>(p);
        QVERIFY(scroll);
        QCOMPARE(scroll->width(), 320);
        QWidget* view = scroll->viewport();
        // Content no wider than the viewport means the column never scrolls sideways. The failure
        // message carries the width found.
        QVERIFY2(scroll->widget()->width() <= view->width(), qPrintable(QString::number(scroll->widget()->width())));
        // `box` maps a widget into viewport coordinates. `across` requires it to start at x ≥ 0
        // and end at x ≤ width-1, because QRect's right edge is left+width-1. In a 300-wide
        // viewport, right must be at most 299.
        auto box = [view](QWidget* x) { return QRect(x->mapTo(view, QPoint(0, 0)), x->size()); };
        auto across = [view, box](QWidget* x) { return box(x).left() >= 0 && box(x).right() <= view->width() - 1; };

        // The name on as many lines as it needs, none cut.
        auto* nameLabel = testing::child<WrapLabel>(page, u"headerName"_s);
        QVERIFY(nameLabel && across(nameLabel));
        QCOMPARE(nameLabel->text(), name);
        // The height the name needs when wrapped at the label's own width must fit in the label's
        // height, or a wrapped line would be cut off.
        const double needed = paint::linesHeight(name, nameLabel->textFont(), nameLabel->width(), 100);
        QVERIFY2(needed <= nameLabel->height(), qPrintable(QString::number(needed)));
        auto* addressLabel = testing::child<WrapLabel>(page, u"headerAddress"_s);
        QVERIFY(addressLabel && across(addressLabel));
        QCOMPARE(addressLabel->text(), address);

        // The balance whole: the figure's ink in the window is all of the figure as drawn
        // on its own, inside the column.
        auto* figure = testing::child<BalanceText>(page, u"headerBalance"_s);
        QVERIFY(figure && across(figure));
        // A width at least the size hint means the figure was not squeezed narrower than it asks
        // for.
        QVERIFY(figure->width() >= figure->sizeHint().width());
        // Checks pixels against a reference: the figure as drawn in the window is compared with a
        // standalone BalanceText for the same 11800. The reference is drawn at the same size on
        // the same background colour, taken from the window pixel at the figure's top-left corner.
        const QImage shot = w.win->grab().toImage();
        const QRect inWindow(figure->mapTo(w.win.get(), QPoint(0, 0)), figure->size());
        BalanceText alone(11800, 20, true);
        alone.resize(figure->size());
        // Both images are sized and scaled by the screenshot's device pixel ratio, so the
        // comparison also holds on high-DPI screens.
        QImage solo(figure->size() * shot.devicePixelRatio(), QImage::Format_ARGB32);
        solo.setDevicePixelRatio(shot.devicePixelRatio());
        solo.fill(shot.pixel(inWindow.topLeft() * shot.devicePixelRatio()));
        alone.render(&solo, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage cut = shot.copy(QRect(inWindow.topLeft() * shot.devicePixelRatio(), solo.size()));
        // Converting both to RGB32 drops alpha, so only the visible colours are compared. Any
        // clipping by the column would make the crop differ from the standalone render.
        QCOMPARE(cut.convertToFormat(QImage::Format_RGB32), solo.convertToFormat(QImage::Format_RGB32));

        // The three buttons as wide as the column's content and centred in it.
        for (const char* b : {"newSaleButton", "receiveButton", "statementButton"}) {
            auto* button = testing::child<Button>(page, QString::fromLatin1(b));
            QVERIFY2(button && across(button), b);
            // A tolerance of one pixel allows for rounding when the button or the header has an
            // odd width.
            QVERIFY2(qAbs(box(button).center().x() - box(header).center().x()) <= 1, b);
            QVERIFY2(button->width() >= button->sizeHint().width(), b);
        }
    }

    // A name in Urdu letters shows them, U+06C1 included, never the box of a letter no
    // font has: the machine has a face for them (scripts/deps).
    void urduNameShowsItsLetters() {
        Window w;
        // The name is built from escaped code points and must come back unchanged from the label.
        const QString name = u"\u0634\u0627\u06C1\u062F \u0646\u0648\u0631"_s;
        CustomerDetailPage* page = openPage(w, testing::addCustomer(name));
        auto* label = testing::child<WrapLabel>(page, u"headerName"_s);
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        w.snap(u"customer_detail_urdu_name"_s);
        // Draws a single piece of text in the label's font, black on a 60×60 white image, so
        // glyphs can be compared as pixels.
        const auto drawn = [&](const QString& text) {
            QImage img(60, 60, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setFont(label->textFont());
            p.setPen(Qt::black);
            p.drawText(img.rect(), Qt::AlignCenter, text);
            return img;
        };
        // What a character without any font looks like (a private-use one).
        const QImage box = drawn(QString::fromUcs4(U"\U0010FFFD", 1));
        for (const char32_t c : {U'\u06C1', U'\u06BA', U'\u06D2', U'\u0679', U'\u0688', U'\u0691', U'\u06BE'})
            QVERIFY2(drawn(QString::fromUcs4(&c, 1)) != box, qPrintable(QString::number(uint(c), 16)));
    }

    // At a narrow window each tab keeps its figures whole: the ledger's amount with the
    // balance under it, in both languages.
    void narrowTabs_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void narrowTabs() {
        QFETCH(QString, lang);
        // An 800×800 window, in the language given by the data row.
        Window w({{u"lang"_s, lang}}, QSize(800, 800));
        testing::Shop shop = testing::addSmallShop();
        const qint64 id =
            testing::addCustomer(u"Sara Khan"_s, 300, u"wholesale"_s, u"0300-1234567"_s, u"Gulberg"_s);
        // The large amounts make the amount and balance strings long, which is what the width
        // check below needs.
        testing::rawSale(id, u"2025-03-05 10:00:00"_s, 125000, 12);
        testing::rawPayment(id, u"2025-03-07 09:00:00"_s, 100000, std::nullopt, 4);
        testing::sell(id, {testing::cylLine(shop.cyl11, 2)});
        // A special price for this customer, so the prices tab's snapshot below has one to show.
        Repo::setCustomerPrice(id, shop.cyl11, 3300);
        CustomerDetailPage* page = openPage(w, id);
        QVERIFY(!page->notFound());
        DeskTableBase* t = page->ledgerTable();
        // Four rows: the opening line, the raw sale, the payment and the sale made through
        // testing::sell.
        QCOMPARE(t->rowCount(), 4);
        // The two metrics are built from bold 13.5 and normal 11.5 fonts, the ones used for the
        // amount and the text under it. Each advance must fit in the cell less its 16 pixels of
        // insets.
        const QFontMetricsF amount(paint::font(13.5, QFont::Bold)), under(paint::font(11.5, QFont::Normal));
        for (int i = 0; i < t->rowCount(); ++i) {
            const DeskCell c = t->cellAt(i, 1);
            const double room = t->cellRect(i, 1).width() - 16;  // the cell's insets
            QVERIFY2(room >= amount.horizontalAdvance(c.text), qPrintable(c.text));
            QVERIFY2(room >= under.horizontalAdvance(c.sub), qPrintable(c.sub));
        }
        w.snap(u"customer_detail_ledger_"_s + lang + u"_narrow"_s);
        auto* tabs = page->findChild<QTabBar*>();
        QVERIFY(tabs);
        const char* names[] = {"cylinders", "prices"};
        for (int i = 1; i <= 2; ++i) {
            // Tab 1 is cylinders and tab 2 is prices, matching names[i - 1]. The short wait lets
            // the new tab paint before its snapshot.
            tabs->setCurrentIndex(i);
            QTest::qWait(50);
            w.snap(u"customer_detail_"_s + QLatin1String(names[i - 1]) + u"_"_s + lang + u"_narrow"_s);
        }
    }

    // A payment row opens the payment sheet, a sale row (from the keyboard) the sale's
    // page above this one; the opening line opens nothing.
    void ledgerRowsOpenTheirDocuments() {
        Window w;
        const qint64 id = testing::addCustomer(u"Sara Khan"_s, 300);
        // The sale's id is kept so that the page opened from its row can be checked against it.
        const qint64 sale = testing::rawSale(id, u"2025-03-05 10:00:00"_s, 1500, 12);
        testing::rawPayment(id, u"2025-03-06 10:00:00"_s, 1000, std::nullopt, 3);
        CustomerDetailPage* page = openPage(w, id);
        DeskTableBase* t = page->ledgerTable();
        // Newest first, the rows are: 0 the payment of the 6th, 1 the sale of the 5th, 2 the
        // opening line.
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->cellTextAt(2, 0), u"Opening balance"_s);
        // Clicks the centre of a row's first cell in the table's viewport coordinates.
        const auto clickRow = [t](int row) {
            QTest::mouseClick(t->view()->viewport(), Qt::LeftButton, {}, t->cellRect(row, 0).center());
        };

        clickRow(2);
        QTest::qWait(50);
        // After a click on the opening line, the page is still on top and no payment sheet exists.
        QCOMPARE(w.root->top(), static_cast<QWidget*>(page));
        QVERIFY(w.win->findChildren<QWidget*>(u"paymentSheet"_s).isEmpty());

        clickRow(0);
        // The payment sheet may appear after the click returns, so this polls. Closing it must
        // leave the customer page on top again.
        QTRY_VERIFY(!w.win->findChildren<QWidget*>(u"paymentSheet"_s).isEmpty());
        QVERIFY(testing::click(w.win.get(), u"closeButton"_s));
        QTRY_COMPARE(w.root->top(), static_cast<QWidget*>(page));

        t->view()->setFocus();
        // Focusing the table selects row 0. Down moves to the sale row, and Return opens it.
        QCOMPARE(t->currentRow(), 0);
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QCOMPARE(t->currentRow(), 1);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_VERIFY(w.root->top() != page);
        // The page pushed on top must be a SaleDetailPage for the sale created above, not just any
        // page.
        auto* detail = qobject_cast<SaleDetailPage*>(w.root->top());
        QVERIFY(detail);
        QCOMPARE(detail->saleId(), sale);
    }

    // A long ledger shows its newest lines with the balances the whole ledger gives them,
    // says so under them and reads older ones on request; a payment dated before them
    // moves every balance shown; the export holds every line.
    void longLedgerShowsItsNewestLines() {
        Window w;
        const qint64 id = testing::addCustomer(u"Sara Khan"_s, 300);
        // Four days, each with a sale and a payment at the same time of day. Together with the
        // opening line that makes nine entries before the payment added below.
        for (int i = 0; i < 4; ++i) {
            const QString day = u"2025-03-%1 10:00:00"_s.arg(10 + i);
            testing::rawSale(id, day, 1000 + i * 10.5, 20 + i);
            testing::rawPayment(id, day, 400 + i, std::nullopt, 30 + i);
        }
        w.open(new QWidget);
        auto* page = new CustomerDetailPage(id);
        // The row limit is set before the page is pushed, so the first load already shows only the
        // newest three lines.
        page->setLedgerRows(3);
        w.root->push(page);
        QVERIFY(QTest::qWaitFor([&] { return page->loader()->isLoaded(); }, 5000));
        QVERIFY(showsNewest(page, Repo::ledger(id), 3));
        QVERIFY(page->ledgerCutNote()->isVisibleTo(page));
        QCOMPARE(page->ledgerCutText()->text(),
                 u"Showing the newest 3 entries. The statement and the export hold them all."_s);
        w.snap(u"customer_detail_ledger_cut"_s);

        QVERIFY(reloadAfter(page, [id] {
            // A payment dated 2 January, before every seeded line. It lands at the old end of the
            // ledger, yet lowers the running balance of every later line, including the three
            // shown.
            Repo::addPayment(id, QDateTime(QDate(2025, 1, 2), QTime(9, 0)), u"cash"_s, QString(), 250);
        }));
        QList<LedgerEntry> whole = Repo::ledger(id);
        QCOMPARE(whole.size(), 10);  // the opening line, four sales, five payments
        QVERIFY(showsNewest(page, whole, 3));
        // The top row's balance is the customer's current balance, since row 0 is the newest line.
        QCOMPARE(page->ledgerTable()->cellAt(0, 1).sub,
                 strings::t("bal") + u": "_s + fmt::money(Repo::customerBalance(id)));

        // The target is shared with the export button, so setting its path afterwards still
        // reaches the export.
        auto target = std::make_shared<exporter::FixedPathTarget>();
        page->exportButton()->setSaveTarget(target);
        QTemporaryDir dir;
        target->path = dir.filePath(u"ledger.csv"_s);
        QFuture<void> exported = page->exportButton()->run(u"view"_s, false);
        QVERIFY(QTest::qWaitFor([&] { return exported.isFinished(); }, 10000));
        // The CSV has all 10 ledger lines even though the page shows 3.
        QCOMPARE(csvRows(target->path), 10);

        // Each request for older lines adds three rows: 3 becomes 6, then 9, then 10. The last
        // step would reach 12 but stops at the ledger's 10 lines.
        QVERIFY(reloadAfter(page, [page] { testing::click(page, u"showOlderButton"_s); }));
        QCOMPARE(page->ledgerRows(), 6);
        QVERIFY(showsNewest(page, whole, 6));
        QVERIFY(page->ledgerCutNote()->isVisibleTo(page));
        QVERIFY(reloadAfter(page, [page] { page->showOlder(); }));
        QVERIFY(showsNewest(page, whole, 9));
        QVERIFY(page->ledgerCutNote()->isVisibleTo(page));
        // Three more reach past the opening line: the whole ledger, and no note.
        QVERIFY(reloadAfter(page, [page] { page->showOlder(); }));
        QVERIFY(showsNewest(page, whole, 10));
        QCOMPARE(page->ledgerTable()->cellTextAt(9, 0), u"Opening balance"_s);
        QVERIFY(!page->ledgerCutNote()->isVisibleTo(page));
    }

    void emptyLedgerAndAdvance() {
        Window w;
        // A customer created without an opening amount.
        const qint64 plain = testing::addCustomer(u"Naya"_s);
        CustomerDetailPage* page = openPage(w, plain);
        // With no entries but the opening line of 0, the ledger table is hidden. The customer
        // holds no cylinders, so no held tag exists.
        QCOMPARE(page->ledgerTable()->isVisibleTo(page), false);
        QCOMPARE(page->findChildren<QWidget*>(u"heldTag"_s).size(), 0);
        QCOMPARE(Repo::ledger(plain).size(), 1);  // the export and statement keep the opening line of 0

        // A negative opening amount is an advance. It shows as a single credit row and the word
        // "Advance".
        const qint64 adv = testing::addCustomer(u"Advance Wala"_s, -300);
        page = openPage(w, adv);
        QCOMPARE(page->ledgerTable()->rowCount(), 1);
        QCOMPARE(page->ledgerTable()->cellTextAt(0, 1), u"- Rs 300"_s);
        QCOMPARE(testing::textOf(page, u"balanceWord"_s), u"Advance"_s);
    }

    void editSavesAndDeleteClosesThePage() {
        Window w;
        const qint64 id = testing::addCustomer(u"Sara Khan"_s);
        // Gives the customer a sale before the edit and delete below.
        testing::rawSale(id, u"2025-03-05 10:00:00"_s, 500);
        CustomerDetailPage* page = openPage(w, id);
        // The QPointer turns null if the page is destroyed, so the check after deletion does not
        // touch a dead widget.
        QPointer<CustomerDetailPage> alive(page);
        page->edit();
        auto* form = qobject_cast<CustomerFormPage*>(w.root->top());
        QVERIFY(form);
        // The text is typed after the name already in the field, so saving gives "Sara Khan Bibi".
        // The app bar title and the header both have to follow after the reload.
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u" Bibi"_s);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.root->top(), static_cast<QWidget*>(page), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->appBar()->title(), u"Sara Khan Bibi"_s, 5000);
        QTRY_COMPARE(headerName(page), u"Sara Khan Bibi"_s);

        page->edit();
        form = qobject_cast<CustomerFormPage*>(w.root->top());
        QVERIFY(form);
        // Delete asks for confirmation first. The OK click on the window confirms it.
        QTest::mouseClick(static_cast<QAbstractButton*>(form->deleteAction()), Qt::LeftButton);
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        // Either the page was destroyed or it is no longer on top. Both count as closed.
        QTRY_VERIFY_WITH_TIMEOUT(!alive || w.root->top() != alive, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), strings::t("archived"), 5000);
        // The customer is still readable from the repository, but marked inactive.
        QVERIFY(!Repo::customer(id)->active);
    }

    void setHeldReplacesWithoutStock_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("deposit");
        QTest::addColumn<QString>("held");
        QTest::newRow("five with deposit") << u"5"_s << u"5000"_s << u"5/5,000"_s;
        // Both fields empty remove the holding of that type altogether, so heldOf reports "none".
        QTest::newRow("empty fields clear it") << QString() << QString() << u"none"_s;
    }
    void setHeldReplacesWithoutStock() {
        QFETCH(QString, count);
        QFETCH(QString, deposit);
        QFETCH(QString, held);
        Window w;
        testing::Shop shop = testing::addSmallShop();
        const qint64 id = testing::addCustomer(u"Sara Khan"_s);
        // A holding of another type already exists before the dialog sets one for the 11 kg type.
        Repo::setHeld(id, shop.cyl45, 1, 100);
        const CylType before = testing::typeOf(shop.cyl11);
        CustomerDetailPage* page = openPage(w, id);
        page->tabs()->setCurrentIndex(1);
        // Opening with no row means a new holding; the type is picked in the combo.
        QPointer<DialogFrame> dialog = page->cylindersTab()->openSet(std::nullopt);
        QVERIFY(dialog);
        // The loose-gas type is not offered.
        auto* combo = testing::child<QComboBox>(dialog, u"heldType"_s);
        QVERIFY(combo);
        int offered = 0;
        // Counts the types that are not sold by weight. The combo must hold exactly those.
        for (const CylType& t : Repo::types()) offered += t.byKg() ? 0 : 1;
        QCOMPARE(combo->count(), offered);
        QVERIFY(combo->findText(testing::typeOf(shop.gas).name) < 0);
        combo->setCurrentIndex(combo->findText(before.name));
        testing::typeInto(testing::child<TxtField>(dialog, u"heldCountField"_s), count);
        testing::typeInto(testing::child<TxtField>(dialog, u"heldDepositField"_s), deposit);
        QVERIFY(reloadAfter(page, [&] { testing::click(dialog, u"saveButton"_s); }));
        QTRY_COMPARE_WITH_TIMEOUT(heldOf(id, shop.cyl11), held, 5000);
        // Setting what a customer holds replaces the record only. The shop's full and empty stock
        // of that type do not move.
        QCOMPARE(testing::typeOf(shop.cyl11).fullQty, before.fullQty);
        QCOMPARE(testing::typeOf(shop.cyl11).emptyQty, before.emptyQty);
        QCOMPARE(page->tabs()->currentIndex(), 1);  // the tab survives the reload
        if (!count.isEmpty()) w.snap(u"customer_detail_cylinders"_s);
    }

    void returnEmptiesAndItsRefusals_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("refund");
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("emptiesAdded");
        QTest::addColumn<QString>("error");
        QTest::newRow("two of five") << u"2"_s << QString() << u"3/5,000"_s << 2 << QString();
        QTest::newRow("refund only") << u"0"_s << u"1000"_s << u"5/4,000"_s << 0 << QString();
        QTest::newRow("nothing") << u"0"_s << QString() << u"5/5,000"_s << 0 << QString();
        QTest::newRow("more than held")
            << u"6"_s << QString() << u"5/5,000"_s << 0 << u"The customer holds only 5 of these cylinders"_s;
        QTest::newRow("refund above deposit") << u"1"_s << u"6000"_s << u"5/5,000"_s << 0
                                              << u"Refund is more than the security held (Rs 5,000)"_s;
    }
    void returnEmptiesAndItsRefusals() {
        QFETCH(QString, count);
        QFETCH(QString, refund);
        QFETCH(QString, held);
        QFETCH(int, emptiesAdded);
        QFETCH(QString, error);
        // A salesman may record a return; setting held counts stays closed to him.
        Window w({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}});
        testing::Shop shop = testing::addSmallShop();
        const qint64 id = testing::addCustomer(u"Sara Khan"_s);
        Repo::setHeld(id, shop.cyl11, 5, 5000);
        const qint64 emptiesBefore = testing::typeOf(shop.cyl11).emptyQty;
        CustomerDetailPage* page = openPage(w, id);
        page->tabs()->setCurrentIndex(1);
        QVERIFY(!page->cylindersTab()->setButton()->isEnabled());
        const HeldCyl row = Repo::heldCylinders(id).first();
        QPointer<DialogFrame> dialog = page->cylindersTab()->openReturn(row);
        QVERIFY(dialog);
        // The count field opens at 1. It is cleared before typing so the row's count replaces it
        // instead of being appended.
        QCOMPARE(testing::child<TxtField>(dialog, u"returnCountField"_s)->text(), u"1"_s);
        testing::child<TxtField>(dialog, u"returnCountField"_s)->setText(QString());
        testing::typeInto(testing::child<TxtField>(dialog, u"returnCountField"_s), count);
        testing::typeInto(testing::child<TxtField>(dialog, u"returnRefundField"_s), refund);
        testing::click(dialog, u"saveButton"_s);
        // A valid entry closes the dialog. A refused one shows an error toast and leaves the
        // dialog open with Save enabled, so the entry can be corrected.
        if (error.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);  // closed
        } else {
            QTRY_COMPARE(w.toastText(), error);
            QVERIFY(common::currentToast(w.root)->isError());
            QVERIFY(testing::child<QAbstractButton>(dialog, u"saveButton"_s)->isEnabled());
        }
        // Outcomes by row: returning 2 of 5 without a refund gives "3/5,000" and adds 2 empties. A
        // refund of 1000 alone gives "5/4,000". Refused entries change nothing.
        QTRY_COMPARE_WITH_TIMEOUT(heldOf(id, shop.cyl11), held, 5000);
        QCOMPARE(testing::typeOf(shop.cyl11).emptyQty, emptiesBefore + emptiesAdded);
        // testing::checkInvariants has to pass after every row, the refused ones included.
        QVERIFY(testing::checkInvariants());
    }

    void pricesTab() {
        Window w;
        testing::Shop shop = testing::addSmallShop();
        const qint64 id = testing::addCustomer(u"Bilal Gas"_s, 0, u"wholesale"_s);
        CustomerDetailPage* page = openPage(w, id);
        page->tabs()->setCurrentIndex(2);
        const QList<CylType> types = Repo::types();
        // A wholesale customer's default price for each type is the type's wholesale price when it
        // is above 0, otherwise its ordinary price.
        const Customer c = *Repo::customer(id);
        for (const CylType& t : types)
            QCOMPARE(PricesTab::defaultPrice(c, t), t.wholesalePrice > 0 ? t.wholesalePrice : t.price);

        // 850 sets it; 0 asks to remove it; 0 without a special price does nothing.
        QVERIFY(reloadAfter(page, [&] {
            page->pricesTab()->editPrice(testing::typeOf(shop.cyl11));
            // Typing 850 into the price prompt and confirming stores a special price of 850 for
            // the 11 kg type. One specialPrice label then shows it.
            testing::typeInto(testing::child<TxtField>(w.win.get(), u"promptField"_s), u"850"_s);
            testing::click(w.win.get(), u"okButton"_s);
        }));
        QTRY_COMPARE_WITH_TIMEOUT(Repo::customerPrices(id).value(shop.cyl11), 850.0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->pricesTab()->findChildren<QLabel*>(u"specialPrice"_s).size(), 1,
                                  5000);
        w.snap(u"customer_detail_prices"_s);
        QVERIFY(reloadAfter(page, [&] {
            page->pricesTab()->editPrice(testing::typeOf(shop.cyl11));
            // An empty field submitted with OK leads to a removal question, confirmed by a second
            // OK.
            testing::child<TxtField>(w.win.get(), u"promptField"_s)->setText(QString());
            testing::click(w.win.get(), u"okButton"_s);
            // Waits for the prompt to close, so the second OK click reaches the removal question
            // and not the prompt.
            QTRY_VERIFY(w.root->findChildren<QWidget*>(u"promptField"_s).isEmpty());
            testing::click(w.win.get(), u"okButton"_s);  // Remove?
        }));
        // Once the removal is confirmed, the customer has no special prices left.
        QTRY_VERIFY_WITH_TIMEOUT(Repo::customerPrices(id).isEmpty(), 5000);
    }

    // A type's row opens its price prompt by the mouse and by the keyboard.
    void priceRowOpensItsPrompt_data() {
        QTest::addColumn<int>("key");
        // 0 stands for a mouse click. The other rows give the key pressed on the focused row.
        QTest::newRow("click") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void priceRowOpensItsPrompt() {
        QFETCH(int, key);
        Window w;
        testing::addSmallShop();
        CustomerDetailPage* page = openPage(w, testing::addCustomer(u"Bilal Gas"_s));
        page->tabs()->setCurrentIndex(2);
        QList<QAbstractButton*> rows;
        QTRY_VERIFY(!(rows = page->pricesTab()->findChildren<QAbstractButton*>(u"priceRow"_s)).isEmpty());
        QAbstractButton* row = rows.front();
        QVERIFY(w.win->findChildren<TxtField*>(u"promptField"_s).isEmpty());
        if (key == 0) {
            QTest::mouseClick(row, Qt::LeftButton);
        } else {
            // Focus given as if by Tab, so the key goes to the row the way a keyboard user's
            // would.
            row->setFocus(Qt::TabFocusReason);
            QTest::keyClick(row, Qt::Key(key));
        }
        // Exactly one prompt field appears, whichever way the row was activated.
        QTRY_COMPARE(w.win->findChildren<TxtField*>(u"promptField"_s).size(), 1);
    }

    void salesmanIsRefusedOnPrices() {
        Window w({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}});
        testing::Shop shop = testing::addSmallShop();
        const qint64 id = testing::addCustomer(u"Bilal Gas"_s);
        CustomerDetailPage* page = openPage(w, id);
        // Called directly, without switching tabs, and checked without waiting: the refusal toast
        // is already up when editPrice returns.
        page->pricesTab()->editPrice(testing::typeOf(shop.cyl11));
        QCOMPARE(w.toastText(), u"Only the owner or manager can do this"_s);
        // A refusal told calmly: the notice look, never the tick of a success.
        QCOMPARE(common::currentToast(w.root)->look(), common::ToastLook::notice);
        // No price prompt opened for the salesman.
        QVERIFY(w.root->findChildren<QWidget*>(u"promptField"_s).isEmpty());
    }
};

TANKORA_TEST_MAIN(TstCustomerDetail)
#include "tst_customer_detail.moc"
