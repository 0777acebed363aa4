#pragma once
// A small test harness for the Windows layer's tests, which run under wine without Qt:
// named cases, checks that report and go on, and CTest's pass or fail through the exit
// code. The last line reads "N passed, N failed".
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace wintest {

struct Case {
    const char* name;
    std::function<void()> run;
};

inline int& failures() {
    static int n = 0;
    return n;
}

inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
}

inline std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

inline int runAll(const std::vector<Case>& cases) {
    int passed = 0, failed = 0;
    for (const Case& c : cases) {
        const int before = failures();
        std::printf("%s\n", c.name);
        c.run();
        if (failures() == before) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAILED %s\n", c.name);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

}  // namespace wintest

#define WCHECK(cond)                                                     \
    do {                                                                 \
        if (!(cond)) wintest::fail(__FILE__, __LINE__, "check: " #cond); \
    } while (0)

// `row` names the table row in the failure message.
#define WCOMPARE(actual, expected, row)                                                          \
    do {                                                                                         \
        if (!((actual) == (expected)))                                                           \
            wintest::fail(__FILE__, __LINE__, std::string(row) + ": " #actual " != " #expected); \
    } while (0)
