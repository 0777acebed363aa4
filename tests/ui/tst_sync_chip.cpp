// The sync chip: its words, icon and one colour in each engine state on a light and on a
// dark bar, and the chip itself on the engine as it starts (offline), painted on its
// light ground.
#include <QHBoxLayout>
#include <QtTest>

#include "core/strings.h"
#include "sync/sync_service.h"
#include "support/gui_test.h"
#include "ui/sync/sync_chip.h"

using namespace tankora;
using namespace Qt::StringLiterals;

class TstSyncChip : public QObject {
    Q_OBJECT

  private slots:
    void looks_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("onDark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");  // #aarrggbb
        QTest::addColumn<bool>("spinner");
        const auto row = [](const char* name, SyncState s, int pending, bool dark, const QString& text,
                            const char* color, bool spinner) {
            QTest::newRow(name) << int(s) << pending << dark << text << QString::fromLatin1(color) << spinner;
        };
        row("offline", SyncState::offline, 0, false, u"Offline"_s, "#ff6b6e85", false);
        row("offline on dark", SyncState::offline, 0, true, u"Offline"_s, "#b3ffffff", false);
        row("online, nothing waiting", SyncState::idle, 0, false, u"Online"_s, "#ff2e7d32", false);
        row("online, 3 waiting", SyncState::idle, 3, false, u"Online · 3"_s, "#ff2e7d32", false);
        row("online on dark", SyncState::idle, 1, true, u"Online · 1"_s, "#ff5be49b", false);
        row("syncing hides the count", SyncState::syncing, 3, false, u"Syncing"_s, "#ff020033", true);
        row("syncing on dark", SyncState::syncing, 0, true, u"Syncing"_s, "#ffffffff", true);
        row("error", SyncState::error, 2, false, u"Not synced"_s, "#ffffa36b", false);
        row("error on dark", SyncState::error, 0, true, u"Not synced"_s, "#ffffa36b", false);
        row("signed out", SyncState::signedOut, 0, false, u"Log in again"_s, "#ffff9a8a", false);
        row("signed out on dark", SyncState::signedOut, 0, true, u"Log in again"_s, "#ffff9a8a", false);
    }
    void looks() {
        QFETCH(int, state);
        QFETCH(int, pending);
        QFETCH(bool, onDark);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(bool, spinner);
        const sync_chip::Look look = sync_chip::look(SyncState(state), pending, onDark);
        QCOMPARE(look.text, text);
        QCOMPARE(look.color.name(QColor::HexArgb), color);
        QCOMPARE(look.icon == icons::none, spinner);
    }

    void chipOnTheEnginePaintsItsStateOnItsGround() {
        testing::useAppStyle();
        testing::GuiWindow w(QSize(420, 120));
        auto* page = new QWidget;
        auto* lay = new QHBoxLayout(page);
        auto* light = new SyncChip(false);
        auto* barDark = new QWidget;
        barDark->setAutoFillBackground(true);
        QPalette pal = barDark->palette();
        pal.setColor(QPalette::Window, QColor(0x02, 0x00, 0x33));
        barDark->setPalette(pal);
        auto* darkLay = new QHBoxLayout(barDark);
        auto* dark = new SyncChip(true);
        darkLay->addWidget(dark);
        lay->addWidget(light);
        lay->addWidget(barDark);
        w.open(page);
        QCOMPARE(SyncService::instance().state(), SyncState::offline);
        QCOMPARE(light->label(), strings::t("offline"));
        QCOMPARE(light->height(), 30);
        const QImage img = light->grab().toImage();
        // Beside the text, inside the rounded ends: the chip's own light ground.
        const QColor ground = img.pixelColor(img.width() - 6 * img.devicePixelRatio(), img.height() / 2);
        QCOMPARE(ground.name(), u"#ececf7"_s);
        // The text is painted in the state's colour, not in ink.
        bool hasGrey = false;
        for (int x = 0; x < img.width() && !hasGrey; ++x)
            for (int y = 0; y < img.height() && !hasGrey; ++y) {
                const QColor c = img.pixelColor(x, y);
                hasGrey = qAbs(c.red() - 0x6B) < 8 && qAbs(c.green() - 0x6E) < 8 && qAbs(c.blue() - 0x85) < 8;
            }
        QVERIFY(hasGrey);
        w.snap(u"sync_chip_offline"_s);
    }
};

TANKORA_TEST_MAIN(TstSyncChip)
#include "tst_sync_chip.moc"
