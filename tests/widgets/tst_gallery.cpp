// Every control and dialog of the kit, drawn once. With TANKORA_SHOTS naming a folder
// each one is saved there as a PNG, so the kit can be looked at; without it the test
// still checks that each control paints its defining colours at its stated size.
#include <QAbstractButton>
#include <QLabel>
#include <QPromise>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "support/gui_test.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/desk_table.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/style.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"
#include "widgets/unsaved_guard.h"

using namespace tankora;

namespace {

// How many pixels of `img` lie within `tol` (per channel) of `c`, as a share of all.
double share(const QImage& img, QColor c, int tol = 10) {
    // Converting to RGB32 makes every scanline an array of QRgb whatever format the grab used, and
    // drops alpha from the comparison.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            // Each channel must lie within tol. With tol 10 and c = (20, 40, 60), the pixel (30,
            // 30, 70) counts and (31, 40, 60) does not.
            if (std::abs(qRed(p) - c.red()) <= tol && std::abs(qGreen(p) - c.green()) <= tol &&
                std::abs(qBlue(p) - c.blue()) <= tol)
                ++n;
        }
    }
    // A null image gives 0 rather than dividing by a zero area.
    return rgb.isNull() ? 0 : double(n) / (double(rgb.width()) * rgb.height());
}

// `c` at `opacity` laid over `base`, as the screen shows a tint.
QColor over(QRgb c, double opacity, QRgb base = theme::white) {
    // Blends each channel and rounds it. For example, a channel of 0 at opacity 0.12 over 255
    // gives round(224.4) = 224.
    const auto mix = [&](int a, int b) { return int(std::lround(a * opacity + b * (1 - opacity))); };
    return QColor(mix(qRed(c), qRed(base)), mix(qGreen(c), qGreen(base)), mix(qBlue(c), qBlue(base)));
}

// One control on the page background with some room around it, as a screen shows it.
struct Cell {
    // The host owns the control through the layout, so destroying the host at the end of a test
    // removes both.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QWidget* control;

    Cell(QWidget* c, QSize size) : control(c) {
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, theme::color(theme::page));
        host->setPalette(pal);
        auto* lay = new QVBoxLayout(host.get());
        lay->setContentsMargins(16, 16, 16, 16);
        lay->addWidget(control);
        // Only a valid size is fixed; controls() turns a width-only size into an invalid one after
        // fixing the width itself.
        if (size.isValid()) control->setFixedSize(size);
        host->adjustSize();
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        // Lets the queued layout and paint events run, so the grab shows the control as it
        // settles.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The idle look: nothing focused.
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        // Handles the focus change so the focus frame is gone before the image is taken.
        QCoreApplication::processEvents();
    }
    // Grabs the control alone, without the 16 px page margins, so the colour share is measured
    // over the control only.
    QImage image() const { return control->grab().toImage(); }
};

// A 900 x 620 window whose whole area is the root navigator over a home page that
// looks like a screen, for dialogs.
struct Window : testing::HomeWindow {
    // The 620 px height is the one the sheet test multiplies by 0.86.
    Window() : HomeWindow(QSize(900, 620), screenLike()) {}
    static QWidget* screenLike() {
        auto* home = new QWidget;
        home->setAutoFillBackground(true);
        QPalette pal = home->palette();
        pal.setColor(QPalette::Window, theme::color(theme::page));
        home->setPalette(pal);
        auto* hl = new QVBoxLayout(home);
        hl->addWidget(new AppBar(QStringLiteral("Customers"), false));
        hl->addWidget(new SectionHeader(QStringLiteral("Recent sales")));
        hl->addStretch();
        return home;
    }
    QImage image() const {
        QCoreApplication::processEvents();
        // Grabs the whole window, scrim and dialog included, so pixel positions match window
        // coordinates.
        return win->grab().toImage();
    }
};

// Options for a text field: an icon, a number of lines and an optional validator, with one line
// and no validator by default.
TxtFieldOptions fieldLook(icons::Icon icon, int lines = 1, Validator validator = {}) {
    TxtFieldOptions o;
    o.icon = icon;
    o.maxLines = lines;
    o.validator = std::move(validator);
    return o;
}

