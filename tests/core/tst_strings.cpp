/*
 * Tests the string table behind strings::t. Every row must have a trimmed English and Roman Urdu
 * text with the same placeholders, the listed fixed texts must read exactly as given, and only
 * listed keys may repeat English in Urdu. setLang, LangScope, fill and the desktop rewrite of
 * "phone" wording are checked, including a scope held on a worker thread while the main thread
 * reads. Every key looked up under src must exist in the table: stripComments blanks comments
 * (keeping newlines), lookupsIn matches whole literal t() calls, and each match yields the key
 * with its source line. init resets the language and wording before each test.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <latch>
#include <semaphore>
#include <thread>

#include "core/strings.h"
#include "core/strings_table.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Turns a table field, held as a UTF-8 view, into a QString; the length is passed explicitly, so
// the view need not end in a terminator.
QString qs(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// The keys whose texts speak of "this phone" and friends, and so read differently on
// the desktop; the two marked English-only keep their Roman Urdu text.
const QSet<QString> kRewrittenKeys = {u"delete_account_msg"_s, u"offline_note_long"_s,   u"restore_warning"_s,
                                      u"setup_no_account"_s,   u"app_lock_off"_s,        u"delete_all_sub"_s,
                                      u"delete_all_msg"_s,     u"go_offline_sub"_s,      u"go_offline_msg"_s,
                                      u"online_how"_s,         u"signed_out_msg"_s,      u"choose_data_sub"_s,
                                      u"on_phone"_s,           u"join_merge_sub"_s,      u"join_upload_sub"_s,
                                      u"join_download_sub"_s,  u"online_mode_off_sub"_s, u"upgrade_sub"_s,
                                      u"upgrade_b3"_s};
// A subset of kRewrittenKeys: rewriteTouchesExactlyTheListedKeys expects the English text of every
// listed key to change on the desktop, but the Urdu text only for keys not in this set.
const QSet<QString> kRewrittenEnglishOnly = {u"app_lock_off"_s, u"upgrade_b3"_s};

// Blanks out comments (keeping line breaks) so that a key quoted in a comment is not
// taken for a lookup; string literals are left alone.
QString stripComments(const QString& src) {
    // Output has the source's length and keeps every newline, so a match offset counted in
    // newlines gives the same line number as in the original file.
    QString out;
    out.reserve(src.size());
    // Code is ordinary text, Line and Block are inside comments, and Str and Chr are inside string
    // and character literals, where comment markers must be copied, not acted on.
    enum { Code, Line, Block, Str, Chr } st = Code;
    for (qsizetype i = 0; i < src.size(); ++i) {
        const QChar c = src.at(i);
        // One character of lookahead; past the end it is a null QChar, so a '/' as the very last
        // character never opens a comment.
        const QChar n = i + 1 < src.size() ? src.at(i + 1) : QChar();
        switch (st) {
            case Code:
                // Neither slash of "//" is copied here: the Line state drops the second one along
                // with the rest of the line.
                if (c == u'/' && n == u'/')
                    st = Line;
                else if (c == u'/' && n == u'*')
                    st = Block, ++i;
                else {
                    // The opening quote is copied and switches state, so "// not a comment" inside
                    // a literal reaches the output untouched.
                    if (c == u'"')
                        st = Str;
                    else if (c == u'\'')
                        st = Chr;
                    out += c;
                }
                break;
            // Only the newline ending the comment is copied, and it returns to Code.
            case Line:
                if (c == u'\n') st = Code, out += c;
                break;
            case Block:
                if (c == u'*' && n == u'/')
                    st = Code, ++i;
                else if (c == u'\n')
                    out += c;
                break;
            // Inside a literal every character is copied; a backslash also copies the next
            // character, so \" or \' does not end the literal, and only the matching quote kind
            // returns to Code.
            case Str:
            case Chr:
                out += c;
                if (c == u'\\' && i + 1 < src.size())
                    out += src.at(++i);
                else if ((st == Str && c == u'"') || (st == Chr && c == u'\''))
                    st = Code;
                break;
        }
    }
    return out;
}

// One key found by lookupsIn and the 1-based line it sits on.
struct Use {
    QString key;
    int line;
};

// Every literal handed whole to t() / strings::t(), bare or wrapped as a QString
// literal. A prefix joined at run time ("pm_" + method) is not a key of its own.
QList<Use> lookupsIn(const QString& source) {
    // The lookbehind rejects member calls like x.t( and names ending in t, while strings::t(
    // passes since ':' is neither a word character nor '.'. Group 1 is a plain, u or u8 literal,
    // optionally with _s or _L1, closed at once by ')'; group 2 is a literal inside
    // QStringLiteral, QLatin1String, QLatin1StringView or QString::fromUtf8 followed by two ')'.
    // Requiring the ')' right after the literal is what leaves "pm_" + method out.
    static const QRegularExpression re(
        uR"re((?<![\w.])t\(\s*(?:(?:u8|u)?"((?:[^"\\\n]|\\.)*)"(?:_s|_L1)?\s*\)|(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromUtf8)\(\s*"((?:[^"\\\n]|\\.)*)"\s*\)\s*\)))re"_s);
    const QString code = stripComments(source);
    QList<Use> uses;
    for (auto it = re.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        // Only one of the two alternatives takes part in a match, so the other group is null and
        // decides which capture holds the key.
        const QString key = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
        // Line is the count of newlines before the match plus one; because comments were blanked
        // without removing newlines, this is the line in the real source.
        uses.append({key, static_cast<int>(code.left(m.capturedStart()).count(u'\n')) + 1});
    }
    return uses;
}

}  // namespace

// Each slot checks one behaviour of the strings module; several leave the language or desktop
// wording changed, which init undoes before the next.
class TstStrings : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls init before every test function, so a test that switched to Urdu or to desktop
    // wording never changes what the next one expects.
    void init() {
        strings::setLang(u"en"_s);
        strings::setDesktopWording(false);
    }

    void everyKeyHasBothTexts() {
        // A key is lower-case letters and digits, starts with a letter, and uses single
        // underscores between parts: no leading, trailing or doubled underscore.
        static const QRegularExpression keyForm(uR"(^[a-z][a-z0-9]*(_[a-z0-9]+)*$)"_s);
        static const QRegularExpression placeholder(uR"(\{[a-z]+\})"_s);
        // Placeholders are compared as sets, so the two languages may order or repeat them
        // differently but must name the same ones.
        const auto placeholders = [](const QString& s) {
            QSet<QString> found;
            for (auto it = placeholder.globalMatch(s); it.hasNext();) found.insert(it.next().captured());
            return found;
        };
        // The 490 documented keys, plus the app's own texts that have no documented key.
        const QStringList ownMessages = {
            u"all_files"_s,      u"bills_one"_s, u"customers_one"_s, u"payments_one"_s, u"purchases_one"_s,
            u"close_app"_s,           u"db_open_failed"_s, u"db_too_new"_s,
            u"file_saved_to"_s, u"ledger_cut_note"_s, u"list_cut_note"_s, u"list_cut_note_debts"_s,
            u"list_cut_note_debts_search"_s, u"list_cut_note_names"_s, u"list_cut_note_period"_s,
            u"number_out_of_range"_s, u"pdf"_s, u"pdf_saved_to"_s, u"refund_above_deposit"_s,
            u"return_more_than_held"_s, u"screen_coming_soon"_s, u"service_address"_s, u"show_more"_s,
            u"show_older"_s, u"startup_failed"_s,
            u"statement_credit"_s, u"status"_s, u"text_copied"_s, u"try_again"_s,
            u"already_open"_s, u"already_open_msg"_s, u"db_disk_failed"_s, u"folder_denied_msg"_s, u"backup_in_app_folder"_s, u"backup_not_saved"_s,
            u"delete_all_copies"_s, u"fault_disk_full"_s, u"fault_file_gone"_s, u"fault_io"_s, u"fault_read_only"_s,
            u"kept_rows"_s, u"kept_rows_msg"_s, u"waiting_changes"_s, u"refused_rows"_s, u"refused_rows_msg"_s,
            u"online_no_room"_s,
            u"unknown_error"_s,
            u"clock_ahead"_s, u"clock_behind"_s, u"gap_days"_s, u"gap_hours"_s, u"gap_min"_s,
            u"backup_busy"_s, u"delete_all_not_marked"_s, u"delete_all_nothing"_s, u"delete_all_shop_file"_s,
            u"delete_all_unfinished"_s, u"delete_all_unfinished_start"_s, u"delete_all_pending"_s, u"export_folder_missing"_s,
            u"export_folder_read_only"_s, u"why_disk_full"_s, u"why_io"_s, u"why_read_only"_s,
            u"customer_archived"_s, u"customer_gone"_s, u"supplier_archived"_s, u"supplier_gone"_s,
            u"type_archived"_s, u"type_gone"_s, u"type_gone_unnamed"_s, u"type_not_gas"_s, u"type_only_gas"_s,
            u"tls_untrusted"_s};
        // And the desktop's own wording of texts the general rewrite leaves as they are.
        const QStringList desktopTexts = {u"join_upload_computer"_s, u"working_upload_computer"_s};
        // Each extra key must really be in the table, so a name typed wrong here fails with that
        // name.
        for (const QString& key : ownMessages + desktopTexts) QVERIFY2(strings::has(key), qPrintable(key));
        const auto rows = strings::detail::table();
        // The table must hold exactly the 490 documented keys plus the two lists above; adding a
        // key to the table without listing it here, or the reverse, changes the count.
        QCOMPARE(rows.size(), std::size_t(490 + ownMessages.size() + desktopTexts.size()));
        QCOMPARE(strings::keys().size(), 490 + ownMessages.size() + desktopTexts.size());
        // keys() is expected sorted, so its first entry is "about".
        QCOMPARE(strings::keys().first(), u"about"_s);  // in key order
        for (const auto& e : rows) {
            const QString key = qs(e.key), en = qs(e.en), ur = qs(e.ur);
            QVERIFY2(keyForm.match(key).hasMatch(), qPrintable(key));
            // A text equal to its trimmed self has no leading or trailing whitespace, and a
            // trimmed text that is not empty is not blank.
            QVERIFY2(!en.trimmed().isEmpty() && en == en.trimmed(), qPrintable(key));
            QVERIFY2(!ur.trimmed().isEmpty() && ur == ur.trimmed(), qPrintable(key));
            QVERIFY2(placeholders(en) == placeholders(ur), qPrintable(key));
            QVERIFY(strings::has(key));
            {
                // The scope lives only in this block, so the English check after it also proves
                // the scope put the language back.
                strings::LangScope scope(u"ur"_s);
                QCOMPARE(strings::t(key), ur);
            }
            QCOMPARE(strings::t(key), en);
        }
    }

    // A Roman Urdu text that repeats the English one is usually a row nobody
    // translated. Only these keep the English word, because it is what a shop says
    // or a fixed text; the list must stay exact both ways.
    void romanUrduDiffersFromEnglish() {
        // Compared case-insensitively below, so a kept key may differ from English in case alone.
        const QSet<QString> kept = {
            // given so by the product
            u"retail"_s, u"wholesale"_s, u"pm_bank"_s, u"pm_cheque"_s, u"pm_easypaisa"_s, u"pm_jazzcash"_s,
            u"role_manager"_s, u"role_salesman"_s, u"all_files"_s,
            // Urdu already, in both texts
            u"greeting"_s, u"udhaar"_s, u"udhaar_payments"_s,
            // units
            u"paper_58"_s, u"paper_80"_s,
            // loanwords a gas shop uses as they are
            u"advance"_s, u"customer"_s, u"customers_one"_s, u"bills_one"_s, u"cylinder"_s, u"email"_s, u"note"_s, u"password"_s, u"pdf"_s,
            u"phone"_s, u"printer"_s, u"profile"_s, u"rate"_s, u"sale"_s, u"mv_sale"_s, u"security"_s,
            u"settings"_s, u"stock"_s, u"stock_cylinders"_s, u"supplier"_s,
            // the online words
            u"offline"_s, u"st_online"_s, u"mode_offline"_s, u"mode_online"_s, u"online_mode_switch"_s,
            u"online_sync"_s, u"sync_status"_s};
        QStringList same, stale;
        for (const auto& e : strings::detail::table()) {
            const QString key = qs(e.key);
            const bool equal = qs(e.ur).compare(qs(e.en), Qt::CaseInsensitive) == 0;
            // A key can fail both ways: same text but not listed means untranslated, listed but
            // different means the list is stale.
            if (equal && !kept.contains(key)) same << key + u": "_s + qs(e.en);
            if (!equal && kept.contains(key)) stale << key;
        }
        // A kept key that left the table is also stale, so the list cannot keep names of removed
        // rows.
        for (const QString& key : kept)
            if (!strings::has(key)) stale << key;
        QVERIFY2(same.isEmpty(), qPrintable(u"untranslated:\n"_s + same.join(u'\n')));
        QVERIFY2(stale.isEmpty(),
                 qPrintable(u"listed as kept but translated or gone: "_s + stale.join(u", "_s)));
    }

    void fixedTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ur");  // null: no fixed Roman Urdu text, ours to choose
        // The Urdu column defaults to a null QString, which fixedTexts reads as "no fixed Urdu
        // text" and skips.
        const auto row = [](const char* key, const QString& en, const QString& ur = QString()) {
            QTest::newRow(key) << QString::fromLatin1(key) << en << ur;
        };
        row("required", u"Required"_s, u"Zaroori hai"_s);
        row("name_too_short", u"Too short"_s);
        row("name_letters_only", u"Use letters only"_s);
        row("name_needs_letters", u"Must contain letters"_s);
        row("name_bad_symbols", u"Remove special symbols"_s);
        row("name_not_real", u"Write a real name"_s);
        row("phone_invalid", u"Enter a valid phone number (10 to 13 digits)"_s);
        row("phone_not_real", u"Enter a real phone number, like 0300 1234567"_s);
        row("doc_pending", u"pending"_s, u"baqi"_s);
        row("today", u"Today"_s, u"Aaj"_s);
        row("last_7_days", u"Last 7 days"_s, u"Pichle 7 din"_s);
        row("this_month", u"This month"_s, u"Is mahine"_s);
        row("all", u"All"_s, u"Sab"_s);
        row("not_found", u"Not found"_s, u"Nahi mila"_s);
        row("stock_short_title", u"Not enough cylinders in stock"_s, u"Stock mein itne cylinder nahin"_s);
        row("no_cyl_to_fill", u"No full cylinders with a weight. Buy cylinders first."_s);
        row("retail", u"Retail"_s, u"Retail"_s);
        row("wholesale", u"Wholesale"_s, u"Wholesale"_s);
        row("pm_cash", u"Cash"_s, u"Naqd"_s);
        row("pm_bank", u"Bank transfer"_s, u"Bank transfer"_s);
        row("pm_cheque", u"Cheque"_s, u"Cheque"_s);
        row("pm_easypaisa", u"Easypaisa"_s, u"Easypaisa"_s);
        row("pm_jazzcash", u"JazzCash"_s, u"JazzCash"_s);
        row("mv_opening", u"Opening stock"_s);
        row("mv_adjust", u"Adjustment"_s);
        row("mv_sale", u"Sale"_s);
        row("mv_purchase", u"Purchase"_s);
        row("mv_fill", u"Filled from cylinder"_s);
        row("mv_return", u"Empties returned"_s);
        row("mv_sale_del", u"Sale deleted"_s);
        row("mv_purchase_del", u"Purchase deleted"_s);
        row("pk_sale", u"Sale price"_s);
        row("pk_wholesale", u"Wholesale price"_s);
        row("pk_purchase", u"Purchase price"_s);
        row("role_owner", u"Owner"_s, u"Malik"_s);
        row("role_manager", u"Manager"_s, u"Manager"_s);
        row("role_salesman", u"Salesman"_s, u"Salesman"_s);
        row("working_upload", u"Uploading phone data"_s);
        row("working_download", u"Downloading online data"_s);
        row("working_merge", u"Merging data"_s);
        row("working_sync", u"Syncing"_s);
        row("exported", u"{n} records saved"_s, u"{n} records save ho gaye"_s);
        row("code_sent_to", u"Code sent to {email}. Check Spam too."_s,
            u"Code {email} par bhej diya. Spam bhi dekhein."_s);
        row("invalid_backup", u"This is not a Tankora backup file"_s, u"Yeh Tankora ki backup file nahi"_s);
        row("setup_online_q", u"Already use Tankora Online?"_s,
            u"Pehle se Tankora Online istemal karte hain?"_s);
        row("export_web_sub", u"A file you can import in Tankora Online on the web"_s);
        row("forgot_no_email",
            u"No email on your account? Ask your shop owner, or contact Tankora support."_s);
        row("forgot_password_help",
            u"To reset your password, ask your shop owner or contact Tankora support."_s);
        row("upd_installing",
            u"Then the installer opens and Tankora starts again by itself. Your data stays."_s,
            u"Phir installer khulega aur Tankora khud dobara khulegi. Aap ka data mehfooz rehta hai."_s);
        row("offline_note_long", u"All data is saved on this phone only. Take a backup regularly."_s,
            u"Sara data sirf isi phone mein mehfooz hai. Waqtan fawaqtan backup zaroor lein."_s);
        row("join_download_sub",
            u"This phone gets the online data. Records only on this phone are removed."_s,
            u"Is phone mein online data aa jayega. Sirf phone wale record hat jayenge."_s);
        row("on_phone", u"On this phone"_s, u"Is phone mein"_s);
        row("too_many_tries", u"Too many tries. Wait"_s);
        row("st_error", u"Not synced"_s);
        row("walk_in", u"Walk-in customer"_s);
    }
    void fixedTexts() {
        QFETCH(QString, key);
        QFETCH(QString, en);
        QFETCH(QString, ur);
        QCOMPARE(strings::t(key), en);
        // isNull rather than isEmpty, so only rows given no Urdu text at all skip the check.
        if (!ur.isNull()) {
            strings::LangScope scope(u"ur"_s);
            QCOMPARE(strings::t(key), ur);
        }
    }

    void languageSwitch_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("today");
        QTest::newRow("ur") << u"ur"_s << u"ur"_s << u"Naqd"_s << u"Aaj"_s;
        QTest::newRow("en") << u"en"_s << u"en"_s << u"Cash"_s << u"Today"_s;
        QTest::newRow("other code") << u"fr"_s << u"en"_s << u"Cash"_s << u"Today"_s;
        QTest::newRow("empty") << QString() << u"en"_s << u"Cash"_s << u"Today"_s;
        QTest::newRow("upper case") << u"UR"_s << u"en"_s << u"Cash"_s << u"Today"_s;
        QTest::newRow("padded") << u" ur"_s << u"en"_s << u"Cash"_s << u"Today"_s;
    }
    void languageSwitch() {
        QFETCH(QString, code);
        QFETCH(QString, lang);
        QFETCH(QString, cash);
        QFETCH(QString, today);
        // For "ur" the test starts from English, for every other code from Urdu; so "fr", empty,
        // "UR" and " ur" must actively bring the language back to English, proving unknown codes
        // fall back rather than leave the old language in place.
        strings::setLang(u"ur"_s == code ? u"en"_s : u"ur"_s);  // start from the other language
        strings::setLang(code);
        QCOMPARE(strings::currentLang(), lang);
        // t takes both a C string and a QString key, and both paths are checked.
        QCOMPARE(strings::t("pm_cash"), cash);
        QCOMPARE(strings::t(u"today"_s), today);
    }

    // A worker thread under a LangScope sees its own language while the UI thread,
    // at the same moment, keeps the process-wide one.
    void workerThreadKeepsItsLanguage_data() {
        QTest::addColumn<QString>("global");
        QTest::addColumn<QString>("scoped");
        QTest::addColumn<QString>("mainCash");
        QTest::addColumn<QString>("workerCash");
        QTest::newRow("ui en, job ur") << u"en"_s << u"ur"_s << u"Cash"_s << u"Naqd"_s;
        QTest::newRow("ui ur, job en") << u"ur"_s << u"en"_s << u"Naqd"_s << u"Cash"_s;
    }
    void workerThreadKeepsItsLanguage() {
        QFETCH(QString, global);
        QFETCH(QString, scoped);
        QFETCH(QString, mainCash);
        QFETCH(QString, workerCash);
        strings::setLang(global);
        // Desktop wording is on so that the worker's "on_phone" shows the rewrite applied in the
        // scoped language too.
        strings::setDesktopWording(true);
        // inScope lets the main thread read only while the worker's scope is alive, and
        // mainChecked keeps that scope alive until the main thread has read; without them the main
        // read could fall before or after the scope.
        std::latch inScope(1), mainChecked(1);
        QString workerText, workerLang, workerPhone, workerAfter;
        std::thread worker([&] {
            {
                strings::LangScope scope(scoped);
                workerText = strings::t("pm_cash");
                workerLang = strings::currentLang();
                workerPhone = strings::t("on_phone");
                inScope.count_down();
                mainChecked.wait();
            }
            workerAfter = strings::t("pm_cash");
        });
        inScope.wait();
        const QString mainText = strings::t("pm_cash");
        const QString mainLang = strings::currentLang();
        mainChecked.count_down();
        worker.join();
        QCOMPARE(mainText, mainCash);
        QCOMPARE(mainLang, global);
        QCOMPARE(workerText, workerCash);
        QCOMPARE(workerLang, scoped);
        QCOMPARE(workerPhone, scoped == u"ur"_s ? u"Is computer mein"_s : u"On this computer"_s);
        // Read on the worker after its scope closed, so it must follow the process-wide language
        // again.
        QCOMPARE(workerAfter, mainCash);  // the scope is gone: back to the process-wide language
    }

    void threadWithoutScopeFollowsProcessLanguage() {
        strings::setLang(u"ur"_s);
        QString seen;
        // A fresh thread with no scope sees the language set on the main thread: only a LangScope
        // makes it differ per thread.
        std::thread([&] { seen = strings::t("pm_cash"); }).join();
        QCOMPARE(seen, u"Naqd"_s);
    }

    void nestedScopesRestore() {
        {
            strings::LangScope outer(u"ur"_s);
            QCOMPARE(strings::t("pm_cash"), u"Naqd"_s);
            {
                // Like setLang, a scope given an unknown code reads English, and currentLang
                // reports "en".
                strings::LangScope inner(u"xx"_s);  // an unknown code means English here too
                QCOMPARE(strings::t("pm_cash"), u"Cash"_s);
                QCOMPARE(strings::currentLang(), u"en"_s);
            }
            QCOMPARE(strings::t("pm_cash"), u"Naqd"_s);
            // The process-wide language changing does not reach a thread under a scope...
            strings::setLang(u"en"_s);
            QCOMPARE(strings::t("pm_cash"), u"Naqd"_s);
            strings::setLang(u"ur"_s);
        }
        // ...and shows again once the scope ends.
        QCOMPARE(strings::t("pm_cash"), u"Naqd"_s);
        // The process language was set back to Urdu inside the scope, so only this later setLang
        // switches the text to English.
        strings::setLang(u"en"_s);
        QCOMPARE(strings::t("pm_cash"), u"Cash"_s);
    }

    void namedValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Every {n} is replaced, a name without a value like {count} stays as it is, and a lone
        // "{" at the end is kept.
        QTest::newRow("one value") << u"Saved to {path}"_s << u"Saved to /tmp/a b.pdf"_s;
        QTest::newRow("twice and beside another") << u"{n} of {n} ({path})"_s << u"7 of 7 (/tmp/a b.pdf)"_s;
        QTest::newRow("unknown name kept") << u"{n} {count}"_s << u"7 {count}"_s;
        QTest::newRow("unclosed brace kept") << u"{n} left {"_s << u"7 left {"_s;
        QTest::newRow("no placeholder") << u"Plain"_s << u"Plain"_s;
    }
    void namedValues() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Values come as name and text pairs with C-string names; the same pairs serve every row.
        QCOMPARE(strings::fill(text, {{"n", u"7"_s}, {"path", u"/tmp/a b.pdf"_s}}), expected);
    }

    void namedValueIsNotReadAgain() {
        // A value holding a placeholder stays as it is: one pass over the text.
        QCOMPARE(strings::fill(u"{a}-{b}"_s, {{"a", u"{b}"_s}, {"b", u"x"_s}}), u"{b}-x"_s);
        strings::setLang(u"en"_s);
        QVERIFY(strings::t("exported").contains(u"{n}"_s));
        // t with values looks the key up first and then fills it, so the stored "{n}" disappears
        // and "12" appears.
        const QString filled = strings::t("exported", {{"n", u"12"_s}});
        QVERIFY(filled.contains(u"12"_s));
        QVERIFY(!filled.contains(u"{n}"_s));
    }

    void unknownKeyShowsItself() {
        // Urdu and desktop wording are both on to show that neither the language nor the rewrite
        // touches an unknown key.
        strings::setDesktopWording(true);
        strings::setLang(u"ur"_s);
        QCOMPARE(strings::t("no_such_key"), u"no_such_key"_s);
        QCOMPARE(strings::t(u"no_such_key"_s), u"no_such_key"_s);
        // A missing key is returned as it is, without the desktop rewrite.
        QCOMPARE(strings::t("this phone"), u"this phone"_s);
        QCOMPARE(strings::t(u"Phone ID"_s), u"Phone ID"_s);
        // A stored code without a key of its own shows as prefix + code.
        QCOMPARE(strings::t(u"pm_"_s + u"voucher"_s), u"pm_voucher"_s);
        QCOMPARE(strings::t(u"mv_"_s + u"set"_s), u"mv_set"_s);
        QCOMPARE(strings::t(u"Grähak ☺"_s), u"Grähak ☺"_s);
        // An empty or null C-string key gives an empty QString rather than a crash, and has() is
        // false for null.
        QCOMPARE(strings::t(""), QString());
        QCOMPARE(strings::t(static_cast<const char*>(nullptr)), QString());
        QVERIFY(!strings::has("no_such_key"));
        QVERIFY(!strings::has(static_cast<const char*>(nullptr)));
        // Keys are case-sensitive: "PM_CASH" does not find "pm_cash".
        QVERIFY(!strings::has(u"PM_CASH"_s));
    }

    void desktopRewrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Adds a row whose expected text is its input, for texts the rewrite must leave alone.
        const auto same = [](const char* name, const QString& s) { QTest::newRow(name) << s << s; };
        QTest::newRow("this") << u"On this phone"_s << u"On this computer"_s;
        QTest::newRow("every listed word")
            << u"this phone This phone the phone The phone your phone Your phone is phone Is phone"_s
            << u"this computer This computer the computer The computer your computer Your computer is computer Is computer"_s;
        QTest::newRow("roman urdu words")
            << u"isi phone, Isi phone; yeh phone. Yeh phone aik phone one phone"_s
            << u"isi computer, Isi computer; yeh computer. Yeh computer aik computer one computer"_s;
        // Only the phone after a listed lead word changes; "Sirf" is not such a word, so the
        // second phone stays.
        QTest::newRow("only the first of two")
            << u"Is phone mein online data aa jayega. Sirf phone wale record hat jayenge."_s
            << u"Is computer mein online data aa jayega. Sirf phone wale record hat jayenge."_s;
        QTest::newRow("followed by punctuation")
            << u"the phone's data (this phone)"_s << u"the computer's data (this computer)"_s;
        // "Phone ID" becomes "Computer ID", but the rows below keep "Phone IDs" and "iPhone ID",
        // so both words must stand whole.
        QTest::newRow("phone id") << u"Phone ID: 42"_s << u"Computer ID: 42"_s;
        same("capital Phone", u"This Phone"_s);
        same("other word before", u"Upload phone data"_s);
        same("phone joined after", u"this phones"_s);
        same("phone joined before", u"this smartphone"_s);
        // The lead word must be whole and written as listed, with exactly one space before
        // "phone": "xthis", two blanks, a tab, "THIS" and a capital "Phone" all leave the text
        // alone.
        same("word ends in a listed word", u"xthis phone"_s);
        same("two blanks", u"this  phone"_s);
        same("tab", u"this\tphone"_s);
        same("upper-case lead", u"THIS phone"_s);
        same("phone id joined", u"Phone IDs iPhone ID"_s);
        same("no phone", u"Sara data"_s);
    }
    void desktopRewrite() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(strings::rewriteForDesktop(text), expected);
    }

    void keyRewrite_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("offline_note_long en")
            << u"offline_note_long"_s << u"en"_s
            << u"All data is saved on this computer only. Take a backup regularly."_s;
        QTest::newRow("offline_note_long ur")
            << u"offline_note_long"_s << u"ur"_s
            << u"Sara data sirf isi computer mein mehfooz hai. Waqtan fawaqtan backup zaroor lein."_s;
        QTest::newRow("join_download_sub ur")
            << u"join_download_sub"_s << u"ur"_s
            << u"Is computer mein online data aa jayega. Sirf phone wale record hat jayenge."_s;
        QTest::newRow("on_phone en") << u"on_phone"_s << u"en"_s << u"On this computer"_s;
        QTest::newRow("on_phone ur") << u"on_phone"_s << u"ur"_s << u"Is computer mein"_s;
        QTest::newRow("working_upload en") << u"working_upload"_s << u"en"_s << u"Uploading phone data"_s;
        QTest::newRow("join_upload en") << u"join_upload"_s << u"en"_s << u"Upload phone data"_s;
    }
    // working_upload and join_upload stay as stored even with desktop wording on, since
    // "Uploading" and "Upload" are not lead words.
    void keyRewrite() {
        QFETCH(QString, key);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        strings::setDesktopWording(true);
        strings::LangScope scope(lang);
        QCOMPARE(strings::t(key), expected);
        strings::setDesktopWording(false);
        // With wording off, a listed key must read differently from its desktop text; unlisted
        // keys pass this line whatever they read.
        QVERIFY(strings::t(key) != expected || !kRewrittenKeys.contains(key));
    }

    // Exactly the keys that speak of this phone change on the desktop, in the languages
    // they should, and t() agrees with the rewrite for every key.
    void rewriteTouchesExactlyTheListedKeys() {
        // For each row, the rewrite must change the English text exactly when the key is listed,
        // and the Urdu text exactly when listed and not English-only, and t must return the
        // rewritten stored text in both languages.
        strings::setDesktopWording(true);
        for (const auto& e : strings::detail::table()) {
            const QString key = qs(e.key), en = qs(e.en), ur = qs(e.ur);
            const bool wantEn = kRewrittenKeys.contains(key);
            const bool wantUr = wantEn && !kRewrittenEnglishOnly.contains(key);
            QVERIFY2((strings::rewriteForDesktop(en) != en) == wantEn, qPrintable(key + u" en"_s));
            QVERIFY2((strings::rewriteForDesktop(ur) != ur) == wantUr, qPrintable(key + u" ur"_s));
            QCOMPARE(strings::t(key), strings::rewriteForDesktop(en));
            // The scope ends with each loop pass, so the next row's English check at the top reads
            // English again.
            strings::LangScope scope(u"ur"_s);
            QCOMPARE(strings::t(key), strings::rewriteForDesktop(ur));
        }
        // Each listed key must still exist, so a renamed key cannot leave the list silently empty
        // of effect.
        for (const QString& key : kRewrittenKeys) QVERIFY2(strings::has(key), qPrintable(key));
    }

    void prefixFamiliesExist_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("payment methods")
            << u"pm_"_s << QStringList{u"cash"_s, u"bank"_s, u"cheque"_s, u"easypaisa"_s, u"jazzcash"_s};
        QTest::newRow("stock-move reasons")
            << u"mv_"_s << QStringList{u"sale"_s,    u"purchase"_s, u"fill"_s,     u"adjust"_s,
                                       u"opening"_s, u"return"_s,   u"sale_del"_s, u"purchase_del"_s};
        QTest::newRow("price kinds") << u"pk_"_s << QStringList{u"sale"_s, u"wholesale"_s, u"purchase"_s};
        QTest::newRow("roles") << u"role_"_s << QStringList{u"owner"_s, u"manager"_s, u"salesman"_s};
        QTest::newRow("sync steps") << u"working_"_s
                                    << QStringList{u"upload"_s, u"download"_s, u"merge"_s, u"sync"_s};
    }
    // Codes stored at run time are shown as prefix plus code; each must have a row, and its text
    // must differ from the bare key that an unknown key falls back to.
    void prefixFamiliesExist() {
        QFETCH(QString, prefix);
        QFETCH(QStringList, codes);
        for (const QString& code : codes) {
            QVERIFY2(strings::has(prefix + code), qPrintable(prefix + code));
            QVERIFY(strings::t(prefix + code) != prefix + code);
        }
    }

    void lookupScannerFindsWholeLiterals() {
        // Plain literals, with comment markers split in two, so that no tool mistakes
        // the sample for real comments.
        const QString sample = QString::fromLatin1(
            "\n"
            "t(\"a_key\"); strings::t(u\"b_key\"_s); strings::t(QStringLiteral(\"c_key\"));\n"
            "t(\"pm_\" + method); t(QStringLiteral(\"pm_\") + code); QObject::tr(\"not_ours\");\n"
            "/"
            "/ t(\"in_comment\")\n"
            "/"
            "* t(\"in_block\")\n"
            "   t(\"still_block\") *"
            "/ x.t(\"member_call\");\n"
            "const char* s = \"/"
            "/ not a comment\"; t( \"h_key\" );\n"
            "t(\"Some English text\");");
        QStringList keys;
        for (const Use& u : lookupsIn(sample)) keys << u.key;
        QCOMPARE(keys, (QStringList{u"a_key"_s, u"b_key"_s, u"c_key"_s, u"h_key"_s, u"Some English text"_s}));
        QCOMPARE(lookupsIn(sample).last().line, 8);
    }

    // A key missing from the table would silently show its own name on screen.
    void everyKeyUsedInSourceExists() {
        // Walks every .cpp and .h below src, subfolders included, and collects each looked-up key
        // that has no row as "path:line: key".
        const QString root = tankora::testing::sourcePath(u"src"_s);
        QDirIterator it(root, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        QStringList missing;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            for (const Use& u : lookupsIn(QString::fromUtf8(f.readAll())))
                if (!strings::has(u.key))
                    missing << u"%1:%2: %3"_s.arg(QDir(root).relativeFilePath(path)).arg(u.line).arg(u.key);
        }
        // A wrong source root would find no files and pass with nothing checked, so at least one
        // file must have been read.
        QVERIFY2(files > 0, qPrintable(root));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }
};

TANKORA_TEST_MAIN(TstStrings)
#include "tst_strings.moc"
