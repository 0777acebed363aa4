#include <QLineEdit>

#include "core/strings.h"
#include "core/validators.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::validators;
using namespace Qt::StringLiterals;
using Kind = InputFilter::Kind;

Q_DECLARE_METATYPE(tankora::validators::InputFilter::Kind)
Q_DECLARE_METATYPE(tankora::validators::Capitals)

namespace {
// The message of a key: the exact English once the table holds it.
QString msg(const char* key) {
    static const QHash<QString, QString> english = {
        {u"required"_s, u"Required"_s},
        {u"name_too_short"_s, u"Too short"_s},
        {u"name_letters_only"_s, u"Use letters only"_s},
        {u"name_needs_letters"_s, u"Must contain letters"_s},
        {u"name_bad_symbols"_s, u"Remove special symbols"_s},
        {u"name_not_real"_s, u"Write a real name"_s},
        {u"phone_invalid"_s, u"Enter a valid phone number (10 to 13 digits)"_s},
        {u"phone_not_real"_s, u"Enter a real phone number, like 0300 1234567"_s},
    };
    if (!*key) return QString();
    return strings::has(key) ? english.value(QString::fromUtf8(key)) : strings::t(key);
}
}  // namespace

class TstValidators : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { strings::setLang(QStringLiteral("en")); }

    void cleanText() {
        QCOMPARE(validators::cleanText(u"  Ali   Raza \t Khan  "_s), u"Ali Raza Khan"_s);
        QCOMPARE(validators::cleanText(u"line\none"_s), u"line one"_s);
        QCOMPARE(validators::cleanText(u"   "_s), QString());
    }

    void personName_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("key");
        QTest::newRow("valid") << u"Ali Raza"_s << true << "";
        QTest::newRow("punctuation") << u"M. D'Souza-Khan"_s << true << "";
        QTest::newRow("urdu") << u"علی رضا"_s << true << "";
        QTest::newRow("trimmed") << u"  Ali  "_s << true << "";
        QTest::newRow("empty required") << QString() << true << "required";
        QTest::newRow("blanks required") << u"   "_s << true << "required";
        QTest::newRow("empty optional") << QString() << false << "";
        QTest::newRow("one character") << u"A"_s << true << "name_too_short";
        QTest::newRow("one character after trim") << u" A "_s << false << "name_too_short";
        QTest::newRow("digit") << u"Ali 2"_s << true << "name_letters_only";
        QTest::newRow("underscore") << u"Ali_Raza"_s << true << "name_letters_only";
        QTest::newRow("no letter") << u".-'"_s << true << "name_letters_only";
        QTest::newRow("four equal letters") << u"Aaaaa"_s << true << "name_not_real";
        QTest::newRow("four equal across a blank") << u"aa aa"_s << true << "name_not_real";
        QTest::newRow("case-sensitive") << u"Aaaa"_s << true << "";
        QTest::newRow("three equal letters") << u"Zaaab"_s << true << "";
    }
    void personName() {
        QFETCH(QString, value);
        QFETCH(bool, required);
        QFETCH(QString, key);
        const QString got = personNameValidator(value, required);
        QCOMPARE(got, msg(key.toUtf8().constData()));
        if (key.isEmpty()) QVERIFY(got.isEmpty());
    }

    void personNameDefaultsToRequired() { QCOMPARE(personNameValidator(QString()), msg("required")); }

    void businessName_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("key");
        QTest::newRow("letters and symbols") << u"Ali & Sons (Pvt.) Ltd."_s << true << "";
        QTest::newRow("all allowed symbols") << u"Gas #1, Block-A / Shop's"_s << true << "";
        QTest::newRow("urdu") << u"گیس ہاؤس"_s << true << "";
        QTest::newRow("empty required") << u"  "_s << true << "required";
        QTest::newRow("empty optional") << QString() << false << "";
        QTest::newRow("one character") << u"A"_s << true << "name_too_short";
        QTest::newRow("digits only") << u"12345"_s << true << "name_needs_letters";
        QTest::newRow("exclamation") << u"Gas House!"_s << true << "name_bad_symbols";
        QTest::newRow("no letter beats bad symbol") << u"12!"_s << true << "name_needs_letters";
        QTest::newRow("one letter and one digit") << u"A1"_s << true << "name_not_real";
        QTest::newRow("junk") << u"Gassss"_s << true << "name_not_real";
        QTest::newRow("junk digits") << u"AB 1111"_s << true << "name_not_real";
    }
    void businessName() {
        QFETCH(QString, value);
        QFETCH(bool, required);
        QFETCH(QString, key);
        QCOMPARE(businessNameValidator(value, required), msg(key.toUtf8().constData()));
    }

    void phone_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("key");
        QTest::newRow("local with hyphen") << u"0300-1234567"_s << true << "";
        QTest::newRow("international") << u"+923001234567"_s << true << "";
        QTest::newRow("trimmed") << u" 03001234567 "_s << true << "";
        QTest::newRow("ten digits") << u"0421234567"_s << true << "";
        QTest::newRow("empty required") << QString() << true << "required";
        QTest::newRow("empty optional") << u"  "_s << false << "";
        QTest::newRow("five digits") << u"03001"_s << true << "phone_invalid";
        QTest::newRow("fourteen digits") << u"03001234567890"_s << true << "phone_invalid";
        QTest::newRow("double hyphen") << u"0300--1234567"_s << true << "phone_invalid";
        QTest::newRow("trailing hyphen") << u"03001234567-"_s << true << "phone_invalid";
        QTest::newRow("plus in the middle") << u"0300+1234567"_s << true << "phone_invalid";
        QTest::newRow("blank inside") << u"0300 1234567"_s << true << "phone_invalid";
        QTest::newRow("begins with 1") << u"13001234567"_s << true << "phone_not_real";
        QTest::newRow("plus and 1") << u"+13001234567"_s << true << "phone_not_real";
        QTest::newRow("03 and nine zeros") << u"03000000000"_s << true << "phone_not_real";
        QTest::newRow("all zeros") << u"0000000000"_s << true << "phone_not_real";
        QTest::newRow("seven equal across a hyphen") << u"0312-2222222"_s << true << "phone_not_real";
        QTest::newRow("six equal") << u"03122222213"_s << true << "";
    }
    void phone() {
        QFETCH(QString, value);
        QFETCH(bool, required);
        QFETCH(QString, key);
        QCOMPARE(phoneValidator(value, required), msg(key.toUtf8().constData()));
    }

    void filter_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("expected");
        const QString p40 = QString(40, u'a');
        const QString b50 = QString(50, u'b');
        QTest::newRow("person keeps allowed")
            << Kind::personName << u"Al"_s << u"Ali D'Souza-K."_s << u"Ali D'Souza-K."_s;
        QTest::newRow("person strips digits and symbols")
            << Kind::personName << QString() << u"Ali_2 Raza!"_s << u"Ali Raza"_s;
        QTest::newRow("person keeps urdu") << Kind::personName << QString() << u"علی"_s << u"علی"_s;
        QTest::newRow("person strips tab") << Kind::personName << QString() << u"Ali\tRaza"_s << u"AliRaza"_s;
        QTest::newRow("person paste cut at 40")
            << Kind::personName << QString() << QString(45, u'x') << QString(40, u'x');
        QTest::newRow("person full refuses more") << Kind::personName << p40 << p40 + u"z"_s << p40;
        QTest::newRow("person full may shrink") << Kind::personName << p40 << p40.left(39) << p40.left(39);
        QTest::newRow("over-long old text is not kept")
            << Kind::integer << u"99999999999"_s << u"999999999991"_s << u"9999999"_s;
        QTest::newRow("full old text with a refused character is not kept")
            << Kind::phone << u"0300-1234567 ext"_s << u"0300-1234567 ext12345"_s << u"0300-12345671234"_s;
        QTest::newRow("business keeps symbols")
            << Kind::businessName << QString() << u"A&B (1), #2/3 'x'-."_s << u"A&B (1), #2/3 'x'-."_s;
        QTest::newRow("business strips")
            << Kind::businessName << QString() << u"Gas! @House*"_s << u"Gas House"_s;
        QTest::newRow("business cut at 50") << Kind::businessName << u"b"_s << b50 + u"cc"_s << b50;
        QTest::newRow("phone strips")
            << Kind::phone << QString() << u"+92 (300) 123-4567"_s << u"+92300123-4567"_s;
        QTest::newRow("phone cut at 16")
            << Kind::phone << QString() << u"012345678901234567"_s << u"0123456789012345"_s;
        QTest::newRow("integer digits only") << Kind::integer << QString() << u"-1,2a3"_s << u"123"_s;
        QTest::newRow("integer cut at 7") << Kind::integer << QString() << u"123456789"_s << u"1234567"_s;
        QTest::newRow("decimal accepts") << Kind::decimal << u"12"_s << u"12.5"_s << u"12.5"_s;
        QTest::newRow("decimal two places") << Kind::decimal << u"12.5"_s << u"12.55"_s << u"12.55"_s;
        QTest::newRow("decimal refuses a third") << Kind::decimal << u"12.55"_s << u"12.555"_s << u"12.55"_s;
        QTest::newRow("decimal refuses a letter") << Kind::decimal << u"12"_s << u"12a"_s << u"12"_s;
        QTest::newRow("decimal refuses a sign") << Kind::decimal << u"12"_s << u"-12"_s << u"12"_s;
        QTest::newRow("decimal refuses a second point") << Kind::decimal << u"1.2"_s << u"1.2."_s << u"1.2"_s;
        QTest::newRow("decimal refuses a line break") << Kind::decimal << u"1.2"_s << u"\n"_s << u"1.2"_s;
        QTest::newRow("decimal refuses a trailing line break") << Kind::decimal << u"12"_s << u"12\n"_s << u"12"_s;
        QTest::newRow("decimal nine digits")
            << Kind::decimal << u"12345678"_s << u"123456789"_s << u"123456789"_s;
        QTest::newRow("decimal refuses ten digits")
            << Kind::decimal << u"123456789"_s << u"1234567890"_s << u"123456789"_s;
        QTest::newRow("decimal allows clearing") << Kind::decimal << u"12.5"_s << QString() << QString();
        QTest::newRow("decimal lone point") << Kind::decimal << QString() << u"."_s << u"."_s;
    }
    void filter() {
        QFETCH(Kind, kind);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, expected);
        QCOMPARE(InputFilter::filter(kind, oldText, newText), expected);
        QCOMPARE(InputFilter(kind).filter(oldText, newText), expected);
    }

    void startsCapital_data() {
        QTest::addColumn<Capitals>("mode");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("capital");
        using C = Capitals;
        QTest::newRow("none at start") << C::none << QString() << false;
        QTest::newRow("none after blank") << C::none << u"ali "_s << false;
        QTest::newRow("words at start") << C::words << QString() << true;
        QTest::newRow("words after blank") << C::words << u"ali "_s << true;
        QTest::newRow("words after two blanks") << C::words << u"ali  "_s << true;
        QTest::newRow("words inside a word") << C::words << u"al"_s << false;
        QTest::newRow("words after a hyphen") << C::words << u"d-"_s << false;
        QTest::newRow("sentences at start") << C::sentences << QString() << true;
        QTest::newRow("sentences blanks only") << C::sentences << u"  "_s << true;
        QTest::newRow("sentences mid-sentence") << C::sentences << u"checked the "_s << false;
        QTest::newRow("sentences after a full stop") << C::sentences << u"checked. "_s << true;
        QTest::newRow("sentences after a question") << C::sentences << u"why? "_s << true;
        QTest::newRow("sentences after an exclamation") << C::sentences << u"done!  "_s << true;
        QTest::newRow("sentences after a line break") << C::sentences << u"first line\n"_s << true;
        QTest::newRow("sentences right after a stop") << C::sentences << u"e."_s << false;
        QTest::newRow("sentences after a decimal") << C::sentences << u"3.5"_s << false;
        QTest::newRow("sentences after a comma") << C::sentences << u"yes, "_s << false;
    }
    void startsCapital() {
        QFETCH(Capitals, mode);
        QFETCH(QString, before);
        QFETCH(bool, capital);
        QCOMPARE(validators::startsCapital(mode, before), capital);
    }

    void factoriesGiveTheirKinds() {
        QObject owner;
        QCOMPARE(personNameFormatters(&owner)->maxLength(), 40);
        QCOMPARE(businessNameFormatters(&owner)->maxLength(), 50);
        QCOMPARE(phoneFormatters(&owner)->maxLength(), 16);
        QCOMPARE(integerFormatters(&owner)->maxLength(), 7);
        QCOMPARE(decimalFormatters(&owner)->kind(), Kind::decimal);
        QCOMPARE(owner.children().size(), 5);
    }

    // The filters on a real line edit: typing and pasting go through them.
    void onLineEdit() {
        QLineEdit name;
        auto* f = personNameFormatters(&name);
        name.setValidator(f);
        name.setMaxLength(f->maxLength());
        QTest::keyClicks(&name, u"Ali_2 R@za"_s);
        QCOMPARE(name.text(), u"Ali Rza"_s);
        name.clear();
        name.insert(u"Zara 9 Khan"_s);  // a paste
        QCOMPARE(name.text(), u"Zara  Khan"_s);
        name.setText(QString(40, u'a'));
        name.end(false);
        QTest::keyClicks(&name, u"b"_s);
        QCOMPARE(name.text(), QString(40, u'a'));

        QLineEdit amount;
        amount.setValidator(decimalFormatters(&amount));
        QTest::keyClicks(&amount, u"12.345"_s);
        QCOMPARE(amount.text(), u"12.34"_s);
        QTest::keyClicks(&amount, u"x"_s);
        QCOMPARE(amount.text(), u"12.34"_s);
        amount.selectAll();
        QTest::keyClick(&amount, Qt::Key_Backspace);
        QCOMPARE(amount.text(), QString());

        QLineEdit phone;
        auto* pf = phoneFormatters(&phone);
        phone.setValidator(pf);
        phone.setMaxLength(pf->maxLength());
        phone.insert(u"0300 123-4567 ext"_s);
        QCOMPARE(phone.text(), u"0300123-4567"_s);
    }

    void validateKeepsCursor() {
        const InputFilter f(Kind::integer);
        QString text = u"1a2b3"_s;
        int pos = 4;  // after "1a2b"
        QCOMPARE(f.validate(text, pos), QValidator::Acceptable);
        QCOMPARE(text, u"123"_s);
        QCOMPARE(pos, 2);
        QString bad = u"1.234"_s;
        int p = 5;
        QCOMPARE(InputFilter(Kind::decimal).validate(bad, p), QValidator::Invalid);
    }
};

TANKORA_TEST_MAIN(TstValidators)
#include "tst_validators.moc"