struct Row {
    QString name;
    QString address;
    QString phone;
    double balance;
    bool wholesale;
};

// A table of five columns: name with address, phone, a type tag, balance, and a button cell.
// Wholesale rows use purple for the name and tag, and retail rows use navy.
DeskTable<Row>* customersTable() {
    std::vector<DeskCol<Row>> cols;
    cols.push_back({QStringLiteral("Customer"),
                    [](const Row& r) {
                        return common::cellName(
                            r.name, theme::color(r.wholesale ? theme::purple : theme::navy), r.address);
                    },
                    4});
    cols.push_back({QStringLiteral("Phone"), [](const Row& r) { return common::cellText(r.phone); }, 2});
    cols.push_back({QStringLiteral("Type"),
                    [](const Row& r) {
                        return common::cellTag(
                            r.wholesale ? QStringLiteral("WHOLESALE") : QStringLiteral("RETAIL"),
                            theme::color(r.wholesale ? theme::purple : theme::navy));
                    },
                    2});
    cols.push_back({QStringLiteral("Balance"), [](const Row& r) { return common::cellBalance(r.balance); }, 2,
                    std::nullopt, true});
    cols.push_back({QString(),
                    [](const Row&) {
                        return common::cellButton(
                            QStringLiteral("Receive"), theme::color(theme::green), [] {}, icons::payments);
                    },
                    2, 130.0, true});
    // Opening a row does nothing here; the table is only drawn.
    auto* t = new DeskTable<Row>(std::move(cols), [](const Row&) {});
    // The three rows cover complete data, an empty address and phone with a negative balance, and
    // an address too long for its column together with a near-zero balance.
    t->setRows(std::vector<Row>{
        {QStringLiteral("Ali Raza"), QStringLiteral("Shop 4, Main Bazaar"), QStringLiteral("0300-1234567"),
         2500, false},
        {QStringLiteral("Bilal Gas Traders"), QString(), QString(), -250, true},
        {QStringLiteral("Sana Khan"),
         QStringLiteral("House 12, Street 7, a rather long address that will not fit"),
         QStringLiteral("0321-7654321"), 0.004, false},
    });
    return t;
}

// One control of the gallery: how to make it, its size (invalid: its own), and the
// colour that must cover at least `minShare` of it.
struct Case {
    const char* name;
    std::function<QWidget*()> make;
    // Invalid means the control keeps its own size, and a height of 0 means only the width is
    // fixed.
    QSize size;
    QColor colour;
    // A fraction from 0 to 1 of the control's pixels; the test fails below it.
    double minShare;
};

