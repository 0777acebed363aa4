/*
 * Tests the app's widget kit under QtTest: each private slot builds controls on a fresh windowed
 * home page, or on its own, drives them with simulated keys, clicks and focus changes, and checks
 * their text, signals, geometry or grabbed pixels. Data-driven tests pair a _data slot that fills
 * rows with a test slot that fetches one row per run. initTestCase applies the app style once, so
 * pixel checks see the real look, and init puts the language back to English before every run.
 * Window gives each test a navigator, so prompts and pickers can open, and a vertical page that
 * add() appends to.
 */
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "support/gui_test.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/click_row.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/style.h"
#include "widgets/switch_button.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"

using namespace tankora;

namespace {

// A 900 x 600 window with a root navigator, so prompts and pickers can open, over a
// home page that stacks the controls under test.
struct Window : testing::HomeWindow {
    // The home page's layout. The static_cast in the constructor is valid only because withBody()
    // created this page with a QVBoxLayout.
    QVBoxLayout* body;

    // withBody() runs as an argument before HomeWindow is built, so home->layout() is already the
    // vertical layout made there when body is read.
    Window() : HomeWindow(QSize(900, 600), withBody()), body(static_cast<QVBoxLayout*>(home->layout())) {}
    static QWidget* withBody() {
        // The layout gets the page as its parent, which installs it as the page's layout and
        // leaves its ownership to the page.
        auto* page = new QWidget;
        new QVBoxLayout(page);
        return page;
    }
    template <class W>
    W* add(W* w) {
        body->addWidget(w);
        w->show();
        return w;
    }
};

}  // namespace

