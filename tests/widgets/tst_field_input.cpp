// Hostile and odd text pasted into every kind of form field and search box: each keeps
// exactly what its input rule lets through, cut at its length, and never half a
// character; a refused decimal leaves the field as it was.
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>

#include "core/strings.h"
#include "support/gui_test.h"
#include "widgets/fields.h"

using namespace tankora;
using Kind = validators::InputFilter::Kind;
using namespace Qt::StringLiterals;

namespace {

// Appends whole copies of `unit` until the string reaches at least `size`, then cuts it to exactly
// `size` units. For example, "Ali Raza " is 9 units, so 10000 takes 1112 copies (10008 units) and
// the cut drops the last 8.
QString repeatedTo(const QString& unit, qsizetype size) {
    QString out;
    while (out.size() < size) out += unit;
    return out.left(size);
}

// The fire emoji lies outside the Basic Multilingual Plane, so each copy is a surrogate pair and
// `n` copies take 2n UTF-16 units. The emoji-at-the-limit rows depend on this.
QString fires(int n) {
    return QStringLiteral("🔥").repeated(n);
}

// The field a form would build for `kind`.
TxtField* makeField(const QString& kind) {
    // Person and business set only a filter, address and note set only limits, and phone and the
    // two number kinds return their own subclasses. Any other kind string falls through to a
    // TxtField with default options.
    TxtFieldOptions o;
    if (kind == QLatin1String("person")) {
        o.filter = Kind::personName;
    } else if (kind == QLatin1String("business")) {
        o.filter = Kind::businessName;
    } else if (kind == QLatin1String("phone")) {
        return new PhoneField(false);
    } else if (kind == QLatin1String("integer") || kind == QLatin1String("decimal")) {
        NumFieldOptions n;
        // Only "integer" sets the flag. "decimal" gets a NumField with `integer` false.
        n.integer = kind == QLatin1String("integer");
        return new NumField(QStringLiteral("Amount"), n);
    } else if (kind == QLatin1String("address")) {
        o.maxLength = 40;
    } else if (kind == QLatin1String("note")) {
        o.maxLines = 3;
        o.maxLength = 40;
    }
    return new TxtField(QStringLiteral("Field"), o);
}

}  // namespace