const std::vector<Case>& cases() {
    // Built once on first use, so controls_data and controls index the same list and the same
    // order.
    static const std::vector<Case> list = [] {
        const QColor navy = theme::color(theme::navy);
        const QColor red = theme::color(theme::errorRed);
        const QColor white = QColor(Qt::white);
        std::vector<Case> c;
        c.push_back(
            {"button_filled",
             [] { return new Button(Button::Kind::filled, QStringLiteral("Save sale"), icons::check); },
             QSize(), navy, 0.5});
        c.push_back({"button_filled_orange",
                     [] {
                         auto* b = new Button(Button::Kind::filled, QStringLiteral("New sale"), icons::add);
                         b->setColor(theme::color(theme::accentOrange));
                         return b;
                     },
                     QSize(), theme::color(theme::accentOrange), 0.5});
        // The label is wider than the 120 px it is given, so less of the navy fill is required
        // than for the roomier buttons.
        c.push_back({"button_filled_squeezed",
                     [] {
                         return new Button(Button::Kind::filled, QStringLiteral("Receive payment now"),
                                           icons::payments);
                     },
                     QSize(120, 44), navy, 0.4});
        c.push_back({"button_outlined",
                     [] { return new Button(Button::Kind::outlined, QStringLiteral("Print"), icons::print); },
                     QSize(), white, 0.5});
        c.push_back({"button_text", [] { return new Button(Button::Kind::text, QStringLiteral("Cancel")); },
                     QSize(), theme::color(theme::page), 0.5});
        // Expects the disabled fill to match ink at 12 percent over the page colour rather than
        // navy.
        c.push_back({"button_disabled",
                     [] {
                         auto* b = new Button(Button::Kind::filled, QStringLiteral("Save"));
                         b->setEnabled(false);
                         return b;
                     },
                     QSize(), over(theme::ink, 0.12, theme::page), 0.5});
        // Text far wider than 90 px, checked by the page colour around it.
        c.push_back({"btn_text_shrunk",
                     [] {
                         return new BtnText(QStringLiteral("A label far wider than its room"),
                                            theme::outlinedButtonText);
                     },
                     QSize(90, 20), theme::color(theme::page), 0.5});
        c.push_back({"header_action",
                     [] { return headerAction(icons::person_add, QStringLiteral("Add customer"), [] {}); },
                     QSize(), white, 0.5});
        c.push_back({"header_action_danger",
                     [] {
                         return headerAction(
                             icons::delete_outline, QStringLiteral("Delete"), [] {}, true);
                     },
                     QSize(), white, 0.5});
        c.push_back({"header_action_disabled",
                     [] { return headerAction(icons::edit, QStringLiteral("Edit"), {}); }, QSize(), white,
                     0.5});

        c.push_back({"txt_field_empty",
                     [] { return new TxtField(QStringLiteral("Customer name"), fieldLook(icons::person)); },
                     QSize(320, 0), white, 0.5});
        c.push_back({"txt_field_filled",
                     [] {
                         auto* f = new TxtField(QStringLiteral("Customer name"), fieldLook(icons::person));
                         f->setText(QStringLiteral("Ali Raza"));
                         return f;
                     },
                     QSize(320, 0), white, 0.5});
        // validate() on the empty required field shows its error before the grab, and a small red
        // share is enough to prove it is drawn.
        c.push_back({"txt_field_error",
                     [] {
                         auto* f = new TxtField(QStringLiteral("Customer name"),
                                                fieldLook(icons::person, 1, common::requiredValidator));
                         f->validate();
                         return f;
                     },
                     QSize(320, 0), red, 0.005});
        c.push_back({"txt_field_multiline",
                     [] {
                         auto* f = new TxtField(QStringLiteral("Address"), fieldLook(icons::location_on, 3));
                         f->setText(QStringLiteral("Shop 4, Main Bazaar\nNear the old post office"));
                         return f;
                     },
                     QSize(320, 0), white, 0.5});
        c.push_back({"num_field_prefix_helper",
                     [] {
                         NumFieldOptions o;
                         // The prefix is the currency symbol followed by a space.
                         o.prefix = fmt::currencySymbol() + QLatin1Char(' ');
                         o.helper = QStringLiteral("Leave empty for none");
                         auto* f = new NumField(QStringLiteral("Amount received"), o);
                         f->setText(QStringLiteral("1250.5"));
                         return f;
                     },
                     QSize(320, 0), white, 0.4});
        // A required phone field validated while empty, so it also shows red.
        c.push_back({"phone_field_required",
                     [] {
                         auto* f = new PhoneField(true);
                         f->validate();
                         return f;
                     },
                     QSize(320, 0), red, 0.005});
        c.push_back({"search_box", [] { return new SearchBox(QStringLiteral("Search by name or phone")); },
                     QSize(320, 40), white, 0.7});
        c.push_back({"method_picker", [] { return new MethodPicker(QStringLiteral("jazzcash")); },
                     QSize(320, 0), white, 0.5});

        c.push_back({"choice_row",
                     [] {
                         return new ChoiceRow<QString>(
                             {QStringLiteral("retail"), QStringLiteral("wholesale")},
                             QStringLiteral("wholesale"),
                             [](const QString& v) {
                                 return v == QLatin1String("retail") ? QStringLiteral("Retail")
                                                                     : QStringLiteral("Wholesale");
                             },
                             [](const QString&) {});
                     },
                     QSize(320, 0), navy, 0.05});
        c.push_back({"period_bar", [] { return new PeriodBar(Period::month, [](const Period&) {}); },
                     QSize(420, 0), navy, 0.05});
        // A fixed date and time keeps the picture the same from day to day.
        c.push_back({"date_button",
                     [] { return new DateButton(QDateTime(QDate(2026, 12, 14), QTime(9, 30))); }, QSize(),
                     white, 0.5});
        // At zero the stepper is checked against the page colour. At three, the next case, it is
        // checked against its green tint at 12 percent.
        c.push_back({"qty_stepper_zero",
                     [] { return new QtyStepper(0, 0, theme::color(theme::navy), QStringLiteral("Qty")); },
                     QSize(), theme::color(theme::page), 0.25});
        c.push_back({"qty_stepper_three",
                     [] { return new QtyStepper(3, 0, theme::color(theme::green), QStringLiteral("Qty")); },
                     QSize(), over(theme::green, 0.12, theme::page), 0.4});
        // A label far longer than 300 px, to show how the row handles text that does not fit.
        c.push_back({"stepper_row",
                     [] {
                         return new StepperRow(
                             QStringLiteral("Empties taken back for the 11.8 kg domestic cylinder"), 2,
                             theme::color(theme::navy));
                     },
                     QSize(300, 40), over(theme::navy, 0.12, theme::page), 0.15});

        // Three KV rows without margins or spacing. The last is passed true, and one row has its
        // own green colour.
        c.push_back({"kv_rows",
                     [] {
                         auto* w = new QWidget;
                         auto* l = new QVBoxLayout(w);
                         l->setContentsMargins(0, 0, 0, 0);
                         l->setSpacing(0);
                         l->addWidget(new KV(QStringLiteral("Subtotal"), fmt::money(4200)));
                         l->addWidget(new KV(QStringLiteral("Discount"), fmt::money(200), false,
                                             theme::color(theme::green)));
                         l->addWidget(new KV(QStringLiteral("Total"), fmt::money(4000), true));
                         return w;
                     },
                     QSize(320, 0), theme::color(theme::page), 0.6});
        c.push_back({"panel",
                     [] {
                         auto* p = new Panel(new KV(QStringLiteral("Paid"), fmt::money(1500), true));
                         return p;
                     },
                     QSize(360, 0), white, 0.5});
        // A child that reaches the card's edges: a navy band across the top, cut at the
        // rounded corners, the border drawn over it.
        c.push_back({"panel_full_bleed",
                     [] {
                         auto* inner = new QWidget;
                         auto* l = new QVBoxLayout(inner);
                         l->setContentsMargins(0, 0, 0, 0);
                         l->setSpacing(0);
                         auto* band = new QLabel(QStringLiteral("  Cylinders on hand"));
                         band->setFixedHeight(36);
                         band->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: 800;")
                                                 .arg(theme::css(theme::navy)));
                         l->addWidget(band);
                         auto* kv = new KV(QStringLiteral("11.8 kg domestic"), QStringLiteral("24"), true);
                         kv->setContentsMargins(12, 8, 12, 8);
                         l->addWidget(kv);
                         // Zero margins let the band reach the panel's edges, which is what this
                         // case needs.
                         return new Panel(inner, QMargins());
                     },
                     QSize(360, 0), navy, 0.2});
        c.push_back({"section_header",
                     [] {
                         return new SectionHeader(QStringLiteral("Recent sales"),
                                                  new Button(Button::Kind::text, QStringLiteral("See all")));
                     },
                     QSize(400, 0), theme::color(theme::page), 0.6});
        c.push_back(
            {"icon_box",
             [] { return new IconBox(icons::propane_tank, theme::color(theme::accentOrange), 44, 24); },
             QSize(), over(theme::accentOrange, 0.12, theme::page), 0.5});
        c.push_back({"tags",
                     [] {
                         auto* w = new QWidget;
                         auto* l = new QHBoxLayout(w);
                         l->setContentsMargins(0, 0, 0, 0);
                         l->addWidget(new Tag(QStringLiteral("PAID"), theme::color(theme::green)));
                         l->addWidget(new Tag(QStringLiteral("PARTIAL"), theme::color(theme::accentOrange)));
                         l->addWidget(new Tag(QStringLiteral("UDHAAR"), theme::color(theme::errorRed)));
                         l->addStretch();
                         return w;
                     },
                     QSize(260, 0), over(theme::green, 0.12, theme::page), 0.03});
        c.push_back(
            {"initials_boxes",
             [] {
                 auto* w = new QWidget;
                 auto* l = new QHBoxLayout(w);
                 l->setContentsMargins(0, 0, 0, 0);
                 l->addWidget(new InitialsBox(QStringLiteral("Ali Raza"), 34, theme::color(theme::navy)));
                 l->addWidget(new InitialsBox(QStringLiteral("bilal"), 48, theme::color(theme::purple)));
                 // An empty name, to cover a box with no initials to draw.
                 l->addWidget(new InitialsBox(QString(), 34, theme::color(theme::muted)));
                 l->addStretch();
                 return w;
             },
             QSize(200, 0), over(theme::purple, 0.12, theme::page), 0.1});
        c.push_back({"empty_state",
                     [] {
                         return new EmptyState(
                             icons::receipt_long, QStringLiteral("No sales in this period"),
                             new Button(Button::Kind::filled, QStringLiteral("New sale"), icons::add));
                     },
                     QSize(360, 260), navy, 0.02});
        c.push_back({"empty_state_no_button",
                     [] { return new EmptyState(icons::people_outline, QStringLiteral("No customers yet")); },
                     QSize(360, 200), theme::color(theme::page), 0.8});
        c.push_back({"stat_tile",
                     [] {
                         return new StatTile(QStringLiteral("Udhaar to receive"), fmt::money(125000),
                                             icons::account_balance_wallet, theme::color(theme::errorRed),
                                             [] {});
                     },
                     QSize(260, 0), white, 0.4});
        c.push_back({"balance_texts",
                     [] {
                         auto* w = new QWidget;
                         auto* l = new QHBoxLayout(w);
                         l->setContentsMargins(0, 0, 0, 0);
                         l->setSpacing(24);
                         // Positive, negative, near-zero and a smaller unflagged amount side by
                         // side. The 0.3 percent red share only needs a few red pixels.
                         l->addWidget(new BalanceText(2500, 18, true));
                         l->addWidget(new BalanceText(-250, 18, true));
                         l->addWidget(new BalanceText(0.004, 18, true));
                         l->addWidget(new BalanceText(99.5, 14, false));
                         l->addStretch();
                         return w;
                     },
                     QSize(420, 0), red, 0.003});
        c.push_back({"wide_grid",
                     [] {
                         auto* g = new WideGrid(200);
                         for (int i = 0; i < 5; ++i)
                             g->addTile(new StatTile(QStringLiteral("Tile %1").arg(i + 1),
                                                     QString::number((i + 1) * 10), icons::inventory_2,
                                                     theme::color(theme::navy)));
                         return g;
                     },
                     QSize(660, 0), white, 0.3});
        c.push_back({"wide_split",
                     [] {
                         auto* left = new Panel(
                             new KV(QStringLiteral("Left column"), QStringLiteral("takes the rest")));
                         auto* right = new Panel(new KV(QStringLiteral("Right"), QStringLiteral("fixed")));
                         return new WideSplit({left}, {right}, 220);
                     },
                     QSize(640, 120), theme::color(theme::page), 0.4});
        c.push_back({"app_tab_bar",
                     [] {
                         auto* t = new AppTabBar({QStringLiteral("Ledger"), QStringLiteral("Cylinders"),
                                                  QStringLiteral("Prices")});
                         return t;
                     },
                     QSize(420, 48), theme::color(theme::page), 0.5});
        c.push_back({"app_bar",
                     [] {
                         auto* b = new AppBar(QStringLiteral("Customer detail"));
                         b->addAction(headerAction(icons::edit, QStringLiteral("Edit"), [] {}));
                         return b;
                     },
                     QSize(520, 0), navy, 0.6});
        c.push_back({"bottom_action_bar",
                     [] {
                         return new BottomActionBar(
                             new Button(Button::Kind::filled, QStringLiteral("Save customer"), icons::check));
                     },
                     QSize(520, 0), navy, 0.2});
        // Only a tiny navy share is needed.
        c.push_back({"spinner", [] { return new Spinner; }, QSize(), navy, 0.01});
        c.push_back({"desk_table", [] { return customersTable(); }, QSize(820, 260), white, 0.5});
        c.push_back({"logo_navy", [] { return new TankLogo(96, false); }, QSize(), navy, 0.25});
        c.push_back({"logo_white_on_navy",
                     [] {
                         auto* w = new QWidget;
                         w->setAutoFillBackground(true);
                         QPalette pal = w->palette();
                         pal.setColor(QPalette::Window, theme::color(theme::navy));
                         w->setPalette(pal);
                         auto* l = new QHBoxLayout(w);
                         l->setContentsMargins(12, 12, 12, 12);
                         l->setSpacing(16);
                         // Three white logos of different sizes on navy, bottom aligned, checked
                         // by a small white share.
                         for (double s : {38.0, 52.0, 72.0})
                             l->addWidget(new TankLogo(s, true), 0, Qt::AlignBottom);
                         l->addStretch();
                         return w;
                     },
                     QSize(240, 100), white, 0.05});
        return c;
    }();
    return list;
}

