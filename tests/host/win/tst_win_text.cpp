// UTF-16 from Windows as UTF-8: WideCharToMultiByte gives what the portable rule gives
// (the rule the Linux suite checks) on the same cases, and the command line is split
// into the arguments after the program's name, in order, each by that rule.
#include <string>
#include <vector>

#include "host/win/text.h"
#include "host/win/utf16.h"
#include "win_check.h"

namespace {

struct Row {
    const char* name;
    std::u16string text;
    std::string utf8;
};

std::vector<Row> rows() {
    std::u16string atCut(win::kMaxUtf16Units - 1, u'a');
    atCut += u"\xD83D\xDE00";  // the pair straddles the cut: its high half is left alone
    return {
        {"empty", u"", ""},
        {"ascii", u"tankora --flag", "tankora --flag"},
        {"two bytes", u"caf\u00E9", "caf\xC3\xA9"},
        {"three bytes", u"\u0627\u0631\u062F\u0648", "\xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88"},
        {"four bytes", u"gas \xD83D\xDD25", "gas \xF0\x9F\x94\xA5"},
        {"noncharacter", u"\uFFFF", "\xEF\xBF\xBF"},
        {"unpaired high", u"a\xD800z", ""},
        {"unpaired low", u"a\xDC00z", ""},
        {"high at the end", u"abc\xDBFF", ""},
        {"exactly the limit", std::u16string(win::kMaxUtf16Units, u'b'),
         std::string(win::kMaxUtf16Units, 'b')},
        {"cut to the limit", std::u16string(win::kMaxUtf16Units + 5, u'c'),
         std::string(win::kMaxUtf16Units, 'c')},
        {"pair cut in half", atCut, ""},
    };
}

void systemAgreesWithTheRule() {
    for (const Row& r : rows()) {
        const std::wstring w(r.text.begin(), r.text.end());
        const std::string sys = win::toUtf8(w.c_str());
        const std::string rule = win::toUtf8(r.text.c_str());
        WCOMPARE(wintest::hex(sys), wintest::hex(r.utf8), r.name);
        WCOMPARE(wintest::hex(rule), wintest::hex(sys), r.name);
    }
    WCOMPARE(win::toUtf8(static_cast<const wchar_t*>(nullptr)), std::string(), "null");
}

void argumentsAfterTheProgramName() {
    struct Args {
        const char* name;
        std::wstring line;
        std::vector<std::string> args;
    } cases[] = {
        {"none", L"C:\\Tankora\\Tankora.exe", {}},
        {"quoted program", L"\"C:\\Program Files\\Tankora\\Tankora.exe\" --x", {"--x"}},
        {"in order", L"Tankora.exe one \"two words\" three", {"one", "two words", "three"}},
        {"not UTF-8 locale", L"Tankora.exe \u00FC\u0645", {"\xC3\xBC\xD9\x85"}},
        {"unpaired surrogate", L"Tankora.exe a \xD800 b", {"a", "", "b"}},
        {"long argument",
         L"Tankora.exe " + std::wstring(win::kMaxUtf16Units + 100, L'x') + L" next",
         {std::string(win::kMaxUtf16Units, 'x'), "next"}},
    };
    for (const Args& c : cases) {
        const std::vector<std::string> got = win::argumentsOf(c.line.c_str());
        WCOMPARE(got.size(), c.args.size(), c.name);
        for (size_t i = 0; i < got.size() && i < c.args.size(); ++i)
            WCOMPARE(wintest::hex(got[i]), wintest::hex(c.args[i]),
                     std::string(c.name) + " #" + std::to_string(i));
    }
    WCOMPARE(win::argumentsOf(nullptr).size(), size_t(0), "null line");
}

}  // namespace

int main(int argc, char**) {
    const int code = wintest::runAll({
        {"systemAgreesWithTheRule", systemAgreesWithTheRule},
        {"argumentsAfterTheProgramName", argumentsAfterTheProgramName},
        // This program is started with the arguments that CTest gives (see CMakeLists).
        {"ownCommandLine",
         [argc] {
             const std::vector<std::string> got = win::entryArguments();
             WCOMPARE(got.size(), size_t(argc - 1), "count");
             const std::vector<std::string> want = {"first", "second arg", "\xC3\xA9t\xC3\xA9"};
             WCOMPARE(got, want, "own arguments");
         }},
    });
    return code;
}
