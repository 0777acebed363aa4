#pragma once
// The home section: today's trade, the udhaar owed, the stock with its low-stock warning
// and a card per type, the week's sales as bars, the six newest sales and the quick
// actions, with a getting-started card while the shop is new. Every figure comes from
// one Repo::dashboard read, read again whenever shop records change (DataBus) and when
// the local date moves on at midnight. From 900 wide it shows the wide layout, below
// that the narrow one (a navy band over the body); a resize switches between them with
// the figures it has.
//
// Start-up may read the figures ahead (readAhead), before the shell is built: the first
// page then shows that read instead of queuing its own behind the window's construction.
#include <QDate>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

#include "data/models.h"
#include "widgets/async_view.h"
#include "widgets/section_page.h"

class QScrollArea;
class QStackedLayout;

namespace tankora {

class AppState;
class DataBus;

// Shown embedded in the shell's section frame, which brings the title.
class DashboardPage : public SectionPage {
    Q_OBJECT
  public:
    explicit DashboardPage(QWidget* parent = nullptr);

    AsyncView<DashStats>* view() const { return view_; }
    // Which layout shows now, and its scrolling area.
    bool wideShown() const { return wide_; }
    QScrollArea* scrollArea() const;
    // The day the figures are read for.
    QDate today() const { return today_; }

    // Reads today's figures now, before every job waiting on the database worker. The
    // next page made takes the read while it is for its day and no change has moved
    // `bus` since; any later page reads for itself.
    static void readAhead(DataBus* bus);
    // Forgets a read ahead that no page took.
    static void dropReadAhead();

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    class Content;
    void rebuild();
    void chooseLayout();
    void newDay();
    QFuture<DashStats> load();

    // The read ahead this page took, until its first load uses or drops it.
    struct Ahead {
        QFuture<DashStats> figures;
        QDate day;
        QPointer<DataBus> bus;
        qint64 version = 0;
    };
    std::optional<Ahead> ahead_;
    // Start-up's read, waiting for the next page.
    static std::optional<Ahead>& waitingAhead();
    AsyncView<DashStats>* view_;
    Content* content_;
    AppState* app_ = nullptr;
    bool wide_ = true;
    QDate today_;
};

}  // namespace tankora