// Loader views held in each of their three looks.
QWidget* loaderView(AsyncViewBase::Showing look) {
    // The load keeps its promise: one that is dropped unfinished would end as a failure.
    auto promise = std::make_shared<QPromise<QString>>();
    auto* view = new AsyncView<QString>(
        [look, promise]() -> QFuture<QString> {
            // For the error look the loader throws before returning a future, so the view shows
            // the repo error.
            if (look == AsyncViewBase::Showing::error) throw RepoError(QStringLiteral("Customer not found"));
            promise->start();
            // For the content look the result is added and the promise finished at once. The
            // spinner look starts the promise and never finishes it, so the view stays loading.
            if (look == AsyncViewBase::Showing::content) {
                promise->addResult(QStringLiteral("Loaded content"));
                promise->finish();
            }
            // The promise lives in the shared_ptr the loader captures, so an unfinished future
            // stays pending for as long as the view holds the loader.
            return promise->future();
        },
        [](const QString& v) {
            auto* l = new QLabel(v);
            l->setAlignment(Qt::AlignCenter);
            return l;
        });
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, Qt::white);
    view->setPalette(pal);
    return view;
}

}  // namespace

// Registers the enum so it can be a column of QTest data.
Q_DECLARE_METATYPE(AsyncViewBase::Showing)

