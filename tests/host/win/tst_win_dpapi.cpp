// The user's data protection: what is protected comes back whole for the same user, the
// blob does not hold the plain text, and a blob with any changed, cut or added byte is
// refused rather than opened to something else.
#include <string>

#include "host/win/dpapi.h"
#include "win_check.h"

namespace {

const std::string kToken = R"({"token":"3f9a1c-7b2e-token-of-the-shop"})";

void roundTrip() {
    struct Row {
        const char* name;
        std::string plain;
    } rows[] = {
        {"token file", kToken},
        {"empty", ""},
        {"one byte", "x"},
        {"zero bytes inside", std::string("a\0b\0c", 5)},
        {"every byte value",
         [] {
             std::string s;
             for (int i = 0; i < 256; ++i) s += char(i);
             return s;
         }()},
        {"64 KiB", std::string(65536, 'q')},
    };
    for (const Row& r : rows) {
        const auto blob = win::protectForUser(r.plain);
        WCHECK(blob.has_value());
        if (!blob) continue;
        WCHECK(blob->find(r.plain) == std::string::npos || r.plain.size() < 2);
        const auto back = win::unprotectForUser(*blob);
        WCHECK(back.has_value());
        if (back) WCOMPARE(wintest::hex(*back), wintest::hex(r.plain), r.name);
    }
}

void sameTextProtectsDifferently() {
    // Each blob carries its own salt: two files of one token do not match.
    const auto a = win::protectForUser(kToken);
    const auto b = win::protectForUser(kToken);
    WCHECK(a && b);
    if (a && b) WCHECK(*a != *b);
}

void tamperedBlobIsRefused() {
    const auto blob = win::protectForUser(kToken);
    WCHECK(blob.has_value());
    if (!blob) return;
    const size_t n = blob->size();
    // A flipped bit in the header, the middle (the cipher text) and the last byte (its
    // integrity check).
    for (const size_t at : {size_t(20), n / 2, n - 30, n - 1}) {
        std::string bad = *blob;
        bad[at] = char(bad[at] ^ 0x01);
        const auto back = win::unprotectForUser(bad);
        WCOMPARE(back.has_value(), false, "flipped byte " + std::to_string(at) + " of " + std::to_string(n));
    }
    WCOMPARE(win::unprotectForUser(blob->substr(0, n - 1)).has_value(), false, "cut by one byte");
    WCOMPARE(win::unprotectForUser(blob->substr(0, n / 2)).has_value(), false, "cut in half");
}

void notABlobIsRefused() {
    WCOMPARE(win::unprotectForUser("").has_value(), false, "empty");
    WCOMPARE(win::unprotectForUser(kToken).has_value(), false, "plain JSON");
    WCOMPARE(win::unprotectForUser(std::string(200, '\0')).has_value(), false, "zeros");
}

}  // namespace

int main() {
    return wintest::runAll({
        {"roundTrip", roundTrip},
        {"sameTextProtectsDifferently", sameTextProtectsDifferently},
        {"tamperedBlobIsRefused", tamperedBlobIsRefused},
        {"notABlobIsRefused", notABlobIsRefused},
    });
}
