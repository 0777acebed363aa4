// A list screen and its export read through one loader: the file holds every row of
// the list's query (not only the rows the screen is limited to), follows the search,
// and "All records" ignores it.
#include <QFile>
#include <QLabel>

#include "core/fmt.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/gui_test.h"
#include "support/test_env.h"
#include "ui/export_ui.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Answers the save prompt at once with whatever path holds, so each export writes straight to a
// known file without a dialog. The test points path at a new file before each run.
struct FixedTarget : exporter::SaveTarget {
    QString path;
    QFuture<QString> choosePath(QObject*, const QString&, const QString&) override {
        return QtFuture::makeReadyFuture(path);
    }
};

// Counts the non-blank lines and subtracts the header. For example, a header plus 7 rows with a
// trailing newline splits into 9 pieces, of which the last is empty and skipped, giving 8 - 1 = 7.
// A file that cannot be opened gives -1, and so does an empty one.
int csvRows(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    int n = 0;
    for (const QByteArray& l : lines)
        if (!l.trimmed().isEmpty()) ++n;
    return n - 1;  // the header row
}

}  // namespace

class TstListExport : public QObject {
    Q_OBJECT
    DataBus bus_;

  private slots:
    void exportReadsTheListsQueryWithoutItsLimit() {
        // Set before the ListView below is built, so the view made here can use this test's bus.
        AsyncViewBase::setDefaultBus(&bus_);
        testing::Shop shop = testing::smallShop();
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s);
        const qint64 sara = testing::addCustomer(u"Sara Khan"_s);
        // This makes 4 + 3 = 7 sales, which is more than the limit of 5 set below, so the screen
        // and the file must differ.
        for (int i = 0; i < 4; ++i) testing::sell(ali, {testing::cylLine(shop.cyl11, 1)});
        for (int i = 0; i < 3; ++i) testing::sell(sara, {testing::cylLine(shop.cyl11, 1)});

        testing::GuiWindow w;
        auto* list = new ListView<Sale, int>(
            {DeskCol<Sale>(u"No"_s, [](const Sale& s) { return common::cellText(s.no()); })},
            [](const ListQuery<int>& q, int limit) {
                // The screen's loader passes both its row limit and the current search.
                return Repo::sales(u"0000-00-00"_s, u"9999-12-31"_s, limit, q.search);
            },
            {});
        // With 7 sales and a limit of 5, the table stops at 5 and the cut note shows.
        list->setLimit(5);
        list->addSearch(u"Search"_s);
        ExportButton* button = export_ui::addExport<Sale, int>(
            list, u"Sales"_s, [] { return export_ui::saleCols(); },
            [](int limit) { return Repo::sales(u"0000-00-00"_s, u"9999-12-31"_s, limit); });
        auto target = std::make_shared<FixedTarget>();
        button->setSaveTarget(target);
        w.open(list);
        QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == 5; }, 5000));
        QVERIFY(list->cutNote()->isVisibleTo(list));

        QTemporaryDir dir;
        target->path = dir.filePath(u"view.csv"_s);
        QFuture<void> view = button->run(u"view"_s, false);
        QVERIFY(QTest::qWaitFor([&] { return view.isFinished(); }, 10000));
        QCOMPARE(csvRows(target->path), 7);  // every sale, not the 5 on screen

        // The search "Sara" narrows the list to her 3 sales. The "view" export must now follow it.
        list->setQuery({u"Sara"_s, 0});
        QVERIFY(QTest::qWaitFor([&] { return list->table()->rowCount() == 3; }, 5000));
        target->path = dir.filePath(u"sara.csv"_s);
        QFuture<void> searched = button->run(u"view"_s, false);
        QVERIFY(QTest::qWaitFor([&] { return searched.isFinished(); }, 10000));
        QCOMPARE(csvRows(target->path), 3);

        target->path = dir.filePath(u"all.csv"_s);
        // "all" reads through the export's own loader, which takes no search, so all 7 sales come
        // back while the search is still set.
        QFuture<void> all = button->run(u"all"_s, false);
        QVERIFY(QTest::qWaitFor([&] { return all.isFinished(); }, 10000));
        QCOMPARE(csvRows(target->path), 7);
    }
};

TANKORA_TEST_MAIN(TstListExport)
#include "tst_list_export.moc"
