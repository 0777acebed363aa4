#pragma once
// Every fixed text is looked up by key, when shown, in one constant table of
// English and Roman Urdu pairs.
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace tankora::strings {

// The text of `key` in the current language; a key missing from the table shows as itself.
// Safe to call from any thread.
QString t(const char* key);
QString t(const QString& key);

// A named value put into a text: every "{name}" of the text becomes `value`.
struct Arg {
    const char* name;
    QString value;
};
// The text of `key` with its named values filled in, in one pass, so a value that
// itself holds "{...}" is never read as a placeholder:
//     strings::t("pdf_saved_to", {{"path", file}})
QString t(const char* key, std::initializer_list<Arg> args);
// The same on any text (texts that are not in the table, such as a format of a screen).
QString fill(const QString& text, std::initializer_list<Arg> args);

// "en" or "ur"; anything else is taken as "en". Called on the UI thread only.
void setLang(const QString& lang);
// The language t() uses on the calling thread: its LangScope override, else the
// process-wide language.
QString currentLang();

// A count and its word: `n`, a blank, and the text of `key` + "_one" when `n` is 1 and
// the table has such a key (the singular), else of `key`:
//     strings::counted(1, "customers")  -> "1 Customer", and "2 Customers"
QString counted(qint64 n, const char* key);

// The "phone" -> "computer" rewrite of the desktop build: on from the start (tests of the
// table's own texts turn it off).
void setDesktopWording(bool on);
bool desktopWording();

// The desktop rewrite itself, applied to any text ("this phone" -> "this computer",
// "Phone ID" -> "Computer ID"); t() applies it to table texts while desktopWording() is on.
QString rewriteForDesktop(const QString& text);

// For tests and tooling: whether the table holds `key`, and every key in it.
bool has(const char* key);
bool has(const QString& key);
QStringList keys();

// Sets the language of t() for the current thread only, until destroyed; the
// previous setting of the thread comes back then. Database jobs run on a worker
// thread under the language that was current when they were queued:
//     const QString lang = strings::currentLang();   // on the UI thread
//     ... on the worker: strings::LangScope scope(lang); ...
class LangScope {
  public:
    explicit LangScope(const QString& lang);
    ~LangScope();
    LangScope(const LangScope&) = delete;
    LangScope& operator=(const LangScope&) = delete;

  private:
    int previous_;
};

}  // namespace tankora::strings
