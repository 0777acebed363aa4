/*
 * Opens the setup page and then the lock page on a fresh shop in a 1280 × 800 window. For each
 * page it prints whether the page's scroll area shows a vertical scroll bar, the bar's range, the
 * viewport's size, and the scrolled body's size with its size hints. It asserts nothing;
 * everything goes to the debug output.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include "data/app_state.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "ui/lock_page.h"
#include "ui/setup_page.h"
#include "widgets/style.h"
using namespace tankora;
class TstZz : public QObject {
    Q_OBJECT
  private slots:
    void run() {
        style::apply(*qApp);
        testing::freshShop();
        AppState app; app.loadNow();
        for (int i = 0; i < 2; ++i) {
            QWidget win; win.resize(1280, 800);
            auto* lay = new QVBoxLayout(&win); lay->setContentsMargins(0,0,0,0);
            QWidget* page = i ? static_cast<QWidget*>(new LockPage(&app, true)) : new SetupPage(&app);
            lay->addWidget(page);
            win.show(); QTest::qWait(50);
            auto* sa = page->findChild<QScrollArea*>();
            qDebug() << i << "vbar" << sa->verticalScrollBar()->isVisible() << sa->verticalScrollBar()->maximum()
                     << "viewport" << sa->viewport()->size() << "body" << sa->widget()->size()
                     << sa->widget()->sizeHint() << sa->widget()->minimumSizeHint();
        }
    }
};
TANKORA_TEST_MAIN(TstZz)
#include "tst_zzdebug.moc"
