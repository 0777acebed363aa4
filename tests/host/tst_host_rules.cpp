// The Windows host's portable rules, checked here as the Windows tests check the
// system's side: the dark-frame rule over every way the theme setting can read, and
// the UTF-16 to UTF-8 rule with its cut and its unpaired surrogates.
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "host/win/theme_rule.h"
#include "host/win/utf16.h"
#include "support/test_env.h"

using namespace Qt::StringLiterals;
using win::DwordRead;
using Status = DwordRead::Status;

Q_DECLARE_METATYPE(DwordRead)

class TstHostRules : public QObject {
    Q_OBJECT
  private slots:
    // -1: the frame is left as the system draws it; 1 dark; 0 light.
    void frameShouldBeDark_data() {
        QTest::addColumn<DwordRead>("read");
        QTest::addColumn<int>("frame");
        QTest::newRow("absent") << DwordRead{Status::missing, 0} << -1;
        QTest::newRow("0: dark") << DwordRead::of(0) << 1;
        QTest::newRow("1: light") << DwordRead::of(1) << 0;
        QTest::newRow("2") << DwordRead::of(2) << 0;
        QTest::newRow("all bits") << DwordRead::of(0xFFFFFFFFu) << 0;
        QTest::newRow("wrong type") << DwordRead{Status::wrongType, 0} << -1;
        QTest::newRow("unreadable") << DwordRead{Status::failed, 0} << -1;
    }
    void frameShouldBeDark() {
        QFETCH(DwordRead, read);
        QFETCH(int, frame);
        const std::optional<bool> dark = win::frameShouldBeDark(read);
        QCOMPARE(dark ? int(*dark) : -1, frame);
    }

    void toUtf8_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("utf8");
        const qsizetype max = qsizetype(win::kMaxUtf16Units);
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << u"Tankora.exe"_s << QByteArray("Tankora.exe");
        QTest::newRow("two bytes") << u"caf\u00E9"_s << QByteArray("caf\xC3\xA9");
        QTest::newRow("Urdu") << u"\u0627\u0631\u062F\u0648"_s
                              << QByteArray("\xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88");
        QTest::newRow("pair") << u"gas \xD83D\xDD25"_s << QByteArray("gas \xF0\x9F\x94\xA5");
        QTest::newRow("last code point") << u"\xDBFF\xDFFF"_s << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("noncharacter") << u"\uFFFF"_s << QByteArray("\xEF\xBF\xBF");
        QTest::newRow("unpaired high") << u"a\xD800z"_s << QByteArray();
        QTest::newRow("unpaired low") << u"a\xDC00z"_s << QByteArray();
        QTest::newRow("two highs") << u"\xD800\xD800\xDC00"_s << QByteArray();
        QTest::newRow("high at the end") << u"abc\xDBFF"_s << QByteArray();
        QTest::newRow("exactly the limit") << QString(max, u'b') << QByteArray(max, 'b');
        QTest::newRow("one over: cut") << QString(max + 1, u'c') << QByteArray(max, 'c');
        QTest::newRow("far over: cut")
            << QString(3 * max, u'\u00E9') << QByteArray(max, 'x').replace('x', "\xC3\xA9");
        // The cut falls between the halves of a pair: what is left is unpaired.
        QTest::newRow("pair across the cut") << QString(max - 1, u'a') + u"\xD83D\xDE00"_s << QByteArray();
        QTest::newRow("pair just before the cut")
            << QString(max - 2, u'a') + u"\xD83D\xDE00zz"_s
            << QByteArray(max - 2, 'a') + QByteArray("\xF0\x9F\x98\x80");
    }
    void toUtf8() {
        QFETCH(QString, text);
        QFETCH(QByteArray, utf8);
        const std::string got = win::toUtf8(reinterpret_cast<const char16_t*>(text.utf16()));
        QCOMPARE(QByteArray::fromStdString(got), utf8);
    }

    void nullIsEmpty() { QCOMPARE(win::toUtf8(nullptr), std::string()); }

    // Text beyond the cut is never read, even when it is not terminated.
    void readsNoFurtherThanTheCut() {
        const auto unterminated = std::make_unique<char16_t[]>(win::kMaxUtf16Units);
        std::fill_n(unterminated.get(), win::kMaxUtf16Units, u'd');
        QCOMPARE(win::toUtf8(unterminated.get()), std::string(win::kMaxUtf16Units, 'd'));
    }
};

TANKORA_TEST_GUILESS_MAIN(TstHostRules)
#include "tst_host_rules.moc"