class TstGallery : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Fixed style and language, so the colours and the error text compared below do not depend
        // on the machine's settings.
        testing::useAppStyle();
        strings::setLang(QStringLiteral("en"));
    }
    void cleanup() { ui_clock::setManual(false); }

    void controls_data() {
        QTest::addColumn<int>("index");
        // One row per case, tagged with its name and carrying its index into the static list.
        for (size_t i = 0; i < cases().size(); ++i) QTest::newRow(cases()[i].name) << int(i);
    }
    void controls() {
        QFETCH(int, index);
        const Case& c = cases()[size_t(index)];
        QSize size = c.size;
        QWidget* control = c.make();
        // For a width-only size the width is fixed here and the size dropped, so Cell leaves the
        // height to the control.
        if (size.isValid() && size.height() == 0) {
            control->setFixedWidth(size.width());
            size = QSize();
        }
        Cell cell(control, size);
        // The picture is saved only when TANKORA_SHOTS names a folder; the checks below run either
        // way.
        testing::shot(cell.host.get(), QString::fromLatin1(c.name));
        const QImage img = cell.image();
        QVERIFY(!img.isNull());
        QVERIFY(img.width() > 0 && img.height() > 0);
        const double got = share(img, c.colour);
        // On failure, reports the share found and the colour that was sought.
        QVERIFY2(got >= c.minShare, qPrintable(QStringLiteral("%1 of %2").arg(got).arg(c.colour.name())));
    }

    void loaderViewLooks_data() {
        QTest::addColumn<AsyncViewBase::Showing>("look");
        QTest::addColumn<QString>("name");
        QTest::newRow("spinner") << AsyncViewBase::Showing::spinner << "async_view_spinner";
        QTest::newRow("error") << AsyncViewBase::Showing::error << "async_view_error";
        QTest::newRow("content") << AsyncViewBase::Showing::content << "async_view_content";
    }
    void loaderViewLooks() {
        QFETCH(AsyncViewBase::Showing, look);
        QFETCH(QString, name);
        // loaderView always builds an AsyncView<QString>, so the cast holds.
        auto* view = static_cast<AsyncViewBase*>(loaderView(look));
        Cell cell(view, QSize(360, 160));
        // The load finishes off the test thread, so the look is polled until it matches.
        QTRY_COMPARE(view->showing(), look);
        testing::shot(cell.host.get(), name);
        if (look == AsyncViewBase::Showing::error)
            QCOMPARE(testing::textOf(view, QStringLiteral("loadError")),
                     QStringLiteral("Bad state: Customer not found"));
        if (look == AsyncViewBase::Showing::spinner)
            QVERIFY(share(cell.image(), theme::color(theme::navy), 40) > 0);
    }

    void toasts_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("toast_saved") << false << "Sale saved" << theme::navy;
        QTest::newRow("toast_error")
            << true
            << "Bad state: Not enough cylinders in stock. Only 3 full cylinders of 11.8 kg "
               "are left, and the sale needs 5."
            << theme::errorRed;
    }
    void toasts() {
        QFETCH(bool, error);
        QFETCH(QString, message);
        QFETCH(QRgb, colour);
        // Freezes the UI clock, so nothing timed runs while the toast is grabbed.
        ui_clock::setManual(true);
        Window w;
        common::showToast(w.home, message, error);
        common::Toast* t = w.toast();
        QVERIFY(t);
        testing::shot(w.win.get(), QString::fromLatin1(QTest::currentDataTag()));
        const QImage img = t->grab().toImage();
        // More than half of the toast is filled with its colour, navy for a plain toast and red
        // for an error.
        QVERIFY(share(img, QColor::fromRgba(colour)) > 0.5);
        // A tolerance of 30 keeps smoothed white pixels of the icon and text in the count.
        QVERIFY(share(img, Qt::white, 30) > 0.005);  // the icon and the text
    }

    void dialogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRgb>("okColour");
        // Destructive kinds (delete and the unsaved question) expect a red OK button; all others
        // expect navy.
        QTest::newRow("confirm_plain") << "plain" << theme::navy;
        QTest::newRow("confirm_delete") << "delete" << theme::errorRed;
        QTest::newRow("confirm_notice") << "notice" << theme::navy;
        QTest::newRow("prompt_number") << "prompt" << theme::navy;
        QTest::newRow("unsaved_guard_question") << "guard" << theme::errorRed;
        QTest::newRow("date_picker") << "date" << theme::navy;
    }
    void dialogs() {
        QFETCH(QString, kind);
        QFETCH(QRgb, okColour);
        Window w;
        QWidget* d = nullptr;
        if (kind == QLatin1String("plain")) {
            d = common::confirmDialog(
                w.home, QStringLiteral("Receive the full amount?"),
                QStringLiteral("Ali Raza owes %1. The whole amount will be recorded as received.")
                    .arg(fmt::money(2500)),
                [](bool) {});
        } else if (kind == QLatin1String("delete")) {
            common::ConfirmOptions o;
            o.danger = true;
            o.okText = strings::t("delete");
            d = common::confirmDialog(w.home, QStringLiteral("Delete this sale?"),
                                      QStringLiteral("The stock and the customer's balance are put back."), o,
                                      [](bool) {});
        } else if (kind == QLatin1String("notice")) {
            common::ConfirmOptions o;
            o.cancel = false;
            d = common::confirmDialog(w.home, QStringLiteral("Not enough stock"),
                                      QStringLiteral("Only 3 full cylinders are left."), o, [](bool) {});
        } else if (kind == QLatin1String("prompt")) {
            common::PromptOptions o;
            o.helper = QStringLiteral("Per cylinder");
            d = common::promptNumber(w.home, QStringLiteral("Price"), 1250.5, o,
                                     [](std::optional<double>) {});
        } else if (kind == QLatin1String("guard")) {
            auto* form = new QWidget;
            auto* fl = new QVBoxLayout(form);
            auto* field = new TxtField(QStringLiteral("Name"));
            fl->addWidget(field);
            // The guard's check always reports unsaved changes, so going back must ask.
            auto* guard = new UnsavedGuard([] { return true; }, form);
            w.root->push(guard);
            // Going back from a field inside the guard pushes the question, which is then the top
            // of the navigator.
            nav::back(field);
            d = w.root->top();
        } else {
            auto* b = new DateButton(QDateTime(QDate(2026, 12, 14), QTime(9, 30)), w.home);
            // A fixed "now" a day after the chosen date, so the picker looks the same on every
            // run.
            b->setNow([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
            d = b->openPicker();
        }
        QVERIFY(d);
        QVERIFY(w.root->topIsModal());
        const QImage img = w.image();
        testing::shot(w.win.get(), QString::fromLatin1(QTest::currentDataTag()));
        // The scrim darkens the page round the white frame.
        const QColor scrim = QColor::fromRgb(img.pixel(4, img.height() - 4));
        QVERIFY2(scrim.lightness() < theme::color(theme::page).lightness() - 60, qPrintable(scrim.name()));
        // A point 4 px below the middle of the dialog's top edge, mapped into the window image,
        // must be pure white.
        const QPoint c = d->mapTo(w.win.get(), QPoint(d->width() / 2, 4));
        QCOMPARE(QColor::fromRgb(img.pixel(c)).name(), QStringLiteral("#ffffff"));
        auto* ok = testing::child<Button>(d, QStringLiteral("okButton"));
        QVERIFY(ok);
        // Compares the button's colour itself, then its pixels, to the expected colour.
        QCOMPARE(ok->color().rgba(), okColour);
        QVERIFY(share(ok->grab().toImage(), QColor::fromRgba(okColour)) > 0.4);
    }

    void sheetOverTheWindow() {
        Window w;
        auto* content = new QWidget;
        auto* l = new QVBoxLayout(content);
        l->setContentsMargins(20, 20, 20, 20);
        l->addWidget(new SectionHeader(QStringLiteral("Choose customer")));
        l->addWidget(new SearchBox(QStringLiteral("Search by name or phone")));
        l->addWidget(customersTable(), 1);
        // Taller than the window allows: the frame stops at 0.86 of its height.
        content->setMinimumSize(520, 900);
        // The minimum height of 900 exceeds the 620 px window, so the frame's height shows the
        // cap.
        content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        common::showAppSheet(content, w.home);
        const QImage img = w.image();
        testing::shot(w.win.get(), QStringLiteral("app_sheet"));
        QWidget* frame = content->parentWidget();
        // 620 × 0.86 = 533.2, truncated to 533.
        QCOMPARE(frame->height(), int(620 * 0.86));
        // The width follows the 520 px minimum of the content, plus a frame margin of at most 40
        // px.
        QVERIFY(frame->width() >= 520 && frame->width() <= 560);
        // The top-left corner lies under the scrim, outside the sheet, and must be darkened.
        QVERIFY(QColor::fromRgb(img.pixel(2, 2)).lightness() < theme::color(theme::page).lightness() - 60);
    }
};

TANKORA_TEST_MAIN(TstGallery)
#include "tst_gallery.moc"
