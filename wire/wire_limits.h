#pragma once
// The limits of the values a wire row may carry: the app's own field limits, so that the
// service never takes, and so never serves, a value the app would refuse or could not
// hold. One table, read by the row check of the service and of the app alike.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tankora::wire {

struct Table;
struct Column;

// A document number: positive and below 2^53, what every JSON client holds exactly.
inline constexpr int64_t kNumberMax = (int64_t(1) << 53) - 1;
// The largest number an upload may give a document (a larger one is given a new number):
// far past what a shop writes in its life, and far enough below kNumberMax that a counter
// raised to it keeps giving numbers.
inline constexpr int64_t kUploadNumberMax = 1'000'000'000;
// The app's largest count (cylinders, quantities) and amount (money, kilograms) of one
// field, as its repository checks them.
inline constexpr int64_t kCountMax = 1'000'000'000;
inline constexpr double kAmountMax = 1e15;
// What the app works out of a count and an amount (a line's amount, a sale's total): a
// count times an amount.
inline constexpr double kWorkedOutMax = 1e24;
// A text field without a length of its own: a line edit's own limit.
inline constexpr size_t kTextMax = 32767;

// Row times the service takes (ms since the epoch): 2000-01-01 up to 2100-01-01, and
// the factory times 0 and 1. Inside it every time sum and difference fits int64.
inline constexpr int64_t kTimeMin = 946'684'800'000;
inline constexpr int64_t kTimeMax = 4'102'444'800'000;

struct Limit {
    std::string_view table;   // "" for every table
    std::string_view column;  // the wire name
    double min = 0;           // a number's range, ends included
    double max = 0;
    size_t chars = 0;  // a text's most code points
};

// First match wins: a table's own entry before the one for every table.
extern const std::span<const Limit> limits;

// The limit of column `c` of `t`; nullptr when it has none (a foreign key's uid).
const Limit* limitOf(const Table& t, const Column& c);

// Why `value` (not null, of the column's kind) is out of the column's limits, or "".
// An integer past int64 is out of every limit.
std::string checkLimit(const Table& t, const Column& c, const nlohmann::ordered_json& value);

// The shop profile's texts (name, owner_name, phone, address, currency, receipt_note) and
// their most code points: the service's own sign-up limits for the names, generous ones
// for the rest, so that no profile the app holds is refused, yet no profile of megabytes
// goes out with every page of a pull.
struct ProfileLimit {
    std::string_view member;
    size_t chars;
};
extern const std::span<const ProfileLimit> profileLimits;

// Why `profile` (an object) holds a text past its limit, or "".
std::string checkProfile(const nlohmann::ordered_json& profile);

// Whether `t` is a row time the service takes.
inline bool validTime(int64_t t) {
    return t == 0 || t == 1 || (t >= kTimeMin && t < kTimeMax);
}

// Whether `v` is a JSON integer that int64 holds (JSON also carries unsigned 64 bits).
bool isInt64(const nlohmann::ordered_json& v);

}  // namespace tankora::wire