// Each slot runs as one test function. Those with a _data partner run once per row.
class TstFields : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    // A test that switches language, such as periodBarLabels, therefore cannot leave Urdu captions
    // behind for the tests after it.
    void init() { strings::setLang(QStringLiteral("en")); }

    // Each row gives the decimal or integer mode, the keys typed, and the text the field must
    // keep. Every key is filtered as it arrives, so "12.345" stops at "12.34" and an integer field
    // typing "1.5" drops the point and keeps "15".
    void numFieldInputRules_data() {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("third decimal refused") << false << "12.345"
                                               << "12.34";
        QTest::newRow("no minus sign") << false << "-5"
                                       << "5";
        QTest::newRow("tenth whole digit refused") << false << "1234567890"
                                                   << "123456789";
        QTest::newRow("point and two decimals") << false << "7.25"
                                                << "7.25";
        QTest::newRow("integer refuses a point") << true << "1.5"
                                                 << "15";
        QTest::newRow("integer refuses an eighth digit") << true << "12345678"
                                                         << "1234567";
        QTest::newRow("integer refuses letters") << true << "4a2"
                                                 << "42";
    }
    void numFieldInputRules() {
        QFETCH(bool, integer);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        Window w;
        NumFieldOptions o;
        o.integer = integer;
        auto* f = w.add(new NumField(QStringLiteral("Qty"), o));
        QStringList reported;
        // f is the context object, so the lambda is disconnected with the field. reported lives to
        // the end of the test, which the by-reference capture needs.
        connect(f, &TxtField::edited, f, [&](const QString& t) { reported << t; });
        testing::typeInto(f, typed);
        QCOMPARE(f->text(), kept);
        // last() needs at least one edited emission, so this also checks that typing reported a
        // change.
        QCOMPARE(reported.last(), kept);
        // The numeric value must be what fmt::parseNum makes of the accepted text, not of the raw
        // keystrokes.
        QCOMPARE(f->value(), fmt::parseNum(kept));
    }

    void numFieldShowsPrefixAndHelper() {
        Window w;
        NumFieldOptions o;
        o.prefix = QStringLiteral("Rs ");
        o.helper = QStringLiteral("Leave empty for none");
        auto* f = w.add(new NumField(QStringLiteral("Price"), o));
        // Looks for any QLabel child, which is where the helper line is expected to show.
        auto* helper = f->findChild<QLabel*>();
        QVERIFY(helper);
        QCOMPARE(f->frame()->prefix(), QStringLiteral("Rs "));
        // An empty, unfocused field keeps its caption inside the box. Text from typing makes it
        // float even with a prefix set.
        QVERIFY(!f->frame()->floating());
        testing::typeInto(f, QStringLiteral("5"));
        QVERIFY(f->frame()->floating());
    }

    void floatedCaptionIsNavyFocusedOrNot_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("focused") << true;
        QTest::newRow("focus gone") << false;
    }
    void floatedCaptionIsNavyFocusedOrNot() {
        QFETCH(bool, focused);
        Window w;
        auto* f = w.add(new TxtField(QStringLiteral("Customer name")));
        auto* other = w.add(new TxtField(QStringLiteral("Other")));
        testing::typeInto(f, QStringLiteral("Ali"));
        // In the second row, focus moves to another field, so the caption must stay in the text
        // colour while it is floated only by its content.
        if (!focused) other->editor()->setFocus();
        // Focus changes arrive through events, so the check polls until they are delivered.
        QTRY_COMPARE(f->editor()->hasFocus(), focused);
        QVERIFY(f->frame()->floating());
        // The caption sits in the top band; its darkest pixel is the text's own colour,
        // navy 020033 (the muted grey 6B6E85 never gets this dark).
        const QImage img = f->frame()->grab().toImage();
        // Starts at the largest possible channel sum, so any pixel darker than pure white replaces
        // it.
        int darkest = 255 * 3;
        QColor seen;
        // Scans the top 16 rows, skipping the first 12 columns, which is the band where a floated
        // caption sits.
        for (int y = 0; y < 16; ++y)
            for (int x = 12; x < 120; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() < darkest) {
                    darkest = c.red() + c.green() + c.blue();
                    seen = c;
                }
            }
        // Requires a dark pixel whose blue exceeds its red, and prints its name when the check
        // fails.
        QVERIFY2(seen.red() < 60 && seen.green() < 60 && seen.blue() > seen.red(), qPrintable(seen.name()));
    }

    // An idle empty field shows only its caption where the text goes; the hint comes
    // into that place once the caption has floated up to the border.
    void hintShowsOnlyOnceTheCaptionFloats() {
        Window w;
        const QString caption = QStringLiteral("Type DELETE to confirm");
        auto* plain = w.add(new TxtField(caption));
        auto* hinted = w.add(new TxtField(caption));
        hinted->setHint(QStringLiteral("DELETE"));
        auto* other = w.add(new TxtField(QStringLiteral("Other")));
        // Focuses a field, waits up to two seconds for focus to land, and grabs its frame. The
        // wait's result is discarded, so the grab happens in any case.
        const auto look = [](TxtField* f) {
            f->editor()->setFocus();
            (void)QTest::qWaitFor([f] { return f->editor()->hasFocus(); }, 2000);
            return f->frame()->grab().toImage();
        };
        // Focusing the third field leaves both captioned fields idle for the exact image
        // comparison that follows.
        look(other);
        QVERIFY(!hinted->frame()->floating());
        // Idle and empty: painted exactly as the field without a hint.
        QCOMPARE(hinted->frame()->grab().toImage(), plain->frame()->grab().toImage());
        // Focused: the caption is on the border and the hint shows below it, inside the
        // editor and nowhere else.
        const QImage without = look(plain);
        const QImage with = look(hinted);
        QVERIFY(hinted->frame()->floating());
        QCOMPARE(with.size(), without.size());
        // The count treats the editor's geometry as frame coordinates, matching the grab taken
        // from the frame.
        const QRect editor = hinted->editor()->geometry();
        int inside = 0, outside = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) ++(editor.contains(x, y) ? inside : outside);
        // More than 20 changed pixels inside the editor, and none outside it, shows that the hint
        // is drawn and kept within the text area.
        QVERIFY2(inside > 20 && outside == 0,
                 qPrintable(QStringLiteral("%1 in, %2 out").arg(inside).arg(outside)));
    }

    void phoneFieldRules() {
        Window w;
        auto* optional = w.add(new PhoneField(false));
        // An optional phone field always validates. A required one adds " *" to its caption.
        QCOMPARE(optional->label(), QStringLiteral("Phone"));
        QVERIFY(optional->validate());

        auto* required = w.add(new PhoneField(true));
        QCOMPARE(required->label(), QStringLiteral("Phone *"));
        QVERIFY(required->error().isEmpty());  // nothing shown before the user or the form asks
        QVERIFY(!required->validate());
        QCOMPARE(required->error(), QStringLiteral("Required"));

        // The letter and the space are dropped while digits and the dash stay, giving 13 digits,
        // which is within the 10 to 13 the message below names.
        testing::typeInto(required, QStringLiteral("0300-12a34567 89"));
        QCOMPARE(required->text(), QStringLiteral("0300-123456789"));
        QVERIFY(required->error().isEmpty());  // checked again at every change once edited
        // Clears the field so the next keys make up the whole number.
        required->setText(QString());
        testing::typeInto(required, QStringLiteral("12345"));
        // Five digits fall below the 10-digit minimum, so the range message appears as soon as the
        // text changes.
        QCOMPARE(required->error(), QStringLiteral("Enter a valid phone number (10 to 13 digits)"));
        testing::typeInto(required, QStringLiteral("+++++++++++++++++++"));
        // Nineteen plus signs cannot all be kept: the text never exceeds 16 characters.
        QVERIFY(required->text().size() <= 16);
    }

    void validatorRunsOnceTheUserChangedTheField() {
        Window w;
        TxtFieldOptions o;
        o.validator = common::requiredValidator;
        auto* f = w.add(new TxtField(QStringLiteral("Name"), o));
        // A programmatic setText does not count as a user change, so no error shows yet.
        f->setText(QString());
        QVERIFY(f->error().isEmpty());
        testing::typeInto(f, QStringLiteral("a"));
        QVERIFY(f->error().isEmpty());
        // Backspace empties the field by hand, which switches validation on and shows "Required".
        QTest::keyClick(f->editor(), Qt::Key_Backspace);
        QCOMPARE(f->error(), QStringLiteral("Required"));
        // validateAll on the page fails while any field under it fails, and passes once the text
        // is valid.
        QVERIFY(!validateAll(w.home));
        testing::typeInto(f, QStringLiteral("Ali"));
        QVERIFY(validateAll(w.home));
    }

    // Text made only of spaces counts as empty. Any other character passes, and an empty message
    // means no error.
    void requiredValidator_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("blanks") << "   "
                                << "Required";
        QTest::newRow("empty") << ""
                               << "Required";
        QTest::newRow("padded letter") << " a "
                                       << "";
    }
    void requiredValidator() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(common::requiredValidator(text), message);
    }

    // 118 characters plus a 5-character paste would be 123, so only "bc" fit and the field stops
    // at 120. The later "zz" keys are refused outright. The system clipboard is overwritten here.
    void maxLengthRefusesTypingAndPasting() {
        Window w;
        TxtFieldOptions o;
        o.maxLength = 120;
        auto* f = w.add(new TxtField(QStringLiteral("Address"), o));
        testing::typeInto(f, QString(118, QLatin1Char('a')));
        QGuiApplication::clipboard()->setText(QStringLiteral("bcdef"));
        QTest::keyClick(f->editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f->text().size(), 120);
        QTest::keyClicks(f->editor(), QStringLiteral("zz"));
        QCOMPARE(f->text().size(), 120);
        QVERIFY(!f->text().contains(QLatin1Char('z')));
    }

    void multiLineFieldFiltersAndShowsItsLines() {
        Window w;
        TxtFieldOptions o;
        // maxLines above one gives the field a text edit instead of a line edit, which textEdit()
        // returns.
        o.maxLines = 3;
        o.maxLength = 10;
        o.filter = validators::InputFilter::Kind::personName;
        auto* f = w.add(new TxtField(QStringLiteral("Note"), o));
        QVERIFY(f->textEdit());
        // Three lines tall while still empty, and no taller with more lines in it.
        const int lineSpacing = QFontMetrics(f->textEdit()->font()).lineSpacing();
        // Geometry is settled only once the field is shown, so the viewport height is read after
        // visibility is reached.
        QTRY_VERIFY(f->isVisible());
        QVERIFY2(f->textEdit()->viewport()->height() >= 3 * lineSpacing,
                 qPrintable(QString::number(f->textEdit()->viewport()->height())));
        const int three = f->frame()->height();
        QVERIFY(f->frame()->geometry().contains(f->textEdit()->geometry()));
        // The name filter drops the 7, and "Ali Raza Khan" (13 characters) is cut at the limit of
        // 10 to "Ali Raza K".
        testing::typeInto(f, QStringLiteral("Ali7 Raza Khan"));
        QCOMPARE(f->text(), QStringLiteral("Ali Raza K"));
        // Six lines set in code leave the frame at its three-line height, since the editor scrolls
        // instead of growing.
        f->setText(QStringLiteral("a\nb\nc\nd\ne\nf"));
        QCOMPARE(f->frame()->height(), three);
    }

    void searchBoxReportsEveryKeystroke() {
        Window w;
        auto* s = w.add(new SearchBox(QStringLiteral("Search customer")));
        // Fixed 40 high, with the caption used as the placeholder instead of as a floating label.
        QCOMPARE(s->height(), 40);
        QCOMPARE(s->lineEdit()->placeholderText(), QStringLiteral("Search customer"));
        QStringList seen;
        connect(s, &SearchBox::changed, s, [&](const QString& t) { seen << t; });
        s->lineEdit()->setFocus();
        QTest::keyClicks(s->lineEdit(), QStringLiteral("ali"));
        // changed fires for each keystroke with the whole text so far, not only when editing
        // finishes.
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("al"), QStringLiteral("ali")}));
    }

    void methodPickerListsFiveMethodsAndReportsCodes() {
        Window w;
        // The argument is the code of the method selected first.
        auto* m = w.add(new MethodPicker(QStringLiteral("cash")));
        QComboBox* c = m->combo();
        QCOMPARE(c->count(), 5);
        const QStringList names{QStringLiteral("Cash"), QStringLiteral("Bank transfer"),
                                QStringLiteral("JazzCash"), QStringLiteral("Easypaisa"),
                                QStringLiteral("Cheque")};
        for (int i = 0; i < 5; ++i) QCOMPARE(c->itemText(i), names[i]);
        QCOMPARE(m->frame()->label(), QStringLiteral("Payment method"));
        QString got;
        connect(m, &MethodPicker::changed, m, [&](const QString& code) { got = code; });
        // Emitting the combo's activated signal stands in for a user choice. The picker maps index
        // 1 to the code "bank".
        emit c->activated(1);
        QCOMPARE(got, QStringLiteral("bank"));
        // setValue takes a code and selects the item that shows its name.
        m->setValue(QStringLiteral("cheque"));
        QCOMPARE(c->currentText(), QStringLiteral("Cheque"));
    }

    // The minus button is enabled only while the value is above the minimum. Plus is always
    // enabled here.
    void stepperAtMinimum_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("min");
        QTest::addColumn<bool>("minusOn");
        QTest::newRow("0 of min 0") << 0 << 0 << false;
        QTest::newRow("1 of min 0") << 1 << 0 << true;
        QTest::newRow("1 of min 1") << 1 << 1 << false;
    }
    void stepperAtMinimum() {
        QFETCH(int, value);
        QFETCH(int, min);
        QFETCH(bool, minusOn);
        Window w;
        auto* s = w.add(new QtyStepper(value, min, theme::color(theme::navy), QStringLiteral("Qty")));
        QCOMPARE(s->minusButton()->isEnabled(), minusOn);
        QVERIFY(s->plusButton()->isEnabled());
        QList<int> got;
        connect(s, &QtyStepper::changed, s, [&](int v) { got << v; });
        // A click on a disabled minus emits nothing. For "1 of min 0" the list becomes {0, 2}, and
        // for "0 of min 0" it is just {1}.
        QTest::mouseClick(s->minusButton(), Qt::LeftButton);
        QTest::mouseClick(s->plusButton(), Qt::LeftButton);
        QList<int> expected;
        if (minusOn) expected << value - 1;
        expected << value + 1;
        QCOMPARE(got, expected);
        QCOMPARE(s->value(), value);  // keeps no value of its own
    }

    // Rows give the minimum, the text typed into the prompt, and the values changed must report.
    // "0" against a minimum of 1 reports nothing, and an empty entry counts as 0, which a minimum
    // of 0 accepts.
    void stepperPrompt_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("reported");
        QTest::newRow("25 reported") << 1 << "25" << QList<int>{25};
        QTest::newRow("below minimum ignored") << 1 << "0" << QList<int>{};
        QTest::newRow("empty is 0, at minimum 0") << 0 << "" << QList<int>{0};
    }
    void stepperPrompt() {
        QFETCH(int, min);
        QFETCH(QString, typed);
        QFETCH(QList<int>, reported);
        Window w;
        auto* s = w.add(new QtyStepper(1, min, theme::color(theme::navy), QStringLiteral("Empties")));
        QList<int> got;
        connect(s, &QtyStepper::changed, s, [&](int v) { got << v; });
        // Clicking the value opens a modal prompt on the root navigator, holding an integer field
        // named promptField that is captioned like the stepper and filled with its current value.
        QTest::mouseClick(s->valueButton(), Qt::LeftButton);
        QVERIFY(w.root->topIsModal());
        auto* field = testing::child<NumField>(w.root->top(), QStringLiteral("promptField"));
        QVERIFY(field);
        QCOMPARE(field->label(), QStringLiteral("Empties"));
        QVERIFY(field->isInteger());
        QCOMPARE(field->text(), QStringLiteral("1"));
        // Clears the prefilled "1" so the typed text alone is submitted.
        field->setText(QString());
        QTest::keyClicks(field->lineEdit(), typed);
        QVERIFY(testing::click(w.root->top(), QStringLiteral("okButton")));
        QCOMPARE(got, reported);
    }

    void stepperRowElidesTheLabelNotTheStepper() {
        Window w;
        auto* row = new StepperRow(QStringLiteral("A very long cylinder type name that cannot fit at all"), 2,
                                   theme::color(theme::navy));
        row->setFixedWidth(220);
        w.add(row);
        // The stepper keeps a fixed 126 x 40 even in a 220-wide row.
        QCOMPARE(row->stepper()->size(), QSize(126, 40));
        auto* label = testing::child<FitLabel>(row, QStringLiteral("stepperLabel"));
        QVERIFY(label);
        // The label gets at most 220 - 126 - 8 = 86, so only the text is squeezed and elided.
        QVERIFY(label->width() <= 220 - 126 - 8);
    }

    void choiceRowReportsTheSelectedChipAgain() {
        Window w;
        QList<int> got;
        // The chips show 10, 20 and 30 with 20 selected first. The callback receives the value of
        // each clicked chip.
        auto* row = w.add(new ChoiceRow<int>(
            {10, 20, 30}, 20, [](const int& v) { return QString::number(v); },
            [&](const int& v) { got << v; }));
        // Clicking the already selected chip still reports 20, so a screen can act on a repeated
        // choice.
        QTest::mouseClick(row->chip(1), Qt::LeftButton);
        QTest::mouseClick(row->chip(2), Qt::LeftButton);
        QCOMPARE(got, (QList<int>{20, 30}));
        QCOMPARE(row->selectedIndex(), 1);  // the screen moves the selection
        // setSelected takes a value and finds its index, here 2 for 30.
        row->setSelected(30);
        QCOMPARE(row->selectedIndex(), 2);
    }

    // Chips that do not fit in one row wrap onto the next; none is cut at the edge.
    void chipRowWrapsWhatDoesNotFit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("narrow") << 150 << 2;
        QTest::newRow("wide") << 600 << 1;
    }
    void chipRowWrapsWhatDoesNotFit() {
        QFETCH(int, width);
        QFETCH(int, rows);
        Window w;
        auto* holder = w.add(new QWidget);
        holder->setFixedWidth(width);
        auto* lay = new QVBoxLayout(holder);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* chips = new ChoiceChips(
            {QStringLiteral("1 kg"), QStringLiteral("2 kg"), QStringLiteral("5 kg"), QStringLiteral("10 kg")},
            -1);
        lay->addWidget(chips);
        // The holder's fixed width must reach the chips before their positions mean anything.
        QTRY_VERIFY(chips->isVisible() && chips->width() == width);
        // Lets any pending layout pass run after the width settles.
        QCoreApplication::processEvents();
        QSet<int> tops;
        for (int k = 0; k < chips->count(); ++k) {
            QAbstractButton* c = chips->chip(k);
            // Maps each chip into the container's coordinates, so containment and row tops are
            // compared in one frame.
            const QRect r(c->mapTo(chips, QPoint(0, 0)), c->size());
            QVERIFY2(chips->rect().contains(r), qPrintable(c->text()));
            // Every chip keeps its size-hint width: a chip moves to the next row instead of being
            // shrunk.
            QCOMPARE(c->width(), c->sizeHint().width());
            tops.insert(r.top());
        }
        QCOMPARE(int(tops.size()), rows);
        // Chips are 32 tall with 6 between rows, so 2 rows make 70 and 1 row makes 32.
        QCOMPARE(chips->height(), rows * 32 + (rows - 1) * 6);
    }

    void periodBarLabels_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("en") << "en"
                            << QStringList{QStringLiteral("Today"), QStringLiteral("Last 7 days"),
                                           QStringLiteral("This month"), QStringLiteral("All")};
        QTest::newRow("ur") << "ur"
                            << QStringList{QStringLiteral("Aaj"), QStringLiteral("Pichle 7 din"),
                                           QStringLiteral("Is mahine"), QStringLiteral("Sab")};
    }
    void periodBarLabels() {
        QFETCH(QString, lang);
        QFETCH(QStringList, labels);
        // Labels come from the current language, which init resets before the next run.
        strings::setLang(lang);
        Period got = Period::all;
        // week is the second period, so selectedIndex is 1. The callback receives the period of
        // the clicked chip.
        PeriodBar bar(Period::week, [&](const Period& p) { got = p; });
        QCOMPARE(bar.labels(), labels);
        QCOMPARE(bar.selectedIndex(), 1);
        bar.chip(0)->click();
        QCOMPARE(got, Period::today);
    }

    void dateButtonCombinesTheDayWithTheTimeOfChoice() {
        const QDateTime now(QDate(2026, 3, 20), QTime(14, 5, 9, 321));
        // combine keeps the picked day and takes the hour, minute and second from now, dropping
        // the 321 milliseconds.
        QCOMPARE(DateButton::combine(QDate(2026, 3, 3), now), QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9)));
        QCOMPARE(DateButton::firstDay(), QDate(2015, 1, 1));
        // The last day offered is one year after today: 2026-03-20 gives 2027-03-20. The first is
        // the fixed 2015-01-01.
        QCOMPARE(DateButton::lastDay(now), QDate(2027, 3, 20));

        Window w;
        auto* b = w.add(new DateButton(QDateTime(QDate(2026, 12, 14), QTime(9, 0))));
        QCOMPARE(b->text(), QStringLiteral("Mon, 14 Dec 2026"));
        // Injects a fixed clock, so the time combined into the pick and the calendar's upper bound
        // are known.
        b->setNow([now] { return now; });
        QDateTime got;
        connect(b, &DateButton::changed, b, [&](const QDateTime& d) { got = d; });
        QWidget* picker = b->openPicker();
        // Gives the picker a moment to lay out before its width is read.
        QTest::qWait(10);
        // The dialogs' width, not the calendar's own 392.
        QVERIFY2(picker->width() >= 420 && picker->width() <= 560,
                 qPrintable(QString::number(picker->width())));
        auto* cal = picker->findChild<QCalendarWidget*>();
        QCOMPARE(cal->minimumDate(), QDate(2015, 1, 1));
        QCOMPARE(cal->maximumDate(), QDate(2027, 3, 20));
        cal->setSelectedDate(QDate(2026, 3, 3));
        QVERIFY(testing::click(picker, QStringLiteral("okButton")));
        // OK reports the chosen day with the injected time of day.
        QCOMPARE(got, QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9)));
        QCOMPARE(b->date(), QDateTime(QDate(2026, 12, 14), QTime(9, 0)));  // the screen sets it

        // Resets got so a second, cancelled pick can be told apart from the first.
        got = {};
        picker = b->openPicker();
        QVERIFY(testing::click(picker, QStringLiteral("cancelButton")));
        // Cancel emits nothing, so got stays an invalid QDateTime.
        QVERIFY(!got.isValid());
    }

    // 0.005 and -0.0 read as clear, while 0.01 is already owed, so the clear band ends below one
    // hundredth. A negative balance shows its figure without a sign and with the "Paid extra"
    // word.
    void balanceText_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("figure");
        QTest::newRow("0.005 clear") << 0.005 << theme::muted << "Clear" << fmt::money(0);
        QTest::newRow("0.01 receive") << 0.01 << theme::errorRed << "To receive" << fmt::money(0.01);
        QTest::newRow("-250 extra") << -250.0 << theme::green << "Paid extra" << fmt::money(250);
        QTest::newRow("-0 clear") << -0.0 << theme::muted << "Clear" << fmt::money(0);
    }
    void balanceText() {
        QFETCH(double, amount);
        QFETCH(QRgb, color);
        QFETCH(QString, word);
        QFETCH(QString, figure);
        BalanceText b(amount, 14, true);
        QCOMPARE(b.color().rgba(), color);
        QCOMPARE(b.word(), word);
        QCOMPARE(b.figure(), figure);
        QVERIFY(!b.figure().contains(QLatin1Char('-')));
        // With the last flag false, only the figure is shown and the word stays empty.
        QVERIFY(BalanceText(amount, 14, false).word().isEmpty());
    }

    // The gaps between columns are 10 wide. 1000 gives 3 columns of (1000 - 20) / 3, and 250 is
    // narrower than one 280 tile, so one column takes the whole width. At 2000, six tiles of 280
    // with five gaps (1730) would fit, but the grid uses 4 of (2000 - 30) / 4 = 492.5, so the
    // column count is bounded by more than the tile width.
    void wideGrid_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tile");
        QTest::newRow("1000") << 1000.0 << 3 << (1000.0 - 20) / 3;
        QTest::newRow("250") << 250.0 << 1 << 250.0;
        QTest::newRow("2000") << 2000.0 << 4 << 492.5;
    }
    void wideGrid() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, tile);
        const GridLayout g = wideGridLayout(width, 280);
        QCOMPARE(g.columns, columns);
        QCOMPARE(g.tileWidth, tile);
    }

    void wideGridPlacesTilesInRows() {
        WideGrid grid(280);
        for (int i = 0; i < 4; ++i) {
            auto* t = new QWidget;
            // The second tile is taller, so it sets the height of the first row.
            t->setFixedHeight(i == 1 ? 80 : 50);
            // Ignored width lets the grid give each tile its computed width whatever the tile's
            // size hint.
            t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            grid.addTile(t);
        }
        // 1000 wide gives three columns, so tiles 0 to 2 share a row and tile 3 starts a second
        // one.
        grid.resize(1000, grid.heightForWidth(1000));
        grid.show();  // a hidden widget gets its resize event when shown
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Relies on the tiles being the grid's only direct children, returned in the order they
        // were added.
        const auto tiles = grid.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(tiles[3]->y(), 80 + 10);  // the second row starts under the tallest tile
        // The second column starts at one tile width plus the 10 gap, about 336.7, which lands on
        // 336.
        QCOMPARE(tiles[1]->x(), 336);
        QCOMPARE(grid.heightForWidth(1000), 80 + 10 + 50);
    }

    // A tile whose content grows (a line card whose amount row appears) gets its new
    // height at once, and the tiles under it move down, without any resize of the grid.
    void wideGridFollowsATilesGrowingHint() {
        // 700 wide leaves room for two columns, so the third tile sits under the first.
        testing::HomeWindow w(QSize(700, 600));
        auto* grid = new WideGrid(280);
        std::vector<QWidget*> tiles;
        QWidget* extra = nullptr;
        for (int i = 0; i < 3; ++i) {
            auto* t = new QWidget;
            auto* lay = new QVBoxLayout(t);
            lay->setContentsMargins(0, 0, 0, 0);
            auto* top = new QWidget;
            top->setFixedHeight(40);
            lay->addWidget(top);
            if (i == 0) {
                extra = new QWidget;
                extra->setFixedHeight(60);
                // Tile 0 carries a hidden 60-high part. Showing it later changes only that tile's
                // size hint.
                extra->hide();
                lay->addWidget(extra);
            }
            grid->addTile(t);
            tiles.push_back(t);
        }
        auto* lay = new QVBoxLayout(w.home);
        lay->addWidget(grid);
        lay->addStretch(1);
        QTRY_COMPARE(tiles[0]->height(), 40);
        QCOMPARE(tiles[2]->y(), 40 + 10);  // two columns: the third tile under the first
        extra->show();
        // The grown height is the 40 top, the layout's spacing and the 60 part, reached with no
        // resize of the grid.
        QTRY_COMPARE(tiles[0]->height(), 40 + lay->spacing() + 60);
        QCOMPARE(extra->geometry().bottom() + 1, tiles[0]->height());  // nothing of it cut
        QTRY_COMPARE(tiles[2]->y(), tiles[0]->height() + 10);
        // The page around makes room for the taller grid.
        QCOMPARE(grid->heightForWidth(grid->width()), tiles[0]->height() + 10 + 40);
        // The grid's height-for-width answer grows with the tile, and the page's layout gives the
        // grid at least that height.
        QTRY_VERIFY(grid->height() >= tiles[0]->height() + 10 + 40);
        // Hiding the part again shrinks the tile and pulls the third tile back up.
        extra->hide();
        QTRY_COMPARE(tiles[0]->height(), 40);
        QTRY_COMPARE(tiles[2]->y(), 40 + 10);
    }

    // One focus look for keyboard focus only: a chip (the Advance chip, a filter), a
    // stepper's value box, a segment of a segmented choice (the language), the app bar's
    // back arrow, a click row (a sale's customer card) and a settings tile show the ring when reached by
    // Tab, never after a click. The ring is
    // navy on a light control, white on the navy bar. Focused, Enter presses each.
    void keyboardFocusRingOnTheKitsControls_data() {
        // Eight kinds, each reached once by Tab and once by a mouse-reason setFocus, make 16 rows.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("byTab");
        for (const char* kind :
             {"chip", "stepper box", "segment", "selected segment", "back arrow", "switch", "click row",
              "setting tile"}) {
            QTest::addRow("%s, Tab", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s, click", kind) << QString::fromLatin1(kind) << false;
        }
    }
    void keyboardFocusRingOnTheKitsControls() {
        QFETCH(QString, kind);
        QFETCH(bool, byTab);
        testing::HomeWindow w(QSize(500, 200));
        auto* lay = new QVBoxLayout(w.home);
        // A line edit takes focus first, so a single Tab moves focus to the control added after
        // it.
        auto* before = new QLineEdit;
        lay->addWidget(before);
        QWidget* control = nullptr;
        QAbstractButton* target = nullptr;
        bool onDark = false;
        if (kind == QLatin1String("stepper box")) {
            auto* s = new QtyStepper(0, 0, theme::color(theme::navy), QStringLiteral("Qty"));
            // Only the value box may take focus, so Tab lands on it and not on the minus button.
            s->minusButton()->setFocusPolicy(Qt::NoFocus);
            s->plusButton()->setFocusPolicy(Qt::NoFocus);
            s->valueButton()->setFocusPolicy(Qt::StrongFocus);
            control = s;
            target = s->valueButton();
        } else if (kind.contains(QLatin1String("segment"))) {
            // "selected segment" makes segment 0 the selected one. Otherwise segment 1 is
            // selected, so the target is tested in both its selected and unselected look.
            const int selected = kind.startsWith(QLatin1String("selected")) ? 0 : 1;
            auto* seg =
                new SegmentedChoice({QStringLiteral("English"), QStringLiteral("Roman Urdu")}, selected);
            control = seg;
            target = seg->segment(0);
        } else if (kind == QLatin1String("switch")) {
            auto* sw = new SwitchButton;
            control = sw;
            target = sw;
        } else if (kind == QLatin1String("click row")) {
            // A screen's customer card, a picker's entry.
            auto* row = new ClickRow;
            row->row()->addWidget(new QLabel(QStringLiteral("Walk-in customer")));
            row->setMinimumWidth(300);
            control = row;
            target = row;
        } else if (kind == QLatin1String("setting tile")) {
            auto* tile = new SettingTile(icons::lock, theme::color(theme::navy), QStringLiteral("Change PIN"));
            tile->setMinimumWidth(300);
            control = tile;
            target = tile;
        } else if (kind == QLatin1String("back arrow")) {
            auto* bar = new AppBar(QStringLiteral("Title"), true);
            control = bar;
            target = bar->findChild<QAbstractButton*>(QStringLiteral("backButton"));
            onDark = true;
        } else {
            auto* chips = new ChoiceChips({QStringLiteral("Advance"), QStringLiteral("Other")}, -1);
            control = chips;
            target = chips->chip(0);
        }
        QVERIFY(target);
        // Light controls are aligned left at their own size. The bar gets no alignment so it spans
        // the row.
        lay->addWidget(control, 0, onDark ? Qt::Alignment() : Qt::AlignLeft);
        lay->addStretch(1);
        QTRY_VERIFY(target->isVisible());
        before->setFocus(Qt::OtherFocusReason);
        if (byTab) {
            QVERIFY(testing::pressKey(Qt::Key_Tab));
        } else {
            target->setFocus(Qt::MouseFocusReason);
        }
        // Polls, since the focus change is delivered through events.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(target));
        const QImage img = control->grab().toImage();
        const QRect box(target->mapTo(control, QPoint(0, 0)), target->size());
        // One pixel in from the box's top edge, in its middle: the ring, or the fill.
        const QRgb px = img.pixel(box.center().x(), box.top() + 1);
        // On the dark bar the ring must be near white. On light controls it must be dark with blue
        // up to 110, while the fill there fails that test.
        const bool ring = onDark ? qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) > 200
                                 : qRed(px) < 60 && qGreen(px) < 60 && qBlue(px) < 110;
        QVERIFY2(ring == byTab, qPrintable(QString::number(px, 16)));
        // Focused, Enter presses it as Space does.
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        // One Return press must give exactly one clicked signal.
        QCOMPARE(clicks.count(), 1);
    }

    // Rows give the width available, the limit (0 for none) and the child width expected: the
    // smaller of the two, or all of it with no limit.
    void framesGiveTheChildTheirWidthUpToTheLimit_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("childWidth");
        QTest::newRow("form 520 in a wide page") << 1000 << 520 << 520;
        QTest::newRow("form 520 in a narrow page") << 400 << 520 << 400;
        QTest::newRow("unlimited") << 900 << 0 << 900;
    }
    void framesGiveTheChildTheirWidthUpToTheLimit() {
        QFETCH(int, available);
        QFETCH(int, maxWidth);
        QFETCH(int, childWidth);
        auto* form = new QWidget;
        form->setMinimumHeight(50);
        PageBody body(form, maxWidth);
        body.resize(available, 300);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        // The child is placed at the left edge and gets the full height.
        QCOMPARE(form->geometry(), QRect(0, 0, childWidth, 300));

        // The action bar: 12 clear all round, its child at the left and at most 560 wide.
        auto* save = new Button(Button::Kind::filled, QStringLiteral("Save"));
        BottomActionBar bar(save);
        bar.resize(available, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(save->x(), 12);
        QCOMPARE(save->y(), 12);
        // Inside the 12 margins, 1000 gives 560 and 400 gives 400 - 24 = 376.
        QCOMPARE(save->width(), std::min(560, available - 24));
    }

    void busyButtonTurnsAndTakesNoClick() {
        const QColor orange(0xF2, 0x6B, 0x1D);
        Button save(Button::Kind::filled, QStringLiteral("Save sale"), icons::check);
        save.setColor(orange);
        save.resize(300, 52);
        save.show();
        QVERIFY(QTest::qWaitForWindowExposed(&save));
        // The idle image is the reference that the busy look must differ from and be restored to
        // exactly.
        const QImage idle = save.grab().toImage();
        int clicks = 0;
        connect(&save, &QAbstractButton::clicked, this, [&] { ++clicks; });
        save.setBusy(true);
        QVERIFY(save.busy());
        // Busy disables the button, so neither a mouse click nor Space reaches clicked.
        QVERIFY(!save.isEnabled());
        QTest::mouseClick(&save, Qt::LeftButton);
        QTest::keyClick(&save, Qt::Key_Space);
        QCOMPARE(clicks, 0);
        // At work, not unavailable: the fill keeps its colour while the arc turns.
        const QImage first = save.grab().toImage();
        // A point near the left end at half height is plain fill, still the orange set before.
        QCOMPARE(first.pixelColor(20, 26), orange);
        QVERIFY(first != idle);
        // Polls for a later grab that differs from the first, showing that the busy indicator
        // moves over time.
        QTRY_VERIFY(save.grab().toImage() != first);
        save.setBusy(false);
        QVERIFY(save.isEnabled());
        QCOMPARE(save.grab().toImage(), idle);
        QTest::mouseClick(&save, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // A wrapping label keeps the heights it was asked for, and answers anew when its
    // text, font or margins change: a kept height must never outlive what it measured.
    void wrappingLabelHeightFollowsItsText() {
        QLabel* l = common::label(QStringLiteral("Backup"), 14, QFont::Normal, theme::ink);
        // The label has no parent, so the unique_ptr deletes it at the end of the test.
        std::unique_ptr<QLabel> owner(l);
        QVERIFY(l->wordWrap());
        const int one = l->heightForWidth(120);
        // Asking twice gives the same height, so a kept answer matches a fresh one.
        QCOMPARE(l->heightForWidth(120), one);
        l->setText(QStringLiteral("Saves a copy of the whole shop to a file you choose"));
        const int wrapped = l->heightForWidth(120);
        QVERIFY(wrapped >= 3 * one);
        // At 600 the long text needs fewer lines than at 120.
        QVERIFY(l->heightForWidth(600) < wrapped);
        const QFont normal = l->font();
        QFont big = normal;
        big.setPointSizeF(normal.pointSizeF() * 2);
        l->setFont(big);
        // A doubled point size must be measured afresh and come out taller.
        QVERIFY(l->heightForWidth(120) > wrapped);
        l->setFont(normal);
        QCOMPARE(l->heightForWidth(120), wrapped);
        l->setContentsMargins(0, 10, 0, 10);
        // 10 above and 10 below add exactly 20 to the height.
        QCOMPARE(l->heightForWidth(120), wrapped + 20);
        l->setText(QStringLiteral("Backup"));
        QCOMPARE(l->heightForWidth(120), one + 20);
    }

    // A focused button that turns busy keeps the focus from the next field (which would
    // take it with its text selected, for the next key to replace) and has it back after.
    void busyButtonKeepsTheFocusFromTheNextField() {
        QWidget form;
        auto* lay = new QVBoxLayout(&form);
        auto* save = new Button(Button::Kind::filled, QStringLiteral("Save"));
        auto* note = new QLineEdit(QStringLiteral("paid in cash"));
        lay->addWidget(save);
        lay->addWidget(note);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The focus reason is Tab, as when the user reaches the button from the keyboard.
        save->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), save);
        // Disabling a focused widget normally passes focus on in the chain, which here would be
        // the note.
        save->setBusy(true);
        QVERIFY(!save->isEnabled());
        QVERIFY(QApplication::focusWidget() != note);
        QVERIFY(!note->hasSelectedText());
        QVERIFY(QApplication::focusWidget());
        // A key sent to whatever now holds focus must leave the note's text untouched.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        QCOMPARE(note->text(), QStringLiteral("paid in cash"));
        save->setBusy(false);
        QVERIFY(save->isEnabled());
        // When busy ends, focus is back on the button itself.
        QCOMPARE(QApplication::focusWidget(), save);
    }

    // The page is tried at two heights, so the shadow must follow the bar after a resize and not
    // only at first layout.
    void barShadowFallsOnTheContentAbove() {
        // As a form lays it out: white content, then the bar inside a holder of its own.
        QWidget page;
        auto* lay = new QVBoxLayout(&page);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, Qt::white);
        content->setPalette(pal);
        lay->addWidget(content, 1);
        auto* holder = new QWidget;
        lay->addWidget(holder);
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        auto* bar = new BottomActionBar(new Button(Button::Kind::filled, QStringLiteral("Save")));
        hl->addWidget(bar);
        for (int height : {400, 520}) {
            page.resize(600, height);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            // Waits until the bar has been laid out near the bottom of the page before reading its
            // position.
            QTRY_VERIFY(bar->mapTo(&page, QPoint(0, 0)).y() > height - 100);
            const int top = bar->mapTo(&page, QPoint(0, 0)).y();
            const QImage img = page.grab().toImage();
            // Tinted just above the bar, white further up, the bar's own top row untouched.
            const QColor above = img.pixelColor(300, top - 1);
            // Just above the bar the white content is darkened, with blue kept above red.
            QVERIFY2(above.blue() < 250 && above.red() < above.blue(), qPrintable(above.name()));
            // 12 pixels up the content is pure white again, so the shadow is short.
            QCOMPARE(img.pixelColor(300, top - 12), QColor(Qt::white));
            // The bar's own top row is exactly the page colour, so the shadow is drawn only
            // outside the bar.
            QCOMPARE(img.pixelColor(300, top).rgb(), theme::color(theme::page).rgb());
        }
    }

    void wideSplitStacksViewsFromTheTop() {
        auto* a = new QWidget;
        a->setFixedHeight(60);
        auto* b = new QWidget;
        b->setFixedHeight(40);
        auto* r = new QWidget;
        r->setFixedHeight(30);
        // Views a and b stack on the left. r sits in a right column 380 wide.
        WideSplit split({a, b}, {r}, 380);
        split.resize(1000, 600);
        split.show();
        QVERIFY(QTest::qWaitForWindowExposed(&split));
        QCOMPARE(a->y(), 4);
        // b starts under a with 10 between them: 4 + 60 + 10 = 74.
        QCOMPARE(b->y(), 4 + 60 + 10);
        QCOMPARE(r->y(), 4);
        // The right view is 380 - 8 - 4 = 368 wide, and the left one takes what is left: 1000 -
        // 380 - 2 - 8 = 610.
        QCOMPARE(r->width(), 380 - 8 - 4);
        QCOMPARE(a->width(), 1000 - 380 - 2 - 8);
    }

    void headerActionWithoutActionIsDisabled() {
        Window w;
        // An empty action makes a disabled button that a click cannot trigger.
        auto* off = w.add(headerAction(icons::person_add, QStringLiteral("Add customer"), {}));
        QVERIFY(!off->isEnabled());
        QSignalSpy spy(off, &QAbstractButton::clicked);
        QTest::mouseClick(off, Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        int pressed = 0;
        // The last argument true gives the button the error red checked below.
        auto* on = w.add(headerAction(
            icons::delete_outline, QStringLiteral("Delete"), [&] { ++pressed; }, true));
        QTest::mouseClick(on, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QCOMPARE(on->color().rgba(), theme::errorRed);
        QVERIFY(on->height() >= 40);
        // The 8 clear at its left belong to no button: a click there does nothing.
        QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(4, on->height() / 2));
        QCOMPARE(pressed, 1);
        QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(12, on->height() / 2));
        QCOMPARE(pressed, 2);
    }

    // A child that fills the card is cut at the rounded corners: there the card looks as
    // it does with nothing in it; elsewhere the child shows, with the card's border drawn
    // over it, and the shadow around the card stays.
    void panelClipsItsChildrenToTheRoundedCorners_data() {
        // The card is grown by a 10 margin on each side, where the shadow lies, and each point is
        // offset by that margin before sampling.
        QTest::addColumn<QPoint>("at");      // from the card's top-left; the card is 200 x 80
        QTest::addColumn<QString>("shows");  // "child", "card" (as if empty) or "shadow"
        // Corner and border points must look like the empty card, points just outside the card
        // must show shadow, and inner points must show the red child.
        QTest::newRow("top-left corner pixel") << QPoint(0, 0) << "card";
        QTest::newRow("outside the top-left curve") << QPoint(2, 2) << "card";
        QTest::newRow("outside the top-right curve") << QPoint(197, 2) << "card";
        QTest::newRow("outside the bottom-left curve") << QPoint(2, 77) << "card";
        QTest::newRow("outside the bottom-right curve") << QPoint(197, 77) << "card";
        QTest::newRow("border over the child, left side") << QPoint(0, 40) << "card";
        QTest::newRow("border over the child, top side") << QPoint(100, 0) << "card";
        QTest::newRow("shadow under the card") << QPoint(100, 82) << "shadow";
        QTest::newRow("shadow left of the card") << QPoint(-2, 40) << "shadow";
        QTest::newRow("inside the curve") << QPoint(5, 5) << "child";
        QTest::newRow("next to the left border") << QPoint(2, 40) << "child";
        QTest::newRow("centre") << QPoint(100, 40) << "child";
    }
    void panelClipsItsChildrenToTheRoundedCorners() {
        QFETCH(QPoint, at);
        QFETCH(QString, shows);
        const QColor red(200, 30, 30);
        const QSize card(200, 80);
        const QMargins margin(10, 10, 10, 10);
        // The panel on the page colour, grabbed with what lies around the card.
        const auto look = [&](bool filled) {
            QWidget host;
            host.setAutoFillBackground(true);
            QPalette pal = host.palette();
            pal.setColor(QPalette::Window, theme::color(theme::page));
            host.setPalette(pal);
            auto* lay = new QVBoxLayout(&host);
            lay->setContentsMargins(0, 0, 0, 0);
            auto* panel = new Panel(nullptr, QMargins(), margin);
            lay->addWidget(panel);
            auto* inner = new QWidget;
            inner->setFixedSize(card);
            if (filled) {
                inner->setAutoFillBackground(true);
                QPalette ip = inner->palette();
                ip.setColor(QPalette::Window, red);
                inner->setPalette(ip);
            }
            // Added after the panel was made, as screens do through body().
            panel->body()->addWidget(inner);
            host.show();
            (void)QTest::qWaitForWindowExposed(&host);
            // Converting to RGB32 makes both grabs compare in one pixel format.
            return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = look(false);
        const QImage clipped = look(true);
        // With zero host margins the grab is exactly the card plus its margin: 220 x 100.
        QCOMPARE(clipped.size(), card.grownBy(margin));
        const QPoint p = at + QPoint(margin.left(), margin.top());
        const QColor got = clipped.pixelColor(p);
        // Allows up to 2 per channel to absorb antialiasing.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
                   std::abs(a.blue() - b.blue()) <= 2;
        };
        // Child points must be red. Every other point must match the empty card at the same place.
        const QColor want = shows == QLatin1String("child") ? red : plain.pixelColor(p);
        QVERIFY2(near(got, want), qPrintable(QStringLiteral("%1 at (%2, %3), want %4")
                                                 .arg(got.name())
                                                 .arg(p.x())
                                                 .arg(p.y())
                                                 .arg(want.name())));
        if (shows != QLatin1String("child")) QVERIFY(!near(got, red));
        // A shadow point must also differ from the bare page colour, so the shadow is really
        // drawn.
        if (shows == QLatin1String("shadow")) QVERIFY(!near(got, theme::color(theme::page)));
    }

    void emptyStateWithoutButton() {
        EmptyState e(icons::receipt_long, QStringLiteral("No sales in this period"));
        QCOMPARE(e.text(), QStringLiteral("No sales in this period"));
        // Built without a button, the empty state holds no button child at all.
        QVERIFY(e.findChildren<QAbstractButton*>().isEmpty());
    }
};

// The moc output included below holds the meta-object code for the Q_OBJECT class in this .cpp,
// which QtTest needs to find its slots.
TANKORA_TEST_MAIN(TstFields)
#include "tst_fields.moc"