// Every slot shares one lazily built window. Each test adds its widget to that page's layout and
// deletes it before returning, so fields from earlier rows never pile up.
class TstFieldInput : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::HomeWindow> win_;

    // A 600 x 400 window whose page stacks the fields under test.
    QWidget* host() {
        // The window is built on first use. The page gets its vertical layout here, before it is
        // handed over, so later calls to `host()->layout()->addWidget` have a layout to add to.
        if (!win_) {
            auto* page = new QWidget;
            new QVBoxLayout(page);
            win_ = std::make_unique<testing::HomeWindow>(QSize(600, 400), page);
        }
        return win_->home;
    }

    // The cursor goes to the end without selecting, so the paste is appended after any `before`
    // text rather than replacing it. The decimal rows rely on this: "12" plus ".34" must read
    // "12.34".
    static void paste(QWidget* editor, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        editor->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->end(false);
        if (auto* area = qobject_cast<QPlainTextEdit*>(editor)) area->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    }

  private slots:
    // Runs once before all slots. Fixing the language keeps field labels and any
    // language-dependent text the same on every run.
    void initTestCase() {
        testing::useAppStyle();
        strings::setLang(QStringLiteral("en"));
    }

    // `before` is put in by code, `pasted` goes through the clipboard, and `kept` is the full text
    // expected afterward. A row expecting `before` unchanged means the whole paste was refused.
    void pastedTextKeepsWhatTheRuleAllows_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        const QString sql = QStringLiteral("'); DROP TABLE customers; --");

        QTest::newRow("person: quotes and digits") << "person"
                                                   << ""
                                                   << "O'Brien \"Bob\" 42_x"
                                                   << "O'Brien Bob x";
        // The person rule drops the parentheses and semicolons of the SQL fragment but keeps the
        // apostrophe, the letters, the spaces and the hyphens.
        QTest::newRow("person: SQL fragment") << "person"
                                              << "" << sql << "' DROP TABLE customers --";
        QTest::newRow("person: Arabic script") << "person"
                                               << ""
                                               << "محمد علی گیس"
                                               << "محمد علی گیس";
        // Only the emoji is removed, so both spaces around it stay and leave a double space.
        QTest::newRow("person: emoji dropped") << "person"
                                               << ""
                                               << "Ali 🔥 Raza"
                                               << "Ali  Raza";
        // The expected text is four "Ali Raza " (36 units) plus "Ali " (4), so the person field
        // stops at 40 units.
        QTest::newRow("person: 10,000 characters") << "person"
                                                   << "" << repeatedTo(QStringLiteral("Ali Raza "), 10000)
                                                   << "Ali Raza Ali Raza Ali Raza Ali Raza Ali ";
        // The field starts at the 40-unit limit, so nothing of "bcd" gets in.
        QTest::newRow("person: full field takes nothing more")
            << "person" << QString(40, QLatin1Char('a')) << "bcd" << QString(40, QLatin1Char('a'));
        // Only "!" and "%" are dropped here; "&", ".", "(", ")", "#" and "/" pass the business
        // rule.
        QTest::newRow("business: symbols") << "business"
                                           << ""
                                           << "Noor Gas & Co. (Pvt) #1 / 50% off!"
                                           << "Noor Gas & Co. (Pvt) #1 / 50 off";
        // The expected 50 units show that a business name is capped at 50, ten more than a person
        // name.
        QTest::newRow("business: 10,000 Arabic characters")
            << "business"
            << "" << repeatedTo(QStringLiteral("گیس "), 10000) << repeatedTo(QStringLiteral("گیس "), 50);
        // The phone rule keeps "+", digits and the hyphen, and drops spaces, brackets, letters and
        // the dot.
        QTest::newRow("phone: spaces and brackets") << "phone"
                                                    << ""
                                                    << "+92 (300) 123-4567 ext. 9"
                                                    << "+92300123-45679";
        // Four copies of "0300" make 16 units, the cap this row expects for a phone number.
        QTest::newRow("phone: 10,000 digits")
            << "phone"
            << "" << repeatedTo(QStringLiteral("0300"), 10000) << "0300030003000300";
        // The integer field strips a refused character and keeps the rest. The decimal rows below
        // instead refuse the whole paste.
        QTest::newRow("integer: minus sign") << "integer"
                                             << ""
                                             << "-12"
                                             << "12";
        QTest::newRow("integer: exponent") << "integer"
                                           << ""
                                           << "1e9"
                                           << "19";
        // Thirty digits are cut to the first seven, with no rounding or overflow handling visible
        // in the result.
        QTest::newRow("integer: enormous") << "integer"
                                           << ""
                                           << "123456789012345678901234567890"
                                           << "1234567";
        // Only ASCII digits count, so both Arabic-Indic digits are dropped and nothing remains.
        QTest::newRow("integer: Arabic-Indic digits") << "integer"
                                                      << ""
                                                      << "٣٤"
                                                      << "";
        QTest::newRow("decimal: minus sign refused") << "decimal"
                                                     << ""
                                                     << "-5"
                                                     << "";
        // `before` "7" survives, which shows that a refused paste leaves the existing text
        // untouched rather than clearing it.
        QTest::newRow("decimal: exponent refused") << "decimal"
                                                   << "7"
                                                   << "e308"
                                                   << "7";
        // Nine whole digits are allowed. A tenth makes the entire ten-digit paste fail, not just
        // its last digit.
        QTest::newRow("decimal: tenth whole digit refused") << "decimal"
                                                            << ""
                                                            << "1234567890"
                                                            << "";
        // ".345" would give three decimals, so all of it is refused and "12" stays; the next row's
        // ".34" is accepted.
        QTest::newRow("decimal: third decimal refused") << "decimal"
                                                        << "12"
                                                        << ".345"
                                                        << "12";
        QTest::newRow("decimal: two decimals kept") << "decimal"
                                                    << "12"
                                                    << ".34"
                                                    << "12.34";
        QTest::newRow("decimal: infinity refused") << "decimal"
                                                   << ""
                                                   << "inf"
                                                   << "";
        QTest::newRow("decimal: Arabic-Indic digits refused") << "decimal"
                                                              << ""
                                                              << "٣.٥"
                                                              << "";
        // The SQL fragment is 28 units, under the address cap of 40, so it is kept character for
        // character.
        QTest::newRow("address: SQL kept as text") << "address"
                                                   << "" << sql << sql;
        QTest::newRow("address: 10,000 characters")
            << "address"
            << "" << repeatedTo(QStringLiteral("ab%_"), 10000) << repeatedTo(QStringLiteral("ab%_"), 40);
        // An emoji is two UTF-16 units: a cut never keeps half of one.
        QTest::newRow("address: emoji at the limit") << "address"
                                                     << "x" << fires(30) << QStringLiteral("x") + fires(19);
        // The note has the same 40-unit cap as the address, and its three-line limit does not
        // change the cut.
        QTest::newRow("note: emoji at the limit") << "note"
                                                  << "x" << fires(30) << QStringLiteral("x") + fires(19);
        QTest::newRow("search: SQL kept whole") << "search"
                                                << "" << sql << sql;
        // The search box keeps all 10000 units, so it has no length cap at this size.
        QTest::newRow("search: 10,000 characters")
            << "search"
            << "" << repeatedTo(QStringLiteral("50% "), 10000) << repeatedTo(QStringLiteral("50% "), 10000);
    }

    // The search branch checks both the box's text and the last value sent by `changed`.
    // `reported` stays empty if the signal never fires, so that case fails the second compare.
    // Deleting the box before returning also drops the connection, so the lambda never touches
    // `reported` after it goes out of scope.
    void pastedTextKeepsWhatTheRuleAllows() {
        QFETCH(QString, kind);
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        if (kind == QLatin1String("search")) {
            auto* box = new SearchBox(QStringLiteral("Search"), host());
            host()->layout()->addWidget(box);
            QString reported;
            connect(box, &SearchBox::changed, box, [&](const QString& t) { reported = t; });
            paste(box->lineEdit(), pasted);
            QCOMPARE(box->text(), kept);
            QCOMPARE(reported, kept);
            delete box;
            return;
        }
        // The helper picks the subclass from the kind. `before` is put in through setText first,
        // then the paste appends at the end.
        TxtField* f = makeField(kind);
        host()->layout()->addWidget(f);
        f->show();
        f->setText(before);
        paste(f->editor(), pasted);
        QCOMPARE(f->text(), kept);
        delete f;
    }

    // Letters typed from the keyboard take the field's capitals; what is pasted or set by
    // code stays as it is.
    void typedLettersTakeCapitals_data() {
        // The data column stores `mode` as an int and the test casts it back to Capitals. `lines`
        // feeds maxLines, so the note row exercises a multi-line editor.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        using C = validators::Capitals;
        QTest::newRow("words") << int(C::words) << 1 << QString() << u"ali raza"_s << QString()
                               << u"Ali Raza"_s;
        // "ali", put in by setText, stays lower case; only the typed "raza" gets its capital.
        QTest::newRow("words after set text")
            << int(C::words) << 1 << u"ali"_s << u" raza"_s << QString() << u"ali Raza"_s;
        QTest::newRow("words pasted stay")
            << int(C::words) << 1 << QString() << QString() << u"ali raza"_s << u"ali raza"_s;
        QTest::newRow("sentences") << int(C::sentences) << 1 << QString() << u"counted twice. one short"_s
                                   << QString() << u"Counted twice. One short"_s;
        // The dot inside "3.5" is not a sentence end, so "kg" stays lower case.
        QTest::newRow("sentences decimal")
            << int(C::sentences) << 1 << QString() << u"lost 3.5 kg"_s << QString() << u"Lost 3.5 kg"_s;
        QTest::newRow("sentences in a note")
            << int(C::sentences) << 3 << QString() << u"one. two"_s << QString() << u"One. Two"_s;
        QTest::newRow("none") << int(C::none) << 1 << QString() << u"ali raza"_s << QString()
                              << u"ali raza"_s;
    }
    void typedLettersTakeCapitals() {
        QFETCH(int, mode);
        QFETCH(int, lines);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        TxtFieldOptions o;
        o.capitals = validators::Capitals(mode);
        o.maxLines = lines;
        auto* f = new TxtField(QStringLiteral("Field"), o);
        host()->layout()->addWidget(f);
        f->show();
        f->setText(before);
        f->editor()->setFocus();
        // Only a line edit is moved to the end here, so typed keys land after `before`; the paste
        // helper does its own cursor move for either editor type.
        if (auto* line = qobject_cast<QLineEdit*>(f->editor())) line->end(false);
        // Rows leave `typed` or `pasted` empty to test one path alone, so empty columns send no
        // keys.
        if (!typed.isEmpty()) QTest::keyClicks(f->editor(), typed);
        if (!pasted.isEmpty()) paste(f->editor(), pasted);
        QCOMPARE(f->text(), kept);
        delete f;
    }

    // A letter typed over a selection at a word's start takes its capital; capitals typed
    // with Shift inside a word are never lowered.
    void capitalsUnderSelectionAndShift() {
        TxtFieldOptions o;
        o.capitals = validators::Capitals::words;
        auto* f = new TxtField(QStringLiteral("Field"), o);
        host()->layout()->addWidget(f);
        f->show();
        // A one-line default field is expected to edit through a QLineEdit; the check stops the
        // test before the selection calls if it does not.
        auto* line = qobject_cast<QLineEdit*>(f->editor());
        QVERIFY(line);
        f->setText(u"xli Raza"_s);
        line->setFocus();
        // Selecting the "x" at index 0 makes the typed "a" replace it at a word's start, so it
        // becomes "A" and gives "Ali Raza".
        line->setSelection(0, 1);
        QTest::keyClicks(line, u"a"_s);
        QCOMPARE(f->text(), u"Ali Raza"_s);
        line->clear();
        // Shift-typed capitals after the first letter are kept as typed, so the result is "ALI"
        // rather than "Ali".
        QTest::keyClicks(line, u"A"_s, Qt::ShiftModifier);
        QTest::keyClicks(line, u"LI"_s, Qt::ShiftModifier);
        QCOMPARE(f->text(), u"ALI"_s);
        delete f;
    }
};

TANKORA_TEST_MAIN(TstFieldInput)
#include "tst_field_input.moc"
